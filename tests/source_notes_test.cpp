// The notes on row 24 about a WAV source: the words for each kind of source,
// where the WAV to MUS and WAV to MEL screens show them, and how the form's
// own messages come and go over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/records.h"
#include "screens/source_notes.h"
#include "screens/wav_to_mel_screen.h"
#include "screens/wav_to_mus_screen.h"
#include "platform/files/files.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"
#include "testing/headless_console.h"
#include "testing/headless_start.h"
#include "toolkit/input_form.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace testing_support;
using namespace toolkit;

namespace {

constexpr uint8_t Note_Attr = 0x1E;   // yellow on blue
constexpr uint8_t Bar_Attr = 0x1F;    // the bar's blanks, white on blue
constexpr uint8_t Message_Attr = 0x4E;  // the form's messages, yellow on red

platform::Grid Backdrop;

// A screen with a bottom line of its own under the converter screen, then
// the screen for source with keys.
void Run_Screen(void (*screen)(), const std::string& source, std::vector<int> keys) {
  testbed::Start_Headless(std::move(keys));
  platform::files = &platform::Posix_Files();
  Fill_Box(1, 1, 80, 25, 7, 1, 176);
  Write_Centred(24, 0, 7, " the menu's bottom line ");
  Backdrop = Screen;
  convert::Source_Name = source;
  screen();
}

// Row 24 shows note centred inside the bar (columns 2 to 79) in yellow on
// blue, the bar's other cells blank, columns 1 and 80 untouched; an empty
// note means the row is as the screen underneath had it.
void Expect_Note(const platform::Grid& g, const std::string& note) {
  if (note.empty()) {
    EXPECT_EQ(Row_Text(g, 24), Row_Text(Backdrop, 24)) << "a note where none belongs";
    return;
  }
  ASSERT_LE(note.size(), 78u);
  std::string bar(78, ' ');
  const size_t from = (78 - note.size()) / 2;
  bar.replace(from, note.size(), note);
  EXPECT_EQ(Row_Text(g, 24, 2, 79), bar);
  for (size_t k = 0; k < 78; ++k)
    ASSERT_EQ(g.cells[23][k + 1].attr, k >= from && k < from + note.size() ? Note_Attr : Bar_Attr) << k + 2;
  EXPECT_EQ(g.cells[23][0], Backdrop.cells[23][0]);
  EXPECT_EQ(g.cells[23][79], Backdrop.cells[23][79]);
}

std::string Mono_Wanted(const std::string& source) {
  return source + ": F9 fits it to 22050 Hz mono, F10 copies it as it is";
}
std::string Stereo_Wanted(const std::string& source) {
  return source + ": F9 fits it to 22050 Hz stereo, F10 copies it as it is";
}
const std::string Refused = "F10 will refuse this file: the game needs 16-bit mono or stereo; F9 fits it";
const std::string No_Wav = "This is no WAV file: F9 fits it, F10 copies its bytes from byte 44 on";

Bytes No_Riff_Taken_By_F10() {
  Bytes b(100, 0);
  b[22] = 1;
  b[34] = 16;
  return b;
}

TEST(Source_Notes, EachKindOfSourceGetsItsNoteOnBothScreens) {
  struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
    std::string mus_note, mel_note;
  };
  const Case cases[] = {
      {"22050 Hz 16-bit mono", "SONG.WAV", Wav_File({1, 1, 22050, 16}, Ramp(400)), "", ""},
      {"22050 Hz 16-bit stereo under a PLAY name", "XXPLAY.WAV", Wav_File({1, 2, 22050, 16}, Ramp(400)), "", ""},
      {"44100 Hz stereo", "SONG.WAV", Wav_File({1, 2, 44100, 16}, Ramp(400)), Mono_Wanted("44100 Hz stereo"),
       ""},
      {"stereo without a PLAY name", "SONG.WAV", Wav_File({1, 2, 22050, 16}, Ramp(400)),
       Mono_Wanted("22050 Hz stereo"), ""},
      {"mono under a PLAY name", "XPLAY.WAV", Wav_File({1, 1, 22050, 16}, Ramp(400)),
       Stereo_Wanted("22050 Hz mono"), ""},
      {"8-bit", "SONG.WAV", Wav_File({1, 1, 22050, 8}, Ramp(400)), Mono_Wanted("22050 Hz mono 8-bit"), Refused},
      {"24-bit", "SONG.WAV", Wav_File({1, 2, 44100, 24}, Ramp(402)), Mono_Wanted("44100 Hz stereo 24-bit"),
       Refused},
      {"float", "SONG.WAV", Wav_File({3, 1, 22050, 32}, Ramp(400)), Mono_Wanted("22050 Hz mono float"), Refused},
      {"a long description", "XPLAY.WAV", Wav_File({3, 2, 48000, 32}, Ramp(400)),
       Stereo_Wanted("48000 Hz stereo float"), Refused},
      {"three channels", "SONG.WAV", Wav_File({1, 3, 22050, 16}, Ramp(402)), Mono_Wanted("22050 Hz 3-channel"),
       Refused},
      {"extensible PCM, 16-bit", "SONG.WAV", Riff_File({{"fmt ", Format_Body(1, 16, 22050, 40, 0xFFFE, 1)},
                                                          {"data", Ramp(400)}}),
       "", ""},
      {"extensible float", "SONG.WAV", Riff_File({{"fmt ", Format_Body(1, 32, 22050, 40, 0xFFFE, 3)},
                                                   {"data", Ramp(400)}}),
       Mono_Wanted("22050 Hz mono float"), Refused},
      {"extensible a-law", "SONG.WAV",
       Riff_File({{"fmt ", Format_Body(1, 8, 22050, 40, 0xFFFE, 6)}, {"data", Ramp(400)}}),
       Mono_Wanted("22050 Hz mono a-law"), Refused},
      {"a LIST chunk before the format", "XPLAY.WAV", Riff_File({{"LIST", Ramp(21)},
                                                                  {"fmt ", Format_Body(2, 16, 22050)},
                                                                  {"data", Ramp(400)}}),
       "", ""},
      {"no RIFF at all", "SONG.WAV", Bytes(100, 0), No_Wav, Refused},
      // Bytes 22 and 34 read as 1 channel and 16 bits: F10 would make a MEL
      // of them.
      {"no RIFF, but fields that F10 takes", "SONG.WAV", No_Riff_Taken_By_F10(), No_Wav, No_Wav},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File(c.name, c.bytes);
    Run_Screen(convert::Wav_To_Mus_Screen, c.name, {Key_Esc});
    ASSERT_EQ(testbed::Key_Frames().size(), 1u);
    Expect_Note(testbed::Key_Frames()[0], c.mus_note);
    EXPECT_EQ(Screen, Backdrop) << "the note stays after the screen";
    Run_Screen(convert::Wav_To_Mel_Screen, c.name, {Key_Esc});
    ASSERT_EQ(testbed::Key_Frames().size(), 1u);
    Expect_Note(testbed::Key_Frames()[0], c.mel_note);
    EXPECT_EQ(Screen, Backdrop) << "the note stays after the screen";
  }
}

TEST(Source_Notes, AMelLargerThan870KbIsNamedWithItsSize) {
  struct Case {
    const char* what;
    uint16_t channels;
    size_t data_bytes;
    std::string note;
  };
  const Case cases[] = {
      {"mono, exactly 870 KB", 1, 870 * 1024 - 24, ""},
      {"mono, one byte more", 1, 870 * 1024 - 23,
       "This MEL would be 890881 bytes: the game plays at most 870 KB"},
      // A stereo source gives half its data; a half frame left over gives
      // nothing.
      {"stereo, exactly 870 KB with a half frame", 2, 2 * (870 * 1024 - 24) + 2, ""},
      {"stereo, one frame more", 2, 2 * (870 * 1024 - 24) + 4,
       "This MEL would be 890882 bytes: the game plays at most 870 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File("BIG.WAV", Wav_File({1, c.channels, 22050, 16}, Bytes(c.data_bytes, 0)));
    Run_Screen(convert::Wav_To_Mel_Screen, "BIG.WAV", {Key_Esc});
    Expect_Note(testbed::Key_Frames().at(0), c.note);
  }
}

// The odd header with the longest numbers still gets a note inside the bar,
// in fewer words.
TEST(Source_Notes, EveryNoteFitsTheBar) {
  convert::Wav_Header_Record h{};
  std::memcpy(h.riff, "RIFF", 4);
  std::memcpy(h.wave, "WAVE", 4);
  platform::Set(h.format_tag, uint16_t(65534));
  platform::Set(h.channels, uint16_t(65535));
  platform::Set(h.sample_rate, uint32_t(4294967295u));
  platform::Set(h.bits_per_sample, uint16_t(65535));
  platform::Set(h.data_size, uint32_t(4294967295u));
  convert::Wav_Layout_Record layout;
  layout.chunked = true;
  layout.data_bytes = 4294967295u;
  for (uint16_t wanted : {1, 2}) {
    const std::string note = convert::Wav_To_Mus_Note(h, layout, wanted);
    EXPECT_LE(note.size(), 78u) << note;
    EXPECT_TRUE(note.starts_with("4294967295 Hz 65535-channel format 65534: F9 fits it to 22050 Hz ")) << note;
  }
  EXPECT_EQ(convert::Wav_To_Mus_Note(h, layout, 2), "4294967295 Hz 65535-channel format 65534: F9 fits it to 22050 Hz stereo");
  // 16-bit stereo that says it is no PCM, at the longest rate.
  platform::Set(h.channels, uint16_t(2));
  platform::Set(h.bits_per_sample, uint16_t(16));
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout), "4294967295 Hz stereo format 65534: F10 will refuse it; F9 fits it");
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout, false), "4294967295 Hz stereo format 65534: F10 will refuse it, the game needs PCM");
  platform::Set(h.sample_rate, uint32_t(22050));
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout), "22050 Hz stereo format 65534: F10 will refuse it; F9 fits it");
  platform::Set(h.sample_rate, uint32_t(4294967295u));
  platform::Set(h.format_tag, uint16_t(1));
  platform::Set(h.channels, uint16_t(1));
  platform::Set(h.bits_per_sample, uint16_t(16));
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout), "This MEL would be 4294967319 bytes: the game plays at most 870 KB");
  // Data of a length only its end of file tells: no size to warn about.
  layout.data_bytes = UINT64_MAX;
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout), "");
  // RF64 data beyond 32 bits gives its size in full.
  layout.data_bytes = uint64_t(1) << 33;
  EXPECT_EQ(convert::Wav_To_Mel_Note(h, layout), "This MEL would be 8589934616 bytes: the game plays at most 870 KB");
}

// Invalid number and the erase question take row 24 over the note while
// they wait for their key; the note is back after each, and gone once the
// form has ended.
TEST(Source_Notes, TheFormsMessagesComeAndGoOverTheNote) {
  Temp_Dir dir;
  Write_File("BYTE.WAV", Wav_File({1, 1, 22050, 8}, Ramp(100)));
  Run_Screen(convert::Wav_To_Mel_Screen, "BYTE.WAV", {'.', Key_Tab, Key_Esc, Key_Alt_E, 'n', Key_F10, Key_Esc});
  const auto frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 7u);
  struct Step {
    size_t frame;
    std::string message;  // "" while the note shows
  };
  const Step steps[] = {
      {0, ""}, {1, ""}, {2, Invalid_Number_Message}, {3, ""}, {4, Erase_All_Question}, {5, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.frame);
    if (s.message.empty()) {
      Expect_Note(frames[s.frame], Refused);
      continue;
    }
    std::string line(80, ' ');
    line.replace(size_t(40 - int(s.message.size()) / 2 - 1), s.message.size(), s.message);
    EXPECT_EQ(Row_Text(frames[s.frame], 24), line);
    for (int k = 0; k < 80; ++k) ASSERT_EQ(frames[s.frame].cells[23][k].attr, Message_Attr) << k + 1;
  }
  // The refusal box after F10 sits over the screen with row 24 as it was.
  EXPECT_NE(Row_Text(frames[6], 9).find("This program will only convert 16 bit"), std::string::npos);
  EXPECT_EQ(Row_Text(frames[6], 24), Row_Text(Backdrop, 24));
  EXPECT_EQ(Screen, Backdrop);
}

TEST(Source_Notes, ScreensWithANoteMatchTheirGoldens) {
  Temp_Dir dir;
  Write_File("BYTE.WAV", Wav_File({1, 1, 22050, 8}, Ramp(100)));
  Run_Screen(convert::Wav_To_Mel_Screen, "BYTE.WAV", {Key_Esc});
  Expect_Golden(testbed::Key_Frames().at(0), "wav_to_mel_refusal_note",
                Witnesses{Centred(7, " WAV to MEL converter ", 0x1F), {12, 15, "Bits         : ", 0x1F},
                          {27, 15, "8", 0x1E}, {0, 24, "F10 will refuse this file", Any_Attr}});
}

}  // namespace
