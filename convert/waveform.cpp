#include "convert/waveform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KD2_SCAN_AVX2 1
#endif

#include "convert/conversion_rules.h"
#include "convert/failure_causes.h"
#include "convert/fit_loops.h"
#include "convert/records.h"
#include "convert/source_facts.h"
#include "convert/vector_clones.h"
#include "convert/wav_chunks.h"
#include "platform/files/files.h"

namespace convert {

namespace {

// 16-bit full scale on the positive side, as the meter counts it.
constexpr float Rail = 32767.0f / 32768.0f;

void Merge(Wave_Level& into, const Wave_Level& from) {
  into.low = std::min(into.low, from.low);
  into.high = std::max(into.high, from.high);
  into.energy += from.energy;
  into.clipped += from.clipped;
}

// The levels of n frames of 16-bit samples, interleaved in frames of
// stored (1 or 2) channels, as integers: each channel's lowest and highest
// sample, the sum of their squares (exact: each square is below 2^31 and
// a run is far shorter than 2^33 samples) and how many lie on a rail.
struct Levels16 {
  int low[2] = {32767, 32767}, high[2] = {-32768, -32768};
  uint64_t energy[2] = {0, 0};
  uint32_t clipped[2] = {0, 0};
};

void Scan16_Plain(const int16_t* s, size_t n, int stored, Levels16& l) {
  for (size_t k = 0; k < n * size_t(stored); ++k) {
    const int c = stored == 2 ? int(k & 1) : 0;
    const int v = s[k];
    l.low[c] = std::min(l.low[c], v);
    l.high[c] = std::max(l.high[c], v);
    l.energy[c] += uint64_t(uint32_t(v * v));
    l.clipped[c] += (v == 32767) | (v == -32768);
  }
}

#if defined(KD2_SCAN_AVX2)
// Scan16's loop sixteen samples a step, for processors that have AVX2 (the
// program is built for those that may not); the frames it leaves are
// returned for the rest to take.
[[gnu::target("avx2")]] size_t Scan16_Avx2(const int16_t* s, size_t n, int stored, Levels16& l) {
  const size_t vectors = n * size_t(stored) / 16;
  if (vectors == 0) return 0;
  __m256i lo = _mm256_set1_epi16(32767), hi = _mm256_set1_epi16(-32768);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(32767), bottom = _mm256_set1_epi16(-32768);
  const __m256i even = _mm256_set1_epi32(0x0000ffff), odd = _mm256_set1_epi32(int(0xffff0000u));
  __m256i e_even = zero, e_odd = zero;
  alignas(32) uint16_t counts[16];
  uint64_t rails[16] = {};
  for (size_t v0 = 0; v0 < vectors;) {
    const size_t v1 = std::min(vectors, v0 + 16384);
    __m256i clip = zero;
    for (size_t v = v0; v < v1; ++v) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + v * 16));
      lo = _mm256_min_epi16(lo, x);
      hi = _mm256_max_epi16(hi, x);
      clip = _mm256_sub_epi16(clip, _mm256_or_si256(_mm256_cmpeq_epi16(x, top), _mm256_cmpeq_epi16(x, bottom)));
      if (stored == 2) {
        const __m256i xe = _mm256_and_si256(x, even), xo = _mm256_and_si256(x, odd);
        const __m256i se = _mm256_madd_epi16(xe, xe), so = _mm256_madd_epi16(xo, xo);
        e_even = _mm256_add_epi64(e_even, _mm256_add_epi64(_mm256_unpacklo_epi32(se, zero), _mm256_unpackhi_epi32(se, zero)));
        e_odd = _mm256_add_epi64(e_odd, _mm256_add_epi64(_mm256_unpacklo_epi32(so, zero), _mm256_unpackhi_epi32(so, zero)));
      } else {
        const __m256i sq = _mm256_madd_epi16(x, x);
        e_even = _mm256_add_epi64(e_even, _mm256_add_epi64(_mm256_unpacklo_epi32(sq, zero), _mm256_unpackhi_epi32(sq, zero)));
      }
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), clip);
    for (int j = 0; j < 16; ++j) rails[j] += counts[j];
    v0 = v1;
  }
  alignas(32) int16_t los[16], his[16];
  alignas(32) uint64_t ee[4], eo[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  _mm256_store_si256(reinterpret_cast<__m256i*>(ee), e_even);
  _mm256_store_si256(reinterpret_cast<__m256i*>(eo), e_odd);
  for (int j = 0; j < 16; ++j) {
    const int c = stored == 2 ? (j & 1) : 0;
    l.low[c] = std::min(l.low[c], int(los[j]));
    l.high[c] = std::max(l.high[c], int(his[j]));
    l.clipped[c] += uint32_t(rails[j]);
  }
  l.energy[0] += (ee[0] + ee[1]) + (ee[2] + ee[3]);
  l.energy[stored == 2 ? 1 : 0] += (eo[0] + eo[1]) + (eo[2] + eo[3]);
  return vectors * 16 / size_t(stored);
}
#endif

void Scan16(const int16_t* s, size_t n, int stored, Levels16& l) {
  size_t done = 0;
#if defined(KD2_SCAN_AVX2)
  if (n * size_t(stored) >= 64 && __builtin_cpu_supports("avx2")) {
    const size_t taken = Scan16_Avx2(s, n, stored, l);
    s += taken * size_t(stored);
    n -= taken;
  }
#endif
#if defined(__SSE2__)
  // Eight samples a step: minimum and maximum of 16-bit lanes, the squares
  // summed in pairs (of one channel: in stereo the other lane is masked off)
  // into 32-bit lanes and widened before they can overflow, the rails
  // counted in 16-bit lanes emptied before they can. A lane's channel is
  // its place's parity in stereo.
  const size_t samples = n * size_t(stored);
  const size_t vectors = samples / 8;
  if (vectors > 0) {
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(32767), bottom = _mm_set1_epi16(-32768);
    const __m128i even = _mm_set1_epi32(0x0000ffff), odd = _mm_set1_epi32(int(0xffff0000u));
    __m128i e_even = zero, e_odd = zero;  // 64-bit sums, two lanes each
    alignas(16) uint16_t counts[8];
    uint64_t rails[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t v0 = 0; v0 < vectors;) {
      const size_t v1 = std::min(vectors, v0 + 16384);
      __m128i clip = zero;
      for (size_t v = v0; v < v1; ++v) {
        __m128i x;
        std::memcpy(&x, s + v * 8, sizeof x);
        lo = _mm_min_epi16(lo, x);
        hi = _mm_max_epi16(hi, x);
        clip = _mm_sub_epi16(clip, _mm_or_si128(_mm_cmpeq_epi16(x, top), _mm_cmpeq_epi16(x, bottom)));
        if (stored == 2) {
          const __m128i xe = _mm_and_si128(x, even), xo = _mm_and_si128(x, odd);
          const __m128i se = _mm_madd_epi16(xe, xe), so = _mm_madd_epi16(xo, xo);
          e_even = _mm_add_epi64(e_even, _mm_add_epi64(_mm_unpacklo_epi32(se, zero), _mm_unpackhi_epi32(se, zero)));
          e_odd = _mm_add_epi64(e_odd, _mm_add_epi64(_mm_unpacklo_epi32(so, zero), _mm_unpackhi_epi32(so, zero)));
        } else {
          const __m128i sq = _mm_madd_epi16(x, x);
          e_even = _mm_add_epi64(e_even, _mm_add_epi64(_mm_unpacklo_epi32(sq, zero), _mm_unpackhi_epi32(sq, zero)));
        }
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(counts), clip);
      for (int j = 0; j < 8; ++j) rails[j] += counts[j];
      v0 = v1;
    }
    alignas(16) int16_t los[8], his[8];
    alignas(16) uint64_t ee[2], eo[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(ee), e_even);
    _mm_store_si128(reinterpret_cast<__m128i*>(eo), e_odd);
    for (int j = 0; j < 8; ++j) {
      const int c = stored == 2 ? (j & 1) : 0;
      l.low[c] = std::min(l.low[c], int(los[j]));
      l.high[c] = std::max(l.high[c], int(his[j]));
      l.clipped[c] += uint32_t(rails[j]);
    }
    l.energy[0] += ee[0] + ee[1];
    l.energy[stored == 2 ? 1 : 0] += eo[0] + eo[1];
    done = vectors * 8 / size_t(stored);
  }
#endif
  Scan16_Plain(s + done * size_t(stored), n - done, stored, l);
}

// n interleaved frames of channels into the levels of one stretch, a
// Wave_Level a channel.
// The levels of one channel in four lanes, so that no sum waits on the
// one before: lane j takes frames k + j, k stepping by four.
typedef float Wave_Floats4 __attribute__((vector_size(16)));
typedef int32_t Wave_Ints4 __attribute__((vector_size(16)));
typedef double Wave_Doubles4 __attribute__((vector_size(32)));

struct Float_Lanes {
  Wave_Floats4 lo = {1, 1, 1, 1}, hi = {-1, -1, -1, -1};
  Wave_Doubles4 e = {0, 0, 0, 0};
  Wave_Ints4 clip = {0, 0, 0, 0};
};

[[gnu::always_inline]] inline void Add_Lanes(Float_Lanes& l, const Wave_Floats4& v) {
  l.lo = v < l.lo ? v : l.lo;
  l.hi = v > l.hi ? v : l.hi;
  const Wave_Doubles4 d = __builtin_convertvector(v, Wave_Doubles4);
  l.e += d * d;
  // A true comparison is all ones: -1 a sample on a rail.
  l.clip -= (v >= Rail) | (v <= -1.0f);
}

// The lanes, then the frames after the last four, into the stretch.
[[gnu::always_inline]] inline void Put_Lanes(Wave_Level& into, const Float_Lanes& l, const float* f, size_t from,
                                             size_t run, uint16_t channels, uint16_t c) {
  float lo[4] = {l.lo[0], l.lo[1], l.lo[2], l.lo[3]}, hi[4] = {l.hi[0], l.hi[1], l.hi[2], l.hi[3]};
  double e[4] = {l.e[0], l.e[1], l.e[2], l.e[3]};
  uint32_t clip = uint32_t(l.clip[0]) + uint32_t(l.clip[1]) + uint32_t(l.clip[2]) + uint32_t(l.clip[3]);
  for (size_t k = from; k < run; ++k) {
    const float v = f[k * channels + c];
    lo[0] = std::min(lo[0], v);
    hi[0] = std::max(hi[0], v);
    e[0] += double(v) * v;
    clip += (v >= Rail) | (v <= -1.0f);
  }
  const float lo_all = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
  const float hi_all = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
  const double e_all = (e[0] + e[1]) + (e[2] + e[3]);
  into.low = std::min(into.low, lo_all);
  into.high = std::max(into.high, hi_all);
  into.energy += e_all;
  into.clipped += clip;
}

// run frames of floats of channels channels into the levels of one
// stretch, a Wave_Level a channel. One or two channels in vectors of four
// frames, both of stereo from the same loads; the sums of each lane are
// those of a plain loop over its frames, in their order.
KD2_CLONES void Add_Floats(Wave_Level* levels, const float* f, size_t run, uint16_t channels) {
  const size_t quads = run / 4 * 4;
  if (channels == 1) {
    Float_Lanes l;
    for (size_t k = 0; k < quads; k += 4) {
      Wave_Floats4 v;
      std::memcpy(&v, f + k, sizeof v);
      Add_Lanes(l, v);
    }
    Put_Lanes(levels[0], l, f, quads, run, 1, 0);
    return;
  }
  if (channels == 2) {
    Float_Lanes l[2];
    for (size_t k = 0; k < quads; k += 4) {
      Wave_Floats4 a, b;
      std::memcpy(&a, f + 2 * k, sizeof a);
      std::memcpy(&b, f + 2 * k + 4, sizeof b);
      Add_Lanes(l[0], __builtin_shufflevector(a, b, 0, 2, 4, 6));
      Add_Lanes(l[1], __builtin_shufflevector(a, b, 1, 3, 5, 7));
    }
    Put_Lanes(levels[0], l[0], f, quads, run, 2, 0);
    Put_Lanes(levels[1], l[1], f, quads, run, 2, 1);
    return;
  }
  for (uint16_t c = 0; c < channels; ++c) {
    Float_Lanes l;
    for (size_t k = 0; k < quads; k += 4) {
      const Wave_Floats4 v = {f[k * channels + c], f[(k + 1) * channels + c], f[(k + 2) * channels + c],
                              f[(k + 3) * channels + c]};
      Add_Lanes(l, v);
    }
    Put_Lanes(levels[c], l, f, quads, run, channels, c);
  }
}

// n frames of 16-bit samples in frames of stored channels into the levels
// of one stretch; of two stored ones the second alone when second is set
// (channels then 1).
void Add_Ints(Wave_Level* levels, const int16_t* frames, size_t run, int stored, bool second, uint16_t channels) {
  Levels16 got;
  Scan16(frames, run, stored, got);
  for (uint16_t c = 0; c < channels; ++c) {
    const int from = second ? 1 : c;
    Wave_Level& l = levels[c];
    l.low = std::min(l.low, float(got.low[from]) / 32768.0f);
    l.high = std::max(l.high, float(got.high[from]) / 32768.0f);
    l.energy += double(got.energy[from]) / 1073741824.0;
    l.clipped += got.clipped[from];
  }
}

// Stretches of size frames from origin on, count of them at most; frames
// outside are passed over. A growing summary (grow) doubles its size by
// merging neighbours whenever the sound outruns count.
struct Buckets {
  uint16_t channels = 1;
  uint64_t origin = 0;
  uint64_t size = 1;
  uint64_t count = 0;
  bool grow = false;
  std::vector<Wave_Level> levels;

  void Halve() {
    const uint64_t had = levels.size() / channels;
    for (uint64_t b = 0; b < had; ++b) {
      for (uint16_t c = 0; c < channels; ++c) {
        Wave_Level& into = levels[(b / 2) * channels + c];
        const Wave_Level& from = levels[b * channels + c];
        if (b % 2 == 0) into = from;
        else Merge(into, from);
      }
    }
    levels.resize(size_t((had + 1) / 2) * channels);
    size *= 2;
  }

  // Frames [at, at + n) of the sound cut into runs that each lie in one
  // stretch: scan(done, run, stretch) for each, from the frame done of
  // the n on; frames outside are passed over.
  template <typename Scan>
  void Walk(size_t n, uint64_t at, Scan&& scan) {
    size_t done = 0;
    while (done < n) {
      const uint64_t pos = at + done;
      if (pos < origin) {
        done += size_t(std::min<uint64_t>(origin - pos, n - done));
        continue;
      }
      uint64_t b = (pos - origin) / size;
      while (grow && b >= count) {
        Halve();
        b = (pos - origin) / size;
      }
      if (b >= count) return;
      const uint64_t end = origin + (b + 1) * size;
      const size_t run = size_t(std::min<uint64_t>(end - pos, n - done));
      if (levels.size() < size_t(b + 1) * channels) {
        // A growing summary takes its most at once: what it never fills
        // is never touched, and no larger copy is made of it as it grows.
        if (grow && levels.capacity() == 0) levels.reserve(size_t(count) * channels);
        levels.resize(size_t(b + 1) * channels);
      }
      scan(done, run, b);
      done += run;
    }
  }

  // n interleaved frames from frame at of the sound.
  void Add(const float* frames, size_t n, uint64_t at) {
    Walk(n, at, [&](size_t done, size_t run, uint64_t b) {
      Add_Floats(&levels[size_t(b) * channels], frames + done * channels, run, channels);
    });
  }

  // n frames of 16-bit samples from frame at of the sound, in frames of
  // stored channels; of two stored ones the second alone when second is
  // set (the summary then has one channel).
  void Add16(const int16_t* frames, size_t n, uint64_t at, int stored, bool second) {
    Walk(n, at, [&](size_t done, size_t run, uint64_t b) {
      Add_Ints(&levels[size_t(b) * channels], frames + done * size_t(stored), run, stored, second, channels);
    });
  }
};

// What a pass feeds: the summary, the meter, the hook.
struct Pass {
  Buckets buckets;
  Loudness_Meter* meter = nullptr;
  uint64_t frames = 0;         // fed so far
  uint64_t stop_after = UINT64_MAX;  // frames wanted, then enough
  bool enough = false;
  const Progress_Hook* hook = nullptr;
  uint64_t bytes_read = 0, next_look = Block_Bytes, total = 0;
  bool stopped = false;

  void Feed(const float* f, size_t n) {
    buckets.Add(f, n, frames);
    if (meter) Meter_Frames(*meter, f, n);
    frames += n;
    if (frames >= stop_after) enough = true;
  }
  // Raw 16-bit frames: the summary from the integers, the meter (when fed)
  // from their floats, converted into floats.
  void Feed16(const int16_t* s, size_t n, int stored, bool second, std::vector<float>& floats) {
    buckets.Add16(s, n, frames, stored, second);
    if (meter) {
      // As many frames at a time as floats holds.
      const size_t ch = second ? 1 : size_t(stored);
      const size_t most = floats.size() / ch;
      for (size_t at = 0; at < n; at += most) {
        const size_t m = std::min(most, n - at);
        const int16_t* from = s + at * size_t(stored);
        for (size_t k = 0; k < m; ++k)
          for (size_t c = 0; c < ch; ++c)
            floats[k * ch + c] = float(from[k * size_t(stored) + (second ? 1 : c)]) / 32768.0f;
        Meter_Frames(*meter, floats.data(), m);
      }
    }
    frames += n;
    if (frames >= stop_after) enough = true;
  }
  // After a block: false when the hook asks to stop.
  bool Look(uint64_t bytes) {
    bytes_read = bytes;
    if (!hook || !hook->block || bytes_read < next_look) return true;
    next_look = (bytes_read / Block_Bytes + 1) * Block_Bytes;
    if (hook->block(hook->context, bytes_read, total)) return true;
    stopped = true;
    return false;
  }
};

std::string Layer_Cause(const platform::File_Step& step) { return Cause_Text(Step_Failure(step.fault)); }

uint16_t Shown_Channels(const Wave_Source& s) { return s.second_of_stereo ? 1 : std::max<uint16_t>(s.channels, 1); }

bool Is_Wide(const Wave_Source& s) { return s.sample_bytes == 3 && !s.second_of_stereo; }

// The raw frames [first, first + most) of the source through the pass.
bool Read_Raw(const Wave_Source& s, uint64_t first, uint64_t most, Pass& pass, uint64_t& frames_in_source,
              std::string& cause) {
  const platform::File_Layer& fs = *platform::files;
  platform::File_Handle h = platform::No_File;
  if (const platform::File_Step opened = fs.open_read(s.path, h); !opened) {
    cause = Layer_Cause(opened);
    return false;
  }
  uint64_t size = 0;
  if (const platform::File_Step sized = fs.size(h, size); !sized) {
    cause = Layer_Cause(sized);
    fs.close(h);
    return false;
  }
  const uint16_t channels = Shown_Channels(s);
  const bool wide = Is_Wide(s);
  const size_t in_frame = s.second_of_stereo ? 4 : size_t(channels) * (wide ? 3 : 2);
  const uint64_t there = size > s.offset ? std::min(size - s.offset, s.bytes) : 0;
  frames_in_source = there / in_frame;
  const uint64_t to = std::min(frames_in_source, first + std::min(most, frames_in_source));
  uint64_t left = to > first ? (to - first) * in_frame : 0;
  if (pass.hook && pass.hook->started) pass.hook->started(pass.hook->context, left);
  pass.total = left;
  pass.frames = first;
  // Reads of an eighth of the copies' block, which the processor's
  // second-level cache holds between the read that fills it and the scan,
  // as 16-bit samples read straight into them: the picture is taken from
  // the integers. The hook still hears of each MiB.
  // A 24-bit source is taken as the floats its decoder gives.
  constexpr size_t Read_Bytes = Block_Bytes / 8;
  const size_t block_frames = Read_Bytes / in_frame;
  std::unique_ptr<int16_t[]> block(new (std::nothrow) int16_t[Read_Bytes / 2]);
  // The floats of the meter and of a 24-bit source, a few thousand frames
  // at a time.
  constexpr size_t Float_Frames = 4096;
  std::vector<float> samples(pass.meter || wide ? Float_Frames * channels : 0);
  platform::File_Step ok = !block ? platform::Step_Failed(ENOMEM)
                           : left == 0 ? platform::Step_Done()
                                       : fs.seek(h, s.offset + first * in_frame);
  uint64_t read = 0;
  const int stored = int(in_frame / 2);
  while (ok && left > 0) {
    const size_t want = size_t(std::min<uint64_t>(left, block_frames * in_frame));
    if (!(ok = fs.read_exact(h, block.get(), want))) break;
    left -= want;
    read += want;
    if (wide) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.get());
      const size_t frames = want / in_frame;
      for (size_t at = 0; at < frames; at += Float_Frames) {
        const size_t m = std::min(Float_Frames, frames - at);
        Pcm_To_Float(bytes + at * in_frame, m * channels, 3, samples.data());
        pass.Feed(samples.data(), m);
      }
      if (!pass.Look(read)) break;
      continue;
    }
    if constexpr (std::endian::native == std::endian::big)
      for (size_t k = 0; k < want / 2; ++k) {
        const uint16_t u = uint16_t(block[k]);
        block[k] = int16_t(uint16_t((u >> 8) | (u << 8)));
      }
    pass.Feed16(block.get(), want / in_frame, stored, s.second_of_stereo, samples);
    if (!pass.Look(read)) break;
  }
  if (!ok) {
    cause = Layer_Cause(ok);
    fs.close(h);
    return false;
  }
  if (pass.stopped) {
    fs.close(h);
    return false;
  }
  if (pass.hook && pass.hook->block && read > 0 && pass.hook->block(pass.hook->context, read, pass.total) == false) {
    pass.stopped = true;
    fs.close(h);
    return false;
  }
  if (const platform::File_Step closed = fs.close(h); !closed) {
    cause = Layer_Cause(closed);
    return false;
  }
  return true;
}

// The frames of a raw source as its file holds them now.
bool Raw_Length(const Wave_Source& s, uint64_t& frames, std::string& cause) {
  const platform::File_Layer& fs = *platform::files;
  platform::File_Handle h = platform::No_File;
  uint64_t size = 0;
  platform::File_Step step = fs.open_read(s.path, h);
  if (step) step = fs.size(h, size);
  if (h != platform::No_File) {
    const platform::File_Step closed = fs.close(h);
    if (step) step = closed;
  }
  if (!step) {
    cause = Layer_Cause(step);
    return false;
  }
  const size_t in_frame = s.second_of_stereo ? 4 : size_t(Shown_Channels(s)) * (Is_Wide(s) ? 3 : 2);
  frames = (size > s.offset ? std::min(size - s.offset, s.bytes) : 0) / in_frame;
  return true;
}

// The summary of a long raw sound taken from the split meter's read, on its
// threads: each writes the stretches that lie wholly in its segment
// straight into the summary, and the two it shares with its neighbours
// into edges of its own, merged into the summary once they are done.
struct Split_Summary {
  uint16_t channels = 1;
  int stored = 1;
  bool second = false, wide = false;
  uint64_t size = 1;  // frames a stretch
  uint64_t frames = 0;
  Wave_Level* levels = nullptr;
  // [segment][first or last stretch][channel], and which stretches.
  struct Edges {
    Wave_Level levels[2][2];
    uint64_t of[2] = {UINT64_MAX, UINT64_MAX};
  };
  std::vector<Edges> edges;  // a segment each
};

void Summary_Frames(void* context, const Tapped_Run& r) {
  Split_Summary& S = *static_cast<Split_Summary*>(context);
  const uint16_t ch = S.channels;
  size_t done = 0;
  while (done < r.n) {
    const uint64_t at = r.pos + done;
    const uint64_t b = at / S.size;
    const size_t run = size_t(std::min<uint64_t>(S.size - at % S.size, r.n - done));
    const uint64_t b_from = b * S.size, b_to = std::min(b_from + S.size, S.frames);
    Wave_Level* into = S.levels + size_t(b) * ch;
    if (b_from < r.from || b_to > r.to) {
      const int side = b_from < r.from ? 0 : 1;
      S.edges[r.segment].of[side] = b;
      into = S.edges[r.segment].levels[side];
    }
    if (S.wide) Add_Floats(into, r.floats + done * ch, run, ch);
    else Add_Ints(into, static_cast<const int16_t*>(r.samples) + done * size_t(S.stored), run, S.stored, S.second, ch);
    done += run;
  }
}

void Whole_Columns(Wave_Whole& w, int columns);

// The picture of a long raw sound of `frames` in one read on the split
// meter's threads, no meter with it; the summary's stretches are those a
// pass that grows them would end with.
bool Read_Split(const Wave_Source& s, uint64_t frames, int columns, const Progress_Hook& hook, Wave_Whole& whole,
                std::string& cause, bool& stopped) {
  auto summary = std::make_unique<Split_Summary>();
  Split_Summary& S = *summary;
  S.channels = whole.channels;
  S.second = s.second_of_stereo;
  S.stored = S.second ? 2 : S.channels;
  S.wide = Is_Wide(s);
  S.frames = frames;
  while (frames > Most_Wave_Buckets * S.size) S.size *= 2;
  whole.buckets.assign(size_t((frames + S.size - 1) / S.size) * S.channels, Wave_Level{});
  S.levels = whole.buckets.data();
  Raw_Frames raw;
  raw.path = s.path;
  raw.offset = s.offset;
  raw.frames = frames;
  raw.rate = s.rate;
  raw.stored = uint16_t(S.stored);
  raw.second_of_stereo = S.second;
  raw.sample_bytes = S.wide ? 3 : 2;
  Split_Tap tap;
  tap.context = &S;
  tap.begin = [](void* context, size_t segments) { static_cast<Split_Summary*>(context)->edges.resize(segments); };
  tap.frames = Summary_Frames;
  if (!Read_Split_Frames(raw, hook, tap, cause, stopped)) {
    whole.buckets.clear();
    return false;
  }
  for (const Split_Summary::Edges& e : S.edges)
    for (int side = 0; side < 2; ++side)
      if (e.of[side] != UINT64_MAX)
        for (uint16_t c = 0; c < S.channels; ++c) Merge(whole.buckets[size_t(e.of[side]) * S.channels + c], e.levels[side][c]);
  whole.frames = frames;
  whole.bucket_frames = S.size;
  Whole_Columns(whole, columns);
  return true;
}

struct Fit_Pass {
  Pass* pass;
  uint16_t channels = 0;
  uint32_t rate = 0;
  double silence_db = Default_Silence_Db;
};

bool Fit_Begin(void* c, uint32_t rate, uint16_t channels) {
  Fit_Pass& f = *static_cast<Fit_Pass*>(c);
  f.rate = rate;
  f.channels = channels;
  f.pass->buckets.channels = channels;
  if (f.pass->meter) Start_Meter(*f.pass->meter, rate, channels, f.silence_db, false);
  return true;
}

bool Fit_Samples(void* c, const float* frames, size_t n) {
  Fit_Pass& f = *static_cast<Fit_Pass*>(c);
  if (f.pass->stopped || f.pass->enough) return false;
  f.pass->Feed(frames, n);
  return !f.pass->enough;
}

void Fit_Pace(void* c, uint64_t frames_read) {
  Fit_Pass& f = *static_cast<Fit_Pass*>(c);
  // The source's bytes are not known here; its frames at two bytes a
  // sample a channel stand for them.
  f.pass->Look(frames_read * 2 * std::max<uint16_t>(f.channels, 1));
}

// The decoded or fitted frames through the pass, from the first.
bool Read_Fitted_Source(const Wave_Source& s, Pass& pass, uint32_t& rate, uint16_t& channels, std::string& cause) {
  Fit_Target target = s.target;
  if (s.read == Wave_Read::Decoded) {
    target.kind = Fit_Kind::Decoded;
    target.dither = false;
  }
  Fit_Pass f{&pass};
  Fit_Sink sink;
  sink.context = &f;
  sink.begin = Fit_Begin;
  sink.samples = Fit_Samples;
  sink.pace = Fit_Pace;
  if (pass.hook && pass.hook->started) pass.hook->started(pass.hook->context, 0);
  const Fit_Result r = Fit(s.path, target, sink);
  rate = f.rate;
  channels = f.channels;
  if (pass.stopped) return false;
  if (!r.ok && !pass.enough) {
    cause = r.cause;
    return false;
  }
  if (r.ok) {
    rate = r.rate;
    channels = r.channels;
  }
  return true;
}

// Columns [k * nb / columns, (k + 1) * nb / columns) of the summary's nb
// stretches.
void Whole_Columns(Wave_Whole& w, int columns) {
  Wave_Picture& p = w.picture;
  p = Wave_Picture{};
  p.channels = w.channels;
  p.from = 0;
  p.to = w.frames;
  p.columns = columns;
  const uint64_t nb = w.channels ? w.buckets.size() / w.channels : 0;
  p.levels.assign(size_t(columns) * w.channels, Wave_Level{});
  p.starts.resize(size_t(columns) + 1);
  for (int k = 0; k <= columns; ++k)
    p.starts[size_t(k)] = std::min(w.frames, nb * uint64_t(k) / uint64_t(columns) * w.bucket_frames);
  p.starts[size_t(columns)] = w.frames;
  for (int k = 0; k < columns; ++k) {
    const uint64_t b0 = nb * uint64_t(k) / uint64_t(columns), b1 = nb * uint64_t(k + 1) / uint64_t(columns);
    for (uint64_t b = b0; b < b1; ++b)
      for (uint16_t c = 0; c < w.channels; ++c) Merge(p.levels[size_t(k) * w.channels + c], w.buckets[b * w.channels + c]);
  }
}

void Stretch_Starts(Wave_Picture& p, uint64_t from, uint64_t per_column, uint64_t frames) {
  p.starts.resize(size_t(p.columns) + 1);
  for (int k = 0; k <= p.columns; ++k) p.starts[size_t(k)] = std::min(frames, from + per_column * uint64_t(k));
  p.from = p.starts.front();
  p.to = p.starts.back();
}

}  // namespace

bool Wide_Pcm_Source(const std::string& path, uint32_t rate, uint16_t channels, uint64_t frames,
                     Wave_Source& source) {
  if ((channels != 1 && channels != 2) || rate == 0 || frames == 0) return false;
  const platform::File_Layer& fs = *platform::files;
  platform::File_Handle h = platform::No_File;
  if (!fs.open_read(path, h)) return false;
  Wav_Header_Record header{};
  Wav_Layout_Record layout{};
  platform::File_Fault step{};
  uint64_t size = 0;
  bool ours = Read_Wav_Chunks(h, header, layout, step) && fs.size(h, size);
  fs.close(h);
  // What the fit's own decoding takes for the decoder's samples: plain or
  // extensible PCM of 24 bits in frames of 3 bytes a channel, as many as
  // the decoder counts.
  const uint64_t frame_bytes = 3 * uint64_t(channels);
  const uint16_t tag = platform::Get(header.format_tag);
  ours = ours && layout.chunked && (tag == 1 || (tag == 0xFFFE && layout.extensible && layout.sub_format == 1)) &&
         platform::Get(header.channels) == channels && platform::Get(header.sample_rate) == rate &&
         platform::Get(header.block_align) == frame_bytes && platform::Get(header.bits_per_sample) == 24 &&
         size > layout.data_offset && std::min(layout.data_bytes, size - layout.data_offset) / frame_bytes == frames;
  if (!ours) return false;
  Wave_Source s;
  s.path = path;
  s.read = Wave_Read::Raw;
  s.offset = layout.data_offset;
  s.bytes = frames * frame_bytes;
  s.rate = rate;
  s.channels = channels;
  s.sample_bytes = 3;
  source = s;
  return true;
}

double Level_Dbfs(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL; }

double Peak_Of(const Wave_Level& level) {
  if (level.low > level.high) return 0;
  return std::max(std::fabs(double(level.low)), std::fabs(double(level.high)));
}

bool Measured_Apart(const Wave_Source& source, const Wave_Whole& whole) {
  return source.read == Wave_Read::Raw && Splits(whole.frames, whole.rate, whole.channels);
}

bool Measure_Wave(const Wave_Source& source, Wave_Whole& whole, const Progress_Hook& hook, std::string& cause,
                  bool& stopped) {
  stopped = false;
  if (Measured_Apart(source, whole)) {
    Raw_Frames raw;
    raw.path = source.path;
    raw.offset = source.offset;
    raw.frames = whole.frames;
    raw.rate = whole.rate;
    raw.stored = source.second_of_stereo ? 2 : whole.channels;
    raw.second_of_stereo = source.second_of_stereo;
    raw.sample_bytes = Is_Wide(source) ? 3 : 2;
    Sound_Measure m;
    if (!Measure_Split(raw, hook, m, cause, stopped)) return false;
    whole.measure = m;
    whole.measured = true;
    return true;
  }
  // The meter alone over the source again, no summary kept.
  Loudness_Meter meter;
  Pass pass;
  pass.hook = &hook;
  pass.meter = &meter;
  pass.buckets.count = 0;
  bool ok = false;
  if (source.read == Wave_Read::Raw) {
    pass.buckets.channels = whole.channels;
    Start_Meter(meter, whole.rate, whole.channels, Default_Silence_Db, false);
    uint64_t in_source = 0;
    ok = Read_Raw(source, 0, whole.frames, pass, in_source, cause);
  } else {
    uint32_t rate = 0;
    uint16_t channels = 0;
    ok = Read_Fitted_Source(source, pass, rate, channels, cause);
  }
  stopped = pass.stopped;
  if (!ok) return false;
  if (pass.frames != whole.frames) {
    cause = "The source changed since it was read.";
    return false;
  }
  whole.measure = Meter_Result(meter);
  whole.measured = true;
  return true;
}

bool Read_Whole_Wave(const Wave_Source& source, int columns, bool measure, const Progress_Hook& hook,
                     Wave_Whole& whole, std::string& cause, bool& stopped) {
  whole = Wave_Whole{};
  stopped = false;
  columns = std::max(columns, 1);
  Loudness_Meter meter;
  Pass pass;
  pass.hook = &hook;
  pass.meter = measure ? &meter : nullptr;
  pass.buckets.grow = true;
  pass.buckets.count = Most_Wave_Buckets;
  bool ok = false;
  if (source.read == Wave_Read::Raw) {
    whole.rate = source.rate;
    whole.channels = Shown_Channels(source);
    pass.buckets.channels = whole.channels;
    // A long sound's picture comes from the split meter's threads, read as
    // fast as the file is, and its figures after it (Measure_Wave).
    uint64_t frames = 0;
    if (!Raw_Length(source, frames, cause)) return false;
    if (Splits(frames, whole.rate, whole.channels))
      return Read_Split(source, frames, columns, hook, whole, cause, stopped);
    if (measure) Start_Meter(meter, whole.rate, whole.channels, Default_Silence_Db, false);
    uint64_t in_source = 0;
    ok = Read_Raw(source, 0, UINT64_MAX, pass, in_source, cause);
  } else {
    ok = Read_Fitted_Source(source, pass, whole.rate, whole.channels, cause);
  }
  stopped = pass.stopped;
  if (!ok) return false;
  whole.frames = pass.frames;
  whole.bucket_frames = pass.buckets.size;
  whole.buckets = std::move(pass.buckets.levels);
  whole.buckets.resize(size_t((whole.frames + whole.bucket_frames - 1) / whole.bucket_frames) * whole.channels);
  Whole_Columns(whole, columns);
  if (measure && pass.meter) {
    whole.measured = true;
    whole.measure = Meter_Result(meter);
  }
  return true;
}

bool Read_Wave_Stretch(const Wave_Source& source, const Wave_Whole& whole, uint64_t from, uint64_t per_column,
                       int columns, Wave_Picture& picture, std::string& cause) {
  picture = Wave_Picture{};
  picture.channels = whole.channels;
  picture.columns = std::max(columns, 1);
  per_column = std::max<uint64_t>(per_column, 1);
  Stretch_Starts(picture, from, per_column, whole.frames);
  picture.levels.assign(size_t(picture.columns) * whole.channels, Wave_Level{});
  if (whole.channels == 0 || picture.from >= picture.to) return true;
  const uint64_t bf = whole.bucket_frames;
  if (per_column % bf == 0 && picture.from % bf == 0) {
    const uint64_t nb = whole.buckets.size() / whole.channels;
    for (int k = 0; k < picture.columns; ++k) {
      if (picture.starts[size_t(k)] == picture.starts[size_t(k) + 1]) continue;
      const uint64_t b0 = picture.starts[size_t(k)] / bf;
      const uint64_t b1 = std::min(nb, (picture.starts[size_t(k) + 1] + bf - 1) / bf);
      for (uint64_t b = b0; b < b1; ++b)
        for (uint16_t c = 0; c < whole.channels; ++c)
          Merge(picture.levels[size_t(k) * whole.channels + c], whole.buckets[b * whole.channels + c]);
    }
    return true;
  }
  Pass pass;
  pass.buckets.channels = whole.channels;
  pass.buckets.origin = picture.from;
  pass.buckets.size = per_column;
  pass.buckets.count = uint64_t(picture.columns);
  pass.stop_after = picture.to;
  bool ok = false;
  if (source.read == Wave_Read::Raw) {
    uint64_t in_source = 0;
    ok = Read_Raw(source, picture.from, picture.to - picture.from, pass, in_source, cause);
  } else {
    uint32_t rate = 0;
    uint16_t channels = 0;
    ok = Read_Fitted_Source(source, pass, rate, channels, cause);
    if (ok && channels != whole.channels) {
      cause = "The source changed since it was read.";
      ok = false;
    }
  }
  if (!ok) return false;
  for (size_t k = 0; k < pass.buckets.levels.size() && k < picture.levels.size(); ++k)
    picture.levels[k] = pass.buckets.levels[k];
  return true;
}

}  // namespace convert

namespace convert {

int Level_Step(float v, int levels) {
  const double x = (double(v) + 1.0) / 2.0 * levels;
  return std::clamp(int(std::floor(x)), 0, levels - 1);
}

Column_Steps Steps_Of(const Wave_Level& level, uint64_t frames, int levels) {
  Column_Steps s;
  if (frames == 0 || level.low > level.high) return s;
  s.low = Level_Step(level.low, levels);
  s.high = Level_Step(level.high, levels);
  const float rms = float(std::sqrt(level.energy / double(frames)));
  s.rms_low = std::max(s.low, Level_Step(-rms, levels));
  s.rms_high = std::min(s.high, Level_Step(rms, levels));
  s.clipped = level.clipped > 0;
  s.quiet = Level_Dbfs(Peak_Of(level)) < Quiet_Dbfs;
  return s;
}

double Tick_Step(double seconds, int columns, int min_gap) {
  if (seconds <= 0 || columns <= 0) return 1;
  const double least = seconds * min_gap / columns;
  double step = 1e-6;
  for (int k = 0; k < 40; ++k) {
    for (double m : {1.0, 2.0, 5.0})
      if (step * m >= least) return step * m;
    step *= 10;
  }
  return step;
}

std::string Tick_Label(double t, double step) {
  int decimals = 0;
  for (double s = step; decimals < 6 && std::fabs(s - std::round(s)) > 1e-9; s *= 10) ++decimals;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, t);
  return text;
}

uint64_t Mel_Limit_Frame() { return (Largest_Played_Mel - sizeof(Mel_Header_Record)) / 2; }

namespace {

std::string Db_Text(double db, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", db, unit);
  return text;
}

std::string Sec_Text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

std::vector<Wave_Figure> Wave_Figures(const Wave_Whole& w) {
  std::vector<Wave_Figure> f;
  const Sound_Measure& m = w.measure;
  const bool any = w.measured && !m.digital_silence;
  f.push_back({"Peak", any ? Db_Text(m.sample_peak_dbfs, "dBFS") : "none"});
  f.push_back({"True peak", any ? Db_Text(m.true_peak_dbtp, "dBTP") : "none"});
  f.push_back({"Loudness", w.measured ? Loudness_Text(m) : "not measured"});
  const uint64_t clipped = w.measured ? m.clipped_samples : 0;
  f.push_back({"Clipped", std::to_string(clipped) + (clipped == 1 ? " sample" : " samples")});
  std::string silence = "all of it";
  if (w.measured && m.any_sound)
    silence = Sec_Text(Silence_Start_Sec(m)) + " at the start, " + Sec_Text(Silence_End_Sec(m)) + " at the end";
  else if (w.frames == 0)
    silence = "none";
  f.push_back({"Silence", silence});
  const uint64_t bytes = sizeof(Mel_Header_Record) + 2 * w.frames;
  std::string mel = std::to_string(bytes) + " bytes, ";
  if (bytes <= Largest_Played_Mel) {
    mel += "within the 870 KB the game plays";
  } else {
    mel += "over the 870 KB the game plays";
    if (w.rate) mel += " from " + Sec_Text(double(Mel_Limit_Frame()) / w.rate) + " on";
  }
  f.push_back({"As a MEL", mel});
  return f;
}

std::string Wave_Format_Text(const Wave_Whole& w) {
  char text[96];
  const char* layout = w.channels == 1 ? "mono" : w.channels == 2 ? "stereo" : nullptr;
  std::string ch = layout ? layout : std::to_string(w.channels) + " channels";
  std::snprintf(text, sizeof text, "%u Hz %s, %.2f sec", unsigned(w.rate), ch.c_str(),
                w.rate ? double(w.frames) / w.rate : 0.0);
  return text;
}

}  // namespace convert
