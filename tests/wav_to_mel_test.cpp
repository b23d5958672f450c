// The WAV to MEL screen, its form and its conversion, on small WAV files
// made here, each test in a fresh current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "screens/mel_to_wav_screen.h"
#include "convert/records.h"
#include "screens/wav_to_mel_screen.h"
#include "testing/failing_files.h"
#include "platform/files/files.h"
#include "testing/headless_console.h"
#include "support/converter_runs.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace toolkit;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// head, sample rate, from, to, repeat time, tail of a MEL file.
std::vector<int32_t> Mel_Fields_Of(const Bytes& mel) {
  std::vector<int32_t> f;
  for (size_t at = 0; at < 24; at += 4) f.push_back(int32_t(Le32(mel, at)));
  return f;
}

Bytes Wav(uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& data) {
  return Wav_File({1, channels, rate, bits}, data);
}

// The file's bytes; empty when there is none (a test that needs the
// difference asks fs::exists).
Bytes Contents(const std::string& name) { return Read_File(name).value_or(Bytes{}); }

// What the screen showed before the converter screen opened; it must show
// it again when the screen is left.
platform::Grid Backdrop;

// A fresh headless run over a backdrop like the menu's, with the keys given.
void Start(std::vector<int> keys, const platform::File_Layer& layer) {
  testbed::Start_Headless(std::move(keys));
  platform::files = &layer;
  Fill_Box(1, 1, 80, 25, 7, 1, 176);
  Write_Centred(24, 0, 7, " the menu's bottom line ");
  Hide_Cursor();
  Backdrop = Screen;
}

// The WAV to MEL screen on the real file layer, as the F1 handler starts it.
void Run_Screen(std::vector<int> keys, const std::string& source = "BOOM.WAV") {
  Start(std::move(keys), platform::Posix_Files());
  convert::Source_Name = source;
  convert::Wav_To_Mel_Screen();
}

bool Shown(const std::vector<platform::Grid>& frames, int row, const std::string& text) {
  for (const auto& g : frames)
    if (Row_Text(g, row).find(text) != std::string::npos) return true;
  return false;
}

// The samples of the second channel of each whole frame of stereo data.
Bytes Second_Samples(const Bytes& data) {
  Bytes out;
  for (size_t f = 0; f + 4 <= data.size(); f += 4) {
    out.push_back(data[f + 2]);
    out.push_back(data[f + 3]);
  }
  return out;
}

TEST(Wav_To_Mel, MovesTheSamplesByChannelCount) {
  struct Case {
    const char* what;
    uint16_t channels;
    size_t data_bytes;
    size_t sample_bytes;  // after the 24-byte header
  };
  const Case cases[] = {
      {"mono, byte for byte", 1, 1000, 1000}, {"mono, one short block", 1, 41, 41},
      {"mono, no data", 1, 0, 0},             {"stereo, two full blocks", 2, 80, 40},
      {"stereo, one more frame", 2, 84, 42},  {"stereo, a half frame left over", 2, 86, 42},
      {"stereo, less than a frame", 2, 2, 0}, {"stereo, many blocks", 2, 4000 + 44, 2022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    const Bytes data = Ramp(c.data_bytes);
    Write_File("BOOM.WAV", Wav(c.channels, 16, 22050, data));
    Run_Screen({Key_F10});
    const Bytes mel = Contents("BOOM.MEL");
    ASSERT_EQ(mel.size(), 24 + c.sample_bytes);
    const Bytes samples(mel.begin() + 24, mel.end());
    if (c.channels == 1) {
      EXPECT_EQ(samples, data);
    } else if (c.channels == 2) {
      EXPECT_EQ(samples, Second_Samples(data));
    }
    EXPECT_EQ(Mel_Fields_Of(mel), (std::vector<int32_t>{0, 22050, 0, 0, 1, 0}));
    EXPECT_FALSE(convert::Open_Failed);
  }
}

TEST(Wav_To_Mel, KeepsTheSecondChannelAndDropsTheFirst) {
  struct Case {
    const char* what;
    bool first_silent;
  };
  for (const Case c : {Case{"first channel silent", true}, Case{"second channel silent", false}}) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Bytes data;
    for (int f = 0; f < 100; ++f) {
      const uint16_t sound = uint16_t(1000 + 37 * f);
      const uint16_t a = c.first_silent ? 0 : sound, b = c.first_silent ? sound : 0;
      data.insert(data.end(), {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)});
    }
    Write_File("BOOM.WAV", Wav(2, 16, 44100, data));
    Run_Screen({Key_F10});
    const Bytes mel = Contents("BOOM.MEL");
    ASSERT_EQ(mel.size(), 24u + 200u);
    Bytes expected;
    for (int f = 0; f < 100; ++f) {
      const uint16_t s = c.first_silent ? uint16_t(1000 + 37 * f) : 0;
      expected.insert(expected.end(), {uint8_t(s), uint8_t(s >> 8)});
    }
    EXPECT_EQ(Bytes(mel.begin() + 24, mel.end()), expected);
    EXPECT_EQ(int32_t(Le32(mel, 4)), 44100);
    // libsndfile's second channel of the source is the MEL's sound.
    const Sndfile_Info source = Read_With_Sndfile("BOOM.WAV");
    ASSERT_TRUE(source.opened);
    ASSERT_EQ(source.channels, 2);
    EXPECT_EQ(Second_Samples(source.pcm), expected);
  }
}

TEST(Wav_To_Mel, WritesTheHeaderTheFormLeftAfterTheRandomRule) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<int32_t> fields;  // head, rate, from, to, repeat, tail
  };
  const auto Typed = [](std::initializer_list<std::string> parts) {
    // Field 1, then Tab to each next field; each part is typed into a field.
    std::vector<int> k;
    bool first = true;
    for (const std::string& p : parts) {
      if (!first) k.push_back(Key_Tab);
      first = false;
      for (char ch : p) k.push_back(ch == '\b' ? Key_Alt_D : (unsigned char)ch);
    }
    k.push_back(Key_F10);
    return k;
  };
  const Case cases[] = {
      {"presets unchanged", {Key_F10}, {0, 22050, 0, 0, 1, 0}},
      {"from 2", Typed({"", "", "2"}), {0, -1, 2, 0, 1, 0}},
      {"to 2", Typed({"", "", "", "2"}), {0, -1, 0, 2, 1, 0}},
      {"from 1 and to 1 keep the rate", Typed({"", "", "1", "1"}), {0, 22050, 1, 1, 1, 0}},
      {"from 5 and to 0", Typed({"", "", "5", "0"}), {0, -1, 5, 0, 1, 0}},
      {"a new rate and repeat time", Typed({"\b8000", "\b3"}), {0, 8000, 0, 0, 3, 0}},
      {"an emptied field 1 writes 0", Typed({"\b"}), {0, 0, 0, 0, 1, 0}},
      {"an emptied field 1 still gives way to the random rule", Typed({"\b", "", "7"}), {0, -1, 7, 0, 1, 0}},
      {"the right button converts with what was stored", {Key_Tab, '4', Key_Mouse_Right_Button},
       {0, 22050, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File("BOOM.WAV", Wav(1, 16, 22050, Ramp(10)));
    Run_Screen(c.keys);
    const Bytes mel = Contents("BOOM.MEL");
    ASSERT_EQ(mel.size(), 34u);
    EXPECT_EQ(Mel_Fields_Of(mel), c.fields);
  }
}

TEST(Wav_To_Mel, CarriesTheHeadAndTailOfTheLastMelRead) {
  Temp_Dir dir;
  Write_File("BOOM.WAV", Wav(1, 16, 22050, Ramp(10)));
  Write_File("OLD.MEL", Mel_File({0x11223344, -1, 0, 0, 1, -5}, {1, 2, 3, 4}));

  // A run without a MEL read writes zeros there.
  Run_Screen({Key_F10});
  EXPECT_EQ(Mel_Fields_Of(Contents("BOOM.MEL")), (std::vector<int32_t>{0, 22050, 0, 0, 1, 0}));

  // In one run: MEL to WAV, then WAV to MEL.
  testbed::Start_Headless({Key_F10, Key_F10});
  platform::files = &platform::Posix_Files();
  convert::Source_Name = "OLD.MEL";
  convert::Mel_To_Wav_Screen();
  ASSERT_FALSE(convert::Open_Failed);
  convert::Source_Name = "BOOM.WAV";
  convert::Wav_To_Mel_Screen();
  EXPECT_EQ(Mel_Fields_Of(Contents("BOOM.MEL")), (std::vector<int32_t>{0x11223344, 22050, 0, 0, 1, -5}));
}

TEST(Wav_To_Mel, RefusesASourceThatIsNot16BitMonoOrStereoAndEscWritesNothing) {
  struct Case {
    const char* what;
    uint16_t bits, channels;
    std::vector<int> keys;
    bool box;
  };
  const Case cases[] = {
      {"8-bit, F10", 8, 1, {Key_F10, Key_Enter, Key_F10, Key_Esc}, true},
      {"24-bit, the right button", 24, 2, {Key_Mouse_Right_Button, Key_Esc}, true},
      {"16-bit, three channels", 16, 3, {Key_F10, Key_Esc}, true},
      {"16-bit, no channels", 16, 0, {Key_F10, Key_Esc}, true},
      {"16-bit, six channels, the right button", 16, 6, {Key_Mouse_Right_Button, Key_Esc}, true},
      {"8-bit, ESC", 8, 1, {Key_Esc}, false},
      {"16-bit, ESC", 16, 1, {Key_Tab, '5', Key_Esc}, false},
      {"16-bit, three channels, ESC", 16, 3, {Key_Esc}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File("BOOM.WAV", Wav(c.channels, c.bits, 11025, Ramp(120)));
    Run_Screen(c.keys);
    EXPECT_FALSE(fs::exists("BOOM.MEL"));
    EXPECT_EQ(Shown(testbed::Key_Frames(), 9, "This program will only convert 16 bit"), c.box);
    EXPECT_TRUE(testbed::headless.keys.empty()) << "only ESC closes the box";
    EXPECT_EQ(Screen, Backdrop);
    EXPECT_EQ(testbed::headless.beeps, 0);
  }
}

TEST(Wav_To_Mel, ShowsTheWaitBoxWithTheCursorHiddenAndPutsTheScreenBack) {
  Temp_Dir dir;
  Write_File("BOOM.WAV", Wav(2, 16, 22050, Ramp(400)));
  Run_Screen({Key_F10});
  EXPECT_EQ(Screen, Backdrop);
  bool wait_shown = false;
  for (const auto& f : testbed::headless.frames)
    if (f.kind == testbed::Frame_Kind::Show && Row_Text(f.grid, 9).find("Please wait !") != std::string::npos) {
      wait_shown = true;
      EXPECT_EQ(f.grid.cursor_shape, platform::Cursor_Hidden);
      testing_support::Expect_Golden(
          f.grid, "wav_to_mel_converting",
          Double_Box_Corners(17, 8, 63, 11, 0x1F) +
              Witnesses{Centred(7, " WAV to MEL converter ", 0x1F), Centred(8, " WAIT ", 0x1F),
                        Centred(9, "Please wait !", 0x1E), Centred(10, "I am working on it.......", 0x1E)});
    }
  EXPECT_TRUE(wait_shown);
}

TEST(Wav_To_Mel, ScreensMatchTheirGoldens) {
  Temp_Dir dir;
  Write_File("BOOM.WAV", Wav(2, 16, 22050, Ramp(441000)));
  struct Case {
    const char* golden;
    std::vector<int> keys;
    size_t frame;  // the key read whose screen is compared
    Witnesses witnesses;
  };
  // The screen as its description draws it, the form's fields included.
  const Witnesses screen =
      Converter_Frame(Converter::Wav_To_Mel) +
      Witnesses{{12, 9, "Signatur     : ", 0x1F},
                {27, 9, "RIFF", 0x1E},
                {44, 9, "Type        : PCM RAW", 0x1F},
                {44, 11, "Sample rate : ", 0x1F},
                {44, 14, "Use random sample rate.", 0x1F}};
  // The form's fields: seven cells, a value of 0 as dots alone, the active
  // one yellow on black.
  const std::string dots(7, '\xFA');
  // A message on row 24, centred in the whole line, yellow on red.
  const auto message = [](const std::string& text) {
    return Witnesses{Centred(24, text, 0x4E), {1, 24, std::string(size_t(40 - int(text.size()) / 2 - 1), ' '), 0x4E}};
  };
  const Case cases[] = {
      {"wav_to_mel_screen", {Key_Esc}, 0,
       screen + Witnesses{{58, 11, "22050" + dots.substr(5), 0x0E}, {58, 12, "1" + dots.substr(1), 0x1E},
                          {51, 15, dots, 0x1E}, {51, 16, dots, 0x1E}}},
      {"wav_to_mel_invalid_number", {'.', Key_Tab, Key_Esc, Key_Esc}, 2,
       screen + message("Invalid number - press any key ... and make correction!")},
      {"wav_to_mel_range_message", {Key_Tab, Key_Tab, '2', '0', '0', '0', '0', '0', '0', Key_Enter, Key_Esc, Key_Esc}, 10,
       screen + message("Error value must be in the range 0 to 1000000 - press any key & correct")},
      {"wav_to_mel_erase_question", {Key_Down, Key_Alt_E, 'n', Key_Esc}, 2,
       screen + message("Erase all entries!  Are you sure? (Y/N)") +
           Witnesses{{58, 11, "22050" + dots.substr(5), 0x1E}, {58, 12, "1" + dots.substr(1), 0x0E}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Run_Screen(c.keys);
    const auto frames = testbed::Key_Frames();
    ASSERT_GT(frames.size(), c.frame);
    testing_support::Expect_Golden(frames[c.frame], c.golden, c.witnesses);
  }
  Write_File("BYTE.WAV", Wav(1, 8, 22050, Ramp(100)));
  Run_Screen({Key_F10, Key_Esc}, "BYTE.WAV");
  testing_support::Expect_Golden(
      testbed::Key_Frames()[1], "wav_to_mel_bits_error",
      Double_Box_Corners(17, 8, 63, 11, 0x4F) +
          Witnesses{Centred(8, " ERROR ", 0x4F), Centred(9, "This program will only convert 16 bit", 0x4E),
                    Centred(10, "stereo/mono files - no 8 bit files.", 0x4E), Centred(11, " ESC : Quit ", 0x4F),
                    {64, 12, "  ", 0x0F}, Centred(7, " WAV to MEL converter ", 0x1F)});
}

TEST(Wav_To_Mel, NamesTheOutputAfterTheSourceInTheCurrentDirectory) {
  Temp_Dir dir;
  fs::create_directory("sounds");
  const Bytes data = Ramp(20);
  Write_File("sounds/a.b.wav", Wav(1, 16, 22050, data));
  Write_File("a.MEL", Bytes(500, 9));  // replaced without a question
  Run_Screen({Key_F10}, "sounds/a.b.wav");
  EXPECT_EQ(List("sounds"), std::vector<std::string>{"a.b.wav"});
  const Bytes mel = Contents("a.MEL");
  ASSERT_EQ(mel.size(), 44u);
  EXPECT_EQ(Bytes(mel.begin() + 24, mel.end()), data);
}

std::vector<std::string> Steps_Of(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> t;
  for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

TEST(Wav_To_Mel, EveryFailingFileStepStopsWithTheErrorBoxAndClosesBoth) {
  // Two blocks: a full one (cut short by the header, so that the next write
  // starts on a block edge of the output) and one of 32 frames and a byte.
  const Bytes data = Ramp(convert::Block_Bytes + 81, 9);
  const std::vector<std::string> pre_read = {"open_read", "read_exact", "close"};
  const std::vector<std::string> start = {"open_read", "create", "write", "read_exact", "size", "reserve"};
  // The stereo source's MEL holds half its bytes, under a block: no blocks
  // are set aside for it.
  const std::vector<std::string> start_small = {"open_read", "create", "write", "read_exact", "size"};
  const std::vector<std::string> block = {"read_exact", "write"};
  const std::vector<std::string> closes = {"close", "commit"};
  struct Case {
    const char* what;
    uint16_t channels;
    std::optional<Bytes> samples;    // what the MEL holds after its header; none: no MEL
    std::vector<std::string> steps;  // the file steps of a run without failure
  };
  const Case cases[] = {
      {"mono", 1, data, Steps_Of({pre_read, start, block, block, closes})},
      {"stereo", 2, Second_Samples(data), Steps_Of({pre_read, start_small, block, block, closes})},
      // Refused after the form: the refusal box, no conversion.
      {"three channels", 3, std::nullopt, pre_read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    const Bytes source = Wav(c.channels, 16, 22050, data);
    Write_File("BOOM.WAV", source);
    const std::optional<Bytes> mel =
        c.samples ? std::optional<Bytes>(Mel_File({0, 22050, 0, 0, 1, 0}, *c.samples)) : std::nullopt;
    const int descriptors = Open_Fd_Count();
    for (long n = 0;; ++n) {
      SCOPED_TRACE("failing step " + std::to_string(n));
      ASSERT_LT(n, 100);
      fs::remove("BOOM.MEL");
      // F10 for the form, ESC for the box; a failed pre-read's box ignores the F10.
      Start({Key_F10, Key_Esc}, testbed::Failing_Files(platform::Posix_Files(), n));
      convert::Source_Name = "BOOM.WAV";
      convert::Wav_To_Mel_Screen();
      platform::files = &platform::Posix_Files();
      const auto& trace = testbed::failing.trace;
      EXPECT_TRUE(testbed::failing.open.empty()) << "a file was left open";
      EXPECT_EQ(platform::Posix_Open_Handles(), 0);
      EXPECT_EQ(Open_Fd_Count(), descriptors);
      EXPECT_EQ(Read_File("BOOM.WAV"), source);
      EXPECT_EQ(Screen, Backdrop);
      if (n == 0) {
        EXPECT_EQ(trace, c.steps);
        EXPECT_FALSE(convert::Open_Failed);
        EXPECT_EQ(Read_File("BOOM.MEL"), mel);
        continue;
      }
      if (n > long(c.steps.size())) break;
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_TRUE(Error_Box_Was_Shown());
      EXPECT_TRUE(testbed::headless.keys.empty());
      ASSERT_GE(trace.size(), size_t(n));
      // Nothing runs after the failing step but the closes of what is open,
      // the output's an abandon unless its commit was what failed; no output
      // is left, under its name or another.
      const auto made = trace.begin() + n;
      const bool created = std::find(trace.begin(), made, "create") != made;
      for (size_t k = size_t(n); k < trace.size(); ++k) {
        const bool abandons = k + 1 == trace.size() && created && trace[size_t(n - 1)] != "commit!";
        EXPECT_EQ(trace[k], abandons ? "abandon" : "close") << k;
      }
      EXPECT_EQ(List("."), std::vector<std::string>{"BOOM.WAV"});
    }
  }
}

TEST(Wav_To_Mel, NeverWritesOverItsOwnSource) {
  struct Case {
    const char* what;
    const char* source;
    const char* link;  // a second name for the source in the current directory
  };
  const Case cases[] = {
      {"the source has the output's name", "SAME.MEL", nullptr},
      {"the output's name is a hard link to the source", "sub/LINKED.WAV", "LINKED.MEL"},
      {"the output's name is a symbolic link to the source", "sub/SYM.WAV", "SYM.MEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    fs::create_directory("sub");
    const Bytes source = Wav(1, 16, 22050, Ramp(300));
    Write_File(c.source, source);
    if (c.link && std::string(c.link) == "LINKED.MEL") fs::create_hard_link(c.source, c.link);
    if (c.link && std::string(c.link) == "SYM.MEL") fs::create_symlink(c.source, c.link);
    const int descriptors = Open_Fd_Count();
    Run_Screen({Key_F10, Key_Esc}, c.source);
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_EQ(Read_File(c.source), source);
    EXPECT_EQ(Open_Fd_Count(), descriptors);
  }
}

TEST(Wav_To_Mel, AFailedPreReadDrawsNoScreen) {
  Temp_Dir dir;
  Write_File("SHORT.WAV", Bytes(43, 1));
  for (const char* name : {"SHORT.WAV", "MISSING.WAV"}) {
    SCOPED_TRACE(name);
    Run_Screen({Key_F10, Key_Esc}, name);
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_FALSE(Shown(testbed::Key_Frames(), 7, " WAV to MEL converter "));
    EXPECT_FALSE(fs::exists("SHORT.MEL"));
    EXPECT_FALSE(fs::exists("MISSING.MEL"));
  }
}

}  // namespace
