// The fit's vector loops against plain loops that do the same sums one
// sample at a time: every length from 0 to past a few vectors, at every
// alignment of the first sample, for each channel map a fit makes and for
// awkward samples (halves, rails, infinities, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "convert/fit_loops.h"

namespace {

using convert::Mix_Tap;
using convert::Mix_Taps;

// The map as the fit did it before it had vector loops.
std::vector<float> Plain_Mix(const float* in, size_t in_channels, size_t frames, const std::vector<Mix_Tap>* taps,
                             size_t out_channels) {
  std::vector<float> out(frames * out_channels);
  for (size_t f = 0; f < frames; ++f)
    for (size_t o = 0; o < out_channels; ++o) {
      float v = 0;
      for (const Mix_Tap& t : taps[o]) v += t.weight * in[f * in_channels + t.channel];
      out[f * out_channels + o] = v;
    }
  return out;
}

// One sample to 16 bits the plain way, in doubles (where v + 0.5 is exact).
int32_t Plain_Sample(float sample, bool dither, uint64_t position, bool& clipped) {
  float v = sample * 32768.0f;
  if (dither) v += convert::Dither_At(position);
  clipped = false;
  if (v != v) return 0;
  const double r = std::floor(double(v) + 0.5);
  if (r > 32767) return clipped = true, 32767;
  if (r < -32768) return clipped = true, -32768;
  return int32_t(r);
}

struct Map_Case {
  const char* what;
  size_t in_channels;
  size_t out_channels;
  std::vector<Mix_Tap> taps[2];
};

TEST(Fit_Loops, TheMapGivesThePlainLoopsFloatsAtEveryLengthAndAlignment) {
  const float h = 0.70710678f / (2 + 2 * 0.70710678f);
  const Map_Case cases[] = {
      {"mono as it is", 1, 1, {{{0, 1.0f}}, {}}},
      {"mono on both sides", 1, 2, {{{0, 1.0f}}, {{0, 1.0f}}}},
      {"stereo as it is", 2, 2, {{{0, 1.0f}}, {{1, 1.0f}}}},
      {"the second channel", 2, 1, {{{1, 1.0f}}, {}}},
      {"the two mixed", 2, 1, {{{0, 0.5f}, {1, 0.5f}}, {}}},
      {"stereo, both mixed on both", 2, 2, {{{0, 0.5f}, {1, 0.5f}}, {{1, 0.25f}, {0, 0.75f}}}},
      {"5.1 to stereo", 6, 2, {{{0, 0.5f}, {2, h}, {4, h}}, {{1, 0.5f}, {2, h}, {5, h}}}},
      {"5.1 to mono", 6, 1, {{{0, 0.25f}, {2, h}, {4, h}, {1, 0.25f}, {5, h}}, {}}},
      {"ten channels to stereo", 10, 2, {{{0, 0.3f}, {9, 0.7f}}, {{3, 1.0f}}}},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-1.5f, 1.5f);
  for (const Map_Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Mix_Taps taps[2] = {{c.taps[0].data(), c.taps[0].size()}, {c.taps[1].data(), c.taps[1].size()}};
    for (size_t frames = 0; frames <= 70; ++frames)
      for (size_t align = 0; align < 8; ++align) {
        std::vector<float> in(align + frames * c.in_channels + 1);
        for (float& v : in) v = level(random);
        // Zeros of both signs, which a sum from 0 must turn the same way.
        if (frames > 1) in[align] = -0.0f, in[align + 1] = 0.0f;
        std::vector<float> out(align + frames * c.out_channels + 8, 99.0f);
        convert::Mix_Frames(in.data() + align, c.in_channels, frames, taps, c.out_channels, out.data() + align);
        const std::vector<float> want = Plain_Mix(in.data() + align, c.in_channels, frames, c.taps, c.out_channels);
        ASSERT_TRUE(want.empty() || std::memcmp(out.data() + align, want.data(), want.size() * sizeof(float)) == 0)
            << frames << " frames at " << align;
        for (size_t k = align + want.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 99.0f) << "written past the end";
      }
  }
}

TEST(Fit_Loops, QuantisingGivesThePlainLoopsSamplesAtEveryLengthAlignmentAndPosition) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(-1.1f, 1.1f);
  // Positions where the dither's key changes (the 2^32 edge) lie inside a
  // run as well as at its start.
  const uint64_t starts[] = {0, 5, (uint64_t(1) << 32) - 13, (uint64_t(7) << 40) + 3};
  for (bool dither : {false, true})
    for (uint64_t start : starts)
      for (size_t n = 0; n <= 70; ++n)
        for (size_t align = 0; align < 8; ++align) {
          std::vector<float> in(align + n);
          for (float& v : in) v = level(random);
          std::vector<uint8_t> out(2 * (align + n) + 16, 0xAB);
          const uint64_t clipped = convert::Quantise(in.data() + align, n, dither, start, out.data() + 2 * align);
          uint64_t want_clipped = 0;
          for (size_t i = 0; i < n; ++i) {
            bool c = false;
            const int32_t s = Plain_Sample(in[align + i], dither, start + i, c);
            want_clipped += c;
            const int16_t got = int16_t(out[2 * (align + i)] | out[2 * (align + i) + 1] << 8);
            ASSERT_EQ(got, s) << "sample " << i << " of " << n << " at " << align << ", from " << start
                              << (dither ? ", dithered" : "");
          }
          EXPECT_EQ(clipped, want_clipped);
          for (size_t k = 2 * (align + n); k < out.size(); ++k) ASSERT_EQ(out[k], 0xAB) << "written past the end";
        }
}

TEST(Fit_Loops, HalvesRailsInfinitiesAndNanAreRoundedClippedAndCountedAsBefore) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Each as a sample, and 32768 times it as what the old double loop gave.
  const float awkward[] = {0.0f, -0.0f, 0.5f / 32768, -0.5f / 32768, 1.5f / 32768, -1.5f / 32768,
                           std::nextafter(0.5f, 0.0f) / 32768, 32767.5f / 32768, -32768.5f / 32768, 1.0f, -1.0f,
                           1e30f, -1e30f, inf, -inf, nan, 3e-45f, 0.999f, 65536.0f / 32768 + 0.5f};
  const int32_t want[] = {0, 0, 1, 0, 2, -1, 0, 32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768, 0, 0,
                          32735, 32767};
  const size_t n = std::size(awkward);
  static_assert(std::size(awkward) == std::size(want));
  std::vector<uint8_t> out(2 * n);
  EXPECT_EQ(convert::Quantise(awkward, n, false, 0, out.data()), 7u);  // past the rails, not the NaN
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), want[i]) << "sample " << i;
}

TEST(Fit_Loops, TheDitherIsTriangularCentredAndFreshAtEveryPosition) {
  // Over a million positions: mean 0, variance 1/6 of a step squared,
  // within (-1, 1), and neighbours uncorrelated.
  const size_t n = 1 << 20;
  double sum = 0, squares = 0, neighbours = 0;
  float before = 0, lowest = 0, highest = 0;
  for (size_t i = 0; i < n; ++i) {
    const float d = convert::Dither_At((uint64_t(3) << 32) - n / 2 + i);
    sum += d;
    squares += double(d) * d;
    neighbours += double(d) * before;
    before = d;
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
  }
  EXPECT_NEAR(sum / n, 0.0, 0.002);
  EXPECT_NEAR(squares / n, 1.0 / 6, 0.002);
  EXPECT_NEAR(neighbours / n, 0.0, 0.002);
  EXPECT_GT(lowest, -1.0f);
  EXPECT_LT(highest, 1.0f);
  EXPECT_LT(lowest, -0.99f);
  EXPECT_GT(highest, 0.99f);
}

}  // namespace
