// The map is a plain loop over frames, one per shape of map a mono or
// stereo source has, with the channel count and taps fixed while
// compiling, so the compiler turns it into vector code; the last step is
// written in eight-lane vectors of GCC's and clang's own (two SSE
// registers on the baseline, one AVX2 register where the core has it).
// Each entry point is built for AVX2 as well (vector_clones.h).
#include "convert/fit_loops.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "convert/vector_clones.h"

namespace convert {

namespace {

// A map of In source channels to Out outputs of Taps taps each, all known
// while compiling, so that each output's loads are a constant stride apart
// and the loop over frames becomes vector code.
template <size_t In, size_t Out, size_t Taps>
[[gnu::always_inline]] inline void Mix_Fixed(const float* __restrict in, size_t frames, const Mix_Taps* taps,
                                             float* __restrict out) {
  const float* from[Out][Taps];
  float weight[Out][Taps];
  for (size_t o = 0; o < Out; ++o)
    for (size_t t = 0; t < Taps; ++t) {
      from[o][t] = in + taps[o].taps[t].channel;
      weight[o][t] = taps[o].taps[t].weight;
    }
  for (size_t f = 0; f < frames; ++f)
    for (size_t o = 0; o < Out; ++o) {
      float v = 0.0f;
      for (size_t t = 0; t < Taps; ++t) v += weight[o][t] * from[o][t][f * In];
      out[f * Out + o] = v;
    }
}

// Any other map (a source of more than two channels, brought down): the
// same sum, frame by frame.
void Mix_Any(const float* in, size_t in_channels, size_t frames, const Mix_Taps* taps, size_t out_channels,
             float* out) {
  for (size_t f = 0; f < frames; ++f)
    for (size_t o = 0; o < out_channels; ++o) {
      float v = 0.0f;
      for (size_t t = 0; t < taps[o].count; ++t) v += taps[o].taps[t].weight * in[f * in_channels + taps[o].taps[t].channel];
      out[f * out_channels + o] = v;
    }
}

// An integer hash with full avalanche (every input bit moves every output
// bit with about even odds), cheap enough for eight lanes at once: two
// multiplies and three shifts.
[[gnu::always_inline]] inline uint32_t Mix_Bits(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t Dither_Seed = 0x9E3779B9u;

// The key of the 2^32 positions that share their upper half.
uint32_t Dither_Key(uint64_t position) { return Mix_Bits(uint32_t(position >> 32) ^ Dither_Seed); }

// The two 16-bit halves of the hash are two uniform draws; their
// difference is triangular. Exact in float.
[[gnu::always_inline]] inline float Tpdf(uint32_t low, uint32_t key) {
  const uint32_t h = Mix_Bits(low ^ key);
  return float(int32_t(h & 0xFFFFu) - int32_t(h >> 16)) * (1.0f / 65536.0f);
}

// Eight lanes of floats and of 32-bit integers, as GCC and clang both
// build them: two SSE registers on the baseline, one AVX2 register where
// the core has it.
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef int16_t S8 __attribute__((vector_size(16)));
typedef uint16_t W8 __attribute__((vector_size(16)));
// A cast between two of these of one size keeps the bits.

// Eight samples at s to 16 bits at out, their dither from the lower halves
// low, low + 1, ...: the rounding done in integers so that the halves go
// up exactly (a float v + 0.5 would round first). Returns the lanes
// clipped.
template <bool Dither>
[[gnu::always_inline]] inline int32_t Quantise_Eight(const float* s, uint32_t low, uint32_t key, uint8_t* out) {
  F8 v;
  std::memcpy(&v, s, sizeof v);
  v *= 32768.0f;
  if constexpr (Dither) {
    U8 x = U8{0, 1, 2, 3, 4, 5, 6, 7} + low;
    x ^= key;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    const I8 a = (I8)(x & 0xFFFFu), b = (I8)(x >> 16);
    v += __builtin_convertvector(a - b, F8) * (1.0f / 65536.0f);
  }
  // A NaN becomes 0, and anything beyond twice the rails the rail's
  // double, before the conversion to integers, which takes only what fits.
  const I8 nan = v != v;
  I8 bits = (I8)(v) & ~nan;
  const I8 above = (F8)(bits) > 65536.0f, below = (F8)(bits) < -65536.0f;
  bits = (bits & ~(above | below)) | ((I8)(F8{} + 65536.0f) & above) | ((I8)(F8{} - 65536.0f) & below);
  const F8 c = (F8)(bits);
  I8 q = __builtin_convertvector(c, I8);          // toward zero
  q += __builtin_convertvector(q, F8) > c;        // down to the floor (a true lane is -1)
  q -= c - __builtin_convertvector(q, F8) >= 0.5f;  // halves and more up
  const I8 high = q > 32767, low_rail = q < -32768;
  q = (q & ~(high | low_rail)) | ((I8{} + 32767) & high) | ((I8{} - 32768) & low_rail);
  S8 narrow = __builtin_convertvector(q, S8);
  if constexpr (std::endian::native == std::endian::big) narrow = S8((W8)narrow << 8 | (W8)narrow >> 8);
  std::memcpy(out, &narrow, sizeof narrow);
  const I8 clipped = high | low_rail;
  int32_t count = 0;
  for (int k = 0; k < 8; ++k) count -= clipped[k];
  return count;
}

// Samples whose positions share their upper half, from the lower half
// `low` on; at most 2^31 of them, so the count fits its 32 bits. A tail
// of fewer than eight goes through the same lanes, padded with zeros.
template <bool Dither>
[[gnu::always_inline]] inline uint32_t Quantise_Run(const float* s, size_t n, uint32_t low, uint32_t key,
                                                    uint8_t* out) {
  int32_t clipped = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) clipped += Quantise_Eight<Dither>(s + i, low + uint32_t(i), key, out + 2 * i);
  if (i < n) {
    float tail[8] = {};
    uint8_t bytes[16];
    std::memcpy(tail, s + i, (n - i) * sizeof(float));
    clipped += Quantise_Eight<Dither>(tail, low + uint32_t(i), key, bytes);
    std::memcpy(out + 2 * i, bytes, 2 * (n - i));
  }
  return uint32_t(clipped);
}

}  // namespace

KD2_CLONES void Mix_Frames(const float* in, size_t in_channels, size_t frames, const Mix_Taps* taps,
                           size_t out_channels, float* out) {
  // The maps a mono or stereo source has: each output one channel or the
  // two mixed.
  const size_t count = taps[0].count;
  const bool same = out_channels == 1 || taps[1].count == count;
  if (in_channels <= 2 && same && (count == 1 || (count == 2 && in_channels == 2))) {
    const unsigned shape = unsigned(in_channels * 100 + out_channels * 10 + count);
    switch (shape) {
      case 111: return Mix_Fixed<1, 1, 1>(in, frames, taps, out);
      case 121: return Mix_Fixed<1, 2, 1>(in, frames, taps, out);
      case 211: return Mix_Fixed<2, 1, 1>(in, frames, taps, out);
      case 212: return Mix_Fixed<2, 1, 2>(in, frames, taps, out);
      case 221: return Mix_Fixed<2, 2, 1>(in, frames, taps, out);
      case 222: return Mix_Fixed<2, 2, 2>(in, frames, taps, out);
      default: break;
    }
  }
  Mix_Any(in, in_channels, frames, taps, out_channels, out);
}

KD2_CLONES void Pcm_To_Float(const uint8_t* __restrict raw, size_t samples, unsigned bytes, float* __restrict out) {
  // The 24-bit value goes to the top of 32 bits, so its sign is the int's.
  if (bytes == 2)
    for (size_t i = 0; i < samples; ++i)
      out[i] = float(int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8))) * (1.0f / 32768.0f);
  else
    for (size_t i = 0; i < samples; ++i)
      out[i] = float(int32_t(uint32_t(raw[3 * i]) << 8 | uint32_t(raw[3 * i + 1]) << 16 |
                             uint32_t(raw[3 * i + 2]) << 24)) *
               (1.0f / 2147483648.0f);
}

float Dither_At(uint64_t position) { return Tpdf(uint32_t(position), Dither_Key(position)); }

KD2_CLONES uint64_t Quantise(const float* samples, size_t n, bool dither, uint64_t position, uint8_t* out) {
  uint64_t clipped = 0;
  while (n > 0) {
    // A run stops where the positions' upper half changes, and after 2^31.
    const uint32_t low = uint32_t(position);
    const size_t take = size_t(std::min<uint64_t>({n, uint64_t(1) << 31, (uint64_t(1) << 32) - low}));
    const uint32_t key = Dither_Key(position);
    clipped += dither ? Quantise_Run<true>(samples, take, low, key, out) : Quantise_Run<false>(samples, take, low, key, out);
    samples += take;
    out += 2 * take;
    position += take;
    n -= take;
  }
  return clipped;
}

}  // namespace convert
