// The fit's resampling against sox's own very-high-quality rate on the same
// sources, and the aliases of tones above the target's Nyquist frequency,
// each measured with a spectrum computed here.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/fit.h"
#include "platform/files/files.h"
#include "support/fit_signals.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

constexpr int Rate = 44100;
constexpr long Frames = 2 * Rate;

bool Append(void* x, const void* b, size_t n) {
  auto& bytes = *static_cast<Bytes*>(x);
  bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
  return true;
}

std::vector<double> Fit_To_Mus(const std::string& source, bool dither) {
  Bytes out;
  convert::Fit_Sink sink;
  sink.context = &out;
  sink.open = [](void*, platform::File_Handle) { return true; };
  sink.write = Append;
  convert::Fit_Target t;
  t.dither = dither;
  platform::files = &platform::Posix_Files();
  const convert::Fit_Result r = convert::Fit(source, t, sink);
  EXPECT_TRUE(r.ok) << r.cause;
  return Channel_Of(out, 0, 1, 0);
}

std::vector<double> Sox_To_22050(const std::string& source, bool dither) {
  const std::string cmd = std::string("sox ") + (dither ? "" : "-D ") + source +
                          " -r 22050 -b 16 sox.wav rate -v 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const Sndfile_Info info = Read_With_Sndfile("sox.wav");
  EXPECT_TRUE(info.opened);
  EXPECT_EQ(info.sample_rate, 22050);
  return Channel_Of(info.pcm, 0, 1, 0);
}

// A linear sweep from 20 Hz to 20 kHz over the whole source.
double Sweep(long k) {
  const double t = double(k) / Rate, span = double(Frames) / Rate;
  const double f0 = 20, f1 = 20000;
  return 0.5 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * span)));
}

struct Source {
  const char* name;
  std::function<double(long, int)> sample;
};

TEST(Fit_Quality, MatchesSoxVeryHighQualityRate) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  Temp_Dir dir;
  const std::vector<Source> sources = {
      {"SINE.WAV", Sine(1000, 0.5, Rate)},
      {"SWEEP.WAV", [](long k, int) { return Sweep(k); }},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(Write_Sound(s.name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Rate, Frames, s.sample));
    const std::vector<double> ours = Fit_To_Mus(s.name, false), sox = Sox_To_22050(s.name, false);
    ASSERT_NEAR(double(ours.size()), double(sox.size()), 1.0);
    EXPECT_LE(Difference_Db(ours, sox), -90.0);
    const std::vector<double> ours_d = Fit_To_Mus(s.name, true), sox_d = Sox_To_22050(s.name, true);
    EXPECT_LE(Difference_Db(ours_d, sox_d), -85.0);
  }
}

TEST(Fit_Quality, TonesAboveTheTargetsNyquistFoldBackBelowMinus100Db) {
  Temp_Dir dir;
  for (double f : {11500.0, 13000.0, 16000.0, 19000.0, 21000.0}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(Write_Sound("HIGH.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, Rate, Frames, Sine(f, 0.9, Rate)));
    // Dithered, as the program writes it: the dither's noise floor lies far
    // below -100 dB in any one bin, and the test does not pass on silence.
    std::vector<double> out = Fit_To_Mus("HIGH.WAV", true);
    out = std::vector<double>(out.begin() + long(out.size() / 10), out.end() - long(out.size() / 10));
    EXPECT_LT(Tone_Db(out, 22050, 22050 - f), -100.0);
  }
  // The measure itself hears a tone that is there.
  ASSERT_TRUE(Write_Sound("LOW.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, Rate, Frames, Sine(9050, 0.9, Rate)));
  EXPECT_NEAR(Tone_Db(Fit_To_Mus("LOW.WAV", false), 22050, 9050), 20 * std::log10(0.9), 0.1);
}

}  // namespace
