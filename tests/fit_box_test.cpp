// The fit box that F9 opens on the WAV to MUS screen and in the WAV to MEL
// form: its screen against golden dumps, its presets (`like NAME` where the
// output's name is taken), ESC giving the screen back cell for cell with
// nothing written, F10 writing what it shows (loudness measured by ffmpeg
// on the read-back, silence trimmed, the rate that fits 870 KB), the line
// on row 24 after it, its refusal of a loudness out of range, and Shift-F8
// playing what F10 writes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/records.h"
#include "playback/player.h"
#include "screens/fit_box.h"
#include "screens/screen_rules.h"
#include "support/converter_runs.h"
#include "support/ffmpeg_meter.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/headless_console.h"
#include "testing/recording_audio.h"
#include "toolkit/keys.h"

using namespace testing_support;
using testbed::recording;
using toolkit::Key_Down;
using toolkit::Key_Esc;
using toolkit::Key_F10;
using toolkit::Key_F9;
using toolkit::Key_Right;
using toolkit::Key_Shift_F8;
using toolkit::Key_Tab;

namespace {

struct Fit_Box : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override { testbed::Install_Recording_Audio(); }
  void TearDown() override {
    convert::Stop_Playing();
    testbed::Remove_Recording_Audio();
  }
};

// Raw 16-bit little-endian samples of a 1 kHz sine at amp, as a MUS or
// the samples of a MEL.
Bytes Raw_Sine(int rate, long frames, double amp) {
  Bytes b;
  for (long k = 0; k < frames; ++k) {
    const int16_t s = int16_t(std::lround(amp * 32767 * std::sin(2 * M_PI * 1000 * double(k) / rate)));
    b.push_back(uint8_t(uint16_t(s)));
    b.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return b;
}

// Two seconds of a 44100 Hz stereo tone: the WAV to MUS screen offers F9.
void Write_Song() {
  ASSERT_TRUE(Write_Sound("SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 88200, Sine(1000, 0.5, 44100)));
}

// A mono 22050 Hz tone of 25 s: as a MEL 1,102,524 bytes, over the 870 KB
// the game plays; at 16000 Hz it fits.
void Write_Long() {
  ASSERT_TRUE(Write_Sound("LONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 551250, Sine(1000, 0.25, 22050)));
}

platform::Grid Frame(size_t k) {
  const auto frames = testbed::Key_Frames();
  return k < frames.size() ? frames[k] : platform::Grid{};
}

// The value a row of the box shows, its blanks at the end taken away.
std::string Box_Value(const platform::Grid& g, int row) {
  std::string text = Row_Text(g, row, 31, 64);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The box in the screens' colours, white on blue with a double line, its
// title and keys on its borders, its labels; the value being chosen in the
// form's active colours (yellow on black), the others yellow on blue.
Witnesses Box_Witnesses() {
  return Double_Box_Corners(14, 10, 66, 16, 0x1F) +
         Witnesses{Centred(10, convert::Fit_Box_Title, 0x1F), Centred(16, convert::Fit_Box_Keys, 0x1F),
                   {16, 11, "Loudness     : ", 0x1F},
                   {16, 12, "Trim silence : ", 0x1F}};
}

TEST_F(Fit_Box, OnTheMusScreenItLiesOverTheScreenInItsColoursWithTheOldSoundsLoudnessPreset) {
  Write_Song();
  Write_File("SONG.MUS", Raw_Sine(22050, 44100, 0.1));
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_Esc, Key_Esc});
  Expect_Golden(Frame(1), "fit_box_mus_like",
                Box_Witnesses() + Witnesses{{31, 11, "like SONG.MUS (-23.0 LUFS)", 0x0E}, {31, 12, "N", 0x1E}});
}

TEST_F(Fit_Box, InTheMelFormItOffersTheRateThatFits870KbForALongSound) {
  Write_Long();
  Run_Converter(Converter::Wav_To_Mel, "LONG.WAV", {Key_F9, Key_Esc, Key_Esc});
  Expect_Golden(Frame(1), "fit_box_mel_size",
                Box_Witnesses() + Witnesses{{31, 11, "as it is", 0x0E},
                                            {16, 13, "Sample rate  : ", 0x1F},
                                            {31, 13, "16000 Hz to fit 870 KB", 0x1E}});
}

TEST_F(Fit_Box, PresetsAsItIsOrLikeTheSoundTheOutputReplacesAndNoTrim) {
  struct Case {
    const char* what;
    std::optional<Bytes> old_mus;
    std::string loudness;
    std::string hint;
  };
  const Case cases[] = {
      {"no SONG.MUS here", std::nullopt, "as it is", "Space or arrows choose; type a LUFS value"},
      // A 1 kHz sine 20 dB under full scale, which the standard's own check
      // puts at -3.0 LUFS in one channel: -23.0 LUFS.
      {"a SONG.MUS to replace", Raw_Sine(22050, 44100, 0.1), "like SONG.MUS (-23.0 LUFS)",
       "Space or arrows choose; type a LUFS value"},
      {"a silent SONG.MUS", Bytes(44100 * 2, 0), "as it is", "SONG.MUS: it is silent: it has no loudness to take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("SONG.MUS");
    Write_Song();
    if (c.old_mus) Write_File("SONG.MUS", *c.old_mus);
    Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_Esc, Key_Esc});
    const platform::Grid box = Frame(1);
    EXPECT_EQ(Row_Text(box, 10, 31, 48), convert::Fit_Box_Title);
    EXPECT_EQ(Box_Value(box, 11), c.loudness);
    EXPECT_EQ(Box_Value(box, 12), "N");
    // A MUS has no rate to choose.
    EXPECT_EQ(Row_Text(box, 13, 16, 30), std::string(15, ' '));
    std::string hint = Row_Text(box, 15, 16, 65);
    while (!hint.empty() && hint.back() == ' ') hint.pop_back();
    EXPECT_EQ(hint, c.hint);
  }
}

TEST_F(Fit_Box, EscGivesTheScreenBackCellForCellAndWritesNothing) {
  Write_Song();
  Write_Long();
  convert::Written = convert::Written_Output{};
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_Right, 'Y', Key_Esc, Key_Esc});
  auto frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[4], frames[0]);
  EXPECT_FALSE(convert::Written.done);
  EXPECT_EQ(List("."), (std::vector<std::string>{"LONG.WAV", "SONG.WAV"}));

  // In the form, on its second field: the form goes on where it was.
  Run_Converter(Converter::Wav_To_Mel, "LONG.WAV", {Key_Tab, Key_F9, Key_Down, Key_Esc, Key_Esc});
  frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[4], frames[1]);
  EXPECT_EQ(List("."), (std::vector<std::string>{"LONG.WAV", "SONG.WAV"}));
}

TEST_F(Fit_Box, F10FitsTheMusToTheLoudnessOfTheSoundItReplaces) {
  Write_Song();
  Write_File("SONG.MUS", Raw_Sine(22050, 44100, 0.1));
  const Ffmpeg_Figures old = Ffmpeg_Measure("SONG.MUS", 22050, 1);
  ASSERT_TRUE(old.ok);
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_F10});
  EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
  const Ffmpeg_Figures got = Ffmpeg_Measure("SONG.MUS", 22050, 1);
  ASSERT_TRUE(got.ok);
  EXPECT_NEAR(got.lufs, old.lufs, 0.5);
  EXPECT_EQ(Read_File("SONG.MUS")->size(), 88200u);
  EXPECT_EQ(convert::Written_Text(convert::Written),
            "Replaced SONG.MUS: 2.00 sec, 22050 Hz mono, -23.0 LUFS like the old SONG.MUS");
}

TEST_F(Fit_Box, F10FitsTheMelToATypedLoudnessWithTheSilenceTrimmed) {
  // Half a second of silence, one of a tone at -6 dBFS, half a second of
  // silence: the MEL keeps the tone and 10 ms either side.
  ASSERT_TRUE(Write_Sound("PAD.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 22050, 44100, [](long k, int) {
    return k >= 11025 && k < 33075 ? 0.5 * std::sin(2 * M_PI * 1000 * double(k) / 22050) : 0.0;
  }));
  Run_Converter(Converter::Wav_To_Mel, "PAD.WAV", {Key_F9, '-', '2', '0', Key_Tab, 'Y', Key_F10});
  EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
  const std::optional<Bytes> mel = Read_File("PAD.MEL");
  ASSERT_TRUE(mel.has_value());
  const double frames = double(mel->size() - 24) / 2;
  EXPECT_NEAR(frames, 22050 + 2 * 220.5, 3);
  const Ffmpeg_Figures got = Ffmpeg_Measure("PAD.MEL", 22050, 1, 24);
  ASSERT_TRUE(got.ok);
  EXPECT_NEAR(got.lufs, -20, 0.5);
  EXPECT_EQ(convert::Written_Text(convert::Written),
            "Wrote PAD.MEL: 1.02 sec, 22050 Hz mono, -20.0 LUFS, 0.98 sec of silence trimmed");
}

TEST_F(Fit_Box, ALoudnessOutOfRangeIsRefusedOnRow24AndTheBoxGoesOn) {
  Write_Song();
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, '-', '8', '0', Key_F10, 'x', Key_Esc, Key_Esc});
  const auto frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(Row_Text(frames[5], 24, 12, 67), convert::Lufs_Range_Message);
  EXPECT_EQ(Box_Value(frames[4], 11), "-80 LUFS");
  // The key after the message gives the row back; the box is as it was.
  EXPECT_EQ(frames[6], frames[4]);
  EXPECT_EQ(List("."), (std::vector<std::string>{"SONG.WAV"}));
}

TEST_F(Fit_Box, ALongMelIsWrittenAtTheRateThatFitsOrWithAWarningWhenTheRateAskedIsKept) {
  Write_Long();
  Run_Converter(Converter::Wav_To_Mel, "LONG.WAV", {Key_F9, Key_F10});
  std::optional<Bytes> mel = Read_File("LONG.MEL");
  ASSERT_TRUE(mel.has_value());
  EXPECT_EQ(Le32(*mel, 4), 16000u);
  EXPECT_LE(mel->size(), 870u * 1024);
  EXPECT_NEAR(double(mel->size() - 24) / 2, 400000, 2);
  EXPECT_EQ(convert::Written_Text(convert::Written),
            "Wrote LONG.MEL: 25.00 sec, 16000 Hz mono, 16000 Hz to fit 870 KB");

  // Without the MEL just written, whose loudness would be the preset.
  std::remove("LONG.MEL");
  Run_Converter(Converter::Wav_To_Mel, "LONG.WAV", {Key_F9, Key_Down, Key_Down, Key_Right, Key_F10});
  mel = Read_File("LONG.MEL");
  ASSERT_TRUE(mel.has_value());
  EXPECT_EQ(Le32(*mel, 4), 22050u);
  EXPECT_EQ(mel->size(), 24u + 2 * 551250);
  EXPECT_EQ(convert::Written_Text(convert::Written),
            "Wrote LONG.MEL: 25.00 sec, 22050 Hz mono, over the 870 KB the game plays");
}

TEST_F(Fit_Box, ShiftF8InTheBoxPlaysWhatF10ThenWrites) {
  Write_Song();
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, '-', '3', '0', Key_Shift_F8, testbed::Play_Out, Key_F10});
  EXPECT_EQ(recording.rate, 22050u);
  EXPECT_EQ(recording.channels, 1u);
  ASSERT_EQ(recording.played.size(), 1u);
  EXPECT_EQ(recording.played[0], Read_File("SONG.MUS"));
  const Ffmpeg_Figures got = Ffmpeg_Measure("SONG.MUS", 22050, 1);
  EXPECT_NEAR(got.lufs, -30, 0.5);
}

}  // namespace
