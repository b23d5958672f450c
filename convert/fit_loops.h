// The fit's sample loops, written so the compiler runs them eight floats
// at a time: the decode of 16- and 24-bit PCM, the channel map (each output channel a weighted sum of
// source channels) and the last step to 16 bits (scale, dither, round, clip
// and count). Each is built twice, for cores with AVX2 and for any other,
// and the one that fits the core is chosen when the program starts; both
// give the same samples.
#pragma once
#include <cstddef>
#include <cstdint>

namespace convert {

// One source channel's share of an output channel.
struct Mix_Tap {
  uint16_t channel;
  float weight;
};

// The taps of one output channel, summed in their order.
struct Mix_Taps {
  const Mix_Tap* taps = nullptr;
  size_t count = 0;
};

// frames interleaved frames of in_channels samples at in, mapped to
// out_channels (1 or 2) interleaved channels at out: output o of each frame
// is 0, plus taps[o]'s weight times its channel, tap after tap. The floats
// are those of that sum done one sample at a time.
void Mix_Frames(const float* in, size_t in_channels, size_t frames, const Mix_Taps* taps, size_t out_channels,
                float* out);

// The dither added to sample number `position` of a fit's output (counted
// in samples, all channels, from the output's first): triangular noise of
// -1 to +1 steps of 16 bits, in steps of 1/65536, drawn from the position
// alone, so that a fit cut into pieces anywhere gets the noise it would get
// whole.
float Dither_At(uint64_t position);

// n samples (full scale 1.0) to 16-bit little-endian at out (2 n bytes):
// scaled by 32768, the dither of their positions added from `position` on
// when dither is set, rounded to nearest with halves up, then held within
// -32768..32767. A NaN gives 0. Returns how many samples lay outside 16
// bits.
uint64_t Quantise(const float* samples, size_t n, bool dither, uint64_t position, uint8_t* out);

// samples little-endian PCM samples of `bytes` bytes each (2 or 3) at raw
// to floats at out, full scale 1.0: exactly the value over 2^15 or 2^23,
// as libsndfile gives them.
void Pcm_To_Float(const uint8_t* raw, size_t samples, unsigned bytes, float* out);

}  // namespace convert
