// F9 and Shift-F8 on the WAV to MUS and WAV to MEL screens: the source
// fitted instead of copied, where each screen offers it; the outputs read
// back (a MUS by libsndfile as raw 16-bit at 22050 Hz, a MEL's header by
// our own reader) with their frame counts and a sine's frequency; refusals
// with their cause; the line that says what was written; and what the
// recording device is handed for Shift-F8.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "screens/mel_header.h"
#include "playback/player.h"
#include "convert/records.h"
#include "screens/screen_rules.h"
#include "support/converter_runs.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/headless_console.h"
#include "testing/recording_audio.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using testbed::recording;
using toolkit::Key_Alt_D;
using toolkit::Key_Esc;
using toolkit::Key_F10;
using toolkit::Key_F9;
using toolkit::Key_Shift_F8;
using toolkit::Key_Tab;

namespace {

struct Screen_Fit : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override { testbed::Install_Recording_Audio(); }
  void TearDown() override {
    convert::Stop_Playing();
    testbed::Remove_Recording_Audio();
  }
};

// A MUS read back by libsndfile as what the game takes it for: raw 16-bit
// little-endian at 22050 Hz with the given channels.
Sndfile_Info Read_Mus(const std::string& name, int channels) {
  Sndfile_Info r;
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = channels;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
  if (!f) return r;
  r.opened = true;
  r.sample_rate = info.samplerate;
  r.channels = info.channels;
  r.frames = info.frames;
  std::vector<short> samples(size_t(info.frames) * size_t(channels));
  sf_readf_short(f, samples.data(), info.frames);
  sf_close(f);
  for (short s : samples) r.pcm.push_back(uint8_t(uint16_t(s))), r.pcm.push_back(uint8_t(uint16_t(s) >> 8));
  return r;
}

// Field 1 of the settings form emptied and typed anew.
std::vector<int> Rate_Typed(const std::string& rate, std::vector<int> then) {
  std::vector<int> keys = {Key_Alt_D};
  for (char c : rate) keys.push_back(c);
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

std::string Row24_Of_First_Frame() {
  const auto frames = testbed::Key_Frames();
  return frames.empty() ? "" : Row_Text(frames[0], 24, 2, 79);
}

// ---- WAV to MUS.

TEST_F(Screen_Fit, F9OnTheMusScreenFitsASourceThatWillNotPlayAsItSounds) {
  ASSERT_TRUE(Write_Sound("SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 22050, Sine(1000, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("XXPLAY.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 24000, Sine(1000, 0.5, 48000)));
  // A FLAC reached by its name: no RIFF, so the panel shows its bytes and
  // F10 would copy them; F9 decodes it.
  ASSERT_TRUE(Write_Sound("TONE.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 11025, Sine(1000, 0.5, 22050)));
  struct Case {
    const char* source;
    const char* output;
    int channels;
    std::string note;
    std::string line;
  };
  const Case cases[] = {
      {"SONG.WAV", "SONG.MUS", 1, "44100 Hz stereo: F9 fits it to 22050 Hz mono, F10 copies it as it is",
       "Wrote SONG.MUS: 22050 bytes, 22050 Hz mono, 0.50 sec"},
      {"XXPLAY.WAV", "XXPLAY.MUS", 2, "48000 Hz mono 24-bit: F9 fits it to 22050 Hz stereo, F10 copies it as it is",
       "Wrote XXPLAY.MUS: 44100 bytes, 22050 Hz stereo, 0.50 sec"},
      {"TONE.FLAC", "TONE.MUS", 1, "This is no WAV file: F9 fits it, F10 copies its bytes from byte 44 on",
       "Wrote TONE.MUS: 22050 bytes, 22050 Hz mono, 0.50 sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Run_Converter(Converter::Wav_To_Mus, c.source, {Key_F9, Key_F10});
    EXPECT_EQ(Row24_Of_First_Frame(), Bar_Text(c.note));
    EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
    EXPECT_TRUE(Wait_Box_Was_Shown());
    const Sndfile_Info mus = Read_Mus(c.output, c.channels);
    ASSERT_TRUE(mus.opened);
    EXPECT_EQ(mus.frames, 11025);
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_NEAR(Crossing_Frequency(Channel_Of(mus.pcm, 0, c.channels, ch), 22050), 1000, 1);
    EXPECT_TRUE(convert::Written.done);
    EXPECT_EQ(convert::Written_Text(convert::Written), c.line);
    // The output alone is new: no temporary file is left.
    std::vector<std::string> expected = {"SONG.WAV", "TONE.FLAC", "XXPLAY.WAV", c.output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(List("."), expected);
    std::remove(c.output);
  }
}

TEST_F(Screen_Fit, F9AndShiftF8AreIgnoredWhereTheMusPlaysAsItSounds) {
  const Bytes data = Ramp(4000, 3);
  Write_File("SONG.WAV", Wav_File({1, 1, 22050, 16}, data));
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_Shift_F8, Key_F10});
  // The screen read all three keys; only F10 acted.
  EXPECT_EQ(testbed::Key_Frames().size(), 3u);
  EXPECT_EQ(recording.opens, 0);
  EXPECT_EQ(Read_File("SONG.MUS"), data);
}

TEST_F(Screen_Fit, ShiftF8OnTheMusScreenPlaysTheFitAt22050WithTheNamesChannels) {
  ASSERT_TRUE(Write_Sound("XXPLAY.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 4410, Sine(1000, 0.5, 44100)));
  Run_Converter(Converter::Wav_To_Mus, "XXPLAY.WAV", {Key_Shift_F8, testbed::Play_Out, Key_F9, Key_F10});
  EXPECT_EQ(recording.rate, 22050u);
  EXPECT_EQ(recording.channels, 2u);
  ASSERT_EQ(recording.played.size(), 1u);
  // What played is what F9 then wrote.
  EXPECT_EQ(recording.played[0], Read_File("XXPLAY.MUS"));
}

// ---- WAV to MEL.

struct Mel_Case {
  const char* what;
  const char* source;
  std::vector<int> keys;
  int32_t header_rate;     // as our reader finds it
  uint32_t samples_rate;   // the rate the samples are at
  int32_t random_from;
  long source_frames;
  int source_rate;
};

TEST_F(Screen_Fit, F9InTheMelFormFitsWhatF10WouldRefuseAtTheFormsRate) {
  ASSERT_TRUE(Write_Sound("DEEP.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 22050, Sine(1000, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("THREE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 22050, 11025, Sine(1000, 0.5, 22050)));
  const Mel_Case cases[] = {
      // The preset is the source's own rate: nothing is resampled.
      {"24-bit stereo at its own rate", "DEEP.WAV", {Key_F9, Key_F10}, 44100, 44100, 0, 22050, 44100},
      {"3 channels at its own rate", "THREE.WAV", {Key_F9, Key_F10}, 22050, 22050, 0, 11025, 22050},
      {"24-bit stereo at the rate typed", "DEEP.WAV", Rate_Typed("16000", {Key_F9, Key_F10}), 16000, 16000, 0, 22050, 44100},
      // The random rule marks the header; the samples are at the rate typed.
      {"the random rule", "DEEP.WAV", Rate_Typed("11025", {Key_Tab, Key_Tab, '2', Key_F9, Key_F10}), -1, 11025, 2, 22050,
       44100},
  };
  for (const Mel_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run_Converter(Converter::Wav_To_Mel, c.source, c.keys);
    EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
    EXPECT_TRUE(Wait_Box_Was_Shown());
    const std::string output = std::string(c.source).substr(0, std::string(c.source).find('.')) + ".MEL";
    const std::optional<Bytes> mel = Read_File(output);
    ASSERT_TRUE(mel.has_value());
    convert::Source_Name = output;
    convert::Read_Mel_Header();
    ASSERT_FALSE(convert::Open_Failed);
    EXPECT_EQ(platform::Get(convert::Mel_Header.sample_rate), c.header_rate);
    EXPECT_EQ(platform::Get(convert::Mel_Header.repeat_time), 1);
    EXPECT_EQ(platform::Get(convert::Mel_Header.random_from), c.random_from);
    const double frames = double(mel->size() - 24) / 2;
    EXPECT_NEAR(frames, double(c.source_frames) * c.samples_rate / c.source_rate, 1);
    const Bytes samples(mel->begin() + 24, mel->end());
    EXPECT_NEAR(Crossing_Frequency(Channel_Of(samples, 0, 1, 0), c.samples_rate), 1000, 1);
    std::remove(output.c_str());
  }
}

TEST_F(Screen_Fit, F9InTheMelFormRefusesARateOf0WithItsCauseAndWritesNothing) {
  ASSERT_TRUE(Write_Sound("DEEP.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, 100, Sine(1000, 0.5, 44100)));
  Run_Converter(Converter::Wav_To_Mel, "DEEP.WAV", {Key_Alt_D, Key_F9, Key_Esc});
  EXPECT_EQ(Error_Box_Cause(), "A sample rate of 0 cannot be fitted.");
  EXPECT_FALSE(Wait_Box_Was_Shown());
  EXPECT_FALSE(convert::Written.done);
  EXPECT_EQ(List("."), (std::vector<std::string>{"DEEP.WAV"}));
}

TEST_F(Screen_Fit, F9SaysHowManySamplesItClipped) {
  const std::vector<double> values = {0.5, 1.5, -0.25, -2.0, 1.0, 0.999};
  ASSERT_TRUE(Write_Sound("LOUD.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, long(values.size()),
                          [&](long k, int) { return values[size_t(k)]; }));
  Run_Converter(Converter::Wav_To_Mel, "LOUD.WAV", {Key_F9, Key_F10});
  EXPECT_EQ(convert::Written_Text(convert::Written), "Wrote LOUD.MEL: 36 bytes, 8000 Hz mono, 0.00 sec, 3 samples clipped");
}

TEST_F(Screen_Fit, ShiftF8InTheMelFormPlaysTheFitAtTheStoredRateAndTheFormGoesOn) {
  ASSERT_TRUE(Write_Sound("DEEP.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 4410, Sine(1000, 0.5, 44100)));
  Run_Converter(Converter::Wav_To_Mel, "DEEP.WAV",
                Rate_Typed("16000", {Key_Tab, Key_Shift_F8, testbed::Play_Out, Key_F9, Key_F10}));
  EXPECT_EQ(recording.rate, 16000u);
  EXPECT_EQ(recording.channels, 1u);
  ASSERT_EQ(recording.played.size(), 1u);
  const Bytes mel = *Read_File("DEEP.MEL");
  EXPECT_EQ(recording.played[0], Bytes(mel.begin() + 24, mel.end()));
}

}  // namespace
