// Loudness, peaks and silence: kd2conv's figures against ffmpeg's ebur128
// filter as the independent meter, on the standard's own check (a 1 kHz
// sine at -23 dBFS in both channels gives -23.0 LUFS), pink noise and a
// short click; the fit's further steps (a loudness, another sound's
// loudness, a peak, the -1 dBTP ceiling, the trim of silence, the size
// ladder) run through the built program and their results measured by
// ffmpeg again; the usage errors and refusals, with nothing written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "convert/fit_steps.h"
#include "convert/loudness.h"
#include "platform/files/files.h"
#include "support/fit_signals.h"
#include "support/ffmpeg_meter.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/threads.h"

using namespace testing_support;

namespace {

const std::string Program = KD2CONV_PATH;

nlohmann::json Info_Of(const std::string& path) {
  const Program_Run run = Run_Program(Program, {"info", "--json-lines", path}, ".");
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

// Pink noise by Paul Kellet's filter over a fixed seed, at amp.
std::function<double(long, int)> Pink(double amp, uint32_t seed) {
  auto state = std::make_shared<std::array<double, 7>>();
  auto gen = std::make_shared<std::mt19937>(seed);
  auto last = std::make_shared<std::pair<long, double>>(-1, 0.0);
  return [=](long k, int) {
    if (k == last->first) return last->second;
    std::uniform_real_distribution<double> white(-1, 1);
    const double w = white(*gen);
    auto& b = *state;
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    const double v = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.11 * amp;
    b[6] = w * 0.115926;
    *last = {k, v};
    return v;
  };
}

struct Loudness : ::testing::Test {
  Temp_Dir dir;
};

// A meter's figures against one meter's fed the same samples: the loudness
// to within the rounding of its sums, the rest exactly.
void Expect_Same_Figures(const convert::Sound_Measure& got, const convert::Sound_Measure& want) {
  EXPECT_EQ(got.loudness_kind, want.loudness_kind);
  EXPECT_NEAR(got.loudness_lufs, want.loudness_lufs, 1e-6);
  EXPECT_EQ(got.sample_peak_dbfs, want.sample_peak_dbfs);
  EXPECT_EQ(got.true_peak_dbtp, want.true_peak_dbtp);
  EXPECT_EQ(got.digital_silence, want.digital_silence);
  EXPECT_EQ(got.clipped_samples, want.clipped_samples);
  EXPECT_EQ(got.any_sound, want.any_sound);
  EXPECT_EQ(got.first_sound, want.first_sound);
  EXPECT_EQ(got.end_of_sound, want.end_of_sound);
}

TEST_F(Loudness, InfoAgreesWithFfmpegWithinATenthOfALu) {
  const double a23 = std::pow(10.0, -23.0 / 20.0);
  ASSERT_TRUE(Write_Sound("SINE23.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 48000 * 10,
                          Sine(1000, a23, 48000)));
  ASSERT_TRUE(Write_Sound("PINK.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 44100 * 5, Pink(0.5, 7)));
  // A 5 ms click at 0.8 s of 2 s of silence.
  ASSERT_TRUE(Write_Sound("CLICK.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 44100, [](long k, int) {
    return k >= 17640 && k < 17750 ? 0.8 * std::sin(2 * M_PI * 3000 * double(k) / 22050) : 0.0;
  }));
  ASSERT_TRUE(Write_Sound("FLAC.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3, Pink(0.3, 9)));
  // A MEL and a MUS, read as the game plays them.
  ASSERT_TRUE(Write_Sound("TMP.RAW", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 11025, 11025 * 3, Pink(0.7, 3)));
  Bytes raw = *Read_File("TMP.RAW");
  Write_File("NOISE.MEL", Mel_File({.sample_rate = 11025}, raw));
  Write_File("XXPLAY.MUS", raw);
  struct Case {
    const char* file;
    int raw_rate, raw_channels, skip;
  };
  const Case cases[] = {{"SINE23.WAV", 0, 0, 0}, {"PINK.WAV", 0, 0, 0},         {"CLICK.WAV", 0, 0, 0},
                        {"FLAC.FLAC", 0, 0, 0},  {"NOISE.MEL", 11025, 1, 24}, {"XXPLAY.MUS", 22050, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Ffmpeg_Figures ff = Ffmpeg_Measure(c.file, c.raw_rate, c.raw_channels, c.skip);
    ASSERT_TRUE(ff.ok);
    const nlohmann::json j = Info_Of(c.file);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["loudness_kind"], "integrated");
    EXPECT_NEAR(j["loudness_lufs"].get<double>(), ff.lufs, 0.1);
    EXPECT_NEAR(j["sample_peak_dbfs"].get<double>(), ff.sample_peak, 0.1);
    EXPECT_NEAR(j["true_peak_dbtp"].get<double>(), ff.true_peak, 0.3);
    EXPECT_EQ(j["clipped_samples"], 0);
  }
  // The standard's own check.
  EXPECT_NEAR(Info_Of("SINE23.WAV")["loudness_lufs"].get<double>(), -23.0, 0.05);
  const nlohmann::json click = Info_Of("CLICK.WAV");
  EXPECT_NEAR(click["silence_start_sec"].get<double>(), 0.8, 0.001);
  EXPECT_NEAR(click["silence_end_sec"].get<double>(), 2.0 - 17750.0 / 22050, 0.001);
}

TEST_F(Loudness, ASoundShorterThanOneBlockHasItsLoudestMomentaryValue) {
  // 0.3 s of a 1 kHz sine at amplitude 0.5, mono: the 400 ms window holds
  // 0.3 s of it, so -0.691 + 10 log10(0.75 x 0.125 x K(1 kHz)) with the
  // K weighting's +0.691 dB there: -10.28 LUFS.
  ASSERT_TRUE(Write_Sound("SHORT.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 6615, Sine(1000, 0.5, 22050)));
  const nlohmann::json j = Info_Of("SHORT.WAV");
  EXPECT_EQ(j["loudness_kind"], "momentary");
  EXPECT_NEAR(j["loudness_lufs"].get<double>(), 10 * std::log10(0.75 * 0.125), 0.1);
  const Program_Run text = Run_Program(Program, {"info", "SHORT.WAV"}, ".");
  EXPECT_NE(text.out.find("  Loudness     : -10.2 LUFS (momentary, 0.3 s)\n"), std::string::npos) << text.out;
  // Digital silence has no loudness and no peak; full-scale samples count.
  Write_File("ZERO.WAV", Wav_File({}, Bytes(2000, 0)));
  const nlohmann::json zero = Info_Of("ZERO.WAV");
  EXPECT_EQ(zero["loudness_kind"], "silent");
  EXPECT_TRUE(zero["loudness_lufs"].is_null());
  EXPECT_TRUE(zero["true_peak_dbtp"].is_null());
  EXPECT_NEAR(zero["silence_start_sec"].get<double>(), 1000.0 / 22050, 1e-3);
  Write_File("RAILS.WAV", Wav_File({}, Bytes{0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0xFE, 0x7F}));
  EXPECT_EQ(Info_Of("RAILS.WAV")["clipped_samples"], 2);
}

// The result of a fit, as ffmpeg measures it.
Ffmpeg_Figures Measure_Output(const std::string& name, int mel_rate = 0) {
  if (mel_rate) return Ffmpeg_Measure(name, mel_rate, 1, 24);
  return Ffmpeg_Measure(name, 22050, name.find("PLAY") != std::string::npos ? 2 : 1);
}

TEST_F(Loudness, FitsToALoudnessAPeakOrAnotherSoundsLoudnessUnderTheCeiling) {
  ASSERT_TRUE(Write_Sound("QUIET.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 44100 * 3, Pink(0.05, 1)));
  ASSERT_TRUE(Write_Sound("TONE.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 22050 * 2,
                          Sine(440, 0.1, 22050)));
  ASSERT_TRUE(Write_Sound("TMP.RAW", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 11025, 11025 * 2, Pink(0.6, 5)));
  Write_File("OLD.MEL", Mel_File({.sample_rate = 11025}, *Read_File("TMP.RAW")));
  const Ffmpeg_Figures old = Measure_Output("OLD.MEL", 11025);
  ASSERT_TRUE(old.ok);
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int mel_rate;
    double lufs, peak;  // the result's, as asked; NAN where not asked
    bool ceiling;       // the warning and a true peak at -1 dBTP
  };
  const Case cases[] = {
      {{"wav2mus", "--fit", "--loudness", "-20", "QUIET.WAV"}, "QUIET.MUS", 0, -20, NAN, false},
      {{"wav2mus", "--fit", "--loudness=-30.5", "QUIET.WAV"}, "QUIET.MUS", 0, -30.5, NAN, false},
      {{"wav2mel", "--fit", "--rate", "16000", "--loudness-like", "OLD.MEL", "QUIET.WAV"}, "QUIET.MEL", 16000,
       old.lufs, NAN, false},
      {{"wav2mel", "--fit", "--peak", "-3", "TONE.FLAC"}, "TONE.MEL", 22050, NAN, -3, false},
      // A sine at -8 LUFS would peak near -5 dBFS... and -2 LUFS well above
      // -1 dBTP: the gain stops there.
      {{"wav2mel", "--fit", "--loudness", "-2", "TONE.FLAC"}, "TONE.MEL", 22050, NAN, NAN, true},
      {{"wav2mel", "--fit", "--peak", "0", "TONE.FLAC"}, "TONE.MEL", 22050, NAN, NAN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    const Program_Run run = Run_Program(Program, c.args, ".");
    ASSERT_EQ(run.status, 0) << run.err;
    const Ffmpeg_Figures got = Measure_Output(c.output, c.mel_rate);
    ASSERT_TRUE(got.ok);
    if (!std::isnan(c.lufs)) {
      EXPECT_NEAR(got.lufs, c.lufs, 0.5);
    }
    if (!std::isnan(c.peak)) {
      EXPECT_NEAR(got.sample_peak, c.peak, 0.1);
    }
    EXPECT_EQ(run.err.find("dBTP reached") != std::string::npos, c.ceiling) << run.err;
    if (c.ceiling) {
      EXPECT_NEAR(got.true_peak, -1.0, 0.2);
    } else {
      EXPECT_LE(got.true_peak, -0.9);
    }
  }
  // The line names the loudness and where it came from.
  const Program_Run like = Run_Program(Program, {"wav2mel", "--fit", "--loudness-like", "OLD.MEL", "QUIET.WAV"}, ".");
  EXPECT_NE(like.out.find(" LUFS like OLD.MEL\n"), std::string::npos) << like.out;
  std::filesystem::copy_file("OLD.MEL", "TONE.MEL", std::filesystem::copy_options::overwrite_existing);
  const Program_Run replaced = Run_Program(Program, {"wav2mel", "--fit", "--loudness-like", "TONE.MEL", "TONE.FLAC"}, ".");
  EXPECT_NE(replaced.out.find("Replaced TONE.MEL: 2.00 sec, 22050 Hz mono, "), std::string::npos) << replaced.out;
  EXPECT_NE(replaced.out.find(" LUFS like the old TONE.MEL\n"), std::string::npos) << replaced.out;
  EXPECT_NEAR(Measure_Output("TONE.MEL", 22050).lufs, old.lufs, 0.5);
}

TEST_F(Loudness, TrimKeepsTheFirstAndLastSoundWithTenMillisecondsAround) {
  // 0.5 s of silence, 1 s of tone, 0.7 s of silence at 22050 Hz, and a
  // quiet hiss below -60 dBFS in the silence, which counts as silence.
  const long start = 11025, end = 11025 + 22050, frames = end + 15435;
  ASSERT_TRUE(Write_Sound("PAD.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, frames, [&](long k, int) {
    if (k >= start && k < end) return 0.5 * std::sin(2 * M_PI * 1000 * double(k - start) / 22050 + 0.3);
    return (k % 2 ? 1 : -1) * 0.0005;
  }));
  const Program_Run run = Run_Program(Program, {"wav2mel", "--fit", "--trim", "PAD.WAV"}, ".");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote PAD.MEL: 1.02 sec, 22050 Hz mono, 1.18 sec of silence trimmed\n");
  const Bytes mel = *Read_File("PAD.MEL");
  const Bytes wav_pcm = Read_With_Sndfile("PAD.WAV").pcm;
  const size_t margin = 221;  // 10 ms
  // The samples kept are the source's own, from 10 ms before the first
  // sound to 10 ms after the last.
  ASSERT_EQ(mel.size(), 24 + 2 * (size_t(end - start) + 2 * margin));
  EXPECT_TRUE(std::equal(mel.begin() + 24, mel.end(), wav_pcm.begin() + 2 * (start - long(margin))));
  // A threshold above the hiss's level keeps the same; one below it keeps all.
  EXPECT_EQ(Run_Program(Program, {"wav2mel", "--fit", "--trim=-70", "PAD.WAV"}, ".").out,
            "Replaced PAD.MEL: 2.20 sec, 22050 Hz mono, 0.00 sec of silence trimmed\n");
  // Trim and loudness together: the loudness is that of what is kept.
  ASSERT_EQ(Run_Program(Program, {"wav2mel", "--fit", "--trim", "--loudness", "-20", "PAD.WAV"}, ".").status, 0);
  EXPECT_NEAR(Measure_Output("PAD.MEL", 22050).lufs, -20, 0.5);
  // All silence: refused, nothing written.
  std::filesystem::remove("PAD.MEL");
  Write_File("HUSH.WAV", Wav_File({}, Bytes(4000, 0)));
  const Program_Run hush = Run_Program(Program, {"wav2mus", "--fit", "--trim", "HUSH.WAV"}, ".");
  EXPECT_EQ(hush.status, 1);
  EXPECT_EQ(hush.err, "kd2conv: HUSH.WAV: All of it is silence below -60.0 dBFS\n");
  EXPECT_FALSE(std::filesystem::exists("HUSH.MUS"));
}

TEST_F(Loudness, FitSizeTakesTheHighestRateOfTheLadderAtWhichTheMelFits) {
  struct Case {
    double seconds;
    int rate;  // 0: refused
  };
  // At 24000 Hz, 870 KB holds 18.56 s; at 22050 20.2 s, 16000 27.8 s,
  // 11025 40.4 s, 8000 55.7 s.
  const Case cases[] = {{15, 24000}, {19, 22050}, {25, 16000}, {35, 11025}, {50, 8000}, {60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(Write_Sound("LONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 24000, long(c.seconds * 24000),
                            Sine(300, 0.3, 24000)));
    const Program_Run run = Run_Program(Program, {"wav2mel", "--fit", "--fit-size", "LONG.WAV"}, ".");
    if (c.rate == 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kd2conv: LONG.WAV: Needs to be 55.6 s or shorter at 8000 Hz\n");
      EXPECT_FALSE(std::filesystem::exists("LONG.MEL"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes mel = *Read_File("LONG.MEL");
    EXPECT_LE(mel.size(), 870u * 1024);
    EXPECT_EQ(Le32(mel, 4), uint32_t(c.rate));
    EXPECT_NEAR(double(mel.size() - 24) / 2 / c.rate, c.seconds, 0.01);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Hz to fit 870 KB") != std::string::npos, c.rate != 24000) << run.out;
    std::filesystem::remove("LONG.MEL");
  }
  // Without --fit-size the big MEL is written with the warning.
  const Program_Run big = Run_Program(Program, {"wav2mel", "--fit", "LONG.WAV"}, ".");
  EXPECT_EQ(big.status, 0);
  EXPECT_NE(big.err.find("warning: this MEL is 2880024 bytes: the game plays at most 870 KB"), std::string::npos)
      << big.err;
}

TEST_F(Loudness, BadValuesAreUsageErrorsAndBadSoundsWriteNothing) {
  ASSERT_TRUE(Write_Sound("TONE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 2205, Sine(1000, 0.5, 22050)));
  Write_File("HUSH.MEL", Mel_File({.sample_rate = 22050}, Bytes(400, 0)));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  auto Hint_For = [](const std::string& command) {
    return "\nTry 'kd2conv " + command + " --help' for more information.\n";
  };
  const Case cases[] = {
      {{"wav2mus", "--fit", "--loudness", "5", "TONE.WAV"}, 2,
       "kd2conv: --loudness: '5' is not a number from -70 to 0 (LUFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--loudness=-70.5", "TONE.WAV"}, 2,
       "kd2conv: --loudness: '-70.5' is not a number from -70 to 0 (LUFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--loudness", "-1e1", "TONE.WAV"}, 2,
       "kd2conv: --loudness: '-1e1' is not a number from -70 to 0 (LUFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--peak", "0.5", "TONE.WAV"}, 2,
       "kd2conv: --peak: '0.5' is not a number from -120 to 0 (dBFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--trim=3", "TONE.WAV"}, 2,
       "kd2conv: --trim: '3' is not a number from -120 to 0 (dBFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--trim=-121", "TONE.WAV"}, 2,
       "kd2conv: --trim: '-121' is not a number from -120 to 0 (dBFS)" + Hint_For("wav2mus")},
      {{"wav2mus", "--loudness", "-16", "TONE.WAV"}, 2, "kd2conv: option '--loudness' needs --fit" + Hint_For("wav2mus")},
      {{"wav2mel", "--trim", "TONE.WAV"}, 2, "kd2conv: option '--trim' needs --fit" + Hint_For("wav2mel")},
      {{"wav2mus", "--fit", "--fit-size", "TONE.WAV"}, 2, "kd2conv: option '--fit-size' is only for wav2mel" + Hint_For("wav2mus")},
      {{"mus2wav", "--peak", "-1", "TONE.WAV"}, 2,
       "kd2conv: option '--peak' is only for wav2mus, wav2mel and replace" + Hint_For("mus2wav")},
      {{"wav2mus", "--fit", "--peak", "-1", "--loudness", "-9", "TONE.WAV"}, 2,
       "kd2conv: options '--loudness', '--loudness-like' and '--peak' exclude each other" + Hint_For("wav2mus")},
      {{"wav2mus", "--fit", "--loudness-like", "NONE.MEL", "TONE.WAV"}, 1,
       "kd2conv: NONE.MEL: No such file or directory\n"},
      {{"wav2mus", "--fit", "--loudness-like", "HUSH.MEL", "TONE.WAV"}, 1,
       "kd2conv: HUSH.MEL: It is silent: it has no loudness to take\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const Program_Run run = Run_Program(Program, c.args, ".");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(List("."), (std::vector<std::string>{"HUSH.MEL", "TONE.WAV"}));
  }
}

// The meter split over threads against one meter fed every sample: long
// sounds of one and two channels at rates whose 100 ms is and is not a
// whole number of frames, loud and quiet stretches, digital silence,
// clipping, a DC offset the K-weighting's high-pass must forget, and a
// sound whose loudness is a single click right at a segment's edge, where
// the warming up of the filter is all that keeps the figure; and 24-bit
// samples, whose rails lie where the decoder's floats reach 32767 / 32768
// and -1.
TEST_F(Loudness, TheMeterSplitOverThreadsGivesTheFiguresOfOneMeter) {
  struct Case {
    const char* name;
    uint32_t rate;
    int stored;
    bool second;
    double seconds;
    unsigned threads;
    std::function<int(long, int)> sample;
    int bytes = 2;
  };
  std::mt19937 gen(7);
  std::vector<int16_t> noise(1 << 16);
  for (int16_t& v : noise) v = int16_t(std::uniform_int_distribution<int>(-20000, 20000)(gen));
  auto varied = [&](uint32_t rate) {
    return [&noise, rate](long k, int c) {
      const double t = double(k) / rate;
      if (t < 2.0 || (t > 40 && t < 41.5)) return 0;                  // digital silence
      const double level = 0.05 + 0.95 * std::fabs(std::sin(t * 0.37 + c));  // loud and quiet
      int v = int(noise[size_t(k * 7 + c * 13) % noise.size()] * level) + (c ? 3000 : 0);
      if (long(t) % 17 == 3 && k % 5 == 0) v = k % 2 ? 32767 : -32768;  // clipped stretches
      return std::clamp(v, -32768, 32767);
    };
  };
  // The same at 24 bits, with low bits of their own; where the 16-bit
  // sound clips, samples on and above the 24-bit rail and at -1, and some
  // a step inside either, which do not count.
  auto wide = [&](uint32_t rate) {
    return [narrow = varied(rate)](long k, int c) {
      const int v = narrow(k, c);
      if (v == 32767) return k % 7 == 0 ? 8388351 : 8388352 + int(k % 256);
      if (v == -32768) return k % 3 == 0 ? -8388607 : -8388608;
      return std::clamp(v * 256 + int((k * 37 + c * 11) % 256) - 128, -8388608, 8388607);
    };
  };
  // The frame of the nth edge between two segments of one group (or of two
  // groups) where the meter cuts 61 s at 8000 Hz for two threads, and a
  // click of 100 ms around a frame, in every channel or in one.
  auto Cut_Edge = [](uint16_t channels, bool between_groups, int nth) {
    const auto cuts = convert::Split_Cuts(61 * 8000, 8000, channels, 2);
    for (size_t k = 1; k < cuts.size(); ++k)
      if ((cuts[k].group != cuts[k - 1].group) == between_groups && nth-- == 0) return long(cuts[k].from);
    ADD_FAILURE() << "no such edge";
    return 0L;
  };
  auto click_at = [](long at, int channel = -1) {
    return [at, channel](long k, int c) {
      return k >= at - 400 && k < at + 400 && (channel < 0 || c == channel) ? (k % 2 ? 30000 : -30000) : 0;
    };
  };
  const std::vector<Case> cases = {
      {"mono at 11025 Hz, four threads", 11025, 1, false, 130, 4, varied(11025)},
      {"24-bit stereo at 32000 Hz, three threads", 32000, 2, false, 61, 3, wide(32000), 3},
      {"24-bit mono at 22050 Hz, two threads", 22050, 1, false, 62, 2, wide(22050), 3},
      {"stereo at 44100 Hz, two threads", 44100, 2, false, 65, 2, varied(44100)},
      {"the second of stereo at 22050 Hz, three threads", 22050, 2, true, 95, 3, varied(22050)},
      {"a low tone at 40 Hz, where the high-pass rings longest", 22050, 1, false, 130, 4,
       [](long k, int) { return int(std::lround(30000 * std::sin(2 * M_PI * 40 * double(k) / 22050))); }},
      // Clicks where the meter cuts 61 s at 8000 Hz for two threads: inside
      // a segment, between two segments that one thread measures side by
      // side, and between two groups of them, which threads take in turn;
      // stereo's one channel or the other.
      {"a click inside a mono segment", 8000, 1, false, 61, 2, click_at(Cut_Edge(1, false, 0) + 4000)},
      {"a click at the edge of two groups of mono segments", 8000, 1, false, 61, 2, click_at(Cut_Edge(1, true, 0))},
      {"a click at the edge of the last group's two mono segments", 8000, 1, false, 61, 2,
       click_at(Cut_Edge(1, false, 3))},
      {"a click at the edge of one group's first and second mono segments", 8000, 1, false, 61, 2,
       click_at(Cut_Edge(1, false, 0))},
      {"a click at the edge of one group's second and third mono segments", 8000, 1, false, 61, 2,
       click_at(Cut_Edge(1, false, 1))},
      {"a click at the edge of one group's third and fourth mono segments", 8000, 1, false, 61, 2,
       click_at(Cut_Edge(1, false, 2))},
      {"a click at the edge of one group's two stereo segments", 8000, 2, false, 61, 2,
       click_at(Cut_Edge(2, false, 0), 0)},
      {"a click at the edge of two groups of stereo segments", 8000, 2, false, 61, 2, click_at(Cut_Edge(2, true, 0), 1)},
      {"stereo on one thread", 8000, 2, false, 61, 1, varied(8000)},
      {"nothing but silence", 8000, 1, false, 61, 2, [](long, int) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long frames = long(c.seconds * c.rate);
    const uint16_t measured = c.second ? 1 : uint16_t(c.stored);
    Bytes bytes;
    bytes.reserve(size_t(frames) * size_t(c.stored) * size_t(c.bytes));
    std::vector<float> floats;
    floats.reserve(size_t(frames) * measured);
    const float scale = c.bytes == 3 ? 8388608.0f : 32768.0f;
    for (long k = 0; k < frames; ++k) {
      for (int ch = 0; ch < c.stored; ++ch) {
        const int v = c.sample(k, ch);
        for (int b = 0; b < c.bytes; ++b) bytes.push_back(uint8_t((v >> (8 * b)) & 0xff));
        if (!c.second || ch == 1) floats.push_back(float(v) / scale);
      }
    }
    Write_File("LONG.RAW", bytes);
    convert::Loudness_Meter one;
    ASSERT_TRUE(convert::Start_Meter(one, c.rate, measured, convert::Default_Silence_Db, false));
    for (size_t at = 0; at < size_t(frames); at += 10000)
      ASSERT_TRUE(convert::Meter_Frames(one, floats.data() + at * measured, std::min<size_t>(10000, frames - at)));
    const convert::Sound_Measure want = convert::Meter_Result(one);

    convert::Raw_Frames raw;
    raw.path = "LONG.RAW";
    raw.frames = uint64_t(frames);
    raw.rate = c.rate;
    raw.stored = uint16_t(c.stored);
    raw.second_of_stereo = c.second;
    raw.sample_bytes = uint8_t(c.bytes);
    ASSERT_TRUE(convert::Splits(raw.frames, raw.rate, measured));
    convert::Sound_Measure got;
    std::string cause;
    bool stopped = false;
    ASSERT_TRUE(convert::Measure_Split(raw, {}, got, cause, stopped, c.threads)) << cause;
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.channels, want.channels);
    Expect_Same_Figures(got, want);
  }
}

// The cuts cover the sound once, in order, on 100 ms steps, the first
// groups the longest, none but the last segment under ten seconds, for a
// minute up to a hundred hours at the highest rate.
TEST_F(Loudness, TheSplitMetersCutsCoverTheSoundOnceLongestFirst) {
  struct Case {
    uint64_t frames;
    uint32_t rate;
    uint16_t channels;
    unsigned threads;
  };
  for (const Case& c : {Case{61 * 8000, 8000, 1, 2}, Case{61 * 8000, 8000, 2, 2}, Case{60 * 8000, 8000, 1, 16},
                        Case{268435456, 22050, 1, 15}, Case{134217728, 22050, 2, 15}, Case{89478485, 44100, 2, 15},
                        Case{12345678, 48000, 2, 1}, Case{100ull * 3600 * 384000, 384000, 2, 16}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.channels) + " channels, " + std::to_string(c.threads) + " threads");
    const auto cuts = convert::Split_Cuts(c.frames, c.rate, c.channels, c.threads);
    ASSERT_FALSE(cuts.empty());
    EXPECT_LE(cuts.size(), convert::Most_Split_Segments);
    const uint64_t step = (c.rate + 5) / 10;
    const size_t side = c.channels == 2 ? 2 : 4;
    uint64_t at = 0, longest = UINT64_MAX;
    size_t in_group = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
      EXPECT_EQ(cuts[k].from, at);
      EXPECT_EQ(cuts[k].from % step, 0u);
      EXPECT_GT(cuts[k].to, cuts[k].from);
      if (k + 1 < cuts.size()) {
        EXPECT_GE(cuts[k].to - cuts[k].from, 100 * step);
      }
      const bool starts = k == 0 || cuts[k].group != cuts[k - 1].group;
      if (starts) {
        EXPECT_EQ(cuts[k].group, k == 0 ? 0 : cuts[k - 1].group + 1);
      }
      in_group = starts ? 1 : in_group + 1;
      EXPECT_LE(in_group, side);
      if (starts && k + side < cuts.size()) {
        EXPECT_LE(cuts[k].to - cuts[k].from, longest);
        longest = cuts[k].to - cuts[k].from;
      }
      at = cuts[k].to;
    }
    EXPECT_EQ(at, c.frames);
  }
  EXPECT_TRUE(convert::Split_Cuts(60 * 8000 - 1, 8000, 1).empty());
}

// The split meter reads through the file layer and stops when asked: the
// hook hears of the start and of each MiB, and a file cut short under it
// is a failed read, not a figure. Its threads share one open of the file,
// made before they start and closed however the run ends.
TEST_F(Loudness, TheSplitMeterReportsItsProgressStopsAndFails) {
  const long frames = 61 * 8000;
  Write_File("LONG.RAW", Bytes(size_t(frames) * 2, 1));
  convert::Raw_Frames raw;
  raw.path = "LONG.RAW";
  raw.frames = uint64_t(frames);
  raw.rate = 8000;
  struct Seen {
    uint64_t total = 0, last = 0;
    int blocks = 0;
    bool stop = false;
    int open_at_start = 0;
  } seen;
  convert::Progress_Hook hook;
  hook.context = &seen;
  hook.started = [](void* c, uint64_t total) {
    static_cast<Seen*>(c)->total = total;
    static_cast<Seen*>(c)->open_at_start = platform::Posix_Open_Handles();
  };
  const int open_before = platform::Posix_Open_Handles();
  hook.block = [](void* c, uint64_t done, uint64_t) {
    Seen& s = *static_cast<Seen*>(c);
    ++s.blocks;
    s.last = done;
    return !s.stop;
  };
  convert::Sound_Measure m;
  std::string cause;
  bool stopped = false;
  ASSERT_TRUE(convert::Measure_Split(raw, hook, m, cause, stopped, 2)) << cause;
  EXPECT_FALSE(stopped);
  EXPECT_EQ(seen.open_at_start, open_before + 1);
  EXPECT_EQ(platform::Posix_Open_Handles(), open_before);
  EXPECT_GE(seen.total, uint64_t(frames) * 2);
  EXPECT_EQ(seen.last, seen.total);
  EXPECT_EQ(seen.blocks, int(seen.total / (1 << 20)) + 1);
  seen = Seen{};
  seen.stop = true;
  EXPECT_FALSE(convert::Measure_Split(raw, hook, m, cause, stopped, 2));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(seen.blocks, 1);
  EXPECT_EQ(platform::Posix_Open_Handles(), open_before);

  raw.frames += 1000;  // more than the file holds now
  stopped = false;
  cause.clear();
  EXPECT_FALSE(convert::Measure_Split(raw, {}, m, cause, stopped, 3));
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(cause.empty());
  EXPECT_EQ(platform::Posix_Open_Handles(), open_before);
}

}  // namespace


// The meter fed in order and measured on threads beside its feeder, against
// one meter fed the same floats in the same odd-sized pieces: many segments
// of one channel, two channels at a rate whose 100 ms is a whole number of
// frames, a sound of one segment and a bit, one of less than a block (its
// momentary figure) and of one block, a rate the segments do not take, and
// no thread at all. Floats beyond full scale count as clipped.
TEST_F(Loudness, TheStreamMeterOnThreadsGivesTheFiguresOfOneMeter) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    double seconds;
    unsigned threads;
  };
  const Case cases[] = {
      {"mono at 22050 Hz over many segments, three threads", 22050, 1, 130, 3},
      {"stereo at 44100 Hz, two threads", 44100, 2, 20, 2},
      {"one segment and a bit", 22050, 1, 6.3, 4},
      {"shorter than a block", 22050, 2, 0.3, 2},
      {"one block", 16000, 1, 0.45, 2},
      {"a rate of 4000 Hz, measured on the feeder's thread", 4000, 1, 30, 2},
      {"one thread", 11025, 1, 40, 1},
  };
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> white(-0.7f, 0.7f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t frames = size_t(c.seconds * c.rate);
    std::vector<float> x(frames * c.channels);
    for (size_t k = 0; k < frames; ++k) {
      const double t = double(k) / c.rate;
      const float level = t < 0.05 || (t > 12 && t < 13.5) ? 0.0f : float(0.05 + std::fabs(std::sin(t * 0.41)));
      for (size_t ch = 0; ch < c.channels; ++ch) {
        float v = white(gen) * level + (ch ? 0.1f : 0.0f);
        if (size_t(t) % 11 == 5 && k % 7 == 0) v = k % 2 ? 1.2f : -1.0f;
        x[k * c.channels + ch] = v;
      }
    }
    convert::Loudness_Meter one;
    ASSERT_TRUE(convert::Start_Meter(one, c.rate, c.channels, -50, false));
    convert::Stream_Meter stream;
    ASSERT_TRUE(convert::Start_Stream_Meter(stream, c.rate, c.channels, -50, c.threads));
    for (size_t at = 0; at < frames; at += 7919) {
      const size_t n = std::min<size_t>(7919, frames - at);
      ASSERT_TRUE(convert::Meter_Frames(one, x.data() + at * c.channels, n));
      ASSERT_TRUE(convert::Stream_Frames(stream, x.data() + at * c.channels, n));
    }
    const convert::Sound_Measure want = convert::Meter_Result(one);
    convert::Sound_Measure got;
    ASSERT_TRUE(convert::Stream_Result(stream, got));
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.channels, want.channels);
    Expect_Same_Figures(got, want);
    EXPECT_EQ(got.silence_db, want.silence_db);
  }
}

// The counts beside the loudness, against frames whose answers are known,
// fed in pieces of every size: the first and one past the last frame whose
// mix rises above the silence (a stereo frame whose channels cancel is
// silence, a quiet one that is not 0 keeps the sound from being digital
// silence), and the samples at or past full scale; all zeros is digital
// silence with no sound.
TEST_F(Loudness, TheSilenceAndFullScaleCountsFindTheirFramesInPiecesOfAnySize) {
  constexpr size_t Frames = 5000;
  for (const uint16_t channels : {1, 2, 3}) {
    for (const bool zeros : {false, true}) {
      std::vector<float> x(Frames * channels, zeros ? 0.0f : 1e-4f);
      if (!zeros) {
        for (const size_t f : {1234, 1235, 3999}) x[f * channels] = 0.5f;
        const float rails[] = {1.0f, -1.0f, 32767.0f / 32768.0f, 1.5f};
        const size_t at[] = {1500, 2000, 3000, 3500};
        for (size_t k = 0; k < 4; ++k) x[at[k] * channels + (k % channels)] = rails[k];
        // Just inside the rails: no clipping.
        x[1600 * channels] = 32766.0f / 32768.0f;
        if (channels >= 2) {
          x[4500 * channels] = 0.5f;
          x[4500 * channels + 1] = -0.5f;
        }
      }
      for (const size_t piece : {size_t(1), size_t(7), size_t(4096), Frames}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, zeros " << zeros << ", pieces of " << piece);
        convert::Loudness_Meter meter;
        ASSERT_TRUE(convert::Start_Meter(meter, 22050, channels, -60, false));
        for (size_t at = 0; at < Frames; at += piece)
          ASSERT_TRUE(convert::Meter_Frames(meter, x.data() + at * channels, std::min(piece, Frames - at)));
        const convert::Sound_Measure m = convert::Meter_Result(meter);
        EXPECT_EQ(m.digital_silence, zeros);
        EXPECT_EQ(m.any_sound, !zeros);
        EXPECT_EQ(m.first_sound, zeros ? 0u : 1234u);
        EXPECT_EQ(m.end_of_sound, zeros ? 0u : 4000u);
        EXPECT_EQ(m.clipped_samples, zeros ? 0u : 4u);
      }
    }
  }
}

namespace {

// The true and sample peak of interleaved frames the plain way: the
// meter's filter (a 49-tap Hann-windowed sinc, four times below 96 kHz,
// twice below 192 kHz) over every sample of each channel, zeros before the
// first, each output of each phase but the one on the samples summed from
// 0 in the order of its taps, nothing passed by; the true peak no lower
// than the samples.
struct Plain_Peaks {
  float sample = 0;
  float true_peak = 0;
};

Plain_Peaks Plain_Peaks_Of(const std::vector<float>& x, size_t channels, uint32_t rate) {
  const size_t factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
  std::vector<std::vector<float>> phases(factor);
  for (size_t j = 0; j < 49; ++j) {
    const double m = double(j) - 24;
    const double at = m * M_PI / double(factor);
    const double sinc = m == 0 ? 1.0 : std::sin(at) / at;
    phases[j % factor].push_back(float(sinc * 0.5 * (1 - std::cos(2 * M_PI * double(j) / 48))));
  }
  Plain_Peaks r;
  const size_t frames = x.size() / channels;
  for (size_t c = 0; c < channels; ++c) {
    // The channel alone, after as many zeros as the longest phase has taps.
    std::vector<float> lane(48, 0.0f);
    for (size_t i = 0; i < frames; ++i) lane.push_back(x[i * channels + c]);
    const float* in = lane.data() + 48;
    for (size_t i = 0; i < frames; ++i) r.sample = std::max(r.sample, std::fabs(in[i]));
    for (size_t p = 1; p < factor; ++p) {
      const float* h = phases[p].data();
      const ptrdiff_t taps = ptrdiff_t(phases[p].size());
      for (ptrdiff_t i = 0; i < ptrdiff_t(frames); ++i) {
        float y = 0;
        for (ptrdiff_t k = 0; k < taps; ++k) y += h[k] * in[i - k];
        if (std::fabs(y) > r.true_peak) r.true_peak = std::fabs(y);
      }
    }
  }
  r.true_peak = std::max(r.true_peak, r.sample);
  return r;
}

void Expect_Plain_Peaks(const convert::Sound_Measure& got, const Plain_Peaks& want) {
  EXPECT_EQ(got.sample_peak_dbfs, 20.0 * std::log10(double(want.sample)));
  EXPECT_EQ(got.true_peak_dbtp, 20.0 * std::log10(double(want.true_peak)));
}

// Sounds whose true peak is hard to get right: where it lies far above the
// samples, where it is found again and again, in the first or last frame,
// at the edges of the meter's stretches and blocks, and past full scale.
struct Peak_Signal {
  const char* name;
  std::function<float(long, int)> sample;  // of frame k, channel c
};

std::vector<Peak_Signal> Peak_Signals(long frames) {
  auto noise = std::make_shared<std::vector<float>>();
  std::mt19937 gen(21);
  for (long k = 0; k < 4 * frames; ++k)
    noise->push_back(float(std::uniform_int_distribution<int>(-32768, 32767)(gen)) / 32768.0f);
  auto n = [noise](long k, int c) { return (*noise)[size_t(2 * k + c) % noise->size()]; };
  // A pair of opposite full-scale samples, whose filtered outputs overshoot
  // far more than a single click's.
  auto click = [](long k, long at) { return k == at ? 1.0f : k == at + 1 ? -1.0f : 0.0f; };
  return {
      {"full-scale noise", [n](long k, int c) { return n(k, c); }},
      {"a sine near the top of the band, its peaks between the samples",
       [](long k, int c) { return float(0.9 * std::sin(2 * M_PI * 0.23 * double(k) + 0.3 + c)); }},
      {"a sawtooth with a full-scale jump every 37 frames",
       [](long k, int c) { return float((k + 5 * c) % 37) / 18.0f - 1.0f; }},
      {"bytes counting up in sevens, read as 16-bit samples",
       [](long k, int c) {
         const long b = 2 * (2 * k + c);
         return float(int16_t(uint16_t(uint8_t(b * 7) | uint8_t((b + 1) * 7) << 8))) / 32768.0f;
       }},
      {"clicks at the start and end, and on the edges of stretches and blocks",
       [n, click, frames](long k, int c) {
         const long at[] = {0, 254, 255, 511, 4094, 4095, 4096 + 255, 8191, 12288 - 1, 16383, 16384 + 255, frames - 2};
         float v = 0.001f * n(k, c);
         for (size_t j = 0; j < std::size(at); ++j) v += click(k, at[j] + c) * (0.5f + 0.05f * float((j + 3 * c) % 10));
         return v;
       }},
      {"a sine growing from silence, each peak a little above the last",
       [](long k, int c) { return float(double(k) / 25000.0 * std::sin(2 * M_PI * 0.19 * double(k) + c)); }},
      {"quiet noise after a loud click, louder noise later",
       [n, click](long k, int c) {
         const float quiet = (k < 9000 ? 0.25f : 0.6f) * n(k, c);
         return c == 0 ? quiet + 0.9f * click(k, 100) : quiet;
       }},
      {"past full scale, with a sample that is not a number",
       [n](long k, int c) { return k == 777 && c == 0 ? NAN : 1.7f * n(k, c); }},
  };
}

}  // namespace

// The peaks of the one meter, fed in pieces of any size, at each rate's
// factor of oversampling, and of the split meter over its threads, are
// those of the plain computation to the bit.
TEST_F(Loudness, ThePeaksOfBothMetersAreThoseOfEveryOutputOfTheFilter) {
  constexpr long Frames = 20011;
  const std::vector<Peak_Signal> signals = Peak_Signals(Frames);
  for (const uint32_t rate : {22050u, 48000u, 96000u, 192000u}) {
    for (const uint16_t channels : {1, 2}) {
      for (const Peak_Signal& s : signals) {
        std::vector<float> x;
        for (long k = 0; k < Frames; ++k)
          for (int c = 0; c < channels; ++c) x.push_back(s.sample(k, c));
        const Plain_Peaks want = Plain_Peaks_Of(x, channels, rate);
        for (const size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(Frames)}) {
          SCOPED_TRACE(testing::Message() << s.name << ", " << channels << " channels at " << rate << " Hz, pieces of "
                                          << piece);
          convert::Loudness_Meter meter;
          ASSERT_TRUE(convert::Start_Meter(meter, rate, channels, convert::Default_Silence_Db, false));
          for (size_t at = 0; at < size_t(Frames); at += piece)
            ASSERT_TRUE(convert::Meter_Frames(meter, x.data() + at * channels, std::min(piece, size_t(Frames) - at)));
          Expect_Plain_Peaks(convert::Meter_Result(meter), want);
        }
      }
    }
  }
  // The split meter takes a minute and more of 16- or 24-bit samples: the
  // signals as integers, with clicks where its threads' segments meet (as
  // the test of its figures finds them at 8000 Hz).
  const long long_frames = 61 * 8000;
  const std::vector<Peak_Signal> long_signals = Peak_Signals(long_frames);
  for (const int bytes : {2, 3}) {
    for (const uint16_t channels : {1, 2}) {
      // Noise, the sawtooth, the bench's bytes and the noise after a click
      // at 16 bits, noise at 24.
      for (const size_t j : bytes == 2 ? std::vector<size_t>{0, 2, 3, 6} : std::vector<size_t>{0}) {
        const Peak_Signal& s = long_signals[j];
        SCOPED_TRACE(testing::Message() << s.name << ", " << channels << " channels of " << 8 * bytes << " bits");
        const double scale = bytes == 3 ? 8388608.0 : 32768.0;
        Bytes raw_bytes;
        std::vector<float> x;
        for (long k = 0; k < long_frames; ++k) {
          for (int c = 0; c < channels; ++c) {
            float v = s.sample(k, c);
            for (const long edge : {61600L, 122400L, 123200L, 184800L, 244800L, 246400L})
              if (k == edge - 1 + c) v = c ? -1.0f : 1.0f;
            if (std::isnan(v)) v = 0;
            const int q = int(std::clamp(std::lround(double(v) * scale), long(-scale), long(scale) - 1));
            for (int b = 0; b < bytes; ++b) raw_bytes.push_back(uint8_t((q >> (8 * b)) & 0xff));
            x.push_back(float(q) / float(scale));
          }
        }
        Write_File("LONG.RAW", raw_bytes);
        convert::Raw_Frames raw;
        raw.path = "LONG.RAW";
        raw.frames = uint64_t(long_frames);
        raw.rate = 8000;
        raw.stored = channels;
        raw.sample_bytes = uint8_t(bytes);
        convert::Sound_Measure got;
        std::string cause;
        bool stopped = false;
        ASSERT_TRUE(convert::Measure_Split(raw, {}, got, cause, stopped, 2)) << cause;
        Expect_Plain_Peaks(got, Plain_Peaks_Of(x, channels, 8000));
      }
    }
  }
}

namespace {

// A 14 s 24-bit stereo tone with silence at both ends: long enough that a
// fit on threads cuts it into segments.
bool Write_Long_Tone(const std::string& name) {
  return Write_Sound(name, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 44100 * 14, [](long k, int c) {
    const double t = double(k) / 44100;
    return t < 0.7 || t > 13.1 ? 0.0 : 0.2 * std::sin(2 * M_PI * (300 + 200 * c) * t) * (1 + std::sin(t));
  });
}

// The TMPDIR of a test: a folder of its own, empty when the scratch files
// leave nothing behind; the one before comes back when it goes.
struct Scratch_Folder {
  std::string path;
  std::optional<std::string> was;
  Scratch_Folder() {
    std::filesystem::create_directory("scratch");
    path = std::filesystem::absolute("scratch").string();
    if (const char* w = std::getenv("TMPDIR")) was = w;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~Scratch_Folder() {
    if (was) setenv("TMPDIR", was->c_str(), 1);
    else unsetenv("TMPDIR");
  }
};

}  // namespace

namespace {

// The POSIX layer with a scratch step that always fails, as on a full disk.
platform::File_Step No_Scratch(platform::File_Handle& h) {
  h = platform::No_File;
  return platform::Step_Failed(ENOSPC);
}

// A fit's level or trim on a target of a kind.
struct Level_Case {
  const char* name;
  convert::Fit_Kind kind;
  bool stereo;
  std::optional<double> trim;
  convert::Level_Rule level;
  double target;
};

const Level_Case Level_Cases[] = {
      {"a loudness, mono MUS", convert::Fit_Kind::Mus, false, std::nullopt, convert::Level_Rule::Loudness, -20},
      {"a peak, stereo MUS", convert::Fit_Kind::Mus, true, std::nullopt, convert::Level_Rule::Peak, -3},
      {"a trim and a loudness, MEL", convert::Fit_Kind::Mel, false, -60.0, convert::Level_Rule::Loudness, -16},
};

convert::Fit_Options Options_Of(const Level_Case& c) {
  convert::Fit_Options options;
  options.level = c.level;
  options.level_target = c.target;
  options.trim_db = c.trim;
  return options;
}

}  // namespace

// A fit with a loudness or a trim decodes once: the first pass's output is
// kept in a nameless scratch file (nothing in the scratch folder, nothing
// open once the target goes) and the fit proper reads it, to the bytes a
// fit that decodes again writes; without a scratch file the steps are the
// same and so is every byte.
TEST_F(Loudness, TheFitProperReadsTheFirstPassFromAScratchFileToTheSameBytes) {
  ASSERT_TRUE(Write_Long_Tone("LONG.WAV"));
  const Scratch_Folder scratch;
  const std::string& folder = scratch.path;
  std::vector<Level_Case> cases(std::begin(Level_Cases), std::end(Level_Cases));
  cases.push_back({"a trim alone, MEL", convert::Fit_Kind::Mel, false, -60.0, convert::Level_Rule::As_It_Is, 0});
  const int open_before = platform::Posix_Open_Handles();
  for (const Level_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const convert::Fit_Options options = Options_Of(c);
    auto planned = [&] {
      convert::Fit_Target target;
      target.kind = c.kind;
      target.stereo = c.stereo;
      // The MUS fits cut across threads, the MEL fits on one.
      target.threads = c.kind == convert::Fit_Kind::Mus ? 4 : 1;
      if (c.kind == convert::Fit_Kind::Mel) target.rate = 22050;
      return target;
    };
    convert::Fit_Target target = planned();
    const convert::Fit_Steps steps = convert::Plan_Fit_Steps("LONG.WAV", options, target);
    ASSERT_TRUE(steps.ok) << steps.cause;
    ASSERT_TRUE(target.scratch);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", target, "SCRATCH.OUT").ok);
    convert::Fit_Target decoded = target;
    decoded.scratch = nullptr;
    ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", decoded, "DECODED.OUT").ok);
    EXPECT_EQ(*Read_File("SCRATCH.OUT"), *Read_File("DECODED.OUT"));
    target = planned();
    decoded = planned();
    EXPECT_EQ(platform::Posix_Open_Handles(), open_before);

    // No scratch file to be had: the same steps, the fit decodes again.
    platform::File_Layer full = platform::Posix_Files();
    full.scratch = No_Scratch;
    platform::files = &full;
    const convert::Fit_Steps without = convert::Plan_Fit_Steps("LONG.WAV", options, decoded);
    platform::files = &platform::Posix_Files();
    ASSERT_TRUE(without.ok) << without.cause;
    EXPECT_FALSE(decoded.scratch);
    EXPECT_EQ(without.gain_db, steps.gain_db);
    EXPECT_EQ(without.frames, steps.frames);
    ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", decoded, "DECODED.OUT").ok);
    EXPECT_EQ(*Read_File("SCRATCH.OUT"), *Read_File("DECODED.OUT"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A fit with a loudness, a peak or a trim writes the same bytes on one,
// three and fifteen threads, and they are those of the fit that decodes
// again: the first pass's segments go into the scratch file at their
// places from the resampling threads, the meter runs on up to eight, and
// the fit proper reads the scratch file back on threads of its own. The
// fit proper spends the scratch file: a second fit of the same target
// decodes again, to the same bytes. Nothing is left open, in the scratch
// folder or running.
TEST_F(Loudness, AFitWithALevelOrATrimGivesTheSameBytesOnOneThreeAndFifteenThreads) {
  ASSERT_TRUE(Write_Long_Tone("LONG.WAV"));
  const Scratch_Folder folder;
  const int open_before = platform::Posix_Open_Handles();
  const int threads_before = Thread_Count();
  for (const Level_Case& c : Level_Cases) {
    SCOPED_TRACE(c.name);
    const convert::Fit_Options options = Options_Of(c);
    std::optional<Bytes> one;
    for (const unsigned threads : {1u, 3u, 15u}) {
      SCOPED_TRACE(threads);
      convert::Fit_Target target;
      target.kind = c.kind;
      target.stereo = c.stereo;
      target.threads = threads;
      if (c.kind == convert::Fit_Kind::Mel) target.rate = 22050;
      const convert::Fit_Steps steps = convert::Plan_Fit_Steps("LONG.WAV", options, target);
      ASSERT_TRUE(steps.ok) << steps.cause;
      ASSERT_TRUE(target.scratch);
      ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", target, "SCRATCH.OUT").ok);
      EXPECT_TRUE(target.scratch->spent);
      const std::optional<Bytes> written = Read_File("SCRATCH.OUT");
      ASSERT_TRUE(written);
      if (!one) one = written;
      EXPECT_TRUE(*written == *one);
      // Spent: the same target decodes again.
      ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", target, "AGAIN.OUT").ok);
      EXPECT_TRUE(*Read_File("AGAIN.OUT") == *one);
      target.scratch = nullptr;
      EXPECT_EQ(platform::Posix_Open_Handles(), open_before);
      EXPECT_EQ(Thread_Count_Down_To(threads_before), threads_before);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

namespace {

// The POSIX layer whose steps at places of the scratch file fail where a
// test says: its writes from the nth on (as a disk that fills), its nth
// read, or every let go.
std::atomic<int> writes_left{-1}, reads_left{-1};
std::atomic<bool> no_let_go{false};

platform::File_Step Counted_Write_At(platform::File_Handle h, const void* b, size_t n, uint64_t pos) {
  if (writes_left.fetch_sub(1) == 0) {
    writes_left = 0;
    return platform::Step_Failed(ENOSPC);
  }
  return platform::Posix_Files().write_at(h, b, n, pos);
}
platform::File_Step Counted_Read_At(platform::File_Handle h, void* b, size_t n, uint64_t pos) {
  if (reads_left.fetch_sub(1) == 0) return platform::Step_Failed(EIO);
  return platform::Posix_Files().read_at(h, b, n, pos);
}
platform::File_Step Refused_Let_Go(platform::File_Handle h, uint64_t pos, uint64_t n) {
  if (no_let_go) return platform::Step_Failed(EOPNOTSUPP);
  return platform::Posix_Files().let_go(h, pos, n);
}

}  // namespace

// The faults of the scratch file on threads: a disk that fills while the
// first pass writes it leaves the plan without one (the fit decodes again,
// to the same bytes); a read of it that fails in the fit proper fails the
// file with its cause, leaving no output, no handle open and no thread; a
// file system that cannot give its room back keeps it, to the same bytes.
TEST_F(Loudness, TheScratchFilesFaultsOnThreadsFailNothingOrTheFileWithTheirCause) {
  ASSERT_TRUE(Write_Long_Tone("LONG.WAV"));
  const Scratch_Folder folder;
  convert::Fit_Options options;
  options.level = convert::Level_Rule::Loudness;
  options.level_target = -20;
  auto planned = [] {
    convert::Fit_Target target;
    target.threads = 4;
    return target;
  };
  convert::Fit_Target target = planned();
  ASSERT_TRUE(convert::Plan_Fit_Steps("LONG.WAV", options, target).ok);
  ASSERT_TRUE(convert::Fit_To_File("LONG.WAV", target, "WANT.MUS").ok);
  const std::optional<Bytes> want = Read_File("WANT.MUS");
  ASSERT_TRUE(want);
  target = planned();

  platform::File_Layer layer = platform::Posix_Files();
  layer.write_at = Counted_Write_At;
  layer.read_at = Counted_Read_At;
  layer.let_go = Refused_Let_Go;
  const int open_before = platform::Posix_Open_Handles();
  const int threads_before = Thread_Count();
  struct Case {
    const char* name;
    int writes, reads;
    bool let_go_refused;
  };
  const Case cases[] = {
      {"the disk fills at the third write", 2, -1, false},
      {"the first read fails", -1, 0, false},
      {"the fifth read fails", -1, 4, false},
      {"no room given back", -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes_left = c.writes;
    reads_left = c.reads;
    no_let_go = c.let_go_refused;
    platform::files = &layer;
    convert::Fit_Target t = planned();
    const convert::Fit_Steps steps = convert::Plan_Fit_Steps("LONG.WAV", options, t);
    const bool kept = t.scratch != nullptr;
    const convert::Fit_Result r = convert::Fit_To_File("LONG.WAV", t, "OUT.MUS");
    t.scratch = nullptr;
    platform::files = &platform::Posix_Files();
    ASSERT_TRUE(steps.ok) << steps.cause;
    EXPECT_EQ(kept, c.writes < 0);
    if (c.reads >= 0) {
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.output_failed);
      EXPECT_EQ(r.failure.error, EIO);
      EXPECT_EQ(r.cause, convert::Cause_Text(r.failure));
      EXPECT_FALSE(std::filesystem::exists("OUT.MUS"));
    } else {
      ASSERT_TRUE(r.ok) << r.cause;
      EXPECT_TRUE(*Read_File("OUT.MUS") == *want);
      std::filesystem::remove("OUT.MUS");
    }
    // Nothing but the source, the wanted bytes and the scratch folder.
    const std::filesystem::directory_iterator here(".");
    EXPECT_EQ(std::distance(begin(here), end(here)), 3);
    EXPECT_EQ(platform::Posix_Open_Handles(), open_before);
    EXPECT_EQ(Thread_Count_Down_To(threads_before), threads_before);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}
