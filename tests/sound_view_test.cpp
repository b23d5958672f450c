// F7 and Shift-F7 on the converter screens and `kd2conv view`: golden
// screens and text pictures of a table of small sounds, the picture's
// columns against a plain computation of each stretch, the cursor and the
// zoom, F8 from the cursor through the recording device, and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/view.h"
#include "convert/loudness.h"
#include "convert/waveform.h"
#include "platform/files/files.h"
#include "playback/plan_wave.h"
#include "playback/playback.h"
#include "playback/player.h"
#include "support/converter_runs.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"
#include "testing/headless_console.h"
#include "testing/recording_audio.h"
#include "toolkit/keys.h"

using namespace testing_support;
using testbed::recording;
using toolkit::Key_End;
using toolkit::Key_Esc;
using toolkit::Key_F7;
using toolkit::Key_F8;
using toolkit::Key_Home;
using toolkit::Key_Right;
using toolkit::Key_Shift_F7;

namespace {

constexpr double Pi = 3.14159265358979323846;

Bytes Samples(const std::vector<int>& v) {
  Bytes b;
  for (int s : v) {
    const uint16_t u = uint16_t(int16_t(s));
    b.push_back(uint8_t(u));
    b.push_back(uint8_t(u >> 8));
  }
  return b;
}

std::vector<int> Sine(int frames, double hz, double rate, double amplitude) {
  std::vector<int> v;
  for (int k = 0; k < frames; ++k) v.push_back(int(std::lround(amplitude * std::sin(2 * Pi * hz * k / rate))));
  return v;
}

std::vector<int> Clipped_Square(int frames, double hz, double rate) {
  std::vector<int> v;
  for (int k = 0; k < frames; ++k) {
    const double x = 2.0 * 32768 * std::sin(2 * Pi * hz * k / rate);
    v.push_back(int(std::clamp(x, -32768.0, 32767.0)));
  }
  return v;
}

std::vector<int> Padded_Tone(double rate) {
  std::vector<int> v(size_t(rate / 2), 0);
  const std::vector<int> tone = Sine(int(rate / 2), 440, rate, 16000);
  v.insert(v.end(), tone.begin(), tone.end());
  v.insert(v.end(), size_t(rate / 2), 0);
  return v;
}

std::vector<int> Left_Only(const std::vector<int>& left) {
  std::vector<int> v;
  for (int s : left) {
    v.push_back(s);
    v.push_back(0);
  }
  return v;
}

// The sounds of the table, each written under its name in the current
// directory, and the screen that views it.
struct Fixture {
  const char* name;   // the golden's and the file's base
  const char* file;
  Converter screen;
  Bytes bytes;
};

std::vector<Fixture> Fixtures() {
  Mel_Fields mel;
  mel.sample_rate = 22050;
  return {
      {"sine", "SINE.WAV", Converter::Wav_To_Mus, Wav_File({}, Samples(Sine(2205, 441, 22050, 32700)))},
      {"clipped_square", "SQUARE.MEL", Converter::Mel_To_Wav,
       Mel_File(mel, Samples(Clipped_Square(2205, 100, 22050)))},
      {"padded_tone", "PADDED.WAV", Converter::Wav_To_Mel,
       Wav_File({1, 1, 8000, 16, 16}, Samples(Padded_Tone(8000)))},
      {"stereo_one_silent", "XXPLAY.MUS", Converter::Mus_To_Wav, Samples(Left_Only(Sine(2205, 220, 22050, 20000)))},
      {"mel_over_limit", "LONG.MEL", Converter::Mel_To_Wav, Mel_File(mel, Samples(Sine(460000, 50, 22050, 8000)))},
      {"empty", "EMPTY.MUS", Converter::Mus_To_Wav, {}},
  };
}

// What every view shows by its description, whatever the sound: the
// double frame in white on blue, the name on the title row, the figures
// under the axis and the keys on the bottom border.
Witnesses View_Witnesses(const std::string& file) {
  return Double_Box_Corners(1, 1, 80, 25, 0x1F) +
         Witnesses{{3, 2, file + ":"}, {3, 20, "Peak      :"}, {0, 25, "ESC:Return"}};
}

// How many cells of the bands (rows 3 to 16) are drawn in red.
int Red_Band_Cells(const platform::Grid& g) {
  int red = 0;
  for (int row = 3; row <= 16; ++row)
    for (int col = 2; col <= 79; ++col) {
      const int fg = g.cells[row - 1][col - 1].attr & 0x0F;
      if (fg == 0x04 || fg == 0x0C) ++red;
    }
  return red;
}

struct Sound_View : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override { testbed::Install_Recording_Audio(); }
  void TearDown() override {
    convert::Stop_Playing();
    testbed::Remove_Recording_Audio();
  }
};

// F7 from each screen: the view's golden, and ESC gives back the converter
// screen cell for cell (the WAV to MEL form with its cursor).
TEST_F(Sound_View, Golden_Screens_And_Esc_Back) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Write_File(f.file, f.bytes);
    Run_Converter(f.screen, f.file, {Key_F7, Key_Esc, Key_Esc});
    const std::vector<platform::Grid> frames = testbed::Key_Frames();
    ASSERT_EQ(frames.size(), 3u);
    Witnesses witnesses = View_Witnesses(f.file);
    const std::string name = f.name;
    if (name == "empty") witnesses.push_back({0, 0, "The sound holds no samples."});
    // The 870 KB mark (CP437 31, a downward triangle) on the time axis.
    if (name == "mel_over_limit") witnesses.push_back({0, 17, "\x1F"});
    Expect_Golden(frames[1], std::string("sound_view_") + f.name, witnesses);
    // Red only where a sample reaches full scale.
    if (name == "clipped_square") {
      EXPECT_GT(Red_Band_Cells(frames[1]), 0);
    } else if (name == "sine" || name == "padded_tone") {
      EXPECT_EQ(Red_Band_Cells(frames[1]), 0);
    }
    EXPECT_EQ(frames[2], frames[0]) << "the converter screen came back changed";
  }
}

// Shift-F7 on the WAV to MUS screen (which offers F9 for a source that does
// not play as it sounds) and in the WAV to MEL form.
TEST_F(Sound_View, Shift_F7_Shows_The_Fit) {
  Write_File("LOUD.WAV", Wav_File({1, 1, 44100, 16, 16}, Samples(Sine(4410, 441, 44100, 20000))));
  Run_Converter(Converter::Wav_To_Mus, "LOUD.WAV", {Key_Shift_F7, Key_Esc, Key_Esc});
  std::vector<platform::Grid> frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NE(Row_Text(frames[1], 1).find("The sound as F9 fits it"), std::string::npos);
  EXPECT_NE(Row_Text(frames[1], 2).find("22050 Hz mono, 0.10 sec"), std::string::npos) << Row_Text(frames[1], 2);
  EXPECT_EQ(frames[2], frames[0]);

  Run_Converter(Converter::Wav_To_Mel, "LOUD.WAV", {Key_Shift_F7, Key_Esc, Key_Esc});
  frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NE(Row_Text(frames[1], 2).find("44100 Hz mono, 0.10 sec"), std::string::npos) << Row_Text(frames[1], 2);
  EXPECT_EQ(frames[2], frames[0]);
}

// The cursor steps a column, Home and End go to the ends, + zooms around
// the cursor down to a sample a column and no further, - back out to the
// whole sound.
TEST_F(Sound_View, Cursor_And_Zoom) {
  Write_File("SINE.WAV", Wav_File({}, Samples(Sine(2205, 441, 22050, 32700))));
  std::vector<int> keys = {Key_F7, Key_Right, Key_End, Key_Home};
  for (int k = 0; k < 7; ++k) keys.push_back('+');
  for (int k = 0; k < 6; ++k) keys.push_back('-');
  keys.push_back(Key_Esc);
  keys.push_back(Key_Esc);
  Run_Converter(Converter::Wav_To_Mus, "SINE.WAV", keys);
  const std::vector<platform::Grid> f = testbed::Key_Frames();
  ASSERT_EQ(f.size(), keys.size());
  auto cursor = [&](int k) { return Row_Text(f[size_t(k)], 19, 3, 20); };
  auto range = [&](int k) { return Row_Text(f[size_t(k)], 2, 40, 79); };
  EXPECT_EQ(cursor(1).substr(0, 11), "At 0.000 s:");
  EXPECT_EQ(cursor(2).substr(0, 11), "At 0.001 s:");  // 2205 / 78 frames on
  EXPECT_EQ(cursor(3).substr(0, 11), "At 0.099 s:");  // the last column's start
  EXPECT_EQ(cursor(4).substr(0, 11), "At 0.000 s:");
  EXPECT_NE(range(4).find("whole sound"), std::string::npos);
  EXPECT_NE(range(5).find("16 samples a column"), std::string::npos) << range(5);
  EXPECT_NE(range(9).find("1 sample a column"), std::string::npos) << range(9);
  EXPECT_NE(range(11).find("1 sample a column"), std::string::npos) << range(11);
  EXPECT_NE(range(11).find("0.000-0.004 s"), std::string::npos) << range(11);
  EXPECT_NE(range(16).find("whole sound"), std::string::npos) << range(16);
  Expect_Golden(f[11], "sound_view_one_sample_a_column", View_Witnesses("SINE.WAV"));
}

// F8 in the view plays from the cursor: the first frame the device gets is
// the cursor's.
TEST_F(Sound_View, F8_Plays_From_The_Cursor) {
  std::vector<int> ramp;
  for (int k = 0; k < 7800; ++k) ramp.push_back(k - 3900);
  Write_File("RAMP.MUS", Samples(ramp));
  Run_Converter(Converter::Mus_To_Wav, "RAMP.MUS",
                {Key_F7, Key_Right, Key_Right, Key_Right, '+', Key_Right, Key_F8, testbed::Play_Out, Key_Esc, Key_Esc});
  ASSERT_EQ(recording.played.size(), 1u);
  const Bytes& played = recording.played[0];
  // Three columns of the whole view (100 frames each), the zoom's 64
  // frames a column taking the cursor to the start of its column (256),
  // then a column on.
  const int cursor = 256 + 64;
  ASSERT_EQ(played.size(), size_t(7800 - cursor) * 2);
  EXPECT_EQ(int16_t(uint16_t(played[0] | played[1] << 8)), ramp[size_t(cursor)]);
}

// A source that fails part way gets the I/O error box with its cause, and
// the converter screen is back as it was.
TEST_F(Sound_View, Failing_Read_Shows_The_Error_Box) {
  Write_File("SINE.MUS", Samples(Sine(4000, 441, 22050, 20000)));
  const platform::File_Layer* real = platform::files;
  // The screen's open test, the plan's open, size and close, then the
  // view's open, size, seek and read: the read fails.
  platform::files = &testbed::Failing_Files(*real, 8, EIO);
  Run_Converter(Converter::Mus_To_Wav, "SINE.MUS", {Key_F7, Key_Esc, Key_Esc});
  platform::files = real;
  EXPECT_TRUE(Error_Box_Was_Shown());
  EXPECT_FALSE(Error_Box_Cause().empty());
  const std::vector<platform::Grid> frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2], frames[0]);
  EXPECT_TRUE(testbed::failing.open.empty());
}

// A long sound's picture is up before its figures: the view drawn with its
// figures reading measuring... under the wait box, then the figures. ESC
// under that box, or a failing open of the meter, gives the converter
// screen back as it was, the error box only for the failure.
TEST_F(Sound_View, A_Long_Sounds_Picture_Comes_Before_Its_Figures) {
  Write_File("LONG.MUS", Samples(Sine(22050 * 65, 441, 22050, 20000)));
  const platform::File_Layer* real = platform::files;
  platform::files = &testbed::Failing_Files(*real, 0);
  Run_Converter(Converter::Mus_To_Wav, "LONG.MUS", {Key_F7, Key_Esc, Key_Esc});
  platform::files = real;
  // Whether the view was shown with its picture and its figures to come.
  auto shown_measuring = [] {
    for (const testbed::Frame& f : testbed::headless.frames) {
      std::string screen;
      for (int row = 1; row <= 25; ++row) screen += Row_Text(f.grid, row) + "\n";
      if (f.kind != testbed::Frame_Kind::Key && screen.find("Loudness  : measuring...") != std::string::npos &&
          screen.find("LONG.MUS") != std::string::npos)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(shown_measuring());
  std::vector<platform::Grid> keys = testbed::Key_Frames();
  ASSERT_EQ(keys.size(), 3u);
  std::string view;
  for (int row = 1; row <= 25; ++row) view += Row_Text(keys[1], row) + "\n";
  EXPECT_EQ(view.find("measuring..."), std::string::npos) << view;
  EXPECT_NE(view.find(" LUFS"), std::string::npos) << view;
  // The meter opens the file last.
  long meter_open = 0;
  for (size_t k = 0; k < testbed::failing.trace.size(); ++k)
    if (testbed::failing.trace[k] == "open_read") meter_open = long(k) + 1;
  ASSERT_GT(meter_open, 0);

  platform::files = &testbed::Failing_Files(*real, meter_open, EIO);
  Run_Converter(Converter::Mus_To_Wav, "LONG.MUS", {Key_F7, Key_Esc, Key_Esc});
  platform::files = real;
  EXPECT_TRUE(Error_Box_Was_Shown());
  keys = testbed::Key_Frames();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2], keys[0]);
  EXPECT_TRUE(testbed::failing.open.empty());

  // ESC at the meter's first look at the keyboard, the picture up.
  platform::files = &testbed::Failing_Files(*real, 0);
  Run_Converter(Converter::Mus_To_Wav, "LONG.MUS", {Key_F7, Key_Esc}, "Loudness  : measuring...");
  platform::files = real;
  EXPECT_TRUE(testbed::headless.esc_when_shown.empty());
  EXPECT_TRUE(shown_measuring());
  EXPECT_FALSE(Error_Box_Was_Shown());
  keys = testbed::Key_Frames();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], keys[0]);
  EXPECT_TRUE(testbed::failing.open.empty());
  EXPECT_EQ(testbed::failing.trace.back(), "close");
}

// ---- The picture's columns against a plain computation.

struct Plain {
  float low = 1, high = -1;
  double energy = 0;
  uint32_t clipped = 0;
};

Plain Plain_Of(const std::vector<int>& interleaved, int channels, int channel, uint64_t from, uint64_t to) {
  Plain p;
  for (uint64_t f = from; f < to; ++f) {
    const float v = float(interleaved[size_t(f) * channels + channel]) / 32768.0f;
    p.low = std::min(p.low, v);
    p.high = std::max(p.high, v);
    p.energy += double(v) * v;
    p.clipped += v >= 32767.0f / 32768.0f || v <= -1.0f;
  }
  return p;
}

// One column's levels as wanted: the same extremes and clipped samples,
// the energy to its rounding.
template <typename Want>
void Expect_Level(const convert::Wave_Level& got, const Want& want, int k, int c) {
  ASSERT_EQ(got.low, want.low) << "column " << k << " channel " << c;
  ASSERT_EQ(got.high, want.high) << "column " << k << " channel " << c;
  ASSERT_NEAR(got.energy, want.energy, 1e-9 * (1 + want.energy)) << "column " << k;
  ASSERT_EQ(got.clipped, want.clipped) << "column " << k;
}

void Expect_Plain(const convert::Wave_Picture& p, const std::vector<int>& samples, int channels) {
  ASSERT_EQ(p.starts.size(), size_t(p.columns) + 1);
  for (int k = 0; k < p.columns; ++k) {
    for (int c = 0; c < channels; ++c) {
      Expect_Level(p.At(k, c), Plain_Of(samples, channels, c, p.starts[size_t(k)], p.starts[size_t(k) + 1]), k, c);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(Waveform, Columns_Agree_With_A_Plain_Computation) {
  Temp_Dir dir;
  // Long enough for the summary to hold stretches of several frames, with
  // clipped samples and an odd length.
  std::vector<int> samples;
  uint32_t x = 12345;
  const int frames = 200003;
  for (int k = 0; k < frames * 2; ++k) {
    x = x * 1103515245u + 12345u;
    int v = int((x >> 8) % 65536) - 32768;
    if (k % 977 == 0) v = 32767;
    samples.push_back(k % 2 ? v / 3 : v);
  }
  Write_File("NOISE.WAV", Wav_File({1, 2, 22050, 16, 16}, Samples(samples)));
  convert::Wave_Source raw;
  raw.path = "NOISE.WAV";
  raw.offset = 44;
  raw.rate = 22050;
  raw.channels = 2;
  std::string cause;
  bool stopped = false;
  for (int columns : {78, 40, 1, 1000}) {
    SCOPED_TRACE(columns);
    convert::Wave_Whole whole;
    ASSERT_TRUE(convert::Read_Whole_Wave(raw, columns, false, {}, whole, cause, stopped)) << cause;
    EXPECT_EQ(whole.frames, uint64_t(frames));
    EXPECT_GT(whole.bucket_frames, 1u);
    EXPECT_LE(whole.buckets.size() / 2, convert::Most_Wave_Buckets);
    EXPECT_EQ(whole.picture.starts.back(), uint64_t(frames));
    Expect_Plain(whole.picture, samples, 2);
    // Stretches from the summary and read again, at the edges too.
    for (uint64_t pc : {uint64_t(1), uint64_t(4), whole.bucket_frames, whole.bucket_frames * 4}) {
      for (uint64_t from : {uint64_t(0), pc * 1000, (uint64_t(frames) / pc) * pc - 10 * pc}) {
        SCOPED_TRACE(std::to_string(pc) + " from " + std::to_string(from));
        convert::Wave_Picture p;
        ASSERT_TRUE(convert::Read_Wave_Stretch(raw, whole, from, pc, 78, p, cause)) << cause;
        Expect_Plain(p, samples, 2);
      }
    }
  }
  // The decoder's reading gives the same picture as the raw one.
  convert::Wave_Source decoded;
  decoded.path = "NOISE.WAV";
  decoded.read = convert::Wave_Read::Decoded;
  convert::Wave_Whole a, b;
  ASSERT_TRUE(convert::Read_Whole_Wave(raw, 78, true, {}, a, cause, stopped));
  ASSERT_TRUE(convert::Read_Whole_Wave(decoded, 78, true, {}, b, cause, stopped)) << cause;
  Expect_Plain(b.picture, samples, 2);
  EXPECT_EQ(a.measure.clipped_samples, b.measure.clipped_samples);
  EXPECT_DOUBLE_EQ(a.measure.sample_peak_dbfs, b.measure.sample_peak_dbfs);
}

// The hook hears of the pass's start and of every MiB, and can stop it.
// A sound long enough for the meter's threads has its picture drawn from
// their read: the columns and every stretch of the summary as a plain
// computation has them, at the edges of the threads' segments too (100 ms
// is an odd number of frames at 11025 Hz, so no edge falls on a
// stretch's), for stereo and for the second of stereo alone.
TEST(Waveform, The_Meters_Threads_Draw_The_Plain_Picture) {
  Temp_Dir dir;
  std::vector<int> samples;
  uint32_t x = 777;
  const int frames = 11025 * 61 + 3;
  for (int k = 0; k < frames * 2; ++k) {
    x = x * 1103515245u + 12345u;
    int v = int((x >> 8) % 65536) - 32768;
    if (k % 1201 == 0) v = -32768;
    samples.push_back(k % 2 ? v / 5 : v);
  }
  Write_File("LONG.WAV", Wav_File({1, 2, 11025, 16, 16}, Samples(samples)));
  std::vector<int> second;
  for (int k = 0; k < frames; ++k) second.push_back(samples[size_t(k) * 2 + 1]);
  for (bool second_alone : {false, true}) {
    SCOPED_TRACE(second_alone ? "the second alone" : "stereo");
    convert::Wave_Source raw;
    raw.path = "LONG.WAV";
    raw.offset = 44;
    raw.rate = 11025;
    raw.channels = 2;
    raw.second_of_stereo = second_alone;
    const std::vector<int>& want = second_alone ? second : samples;
    const int channels = second_alone ? 1 : 2;
    convert::Wave_Whole whole;
    std::string cause;
    bool stopped = false;
    ASSERT_TRUE(convert::Read_Whole_Wave(raw, 78, true, {}, whole, cause, stopped)) << cause;
    // The picture alone, its figures left for the meter after it.
    EXPECT_FALSE(whole.measured);
    EXPECT_EQ(whole.frames, uint64_t(frames));
    EXPECT_EQ(whole.channels, channels);
    Expect_Plain(whole.picture, want, channels);
    convert::Wave_Picture summary;
    summary.channels = uint16_t(channels);
    summary.levels = whole.buckets;
    summary.columns = int(whole.buckets.size()) / channels;
    for (int b = 0; b <= summary.columns; ++b)
      summary.starts.push_back(std::min(uint64_t(frames), uint64_t(b) * whole.bucket_frames));
    Expect_Plain(summary, want, channels);
    convert::Wave_Whole alone;
    ASSERT_TRUE(convert::Read_Whole_Wave(raw, 78, false, {}, alone, cause, stopped)) << cause;
    EXPECT_EQ(alone.bucket_frames, whole.bucket_frames);
    ASSERT_TRUE(convert::Measure_Wave(raw, whole, {}, cause, stopped)) << cause;
    EXPECT_TRUE(whole.measured);
    EXPECT_EQ(whole.measure.clipped_samples,
              uint64_t(std::count(want.begin(), want.end(), -32768) + std::count(want.begin(), want.end(), 32767)));
  }
}

// Two pictures of one sound column for column: the same stretches and
// levels.
void Expect_Same_Picture(const convert::Wave_Picture& got, const convert::Wave_Picture& want) {
  ASSERT_EQ(got.starts, want.starts);
  ASSERT_EQ(got.channels, want.channels);
  for (int k = 0; k < got.columns; ++k) {
    for (int c = 0; c < got.channels; ++c) {
      Expect_Level(got.At(k, c), want.At(k, c), k, c);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A 24-bit PCM WAV is read as stored rather than decoded, to the same
// picture, zoomed stretches and figures as the decoder's floats give: a
// short one measured in the picture's pass and a long one on the meter's
// threads, mono and stereo, with samples on the rails and one step inside
// them. Files the decoder must read stay its own.
TEST(Waveform, A_24_Bit_Wav_Read_As_Stored_Is_The_Decoders_Sound) {
  Temp_Dir dir;
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    int frames;
  };
  const Case cases[] = {
      {"short stereo", 2, 48000, 48000 * 3 + 17},
      {"long mono, measured on threads", 1, 22050, 22050 * 62},
      {"long stereo, measured on threads", 2, 16000, 16000 * 61 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data;
    uint32_t x = 5;
    for (int k = 0; k < c.frames; ++k) {
      for (int ch = 0; ch < c.channels; ++ch) {
        x = x * 1103515245u + 12345u;
        const double level = k < int(c.rate / 2) ? 0 : 0.05 + 0.95 * std::fabs(std::sin(k / 20000.0 + ch));
        int v = int((int((x >> 4) % 16000000) - 8000000) * level);
        // On the rails, and a step inside them.
        constexpr int Rails[4] = {8388352, 8388351, -8388608, -8388607};
        if (k % 4099 == 7) v = Rails[(k / 4099) % 4];
        for (int b = 0; b < 3; ++b) data.push_back(uint8_t((v >> (8 * b)) & 0xff));
      }
    }
    Write_File("WIDE.WAV", Wav_File({1, c.channels, c.rate, 24, 16}, data));
    convert::Play_Plan plan;
    std::string why;
    ASSERT_TRUE(convert::Plan_File("WIDE.WAV", plan, why, true)) << why;
    const convert::Wave_Source stored = convert::Wave_Source_Of(plan);
    ASSERT_EQ(stored.read, convert::Wave_Read::Raw);
    EXPECT_EQ(stored.sample_bytes, 3);
    convert::Wave_Source decoded;
    decoded.path = "WIDE.WAV";
    decoded.read = convert::Wave_Read::Decoded;
    convert::Wave_Whole a, b;
    std::string cause;
    bool stopped = false;
    ASSERT_TRUE(convert::Read_Whole_Wave(stored, 78, true, {}, a, cause, stopped)) << cause;
    ASSERT_TRUE(convert::Read_Whole_Wave(decoded, 78, true, {}, b, cause, stopped)) << cause;
    EXPECT_EQ(a.frames, uint64_t(c.frames));
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.bucket_frames, b.bucket_frames);
    Expect_Same_Picture(a.picture, b.picture);
    EXPECT_EQ(convert::Measured_Apart(stored, a), c.frames > 60 * int(c.rate));
    if (!a.measured) {
      ASSERT_TRUE(convert::Measure_Wave(stored, a, {}, cause, stopped)) << cause;
    }
    ASSERT_TRUE(b.measured);
    EXPECT_GT(b.measure.clipped_samples, 0u);
    EXPECT_EQ(a.measure.clipped_samples, b.measure.clipped_samples);
    EXPECT_EQ(a.measure.sample_peak_dbfs, b.measure.sample_peak_dbfs);
    EXPECT_EQ(a.measure.true_peak_dbtp, b.measure.true_peak_dbtp);
    EXPECT_EQ(a.measure.loudness_kind, b.measure.loudness_kind);
    EXPECT_NEAR(a.measure.loudness_lufs, b.measure.loudness_lufs, 1e-6);
    EXPECT_EQ(a.measure.first_sound, b.measure.first_sound);
    EXPECT_EQ(a.measure.end_of_sound, b.measure.end_of_sound);
    // Stretches read again, one frame a column and more.
    for (uint64_t pc : {uint64_t(1), uint64_t(4), a.bucket_frames / 2}) {
      const uint64_t from = (a.frames / 3) / pc * pc;
      convert::Wave_Picture p, q;
      ASSERT_TRUE(convert::Read_Wave_Stretch(stored, a, from, pc, 78, p, cause)) << cause;
      ASSERT_TRUE(convert::Read_Wave_Stretch(decoded, b, from, pc, 78, q, cause)) << cause;
      Expect_Same_Picture(p, q);
    }
  }
  // The decoder's: 16 bits, three channels, a frame count the chunks do not
  // give, 32-bit floats.
  struct Other {
    const char* name;
    Wav_Fields fields;
    size_t bytes;
    uint64_t frames;
  };
  const Other others[] = {
      {"16 bits", {1, 1, 22050, 16, 16}, 3000, 1000},
      {"three channels", {1, 3, 22050, 24, 16}, 9000, 1000},
      {"more frames than the data chunk", {1, 1, 22050, 24, 16}, 3000, 1001},
      {"32-bit floats", {3, 1, 22050, 32, 16}, 4000, 1000},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    Write_File("OTHER.WAV", Wav_File(o.fields, Bytes(o.bytes, 1)));
    convert::Wave_Source s;
    EXPECT_FALSE(convert::Wide_Pcm_Source("OTHER.WAV", o.fields.sample_rate, o.fields.channels, o.frames, s));
    EXPECT_TRUE(s.path.empty());
  }
  convert::Wave_Source s;
  EXPECT_FALSE(convert::Wide_Pcm_Source("MISSING.WAV", 22050, 1, 1000, s));
}

TEST(Waveform, Progress_Hook_Sees_Every_Block_And_Stops) {
  Temp_Dir dir;
  Write_File("BIG.MUS", Bytes(3 * 1024 * 1024 + 8, 0));
  struct Seen {
    int starts = 0, blocks = 0;
    uint64_t total = 0;
    bool stop = false;
  } seen;
  convert::Progress_Hook hook;
  hook.context = &seen;
  hook.started = [](void* c, uint64_t total) {
    static_cast<Seen*>(c)->starts++;
    static_cast<Seen*>(c)->total = total;
  };
  hook.block = [](void* c, uint64_t, uint64_t) {
    Seen& s = *static_cast<Seen*>(c);
    s.blocks++;
    return !s.stop;
  };
  // Stereo, 36 s: the one pass, which hears of every MiB. Mono, 71 s: the
  // picture's threads, which are heard of as their MiB come in, several at
  // once when they come together, and at the end.
  struct Case {
    const char* what;
    uint16_t channels;
    int least_blocks;
  };
  for (const Case& c : {Case{"stereo, one pass", 2, 4}, Case{"mono, on threads", 1, 1}}) {
    SCOPED_TRACE(c.what);
    convert::Wave_Source s;
    s.path = "BIG.MUS";
    s.rate = 22050;
    s.channels = c.channels;
    convert::Wave_Whole whole;
    std::string cause;
    bool stopped = false;
    seen = Seen{};
    ASSERT_TRUE(convert::Read_Whole_Wave(s, 78, false, hook, whole, cause, stopped));
    EXPECT_EQ(seen.starts, 1);
    EXPECT_EQ(seen.total, 3u * 1024 * 1024 + 8);
    EXPECT_GE(seen.blocks, c.least_blocks);
    seen = Seen{};
    seen.stop = true;
    EXPECT_FALSE(convert::Read_Whole_Wave(s, 78, false, hook, whole, cause, stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(seen.blocks, 1);
  }
}

// ---- kd2conv view.

std::string Run_View_Text(const std::vector<std::string>& args, int& status, std::string& errors) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  status = cli::Run_View(args, out, err);
  auto slurp = [](std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  };
  errors = slurp(err);
  return slurp(out);
}

void Expect_Text_Golden(const std::string& actual, const std::string& name) {
  const std::string path = std::string(KD2_GOLDEN_DIR) + "/" + name + ".txt";
  const char* update = std::getenv("KD2_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden " << path << "; run with KD2_UPDATE_GOLDEN=1 to make it";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "differs from " << path;
}

TEST(View_Command, Ascii_Goldens) {
  Temp_Dir dir;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Write_File(f.file, f.bytes);
    int status = -1;
    std::string errors;
    const std::string text = Run_View_Text({"--ascii", "--width", "40", "--height", "8", f.file}, status, errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");
    Expect_Text_Golden(text, std::string("view_") + f.name);
  }
}

// A long sound's picture is printed before it is measured: when the meter
// cannot read the file, the picture is out, its figures are not, and the
// file is named on standard error with the cause.
TEST(View_Command, A_Long_Sounds_Picture_Is_Printed_Before_Its_Figures) {
  Temp_Dir dir;
  Write_File("LONG.MUS", Samples(Sine(22050 * 65, 441, 22050, 20000)));
  const platform::File_Layer* real = platform::files;
  platform::files = &testbed::Failing_Files(*real, 0);
  int status = -1;
  std::string errors;
  const std::string whole = Run_View_Text({"--ascii", "LONG.MUS"}, status, errors);
  platform::files = real;
  ASSERT_EQ(status, 0) << errors;
  long meter_open = 0;
  for (size_t k = 0; k < testbed::failing.trace.size(); ++k)
    if (testbed::failing.trace[k] == "open_read") meter_open = long(k) + 1;
  ASSERT_GT(meter_open, 0);
  platform::files = &testbed::Failing_Files(*real, meter_open, EIO);
  const std::string text = Run_View_Text({"--ascii", "LONG.MUS"}, status, errors);
  platform::files = real;
  EXPECT_EQ(status, 1);
  const size_t figures = whole.find("Peak      : ");
  ASSERT_NE(figures, std::string::npos);
  EXPECT_EQ(text, whole.substr(0, figures));
  EXPECT_EQ(errors.find("kd2conv: LONG.MUS: "), 0u) << errors;
  EXPECT_TRUE(testbed::failing.open.empty());
}

TEST(View_Command, Exit_Status_Names_And_Usage) {
  Temp_Dir dir;
  Write_File("A\x1b[31m.MUS", Samples({1, 2, 3}));
  Write_File("SHORT.MEL", Bytes(10, 0));
  int status = -1;
  std::string errors;
  std::string text = Run_View_Text({"--ascii", "A\x1b[31m.MUS", "SHORT.MEL", "MISSING.WAV"}, status, errors);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text.rfind("A\\x1B[31m.MUS: 22050 Hz mono, 0.00 sec\n", 0), 0u) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(errors.find("kd2conv: SHORT.MEL: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("kd2conv: MISSING.WAV: "), std::string::npos) << errors;
  // Not a terminal: 80 columns of plain rows.
  text = Run_View_Text({"A\x1b[31m.MUS"}, status, errors);
  EXPECT_EQ(status, 0);
  const size_t second = text.find('\n') + 1;
  EXPECT_EQ(text.find('\n', second) - second, 80u);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--width", "5", "X"}, {"--height", "0", "X"}, {"--height"}, {"--colour", "X"}, {"--width=abc", "X"}}) {
    Run_View_Text(args, status, errors);
    EXPECT_EQ(status, 2) << (args.empty() ? "" : args[0]);
  }
}

// A sound long enough for the meter's threads: its picture and figures
// come from one read on them, the picture that of the picture's own pass,
// the figures those one serial meter gives (as info measures): on the
// command line and on the screen alike.
TEST(View_Command, A_Long_Sounds_Figures_Are_Those_Of_One_Meter) {
  Temp_Dir dir;
  std::vector<int> samples;
  uint32_t x = 99;
  const int frames = 22050 * 65;
  for (int k = 0; k < frames; ++k) {
    x = x * 1103515245u + 12345u;
    const double level = k < 22050 ? 0 : 0.1 + 0.9 * std::fabs(std::sin(k / 30000.0));
    samples.push_back(std::clamp(int((int((x >> 8) % 40000) - 20000) * level), -32768, 32767));
  }
  samples[size_t(frames / 2)] = 32767;
  Write_File("LONG.MUS", Samples(samples));
  convert::Sound_Reading reading;
  std::string cause;
  ASSERT_TRUE(convert::Game_Reading("LONG.MUS", reading, cause)) << cause;
  convert::Wave_Whole serial;
  serial.rate = 22050;
  serial.channels = 1;
  serial.frames = uint64_t(frames);
  serial.measured = true;
  ASSERT_TRUE(convert::Measure_Sound("LONG.MUS", reading, serial.measure, cause)) << cause;
  std::string want;
  for (const convert::Wave_Figure& f : convert::Wave_Figures(serial)) want += f.value + "\n";
  EXPECT_NE(want.find("LUFS"), std::string::npos) << want;
  EXPECT_NE(want.find("1 sample\n"), std::string::npos) << want;

  int status = -1;
  std::string errors;
  const std::string text = Run_View_Text({"--ascii", "--width", "40", "--height", "4", "LONG.MUS"}, status, errors);
  EXPECT_EQ(status, 0) << errors;
  std::string got;
  std::istringstream lines(text.substr(text.find("Peak      : ")));
  for (std::string line; std::getline(lines, line);) got += line.substr(12) + "\n";
  EXPECT_EQ(got, want) << text;

  // The screen: the figures F7 shows once the wait box is gone.
  convert::Wave_Source source;
  source.path = "LONG.MUS";
  source.rate = 22050;
  convert::Wave_Whole picture;
  bool stopped = false;
  ASSERT_TRUE(convert::Read_Whole_Wave(source, 78, true, {}, picture, cause, stopped)) << cause;
  EXPECT_TRUE(convert::Measured_Apart(source, picture));
  // The picture read first on the meter's threads, as fast as the file is
  // read, and left for the meter to measure after it.
  EXPECT_FALSE(picture.measured);
  // Its picture as the pass of the picture alone draws it, the figures as
  // one meter's.
  convert::Wave_Whole alone;
  ASSERT_TRUE(convert::Read_Whole_Wave(source, 78, false, {}, alone, cause, stopped)) << cause;
  EXPECT_FALSE(alone.measured);
  Expect_Same_Picture(picture.picture, alone.picture);
  EXPECT_EQ(picture.buckets.size(), alone.buckets.size());
  ASSERT_TRUE(convert::Measure_Wave(source, picture, {}, cause, stopped)) << cause;
  EXPECT_TRUE(picture.measured);
  EXPECT_EQ(convert::Loudness_Text(picture.measure), convert::Loudness_Text(serial.measure));
  Run_Converter(Converter::Mus_To_Wav, "LONG.MUS", {Key_F7, Key_Esc, Key_Esc});
  const std::vector<platform::Grid> f = testbed::Key_Frames();
  ASSERT_EQ(f.size(), 3u);
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += Row_Text(f[1], row) + "\n";
  EXPECT_EQ(screen.find("measuring..."), std::string::npos) << screen;
  const std::string loudness = convert::Loudness_Text(serial.measure);
  EXPECT_NE(screen.find("Loudness  : " + loudness), std::string::npos) << screen;
  EXPECT_EQ(convert::Loudness_Text(picture.measure), loudness);
}

}  // namespace

