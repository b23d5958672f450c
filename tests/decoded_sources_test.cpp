// Sources that are no WAV file but decode (FLAC, MP3, made here with
// libsndfile) on the WAV to MEL and WAV to MUS screens: the panel as the
// decoder finds it, the form preset with the decoded rate, F10 refused on the
// MEL screen and copied on the MUS screen, F9 fitting at the form's rate; a
// FLAC that states more than it holds and one cut short. And 16-bit WAVs
// whose format is not PCM, refused by F10 on the MEL screen.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <optional>
#include <string>

#include "convert/decoded_source.h"
#include "convert/records.h"
#include "screens/mel_header.h"
#include "screens/screen_rules.h"
#include "screens/wav_header.h"
#include "screens/wav_info_panel.h"
#include "screens/wav_to_mel_screen.h"
#include "support/converter_runs.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/headless_console.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using toolkit::Key_Esc;
using toolkit::Key_F10;
using toolkit::Key_F9;

namespace {

struct Fixture {
  const char* name;
  int format;
  int channels;
  int rate;
  long frames;
};

const Fixture Flac{"TONE.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 11025};
const Fixture Mp3{"TONE.MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 22050};

bool Make(const Fixture& f) {
  return Write_Sound(f.name, f.format, f.channels, f.rate, f.frames, Sine(440, 0.5, f.rate));
}

std::string Stem(const std::string& name) { return name.substr(0, name.find('.')); }

struct Decoded_Sources : ::testing::Test {
  Temp_Dir dir;
};

TEST_F(Decoded_Sources, TheScreensShowWhatTheDecoderFinds) {
  for (const Fixture& f : {Flac, Mp3}) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(Make(f)) << "libsndfile cannot write " << f.name << " here";
    const std::string golden = std::string(f.name == Flac.name ? "flac" : "mp3");
    Run_Converter(Converter::Wav_To_Mel, f.name, {Key_Esc});
    ASSERT_EQ(testbed::Key_Frames().size(), 1u);
    Expect_Golden(testbed::Key_Frames()[0], "wav_to_mel_" + golden,
                  Converter_Frame(Converter::Wav_To_Mel) +
                      Witnesses{{44, 9, "Type        : PCM RAW", 0x1F},
                                {58, 11, std::to_string(f.rate), 0x0E}});
    // The form starts at the decoded rate.
    EXPECT_EQ(platform::Get(convert::Mel_Header.sample_rate), f.rate);
    Run_Converter(Converter::Wav_To_Mus, f.name, {Key_Esc});
    ASSERT_EQ(testbed::Key_Frames().size(), 1u);
    Expect_Golden(testbed::Key_Frames()[0], "wav_to_mus_" + golden,
                  Converter_Frame(Converter::Wav_To_Mus) +
                      Witnesses{{44, 11, "Sample rate : 22050", 0x1F}});
  }
}

TEST_F(Decoded_Sources, F10RefusesAMelAndNamesF9WhileTheMusIsTheBytesAfter44) {
  for (const Fixture& f : {Flac, Mp3}) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(Make(f));
    Run_Converter(Converter::Wav_To_Mel, f.name, {Key_F10, Key_Esc});
    const auto frames = testbed::Key_Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Row_Text(frames[1], 9, 18, 62).find("This program will only convert 16 bit"), 4u);
    EXPECT_NE(Row_Text(frames[1], 10, 18, 62).find(convert::Fit_Instead_Line), std::string::npos);
    EXPECT_FALSE(Read_File(Stem(f.name) + ".MEL").has_value());

    Run_Converter(Converter::Wav_To_Mus, f.name, {Key_F10});
    const std::optional<Bytes> source = Read_File(f.name);
    const std::optional<Bytes> mus = Read_File(Stem(f.name) + ".MUS");
    ASSERT_TRUE(source.has_value() && mus.has_value());
    EXPECT_EQ(*mus, Bytes(source->begin() + 44, source->end()));
    std::remove((Stem(f.name) + ".MUS").c_str());
  }
}

TEST_F(Decoded_Sources, F9FitsTheSourceAtTheFormsRate) {
  ASSERT_TRUE(Make(Flac));
  Run_Converter(Converter::Wav_To_Mel, Flac.name, {Key_F9, Key_F10});
  EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
  const std::optional<Bytes> mel = Read_File("TONE.MEL");
  ASSERT_TRUE(mel.has_value());
  EXPECT_EQ(Le32(*mel, 4), uint32_t(Flac.rate));
  EXPECT_EQ(mel->size(), 24u + 2u * Flac.frames);
}

// FLAC's STREAMINFO: the 36-bit count of samples ends at byte 25 of the file.
void State_Frames(Bytes& flac, uint64_t frames) {
  uint64_t v = 0;
  for (int k = 0; k < 5; ++k) v = v << 8 | flac[21 + k];
  v = (v & ~((uint64_t(1) << 36) - 1)) | frames;
  for (int k = 4; k >= 0; --k, v >>= 8) flac[21 + k] = uint8_t(v & 0xFF);
}

TEST_F(Decoded_Sources, ThePanelNeverTellsMoreTimeThanTheFileHolds) {
  ASSERT_TRUE(Make(Flac));
  Bytes flac = *Read_File(Flac.name);
  State_Frames(flac, 40u * uint64_t(Flac.frames));
  Write_File("LONG.FLAC", flac);
  const convert::Decoded_Source d = convert::Read_Decoded_Source("LONG.FLAC");
  ASSERT_TRUE(d.ok);
  ASSERT_TRUE(d.frames_known);
  EXPECT_EQ(d.frames, uint64_t(Flac.frames));
  const auto values = convert::Decoded_Panel_Values(d);
  EXPECT_EQ(values[8], "0.50 sec");
  EXPECT_EQ(values[7], "22050");
  EXPECT_EQ(values[5], "22050");
  EXPECT_EQ(values[6], "16");
}

TEST_F(Decoded_Sources, ADamagedFlacShowsItsCauseOnF9AndNothingIsWritten) {
  ASSERT_TRUE(Make(Flac));
  Bytes flac = *Read_File(Flac.name);
  flac.resize(flac.size() / 2);
  Write_File("CUT.FLAC", flac);
  Run_Converter(Converter::Wav_To_Mus, "CUT.FLAC", {Key_F9, Key_F10, Key_Esc});
  EXPECT_FALSE(Error_Box_Cause().empty());
  EXPECT_FALSE(Read_File("CUT.MUS").has_value());
  EXPECT_FALSE(convert::Written.done);
}

// A 16-bit WAV whose format is not PCM: the panel names its format as ever,
// F10 refuses it; F9 fits one that libsndfile decodes (a-law), and the box
// says so; of one nothing decodes (a "float" of 16 bits) it says it is no PCM.
TEST_F(Decoded_Sources, ANonPcm16BitWavIsRefusedByF10AndTheBoxSaysWhetherF9FitsIt) {
  struct Case {
    const char* what;
    uint16_t tag;
    const char* format_shown;
    const char* line;
    bool fits;
  };
  const Case cases[] = {
      {"float", 3, "a-Law", convert::Not_Pcm_Line, false},
      {"a-law", 6, "Unknown", convert::Fit_Instead_Line, true},
      {"no format", 0, "Unknown", convert::Not_Pcm_Line, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write_File("ODD.WAV", Wav_File({c.tag, 1, 22050, 16}, Ramp(800)));
    Run_Converter(Converter::Wav_To_Mel, "ODD.WAV", {Key_F10, Key_Esc});
    const auto frames = testbed::Key_Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Row_Text(frames[0], 12, 27, 26 + int(std::string(c.format_shown).size())), c.format_shown);
    // Row 24 names F9 only where F9 can fit it.
    EXPECT_NE(Row_Text(frames[0], 24).find("the game needs PCM"), std::string::npos) << Row_Text(frames[0], 24);
    EXPECT_EQ(Row_Text(frames[0], 24).find("F9 fits it") != std::string::npos, c.fits) << Row_Text(frames[0], 24);
    EXPECT_NE(Row_Text(frames[1], 10, 18, 62).find(c.line), std::string::npos) << Row_Text(frames[1], 10);
    EXPECT_FALSE(Read_File("ODD.MEL").has_value());
    Run_Converter(Converter::Wav_To_Mel, "ODD.WAV", {Key_F9, Key_F10, Key_Esc});
    EXPECT_EQ(Read_File("ODD.MEL").has_value(), c.fits) << Error_Box_Cause();
    std::remove("ODD.MEL");
    // WAV to MUS copies it as it is.
    Run_Converter(Converter::Wav_To_Mus, "ODD.WAV", {Key_F10});
    EXPECT_EQ(Read_File("ODD.MUS"), Ramp(800));
    std::remove("ODD.MUS");
  }
}

}  // namespace
