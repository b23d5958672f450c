// The wait box of a long copy or fit: its bar once the copy has run for a
// while, and ESC, which stops it wherever it comes, the last block
// included: nothing written, a file that had the name kept, the menu back
// with the line that says so.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <optional>
#include <string>

#include "frame/message_boxes.h"
#include "screens/screen_rules.h"
#include "screens/wav_to_mus_screen.h"
#include "shell/main_menu.h"
#include "support/converter_runs.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/headless_console.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using testbed::headless;
using namespace toolkit;

namespace {

constexpr size_t Mib = size_t(1) << 20;
// Four MiB and a bit: the hook hears of MiB 1 to 4 and of the end, five
// looks at the keyboard.
const Bytes Source = Ramp(4 * Mib + 10);
const std::string Old = "the WAV that had the name";

// F4, the one MUS picked, F10, then ESC at the menu; ESC typed at the
// keyboard look esc_at (0: never), each look 0.1 s after the one before.
platform::Grid Copy_From_The_Menu(int esc_at) {
  testbed::Start_Headless({Key_F4, Key_Right, Key_Enter, Key_F10, Key_Esc});
  headless.esc_at_poll = esc_at;
  headless.poll_us = 100000;
  shell::Run_Program();
  const auto keys = testbed::Key_Frames();
  return keys.back();
}

TEST(Wait_Progress, EscAtAnyLookStopsTheCopyAndTheOldFileStays) {
  struct Case {
    const char* what;
    int esc_at;
    bool old_file;
    const char* line;
  };
  const Case cases[] = {
      {"at the first MiB", 1, true, "Stopped: nothing written, BIG.WAV kept"},
      {"at the last look, after the last block", 5, true, "Stopped: nothing written, BIG.WAV kept"},
      {"with no file of that name", 3, false, "Stopped: nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File("BIG.MUS", Source);
    if (c.old_file) Write_File("BIG.WAV", Bytes(Old.begin(), Old.end()));
    const platform::Grid menu = Copy_From_The_Menu(c.esc_at);
    EXPECT_EQ(headless.break_polls, c.esc_at);
    EXPECT_EQ(Row_Text(menu, 24, 2, 79), Bar_Text(c.line));
    EXPECT_FALSE(Error_Box_Was_Shown());
    const std::optional<Bytes> wav = Read_File("BIG.WAV");
    EXPECT_EQ(wav.has_value(), c.old_file);
    if (wav) {
      EXPECT_EQ(*wav, Bytes(Old.begin(), Old.end()));
    }
    EXPECT_EQ(List("."), c.old_file ? (std::vector<std::string>{"BIG.MUS", "BIG.WAV"})
                                         : std::vector<std::string>{"BIG.MUS"});
  }
}

TEST(Wait_Progress, WithoutEscTheCopyIsWrittenAndTheBarShowsFromTheThirdTenthOfASecond) {
  Temp_Dir dir;
  Write_File("BIG.MUS", Source);
  const platform::Grid menu = Copy_From_The_Menu(0);
  EXPECT_EQ(headless.break_polls, 5);
  EXPECT_NE(Row_Text(menu, 24, 2, 79).find("Wrote BIG.WAV: "), std::string::npos) << Row_Text(menu, 24, 2, 79);
  EXPECT_EQ(Read_File("BIG.WAV")->size(), 44 + Source.size());
  // Shown first at the look of 0.3 s (the hook hears of each MiB as the
  // block that passes it is read: 2 MiB and a bit by then), and once more
  // when the last block is in; the end's look finds nothing new to draw.
  std::vector<platform::Grid> bars;
  for (const testbed::Frame& f : headless.frames)
    if (f.kind == testbed::Frame_Kind::Show && Row_Text(f.grid, 11, 18, 62).find("ESC : Stop") != std::string::npos)
      bars.push_back(f.grid);
  ASSERT_EQ(bars.size(), 2u);
  using testing_support::Centred;
  Expect_Golden(bars[0], "wait_box_progress",
                testing_support::Double_Box_Corners(17, 8, 63, 11, 0x1F) +
                    testing_support::Witnesses{Centred(8, " WAIT ", 0x1F), Centred(10, "I am working on it.......", 0x1E),
                                               Centred(11, " ESC : Stop ", 0x1F), {65, 12, "\xBC", 0x00},
                                               {0, 9, " of 4 MiB", testing_support::Any_Attr},
                                               Centred(7, " MUS to WAV converter ", 0x1F)});
  EXPECT_NE(Row_Text(bars[1], 9, 18, 62).find("4 of 4 MiB"), std::string::npos) << Row_Text(bars[1], 9);
  EXPECT_EQ(bars[1].cells[8][18 + frame::Wait_Bar_Cells - 1].ch, 219);
}

TEST(Wait_Progress, TheBarFillsByTheShareDone) {
  EXPECT_EQ(frame::Wait_Bar_Filled(0, 100), 0);
  EXPECT_EQ(frame::Wait_Bar_Filled(50, 100), frame::Wait_Bar_Cells / 2);
  EXPECT_EQ(frame::Wait_Bar_Filled(99, 100), frame::Wait_Bar_Cells - 1);
  EXPECT_EQ(frame::Wait_Bar_Filled(100, 100), frame::Wait_Bar_Cells);
  EXPECT_EQ(frame::Wait_Bar_Filled(200, 100), frame::Wait_Bar_Cells);
  EXPECT_EQ(frame::Wait_Bar_Filled(5, 0), 0);
  EXPECT_EQ(frame::Wait_Bar_Filled(UINT64_MAX - 1, UINT64_MAX), frame::Wait_Bar_Cells - 1);
}

// ESC during F9's fit: the fit stops, nothing is written and the MUS that
// had the name stays; without ESC it is written.
TEST(Wait_Progress, EscStopsAFitToo) {
  Temp_Dir dir;
  // Two and a half MiB of fitted MUS: 22050 Hz mono from 44100 Hz stereo.
  ASSERT_TRUE(Write_Sound("SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 2500000, Sine(440, 0.5, 44100)));
  Write_File("SONG.MUS", Bytes(Old.begin(), Old.end()));
  testbed::Start_Headless({Key_F9, Key_F10});
  headless.esc_at_poll = 1;
  convert::Source_Name = "SONG.WAV";
  convert::Wav_To_Mus_Screen();
  EXPECT_TRUE(convert::Stopped.stopped);
  EXPECT_TRUE(convert::Stopped.kept);
  EXPECT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
  EXPECT_EQ(Read_File("SONG.MUS"), Bytes(Old.begin(), Old.end()));
  EXPECT_EQ(List("."), (std::vector<std::string>{"SONG.MUS", "SONG.WAV"}));
  Run_Converter(Converter::Wav_To_Mus, "SONG.WAV", {Key_F9, Key_F10});
  EXPECT_TRUE(convert::Written.done);
  EXPECT_GT(Read_File("SONG.MUS")->size(), 2 * Mib);
}

}  // namespace
