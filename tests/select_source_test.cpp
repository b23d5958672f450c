// The four menu handlers: the picker's settings, its mask and shadow, the
// status and name they leave behind, the converter they start, and the menu
// they give back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"
#include "shell/main_menu.h"
#include "shell/select_source.h"
#include "support/converter_runs.h"
#include "support/dir_fixtures.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/keys.h"
#include "toolkit/picker.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"
#include "screens/screen_rules.h"

using namespace toolkit;
using testbed::Key_Frames;
using testing_support::Centred;
using testing_support::Double_Box_Corners;
using testing_support::Expect_Golden;
using testing_support::Witnesses;
using testing_support::Fake_Dir;
using testing_support::Fake_Dirs;
using testing_support::Fake_File;
using testing_support::Row_Text;
using testing_support::Temp_Tree;

namespace {

TEST(Setup_Picker, WritesTheProgramsSettingsAndLeavesTheRestAtTheirDefaults) {
  Picker = Picker_Settings{};
  Picker.left_col = 99, Picker.list_bg = 7, Picker.start_long = true;
  shell::Setup_Picker();
  Picker_Settings want;
  want.left_col = 33;
  want.top_row = 6;
  want.name_columns = 3;
  want.info_lines = false;
  want.list_rows = 13;
  want.start_long = false;
  want.frame_style = 2;
  want.frame_fg = 15;
  want.frame_bg = 1;
  want.title_fg = 14;
  want.list_bg = 1;
  const Picker_Settings& got = Picker;
  EXPECT_EQ(got.left_col, want.left_col);
  EXPECT_EQ(got.top_row, want.top_row);
  EXPECT_EQ(got.name_columns, want.name_columns);
  EXPECT_EQ(got.info_lines, want.info_lines);
  EXPECT_EQ(got.list_rows, want.list_rows);
  EXPECT_EQ(got.start_long, want.start_long);
  EXPECT_EQ(got.frame_style, want.frame_style);
  EXPECT_EQ(got.frame_fg, want.frame_fg);
  EXPECT_EQ(got.frame_bg, want.frame_bg);
  EXPECT_EQ(got.title_fg, want.title_fg);
  EXPECT_EQ(got.list_bg, want.list_bg);
  EXPECT_EQ(got.file_fg, 15);
  EXPECT_EQ(got.dir_fg, 14);
  EXPECT_EQ(got.highlight_fg, 0);
  EXPECT_EQ(got.highlight_bg, 3);
  EXPECT_TRUE(got.list_dirs);
  EXPECT_TRUE(got.esc_leaves);
  EXPECT_TRUE(got.allow_typing);
}

struct Handler {
  int key;
  const char* mask;
};
const Handler Handlers[] = {{Key_F1, "*.WAV"}, {Key_F2, "*.MEL"}, {Key_F3, "*.WAV"}, {Key_F4, "*.MUS"}};

void Sound_Dirs(Fake_Dirs& fake) {
  fake.cwd = "/snd/";
  fake.dirs["/snd/"] = {Fake_Dir(".."), Fake_Dir("drums"), Fake_File("boom.wav"), Fake_File("hit.mel"),
                        Fake_File("song.mus"), Fake_File("BANG.WAV")};
}

TEST(Select_Source, EachHandlerShowsThePickerOnItsMaskWithTheShadowAndEscGivesTheMenuBack) {
  for (const Handler& h : Handlers) {
    SCOPED_TRACE(h.mask);
    Fake_Dirs fake;
    Sound_Dirs(fake);
    testbed::Start_Headless({h.key, Key_Esc, Key_Esc});
    convert::Source_Name = "stale";
    shell::Run_Program();
    const auto seen = Key_Frames();
    ASSERT_EQ(seen.size(), 3u);
    const platform::Grid& picker = seen[1];
    EXPECT_EQ(Row_Text(picker, 6, 35, 34 + int(std::string("/snd/").size() + 5)), std::string("/snd/") + h.mask);
    if (h.key == Key_F1)
      Expect_Golden(picker, "select_source_picker",
                    Double_Box_Corners(33, 6, 76, 20, 0x1F) +
                        Witnesses{{35, 6, "/snd/*.WAV", 0x1F}, {78, 7, "\xBB", 0x00}, {78, 21, "\xBC", 0x00},
                                  {0, 0, "boom.wav", 0x1F}, {0, 0, "drums/", 0x1E}});
    // The shadow: black columns 77 and 78 on rows 7..21, and row 21 from 35.
    for (int r = 7; r <= 21; ++r)
      for (int c = 77; c <= 78; ++c) EXPECT_EQ(picker.cells[r - 1][c - 1].attr, 0x00) << c << "," << r;
    for (int c = 35; c <= 78; ++c) EXPECT_EQ(picker.cells[21 - 1][c - 1].attr, 0x00) << c;
    EXPECT_EQ(Row_Text(picker, 13, 34, 75), std::string(42, ' ')) << "the menu's information box is covered";
    EXPECT_EQ(seen[2], seen[0]);
    Expect_Golden(seen[2], "main_menu", testing_support::Main_Menu_Witnesses());
    EXPECT_EQ(shell::Picker_Escaped, Pick_Escaped);
    EXPECT_EQ(convert::Source_Name, "");
  }
}

TEST(Select_Source, EveryStatusButZeroGoesBackToTheMenuWithoutAConverter) {
  struct Case {
    const char* what;
    bool cwd_readable;
    bool empty;
    std::vector<int> picker_keys;
    int16_t status;
    const char* box;  // the I/O error box's cause, if one is shown
  };
  const Case cases[] = {
      {"ESC", true, false, {Key_Esc}, Pick_Escaped, ""},
      {"the right button", true, false, {Key_Mouse_Right_Button}, Pick_Escaped, ""},
      {"nothing listed, nothing typed", true, true, {Key_Enter}, Pick_Nothing_Typed, ""},
      // Nothing to list: the box says why, and ESC closes it.
      {"no name for the current directory", false, false, {Key_Esc}, Pick_No_Current_Dir,
       "The start folder no longer exists."},
  };
  for (const Handler& h : Handlers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h.mask) + ": " + c.what);
      Fake_Dirs fake;
      Sound_Dirs(fake);
      fake.cwd_readable = c.cwd_readable;
      if (c.empty) fake.dirs["/snd/"] = {};
      std::vector<int> keys = {h.key};
      keys.insert(keys.end(), c.picker_keys.begin(), c.picker_keys.end());
      keys.push_back(Key_Esc);
      testbed::Start_Headless(keys);
      shell::Run_Program();
      const auto seen = Key_Frames();
      ASSERT_EQ(seen.size(), keys.size());
      EXPECT_EQ(seen.back(), seen.front());
      EXPECT_EQ(shell::Picker_Escaped, c.status);
      EXPECT_EQ(convert::Source_Name, "");
      EXPECT_FALSE(convert::Open_Failed);
      EXPECT_EQ(testing_support::Error_Box_Cause(), c.box);
    }
  }
}

TEST(Select_Source, ATypedNameThatDoesNotExistReachesTheConverterWhichReportsIt) {
  for (const Handler& h : Handlers) {
    SCOPED_TRACE(h.mask);
    Temp_Tree t;
    std::vector<int> keys = {h.key};
    for (char c : std::string("missing.xyz")) keys.push_back(c);
    keys.insert(keys.end(), {Key_Enter, Key_Esc, Key_Esc});
    testbed::Start_Headless(keys);
    shell::Run_Program();
    EXPECT_EQ(shell::Picker_Escaped, Pick_Chosen);
    EXPECT_EQ(convert::Source_Name, t.root + "missing.xyz");
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_EQ(testing_support::Error_Box_Cause(), "File not found.");
    const auto seen = Key_Frames();
    EXPECT_EQ(seen.back(), seen.front());
  }
}

TEST(Select_Source, AFileChosenInASubdirectoryIsReadThereAndTheOutputLandsHere) {
  Temp_Tree t;
  t.Dir("sub");
  testing_support::Write_File(t.root + "sub/song.mus", {1, 0, 2, 0, 3, 0, 4, 0});
  // F4, sort by name, into sub/, onto song.mus, choose it, F10 converts.
  testbed::Start_Headless({Key_F4, Key_Alt_N, Key_Right, Key_Enter, Key_Right, Key_Enter, Key_F10, Key_Esc});
  shell::Run_Program();
  EXPECT_EQ(shell::Picker_Escaped, Pick_Chosen);
  EXPECT_EQ(convert::Source_Name, t.root + "sub/song.mus");
  EXPECT_FALSE(convert::Open_Failed);
  const auto here = testing_support::List(t.root);
  const auto there = testing_support::List(t.root + "sub");
  EXPECT_EQ(there, std::vector<std::string>{"song.mus"});
  EXPECT_EQ(std::count_if(here.begin(), here.end(),
                          [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".WAV"; }),
            1);
  EXPECT_EQ(testing_support::Cwd() + "/", t.root);
  // The menu is back, with row 24 saying what was written.
  const auto seen = Key_Frames();
  EXPECT_EQ(Row_Text(seen.back(), 24, 2, 79), testing_support::Bar_Text("Wrote song.WAV: 52 bytes, 22050 Hz mono, 0.00 sec"));
  for (int r = 1; r <= 25; ++r) {
    if (r != 24) {
      EXPECT_EQ(Row_Text(seen.back(), r), Row_Text(seen.front(), r)) << r;
    }
  }
}

// A start folder that was removed: every conversion key says so in the I/O
// error box, and the menu is back after ESC.
TEST(Select_Source, ARemovedStartFolderGivesTheBoxThatSaysSo) {
  for (const Handler& h : Handlers) {
    SCOPED_TRACE(h.mask);
    Temp_Tree t;
    t.Dir("gone");
    ASSERT_EQ(::chdir((t.root + "gone").c_str()), 0);
    ASSERT_EQ(::rmdir((t.root + "gone").c_str()), 0);
    testbed::Start_Headless({h.key, Key_Esc, Key_Esc});
    shell::Run_Program();
    ASSERT_EQ(::chdir(t.root.c_str()), 0);
    EXPECT_EQ(shell::Picker_Escaped, Pick_No_Current_Dir);
    EXPECT_EQ(testing_support::Error_Box_Cause(), "The start folder no longer exists.");
    const auto seen = Key_Frames();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], seen[0]);
  }
}

// After a conversion that wrote its output, row 24 says what was written
// until the next key; that key takes the line away first and then acts.
TEST(Select_Source, TheResultLineStaysUntilTheNextKeyWhichThenActs) {
  using testing_support::Converter;
  struct Case {
    int key;
    Converter converter;  // the screen the pick opens
    const char* source;
    testing_support::Bytes bytes;
    const char* old;  // a file of the output's name made first, if any
    const char* line;
  };
  const testing_support::Bytes data = testing_support::Ramp(22050);
  const Case cases[] = {
      // F10 on the WAV to MEL form ends it and converts, with its presets.
      {Key_F1, Converter::Wav_To_Mel, "boom.wav", testing_support::Wav_File({}, data), nullptr,
       "Wrote boom.MEL: 22074 bytes, 22050 Hz mono, 0.50 sec"},
      {Key_F4, Converter::Mus_To_Wav, "XXPLAY.MUS", data, nullptr, "Wrote XXPLAY.WAV: 22094 bytes, 22050 Hz stereo, 0.25 sec"},
      {Key_F4, Converter::Mus_To_Wav, "tune.mus", data, "tune.WAV", "Replaced tune.WAV: 22094 bytes, 22050 Hz mono, 0.50 sec"},
      {Key_F2, Converter::Mel_To_Wav, "kick.mel", testing_support::Mel_File({0, 11025, 0, 0, 1, 0}, data), nullptr,
       "Wrote kick.WAV: 22094 bytes, 11025 Hz mono, 1.00 sec"},
      {Key_F3, Converter::Wav_To_Mus, "song.wav", testing_support::Wav_File({}, data), nullptr,
       "Wrote song.MUS: 22050 bytes, 22050 Hz mono, 0.50 sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Temp_Tree t;
    testing_support::Write_File(t.root + c.source, c.bytes);
    if (c.old) testing_support::Write_File(t.root + c.old, testing_support::Ramp(7));
    // The key, the picker onto the file (after ".."), F10; then F7, which
    // does nothing, and F6, whose box ESC closes, and ESC to end.
    testbed::Start_Headless({c.key, Key_Right, Key_Enter, Key_F10, Key_F7, Key_F6, Key_Esc, Key_Esc});
    shell::Run_Program();
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_EQ(shell::Picker_Escaped, Pick_Chosen);
    EXPECT_EQ(convert::Source_Name, t.root + c.source);
    const auto seen = Key_Frames();
    ASSERT_EQ(seen.size(), 8u);
    // At F10: the screen of the converter the key stands for, and no other.
    const std::string title = testing_support::Converter_Title(c.converter);
    const int from = 40 - int(title.size()) / 2;
    EXPECT_EQ(Row_Text(seen[3], 7, from, from + int(title.size()) - 1), title);
    // At F7: the line. At F6: gone, the menu as first drawn.
    EXPECT_EQ(Row_Text(seen[4], 24, 2, 79), testing_support::Bar_Text(c.line));
    EXPECT_EQ(seen[5], seen[0]);
    // F6 acted: the About box is up at the next key.
    EXPECT_NE(seen[6], seen[0]);
    EXPECT_EQ(seen[7], seen[0]);
  }
}

// Where outputs have a name from the start, a run killed mid-copy leaves
// its output; a conversion from a screen that writes the same output
// removes it, and row 24 says so beside what was written.
TEST(Select_Source, TheResultLineSaysALeftoverOfAnEarlierRunWasRemoved) {
  Temp_Tree t;
  {
    // Large and sparse, so that the killed copy is caught mid-way.
    const int fd = ::open((t.root + "BIG.MUS").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(8) << 20), 0);
    ::close(fd);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    platform::files = &platform::Posix_Named_Files();
    convert::Progress_Hook hook;
    hook.block = [](void*, uint64_t, uint64_t) -> bool {
      for (;;) ::pause();
    };
    convert::Convert_Mus_To_Wav("BIG.MUS", "", hook);
    ::_exit(1);
  }
  bool left = false;
  for (int k = 0; k < 30000 && !left; ++k) {
    for (const std::string& name : testing_support::List(t.root))
      if (name.rfind(".BIG.WAV.kd2-", 0) == 0) left = true;
    if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(left) << "the killed copy never made its output";
  testbed::Start_Headless({Key_F4, Key_Right, Key_Enter, Key_F10, Key_F7, Key_Esc});
  shell::Run_Program();
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(Row_Text(seen[4], 24, 2, 79),
            testing_support::Bar_Text("Wrote BIG.WAV; removed an earlier run's unfinished output"));
  EXPECT_EQ(testing_support::List(t.root), (std::vector<std::string>{"BIG.MUS", "BIG.WAV"}));
}

// The row-24 line keeps the figures when the words on the leftover fit.
TEST(Select_Source, TheLeftoverWordsFollowTheFiguresWhereTheyFit) {
  convert::Written_Output w;
  w.done = true;
  w.name = "A.WAV";
  w.bytes = 44;
  w.header_bytes = 44;
  w.rate = 22050;
  EXPECT_EQ(convert::Result_Text(w, 0, 78), convert::Written_Text(w));
  EXPECT_EQ(convert::Result_Text(w, 1, 100), convert::Written_Text(w) + "; removed an earlier run's unfinished output");
  EXPECT_EQ(convert::Result_Text(w, 2, 40), "Wrote A.WAV; removed earlier runs' unfinished outputs");
  w.replaced = true;
  EXPECT_EQ(convert::Result_Text(w, 1, 20), "Replaced A.WAV; removed an earlier run's unfinished output");
}

// A start folder nested deeper than PATH_MAX: the picker lists it, with its
// path line cut at the front, and its file converts like any other.
TEST(Select_Source, AStartFolderDeeperThanAPathCanBeListsAndConverts) {
  Temp_Tree t;
  const std::string step(200, 'd');
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::mkdir(step.c_str(), 0777), 0);
    ASSERT_EQ(::chdir(step.c_str()), 0);
  }
  testing_support::Write_File("S.MUS", testing_support::Ramp(100));
  testbed::Start_Headless({Key_F4, Key_Right, Key_Enter, Key_F10, Key_Esc});
  shell::Run_Program();
  EXPECT_EQ(shell::Picker_Escaped, Pick_Chosen);
  EXPECT_FALSE(convert::Open_Failed);
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 5u);
  // The path line ends in the mask and starts with the cut mark.
  EXPECT_EQ(Row_Text(seen[1], 6, 35, 35), "\x11");
  EXPECT_EQ(Row_Text(seen[1], 6, 70, 74), "*.MUS");
  EXPECT_EQ(Row_Text(seen.back(), 24, 2, 79),
            testing_support::Bar_Text("Wrote S.WAV: 144 bytes, 22050 Hz mono, 0.00 sec"));
  const auto wav = testing_support::Read_File("S.WAV");
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->size(), 144u);
  // Taken down a level at a time: no whole name of the tree reaches it.
  EXPECT_EQ(::unlink("S.MUS"), 0);
  EXPECT_EQ(::unlink("S.WAV"), 0);
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(step.c_str()), 0);
  }
}

}  // namespace
