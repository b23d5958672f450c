// The picker on the screen: its window, what it shows, its keys, pointer and
// entry boxes, its status values, and that it leaves the screen and the
// process's current directory as it found them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <new>

#include "shell/select_source.h"
#include "support/dir_fixtures.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "toolkit/picker.h"
#include "toolkit/screen.h"

using namespace toolkit;
using testbed::Key_Frames;
using testbed::headless;
using testing_support::Cwd;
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

// The two results of one Pick_File call: the returned name and the status it writes through its
// reference parameter. Pick hands them back together so that a test can check both.
struct Picked {
  std::string name;
  int16_t status;
};

// The screen as it was when the last Pick started.
platform::Grid Before;

// The picker with the program's settings, on a fresh screen with a pattern
// in every cell so that anything left behind shows.
Picked Pick(std::vector<int> keys, const std::string& mask = "*.WAV") {
  // Start_Headless takes the key list first; the painting below then goes on the screen it starts
  // with. As the tests use the frames, Key_Frames()[i] is the screen just before key i is taken,
  // so frame 0 shows the picker before any key and frame i the effect of key i - 1.
  testbed::Start_Headless(std::move(keys));
  // The letter moves on by one per column and by seven per row, so cells beside or above one
  // another differ and a picture put back one cell off does not match. Row 1, column 1 gives 'a' +
  // 8, an 'i'. The attribute 0x07 also keeps the background apart from the highlight's 0x30, which
  // Highlighted searches for.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) Screen.cells[r - 1][c - 1] = {uint8_t('a' + (r * 7 + c) % 26), 0x07};
  // The cursor gets a place and a shape before the copy is taken, so Before records them along
  // with the cells, and comparing Screen with Before after the call covers the cursor too.
  Goto_XY(7, 9);
  Block_Cursor();
  Before = Screen;
  // Picker is global and some tests change its fields. Starting from default settings before
  // Setup_Picker keeps what one test set from reaching the next.
  Picker = Picker_Settings{};
  shell::Setup_Picker();
  int16_t status = -1;
  std::string name = Pick_File(mask, status);
  return {name, status};
}

// Joins three runs of keys in order: head, the text turned into keys by testbed::Typed, then tail.
// Use it for text with letters beyond ASCII, where one letter is one key but several bytes.
std::vector<int> Keys(std::initializer_list<int> head, const std::string& typed = "",
                      std::initializer_list<int> tail = {}) {
  std::vector<int> k(head);
  for (int c : testbed::Typed(typed)) k.push_back(c);
  k.insert(k.end(), tail);
  return k;
}

// Strips spaces at both ends and nothing else. A string of spaces becomes empty, which is how
// Shown recognises an unused cell.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The names in the short listing of the program's window, row by row.
std::vector<std::string> Shown(const platform::Grid& g) {
  std::vector<std::string> out;
  // The positions are fixed for the window with borders at columns 33 and 76: 13 list rows of
  // three cells, 14 columns each, covering 34-47, 48-61 and 62-75. With another window or the long
  // listing the result means nothing. Blank cells are skipped, so a last row with one name adds
  // one string.
  for (int r = 7; r <= 19; ++r)
    for (int c = 0; c < 3; ++c) {
      const std::string cell = Trim(Row_Text(g, r, 34 + 14 * c, 47 + 14 * c));
      if (!cell.empty()) out.push_back(cell);
    }
  return out;
}

// The name under the highlight (black on cyan).
std::string Highlighted(const platform::Grid& g) {
  // Scans row by row from the top and stops at the first cell with attribute 0x30. In the short
  // listing that yields a name; in the long listing the bar covers the row, so size and date come
  // back as well. No highlight gives an empty string.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (g.cells[r - 1][c - 1].attr == 0x30) {
        // Here end is a column counted from 1, while cells[r - 1][end] is indexed from 0 and so
        // looks at the column after it. The loop therefore stops with end on the last highlighted
        // column, and end < 80 keeps the index inside the row.
        int end = c;
        while (end < 80 && g.cells[r - 1][end].attr == 0x30) ++end;
        return Trim(Row_Text(g, r, c, end));
      }
  return std::string();
}

// The path line of a window whose left border is at left - 2.
std::string Title(const platform::Grid& g, int left = 35) {
  // Reads the 40 cells a title may fill and drops the border's double line (code 205) from the
  // right, so a title that fills the space loses nothing. The cast is needed because char may be
  // signed, and 205 would then compare as a negative number. Pass 28 for the long listing, whose
  // border is at column 26.
  std::string t = Row_Text(g, 6, left, left + 39);
  while (!t.empty() && uint8_t(t.back()) == 205) t.pop_back();
  return t;
}

// /snd/ as the process's directory, its entries in an order no sort gives.
void Sound_Dirs(Fake_Dirs& fake) {
  fake.cwd = "/snd/";
  // Sizes and times are chosen so that each sort gives the files a different order: notes.txt is
  // the smallest file listed but also the newest. Names differ in case to show that masks ignore
  // it, and the two names starting with a dot must not appear in a listing. The position of each
  // entry counts too, because it is the order Alt-D goes back to.
  fake.dirs["/snd/"] = {
      Fake_File("zeta.wav", 300, 3000), Fake_Dir("drums", 500),           Fake_File("Alpha.WAV", 100, 1000),
      Fake_File("notes.txt", 10, 5000), Fake_Dir("..", 0),                Fake_File(".hidden.wav", 1, 1),
      Fake_Dir(".git", 1),              Fake_File("beta.wav", 200, 2000), Fake_Dir("bass", 600),
      Fake_File("mid.WaV", 50, 4000),   Fake_File("noext", 400, 100),
  };
  // tom.mel tells the masks apart: it appears under "*.*" but not under "*.WAV".
  fake.dirs["/snd/drums/"] = {Fake_Dir(".."), Fake_File("kick.wav", 10, 10), Fake_File("snare.wav", 20, 20),
                              Fake_File("tom.mel", 30, 30)};
  fake.dirs["/snd/bass/"] = {Fake_Dir(".."), Fake_File("low.mel")};
  // The root has no ".." entry, so a listing of it starts with "snd/". "/tmp/" is named here but
  // has no entry list of its own.
  fake.dirs["/"] = {Fake_Dir("snd"), Fake_Dir("tmp")};
}

TEST(Window_For, GeometryFollowsTheSettings) {
  struct Case {
    const char* what;
    Picker_Settings s;
    bool long_listing;
    int left, top, right, bottom, list_top, rows, columns;
    bool info;
  };
  // Builds one row's settings from values matching the program's window and applies a single
  // change, so what differs in a row is what its case is about. The generic lambda returns a copy,
  // and no row affects another.
  auto with = [](auto change) {
    Picker_Settings s;
    s.left_col = 33, s.top_row = 6, s.name_columns = 3, s.info_lines = false, s.list_rows = 13;
    change(s);
    return s;
  };
  // The rows follow from a few sums. The right border is left + columns * 14 + 1, so 33 + 42 + 1 =
  // 76; the bottom is top + rows + 1, so 6 + 13 + 1 = 20. Information lines add 4 rows, giving 24.
  // A window too far right is moved left until it ends at column 80: three columns need 44 cells,
  // hence left 37. Centring them gives (80 - 44) / 2 + 1 = 19.
  const Case cases[] = {
      {"the program's", with([](auto&) {}), false, 33, 6, 76, 20, 7, 13, 3, false},
      {"long listing pushed left", with([](auto&) {}), true, 26, 6, 80, 20, 7, 13, 1, false},
      {"defaults", Picker_Settings{}, false, 5, 5, 76, 18, 10, 8, 5, true},
      {"left 0 centres", with([](auto& s) { s.left_col = 0; }), false, 19, 6, 62, 20, 7, 13, 3, false},
      {"left 81 centres", with([](auto& s) { s.left_col = 81; }), false, 19, 6, 62, 20, 7, 13, 3, false},
      {"left 60 pushed back", with([](auto& s) { s.left_col = 60; }), false, 37, 6, 80, 20, 7, 13, 3, false},
      {"left 37 just fits", with([](auto& s) { s.left_col = 37; }), false, 37, 6, 80, 20, 7, 13, 3, false},
      {"one column", with([](auto& s) { s.name_columns = 1; }), false, 33, 6, 48, 20, 7, 13, 1, false},
      {"columns 0 mean 5", with([](auto& s) { s.name_columns = 0; s.left_col = 1; }), false, 1, 6, 72, 20, 7, 13, 5, false},
      {"columns 6 mean 5", with([](auto& s) { s.name_columns = 6; s.left_col = 1; }), false, 1, 6, 72, 20, 7, 13, 5, false},
      {"top 0 means 5", with([](auto& s) { s.top_row = 0; }), false, 33, 5, 76, 19, 6, 13, 3, false},
      {"top 12 too low", with([](auto& s) { s.top_row = 12; }), false, 33, 5, 76, 19, 6, 13, 3, false},
      {"top 11 just fits", with([](auto& s) { s.top_row = 11; }), false, 33, 11, 76, 25, 12, 13, 3, false},
      {"rows 0 mean 8", with([](auto& s) { s.list_rows = 0; }), false, 33, 6, 76, 15, 7, 8, 3, false},
      {"rows 24 mean 8", with([](auto& s) { s.list_rows = 24; }), false, 33, 6, 76, 15, 7, 8, 3, false},
      {"rows 23 fill the screen", with([](auto& s) { s.list_rows = 23; }), false, 33, 1, 76, 25, 2, 23, 3, false},
      {"rows 1", with([](auto& s) { s.list_rows = 1; }), false, 33, 6, 76, 8, 7, 1, 3, false},
      {"information lines", with([](auto& s) { s.info_lines = true; }), false, 33, 6, 76, 24, 11, 13, 3, true},
      {"no room for them", with([](auto& s) { s.info_lines = true; s.top_row = 8; }), false, 33, 8, 76, 22, 9, 13, 3, false},
  };
  // When the height does not fit in 25 rows, things give way in order. From top 8, information
  // lines would end at row 26, so they are dropped and top stays. Top 12 with 13 rows also ends at
  // 26, so top falls back to 5. With 23 rows even top 5 is too low, and the window starts at row
  // 1.
  for (const Case& c : cases) {
    const Picker_Window w = Window_For(c.s, c.long_listing);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(w.left, c.left);
    EXPECT_EQ(w.top, c.top);
    EXPECT_EQ(w.right, c.right);
    EXPECT_EQ(w.bottom, c.bottom);
    EXPECT_EQ(w.list_top, c.list_top);
    EXPECT_EQ(w.rows, c.rows);
    EXPECT_EQ(w.columns, c.columns);
    EXPECT_EQ(w.info, c.info);
    // The long listing has a single cell of 53 columns, which with two borders makes 55: columns
    // 26 to 80.
    EXPECT_EQ(w.cell_width, c.long_listing ? 53 : 14);
  }
}


TEST(Pick_File, ShowsDirectoriesThenMatchingFilesInTheProgramsWindow) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  Pick({Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 1u);
  Expect_Golden(seen[0], "picker_short",
                Double_Box_Corners(33, 6, 76, 20, 0x1F) +
                    Witnesses{{35, 6, "/snd/*.WAV", 0x1F}, {0, 7, "../", 0x30}, {0, 0, "zeta.wav", 0x1F}});
  // The mask is "*.WAV" and still matches .wav and .WaV. notes.txt and noext fail it, the dot
  // names stay hidden, and directories are listed whatever the mask says.
  EXPECT_EQ(Shown(seen[0]), (std::vector<std::string>{"../", "bass/", "drums/", "Alpha.WAV", "beta.wav",
                                                      "mid.WaV", "zeta.wav"}));
  EXPECT_EQ(Title(seen[0]), "/snd/*.WAV");
  EXPECT_EQ(Highlighted(seen[0]), "../");
  // A name starts one column into its cell, so the three cells of a row have their first letters
  // at columns 35, 49 and 63. Row 7, column 49 is therefore the second entry, "bass/", and row 8,
  // column 35 the fourth, "Alpha.WAV".
  EXPECT_EQ(seen[0].cells[7 - 1][35 - 1].attr, 0x30);
  EXPECT_EQ(seen[0].cells[7 - 1][49 - 1].attr, 0x1E);  // a directory: yellow on blue
  EXPECT_EQ(seen[0].cells[8 - 1][35 - 1].attr, 0x1F);  // a file: white on blue
  EXPECT_EQ(seen[0].cursor_shape, platform::Cursor_Hidden);
}

TEST(Pick_File, EscOrTheRightButtonGiveStatus1AnEmptyNameAndTheScreenBack) {
  for (int key : {int(Key_Esc), int(Key_Mouse_Right_Button)}) {
    Fake_Dirs fake;
    Sound_Dirs(fake);
    // The Key_Down first moves the highlight off "../" to a real file, so the empty name is
    // checked while a file is highlighted.
    const Picked p = Pick({Key_Down, key});
    EXPECT_EQ(p.status, Pick_Escaped) << key;
    EXPECT_EQ(p.name, "") << key;
    EXPECT_EQ(Screen, Before) << key;
  }
}

TEST(Pick_File, EveryBoxAndListingPutsBackWhatItCoveredAndTheEndPutsBackTheCursor) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // Long listing, key box, entry box, a directory entered, then ESC.
  const Picked p = Pick({Key_Alt_Z, Key_F1, Key_Esc, 'x', Key_Esc, Key_Down, Key_Enter, Key_Esc});
  EXPECT_EQ(p.status, Pick_Escaped);
  EXPECT_EQ(Screen, Before);
  // Frame 1 is the long listing before a box opens, frame 2 the key box, frame 3 the listing after
  // it, frame 4 the entry box, frame 5 the listing again. Frames 3 and 5 must equal frame 1, so an
  // ESC in a box closes that box and does not leave the picker.
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[3], seen[1]) << "the key box leaves nothing behind";
  EXPECT_EQ(seen[5], seen[1]) << "the entry box leaves nothing behind";
  // The long listing stays in force when a directory is entered, so its title starts at column 28,
  // two right of the border at 26.
  EXPECT_EQ(Title(seen[7], 28), "/snd/bass/*.WAV");
}

TEST(Pick_File, TheTitleLosesItsFrontToCode17WhenItDoesNotFit) {
  struct Case {
    std::string dir;
    std::string title;
  };
  // The title has 40 cells, and "*.WAV" takes 5 of them. A directory of 35 cells just fits. With
  // 36 the total is 41, so two characters go and code 17 takes one cell: 1 + 34 + 5 = 40.
  const std::string d35 = "/" + std::string(33, 'd') + "/";  // 35 + 5 = 40 cells: fits
  const std::string d36 = "/" + std::string(34, 'd') + "/";
  // The last row shows that the width is counted in cells and not in bytes. The accented letter is
  // two bytes in the path but one cell on the screen, so 1 + 28 + 11 = 40 cells.
  const Case cases[] = {
      {"/snd/", "/snd/*.WAV"},
      {d35, d35 + "*.WAV"},
      {d36, "\x11" + d36.substr(2) + "*.WAV"},
      {"/" + std::string(200, 'e') + "/caf\xc3\xa9/", "\x11" + std::string(28, 'e') + "/caf\x82/*.WAV"},
  };
  for (const Case& c : cases) {
    Fake_Dirs fake;
    fake.cwd = c.dir;
    fake.dirs[c.dir] = {Fake_Dir(".."), Fake_File("a.wav")};
    Pick({Key_Esc});
    const platform::Grid g = Key_Frames()[0];
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(Title(g), c.title);
    // Columns 34 and 75 lie on either side of the title's 35 to 74. They must stay border even
    // when the title fills its space.
    EXPECT_EQ(g.cells[6 - 1][34 - 1].ch, 205);
    EXPECT_EQ(g.cells[6 - 1][75 - 1].ch, 205);
    EXPECT_EQ(g.cells[6 - 1][76 - 1].ch, 187);
    EXPECT_EQ(g.cells[6 - 1][35 - 1].attr, 0x1F);
  }
}

TEST(Pick_File, IntoASubdirectoryAndBackThenAFileThereWithoutMovingTheProcess) {
  Temp_Tree t;
  t.Dir("sub");
  t.File("top.wav");
  t.File("sub/deep.wav");
  t.File("sub/other.mel");
  // Taken once the tree exists and before the picker runs, so the comparison after the pick shows
  // that walking through directories did not change the process's own directory.
  const std::string cwd = Cwd();
  const Picked p = Pick({Key_Alt_N, Key_Right, Key_Enter, Key_Enter, Key_Enter, Key_Right, Key_Enter});
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, t.root + "sub/deep.wav");
  EXPECT_EQ(Cwd(), cwd);
  EXPECT_EQ(Screen, Before);
  // Frame 3 is the listing of sub, where "../" is highlighted, so the next Enter goes back up
  // (frame 4). There "sub/" is highlighted, which is why the following Enter needs no arrow key to
  // go in again.
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(Shown(seen[1]), (std::vector<std::string>{"../", "sub/", "top.wav"}));
  EXPECT_EQ(Highlighted(seen[2]), "sub/");
  EXPECT_EQ(Title(seen[3]), t.root + "sub/*.WAV");
  EXPECT_EQ(Shown(seen[3]), (std::vector<std::string>{"../", "deep.wav"}));
  EXPECT_EQ(Title(seen[4]), t.root + "*.WAV");
  EXPECT_EQ(Highlighted(seen[4]), "sub/") << "back up, the directory left is highlighted";
  EXPECT_EQ(Highlighted(seen[6]), "deep.wav");
}

TEST(Pick_File, AltBGoesUpToTheRootAndBeepsThere) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  fake.cwd = "/snd/drums/";
  // The first two Alt-B go from /snd/drums/ to /snd/ and then to the root. The third has nowhere
  // to go: it beeps, and frame 3 equals frame 2.
  Pick({Key_Alt_B, Key_Alt_B, Key_Alt_B, Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(Title(seen[0]), "/snd/drums/*.WAV");
  EXPECT_EQ(Title(seen[1]), "/snd/*.WAV");
  EXPECT_EQ(Highlighted(seen[1]), "drums/");
  EXPECT_EQ(Title(seen[2]), "/*.WAV");
  EXPECT_EQ(Shown(seen[2]), (std::vector<std::string>{"snd/", "tmp/"}));
  EXPECT_EQ(Highlighted(seen[2]), "snd/");
  EXPECT_EQ(seen[3], seen[2]);
  EXPECT_EQ(headless.beeps, 1);
}

TEST(Pick_File, EachSortKeyReordersTheListAndKeepsTheHighlightedEntry) {
  struct Step {
    int key;
    std::vector<std::string> shown;
    const char* label;  // on the bottom border, right-aligned
  };
  // The steps build on one another, so their order matters. Alt-O toggles the reversal and the
  // sort keys leave it alone: after the first Alt-O, Alt-D drops the date sort but still lists the
  // file system's order backwards, and the second Alt-O puts it forwards. "../" stays first and
  // directories stay ahead of files throughout. By size, drums/ comes before bass/, as in the file
  // system's order.
  const Step steps[] = {
      {Key_Alt_N, {"../", "bass/", "drums/", "Alpha.WAV", "beta.wav", "mid.WaV", "noext", "notes.txt", "zeta.wav"},
       " by name "},
      {Key_Alt_E, {"../", "bass/", "drums/", "noext", "notes.txt", "Alpha.WAV", "beta.wav", "mid.WaV", "zeta.wav"},
       " by extension "},
      {Key_Alt_S, {"../", "drums/", "bass/", "notes.txt", "mid.WaV", "Alpha.WAV", "beta.wav", "zeta.wav", "noext"},
       " by size "},
      {Key_Alt_T, {"../", "drums/", "bass/", "noext", "Alpha.WAV", "beta.wav", "zeta.wav", "mid.WaV", "notes.txt"},
       " by date "},
      {Key_Alt_O, {"../", "bass/", "drums/", "notes.txt", "mid.WaV", "zeta.wav", "beta.wav", "Alpha.WAV", "noext"},
       " by date, reversed "},
      {Key_Alt_D, {"../", "bass/", "drums/", "noext", "mid.WaV", "beta.wav", "notes.txt", "Alpha.WAV", "zeta.wav"},
       " reversed "},
      {Key_Alt_O, {"../", "drums/", "bass/", "zeta.wav", "Alpha.WAV", "notes.txt", "beta.wav", "mid.WaV", "noext"},
       ""},
  };
  Fake_Dirs fake;
  Sound_Dirs(fake);
  std::vector<int> keys = {Key_Right, Key_Right, Key_Right};  // onto Alpha.WAV
  for (const Step& s : steps) keys.push_back(s.key);
  keys.push_back(Key_Esc);
  Pick(keys, "*.*");
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), keys.size());
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Frames 0 to 3 belong to the opening and the three Key_Right. Frame 4 is the first one drawn
    // after a sort key, so step i is seen in frame 4 + i.
    const platform::Grid& g = seen[4 + i];
    SCOPED_TRACE(steps[i].label);
    EXPECT_EQ(Shown(g), steps[i].shown);
    EXPECT_EQ(Highlighted(g), "Alpha.WAV");
    const std::string label = steps[i].label;
    // Row 20 gives 40 cells between the corners: 9 for " F1:Keys " and 31 for the sort label. With
    // no sort and no reversal those 31 are plain border.
    std::string border = Row_Text(g, 20, 35, 74);
    EXPECT_EQ(border.substr(0, 9), " F1:Keys ");
    if (label.empty()) {
      EXPECT_EQ(border.substr(9), std::string(31, char(205)));
    } else {
      EXPECT_EQ(border.substr(border.size() - label.size()), label);
    }
  }
}

// A POSIX file system's order means nothing to a person: the list opens in
// name order, case left aside, and says no sort on its border until the user
// picks one; Alt-D gives the file system's order back.
TEST(Pick_File, TheListOpensInNameOrderWithoutRegardToCaseAndAltDGivesTheFileSystemsOrder) {
  Fake_Dirs fake;
  fake.cwd = "/mix/";
  fake.dirs["/mix/"] = {
      Fake_File("b.wav"), Fake_Dir("Zoo"),   Fake_File("C.WAV"), Fake_File("a.WAV"), Fake_Dir(".."),
      Fake_Dir("apple"),  Fake_File("A.wav"), Fake_File("_x.wav"), Fake_File("Ab.wav"), Fake_File("\xc3\xa9.wav"),
  };
  struct Step {
    int key;
    std::vector<std::string> shown;
    const char* label;
  };
  // The order shows how names compare. "_" comes before "A.wav", which holds when letters are
  // folded to lower case ('_' is 0x5F, 'a' 0x61, 'A' 0x41). "A.wav" and "a.WAV" are equal once
  // folded, and the capital goes first although the file system gave them the other way round. The
  // non-ASCII name is last because its bytes are above ASCII.
  const std::vector<std::string> by_name = {"../",   "apple/", "Zoo/",  "_x.wav", "A.wav",
                                            "a.WAV", "Ab.wav", "b.wav", "C.WAV",  "\x82.wav"};
  const Step steps[] = {
      {0, by_name, ""},
      {Key_Alt_D, {"../", "Zoo/", "apple/", "b.wav", "C.WAV", "a.WAV", "A.wav", "_x.wav", "Ab.wav", "\x82.wav"}, ""},
      {Key_Alt_N, by_name, " by name "},
  };
  std::vector<int> keys;
  // Key 0 marks the opening state, which needs no key. With it left out of the key list, frame i
  // still matches step i, as frame 0 is the opening and the closing ESC adds no further frame.
  for (const Step& s : steps)
    if (s.key != 0) keys.push_back(s.key);
  keys.push_back(Key_Esc);
  Pick(keys, "*.*");
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Shown(seen[i]), steps[i].shown);
    EXPECT_EQ(Highlighted(seen[i]), "../");
    const std::string border = Row_Text(seen[i], 20, 35, 74);
    const std::string label = steps[i].label;
    EXPECT_EQ(border.substr(border.size() - 31),
              label.empty() ? std::string(31, char(205)) : std::string(31 - label.size(), char(205)) + label);
  }
}

// The order on a real disk, which gives its entries as it likes.
TEST(Pick_File, ARealDirectoryOpensInNameOrder) {
  // The disk's own order is unknown here, so the sorted result is what can be checked. The names
  // make it differ from a plain byte order, which would put "Sub" before "other" and "Bravo"
  // before "alpha".
  Temp_Tree t;
  for (const char* name : {"delta.wav", "Bravo.wav", "alpha.WAV", "Charlie.wav", "echo.wav"}) t.File(name);
  t.Dir("Sub");
  t.Dir("other");
  Pick({Key_Esc});
  EXPECT_EQ(Shown(Key_Frames()[0]), (std::vector<std::string>{"../", "other/", "Sub/", "alpha.WAV", "Bravo.wav",
                                                              "Charlie.wav", "delta.wav", "echo.wav"}));
}

TEST(Pick_File, TheLongListingShowsSizeDateAndTimeAndSpaceOrAltZSwitchBack) {
  // The listing shows local time, so the zone is fixed to make the expected text the same on every
  // machine; tzset makes the C library read the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // Both sizes are too large for a signed 32-bit number, and the second for an unsigned one as
  // well. The 44-character name does not fit, and is cut to 21 letters and the mark 0xAF.
  fake.dirs["/snd/"].push_back(Fake_File(std::string(40, 'L') + ".wav", 4000000000ull, 1700000000));
  fake.dirs["/snd/"].push_back(Fake_File("huge.wav", 123456789012345ull, 0));
  // Space and Alt-Z do the same thing, so the listings alternate: frame 0 short, 1 and 2 long, 3
  // short, 4 long, 5 short. Key_Down in the long listing moves by one entry, to bass/, which is
  // still highlighted after the switch.
  Pick({' ', Key_Down, ' ', Key_Alt_Z, Key_Alt_Z, Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 6u);
  Expect_Golden(seen[1], "picker_long",
                Witnesses{{0, 6, "\xC9", 0x1F}, {0, 6, "\xBB", 0x1F}, {0, 20, "\xC8", 0x1F}, {0, 20, "\xBC", 0x1F},
                          {0, 6, "/snd/*.WAV", 0x1F}, {0, 0, "Alpha.WAV", 0x1F}});
  const platform::Grid& g = seen[1];
  EXPECT_EQ(g.cells[6 - 1][26 - 1].ch, 201);
  EXPECT_EQ(g.cells[6 - 1][80 - 1].ch, 187);
  EXPECT_EQ(Row_Text(g, 7, 27, 79), " ../                          <DIR> 1970-01-01 00:00 ");
  EXPECT_EQ(Row_Text(g, 10, 27, 79), " Alpha.WAV                      100 1970-01-01 00:16 ");
  EXPECT_EQ(Row_Text(g, 13, 27, 79), " LLLLLLLLLLLLLLLLLLLLL\xaf  4000000000 2023-11-14 22:13 ");
  EXPECT_EQ(Row_Text(g, 12, 27, 79), " huge.wav           123456789012345 1970-01-01 00:00 ");
  EXPECT_EQ(Highlighted(seen[2]), "bass/                        <DIR> 1970-01-01 00:10");
  EXPECT_EQ(Highlighted(seen[3]), "bass/") << "the highlight stays on its entry";
  EXPECT_EQ(seen[4].cells[6 - 1][26 - 1].ch, 201);
  EXPECT_EQ(seen[5], seen[3]);
}

// A typed text, what the picker makes of it, and what it shows after.
TEST(Pick_File, TypedTextIsANameANewListingOrNothing) {
  struct Case {
    std::string typed;
    std::vector<int> then;  // keys after the text and its Enter
    int16_t status;
    std::string name;
    std::string title;  // of the listing shown last, when it is not /snd/*.WAV
    std::vector<std::string> shown;
  };
  // A bare name gets the listing's directory in front, while a name with a "/" in it comes back as
  // typed, relative or not. A colon has no special meaning. Text with "*" or "?" becomes the new
  // mask, and a readable directory becomes the new listing; then the picker goes on and needs the
  // further keys.
  const Case cases[] = {
      {"boom.wav", {}, Pick_Chosen, "/snd/boom.wav", "", {}},
      {"Boom.WAV", {}, Pick_Chosen, "/snd/Boom.WAV", "", {}},
      {"a:b.wav", {}, Pick_Chosen, "/snd/a:b.wav", "", {}},
      {"x/y.wav", {}, Pick_Chosen, "x/y.wav", "", {}},
      {"/abs/y.wav", {}, Pick_Chosen, "/abs/y.wav", "", {}},
      {"*.txt", {Key_Esc}, Pick_Escaped, "", "/snd/*.txt", {"../", "bass/", "drums/", "notes.txt"}},
      {"?eta.wav", {Key_Esc}, Pick_Escaped, "", "/snd/?eta.wav", {"../", "bass/", "drums/", "beta.wav", "zeta.wav"}},
      {"bass/", {Key_Esc}, Pick_Escaped, "", "/snd/bass/*.*", {"../", "low.mel"}},
      {"/snd/drums/*.WAV", {Key_Right, Key_Enter}, Pick_Chosen, "/snd/drums/kick.wav", "/snd/drums/*.WAV", {}},
      {"../", {Key_Esc}, Pick_Escaped, "", "/*.*", {"snd/", "tmp/"}},
      {"nowhere/", {Key_Esc}, Pick_Escaped, "", "", {}},  // cannot be read: beep, listing stays
      // The name of a directory lists it with the mask in use; one ending
      // in "/" lists it with "*.*"; a file's name is still a name.
      {"drums", {Key_Esc}, Pick_Escaped, "", "/snd/drums/*.WAV", {"../", "kick.wav", "snare.wav"}},
      {"drums/", {Key_Esc}, Pick_Escaped, "", "/snd/drums/*.*", {"../", "kick.wav", "snare.wav", "tom.mel"}},
      {"bass", {Key_Esc}, Pick_Escaped, "", "/snd/bass/*.WAV", {"../"}},
      {"..", {Key_Esc}, Pick_Escaped, "", "/*.WAV", {"snd/", "tmp/"}},
      {"/snd/drums", {Key_Right, Key_Enter}, Pick_Chosen, "/snd/drums/kick.wav", "/snd/drums/*.WAV", {}},
      {"Alpha.WAV", {}, Pick_Chosen, "/snd/Alpha.WAV", "", {}},
  };
  for (const Case& c : cases) {
    Fake_Dirs fake;
    Sound_Dirs(fake);
    // The bytes can serve as keys directly because these texts are plain ASCII. Text beyond ASCII
    // has to go through testbed::Typed.
    std::vector<int> keys(c.typed.begin(), c.typed.end());
    keys.push_back(Key_Enter);
    keys.insert(keys.end(), c.then.begin(), c.then.end());
    const Picked p = Pick(keys);
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(Screen, Before);
    const auto seen = Key_Frames();
    if (!c.then.empty()) {
      // This is the frame before the first key of then, so it is the listing as the typed text
      // left it. For "*.txt" there are 5 + 1 + 1 = 7 frames, and index 6 is the one waiting for
      // ESC.
      const platform::Grid& last = seen[seen.size() - c.then.size()];
      EXPECT_EQ(Title(last), c.title.empty() ? "/snd/*.WAV" : c.title);
      if (!c.shown.empty()) {
        EXPECT_EQ(Shown(last), c.shown);
      }
    }
    EXPECT_EQ(headless.beeps, c.typed == "nowhere/" ? 1 : 0);
  }
}

// Letters beyond ASCII are typed as themselves, the first of them opening
// the entry box like any printable key: the name keeps their UTF-8 bytes,
// the box shows their code page 437 glyphs ("?" for a character without
// one), and a mask folds the case of ASCII letters only and matches the rest
// byte for byte, without normalisation.
TEST(Pick_File, LettersBeyondAsciiAreTypedAsTheirBytesAndMatchByteForByte) {
  // Each constant is one letter in two UTF-8 bytes. The first four have a glyph in code page 437;
  // o2 has none, so it shows as "?" while the returned name keeps its bytes.
  const std::string e = "\xc3\xa9", E = "\xc3\x89", A = "\xc3\x85", o = "\xc3\xb6", o2 = "\xc5\x91";
  struct Case {
    std::string typed;
    std::vector<int> then;  // keys after the text and its Enter
    int16_t status;
    std::string name;
    std::string box;    // the entry box's text at the Enter, as cells
    std::string title;  // of the listing shown last
    std::vector<std::string> shown;
  };
  // One "\b" takes back a whole letter, both bytes of it. "?" stands for one character and not one
  // byte, so "CAF?.WAV" matches the two names with a two-byte letter. It does not match the name
  // that spells the accent as a separate combining character, because that has two characters
  // after "caf".
  const Case cases[] = {
      {A + "s" + o + ".wav", {}, Pick_Chosen, "/snd/" + A + "s" + o + ".wav", "\x8fs\x94.wav", "", {}},
      {o2 + ".wav", {}, Pick_Chosen, "/snd/" + o2 + ".wav", "?.wav", "", {}},
      {A + "s" + o + "\b.wav", {}, Pick_Chosen, "/snd/" + A + "s.wav", "\x8fs.wav", "", {}},
      {"*" + e + "*", {Key_Esc}, Pick_Escaped, "", "*\x82*", "/snd/*\x82*", {"../", "Ase/", "\x8fs\x82/", "caf\x82.wav"}},
      {"*" + E + "*", {Key_Esc}, Pick_Escaped, "", "*\x90*", "/snd/*\x90*", {"../", "Ase/", "\x8fs\x82/", "CAF\x90.WAV"}},
      {"CAF?.WAV", {Key_Esc}, Pick_Escaped, "", "CAF?.WAV", "/snd/CAF?.WAV",
       {"../", "Ase/", "\x8fs\x82/", "CAF\x90.WAV", "caf\x82.wav"}},
      {A + "s" + e, {Key_Right, Key_Enter}, Pick_Chosen, "/snd/" + A + "s" + e + "/" + o + ".wav", "\x8fs\x82",
       "/snd/\x8fs\x82/*.WAV", {}},
  };
  for (const Case& c : cases) {
    Fake_Dirs fake;
    fake.cwd = "/snd/";
    fake.dirs["/snd/"] = {Fake_Dir(".."), Fake_Dir(A + "s" + e), Fake_Dir("Ase"), Fake_File("caf" + e + ".wav"),
                          Fake_File("CAF" + E + ".WAV"), Fake_File("cafe\xcc\x81.wav"),
                          Fake_File(A + "s" + o + ".wav")};
    fake.dirs["/snd/" + A + "s" + e + "/"] = {Fake_Dir(".."), Fake_File(o + ".wav"), Fake_File(o + ".mel")};
    const std::vector<int> typed = testbed::Typed(c.typed);
    std::vector<int> keys = typed;
    keys.push_back(Key_Enter);
    keys.insert(keys.end(), c.then.begin(), c.then.end());
    const Picked p = Pick(keys);
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.name, c.name);
    const auto seen = Key_Frames();
    ASSERT_GT(seen.size(), typed.size());
    // Frame typed.size() is the one waiting for Enter, with the text complete in the box. The text
    // starts at column 35 of row 13, and the range is as wide as the expected cells, since a
    // letter takes one cell whatever its byte count.
    EXPECT_EQ(Row_Text(seen[typed.size()], 13, 35, 34 + int(c.box.size())), c.box);
    if (!c.then.empty()) {
      const platform::Grid& last = seen[seen.size() - c.then.size()];
      EXPECT_EQ(Title(last), c.title);
      if (!c.shown.empty()) {
        EXPECT_EQ(Shown(last), c.shown);
      }
    }
  }
}

// Text typed where no key wait takes it (the keys box, the list with
// typing off) is not kept for a later entry box.
TEST(Pick_File, TextThatNoKeyWaitTookIsNotKept) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // F1 opens the keys box, the accented character closes it, and 'x' opens the entry box. Had the
  // character been kept, it would stand in front of the "x" in the name.
  const Picked p = Pick(Keys({Key_F1, testbed::Typed_Char(U'\u00e9'), 'x'}, "", {Key_Enter}));
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, "/snd/x");
  EXPECT_EQ(Key_Frames()[2], Key_Frames()[0]) << "the typed character closed the keys box";
}

TEST(Pick_File, TheEntryBoxStartsWithTheKeyTypedAndEditsItsText) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // "bo", Left, "x" -> "bxo"; Home, Del -> "xo"; End, Backspace, "k.wav"
  const Picked p = Pick(Keys({'b', 'o', Key_Left, 'x', Key_Home, Key_Del, Key_End, Key_Backspace}, "k.wav",
                             {Key_Enter}));
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, "/snd/xk.wav");
  const auto seen = Key_Frames();
  ASSERT_GE(seen.size(), 3u);
  // Frame 2 waits for Key_Left, so the picture shows the box holding "bo". The cursor is an
  // underline here, while the list keeps it hidden.
  Expect_Golden(seen[2], "picker_entry", Witnesses{{0, 0, "  Enter filename (or Esc)  ", 0x1E}});
  EXPECT_EQ(seen[2].cursor_shape, platform::Cursor_Underline);
}

TEST(Pick_File, AnEmptyEntryOrEscInTheBoxReturnsToTheList) {
  // In the first run Enter is pressed on a text already deleted; in the second ESC closes the box.
  // Either way one more ESC is needed to leave, and the last frame must equal the first.
  for (const std::vector<int>& keys : {std::vector<int>{'a', Key_Backspace, Key_Enter, Key_Esc},
                                       std::vector<int>{'a', Key_Esc, Key_Esc}}) {
    Fake_Dirs fake;
    Sound_Dirs(fake);
    const Picked p = Pick(keys);
    EXPECT_EQ(p.status, Pick_Escaped);
    const auto seen = Key_Frames();
    EXPECT_EQ(seen.back(), seen.front());
  }
}

TEST(Pick_File, AListingWithNoEntryAsksForANameAtOnce) {
  struct Case {
    std::vector<int> keys;
    int16_t status;
    std::string name;
  };
  // With no list to go back to, ESC and an empty Enter both end the pick with Pick_Nothing_Typed.
  // A mask that finds something opens a normal list, so "*.txt" needs a second Enter to take
  // readme.txt. "/snd" keeps "*.WAV" and offers b.wav first after "../", while "/snd/" means "*.*"
  // and offers a.mel.
  const Case cases[] = {
      {{Key_Esc}, Pick_Nothing_Typed, ""},
      {{Key_Enter}, Pick_Nothing_Typed, ""},
      {Keys({}, "x.wav", {Key_Enter}), Pick_Chosen, "/x.wav"},
      {Keys({}, "sub/x.wav", {Key_Enter}), Pick_Chosen, "sub/x.wav"},
      {Keys({}, "*.txt", {Key_Enter, Key_Enter}), Pick_Chosen, "/readme.txt"},
      {Keys({}, "*.mel", {Key_Enter, Key_Esc}), Pick_Nothing_Typed, ""},  // still nothing: asked again
      // A directory's name lists it with the mask in use.
      {Keys({}, "/snd", {Key_Enter, Key_Right, Key_Enter}), Pick_Chosen, "/snd/b.wav"},
      {Keys({}, ".cfg", {Key_Enter, Key_Right, Key_Enter}), Pick_Chosen, "/.cfg/x.WAV"},
      {Keys({}, "/snd/", {Key_Enter, Key_Right, Key_Enter}), Pick_Chosen, "/snd/a.mel"},
  };
  for (const Case& c : cases) {
    Fake_Dirs fake;
    fake.cwd = "/";
    // Nothing here can be listed under "*.WAV": readme.txt fails the mask, the other two names
    // start with a dot, and there is no "..". The hidden .cfg can still be reached by typing its
    // name.
    fake.dirs["/"] = {Fake_File("readme.txt"), Fake_File(".hidden.wav"), Fake_Dir(".cfg")};
    fake.dirs["/snd/"] = {Fake_Dir(".."), Fake_File("b.wav"), Fake_File("a.mel")};
    fake.dirs["/.cfg/"] = {Fake_Dir(".."), Fake_File("x.WAV"), Fake_File("y.txt")};
    const Picked p = Pick(c.keys);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(Screen, Before);
  }
  Fake_Dirs fake;
  fake.cwd = "/";
  fake.dirs["/"] = {};
  Pick({Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 1u);
  Expect_Golden(seen[0], "picker_no_files",
                Double_Box_Corners(33, 6, 76, 20, 0x1F) +
                    Witnesses{{35, 7, "No files ... ", 0x1F}, {0, 0, "  No files  - enter filename  ", 0x1E}});
  EXPECT_EQ(Row_Text(seen[0], 7, 35, 47), "No files ... ");
}

TEST(Pick_File, ReturnsTheWholePathHoweverLong) {
  Temp_Tree t;
  // The length has to come from nested directories because file systems commonly limit one name to
  // 255 bytes. The parts below the root add up to 100 + 1 + 100 + 1 + 64 = 266 characters, which
  // is over 260 whatever the root is.
  const std::string a(100, 'a'), b(100, 'b');
  t.Dir(a);
  t.Dir(a + "/" + b);
  t.File(a + "/" + b + "/" + std::string(60, 'c') + ".wav");
  const Picked p = Pick({Key_Right, Key_Enter, Key_Right, Key_Enter, Key_Right, Key_Enter});
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, t.root + a + "/" + b + "/" + std::string(60, 'c') + ".wav");
  EXPECT_GT(p.name.size(), 260u);
}

TEST(Pick_File, ADirectoryThatCannotBeReadBeepsAndTheListingStays) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // "locked" is listed, but fake.dirs has nothing for "/snd/locked/", so opening it fails. In name
  // order it is the fourth entry, right below "../" in a row of three, and one Key_Down reaches
  // it.
  fake.dirs["/snd/"].insert(fake.dirs["/snd/"].begin(), Fake_Dir("locked"));
  const Picked p = Pick({Key_Down, Key_Enter, Key_Esc});
  EXPECT_EQ(p.status, Pick_Escaped);
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Highlighted(seen[1]), "locked/");
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(headless.beeps, 1);
}

TEST(Pick_File, ADirectoryRemovedWhileListedBeepsAndTheListingStays) {
  Temp_Tree t;
  t.Dir("gone");
  t.File("a.wav");
  Fake_Dirs fake;
  fake.real_dirs = true;
  // The hook runs when the picker asks for a directory's entries, so "gone" is still in the list
  // on the screen but is deleted at the moment it is opened. It has to be empty, as
  // std::filesystem::remove does not delete a directory with contents.
  fake.on_list = [&](const std::string& dir) {
    if (dir == t.root + "gone/") std::filesystem::remove(dir);
  };
  Pick({Key_Alt_N, Key_Right, Key_Enter, Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(Highlighted(seen[2]), "gone/");
  EXPECT_EQ(seen[3], seen[2]);
  EXPECT_EQ(headless.beeps, 1);
  EXPECT_FALSE(std::filesystem::exists(t.root + "gone"));
}

TEST(Pick_File, ACurrentDirectoryThatCannotBeListedBeepsAndAsksForAName) {
  Fake_Dirs fake;
  fake.cwd = "/locked/";
  fake.dirs["/snd/"] = {Fake_Dir(".."), Fake_File("a.wav")};
  // The failed listing leaves the picker asking for a name, with the directory it could not read
  // still in the title. A typed path with a mask then opens a normal list elsewhere.
  const Picked p = Pick(Keys({}, "/snd/*.wav", {Key_Enter, Key_Right, Key_Enter}));
  EXPECT_EQ(headless.beeps, 1);
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, "/snd/a.wav");
  const auto seen = Key_Frames();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(Title(seen[0]), "/locked/*.WAV");
  EXPECT_EQ(Row_Text(seen[0], 12, 40, 69), "  No files  - enter filename  ");
}

TEST(Pick_File, AnUnreadableCurrentDirectoryNameGivesStatus99AndShowsNothing) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  fake.cwd_readable = false;
  const Picked p = Pick({Key_Esc});
  EXPECT_EQ(p.status, Pick_No_Current_Dir);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(Screen, Before);
  EXPECT_TRUE(headless.frames.empty());
  // No listing was asked for and the ESC is still in the queue, so the picker gave up before it
  // read a directory, drew anything or waited for a key.
  EXPECT_EQ(fake.lists, 0);
  EXPECT_EQ(headless.keys.size(), 1u) << "no key was read";
}

TEST(Pick_File, RunningOutOfMemoryGivesStatus2AndTheScreenBack) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // Throws while the second directory is being read, when the window is already on the screen.
  // Pick_File has to catch the exception, put the screen back and report a status; one that got
  // out would fail the test.
  fake.on_list = [](const std::string& dir) {
    if (dir == "/snd/drums/") throw std::bad_alloc();
  };
  const Picked p = Pick({Key_Right, Key_Right, Key_Enter, Key_Esc});
  EXPECT_EQ(p.status, Pick_No_Memory);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(Screen, Before);
}

// Every frame the user saw keeps the frame whole and the screen outside it
// untouched, whatever the names hold.
void Expect_Frame_Intact(const platform::Grid& g) {
  // Compares the cells outside columns 33-76 and rows 6-20 with Before, then checks the side
  // borders and the bottom corners. It suits the short listing in the program's window and a
  // screen prepared by Pick. A failing ASSERT returns from this function only, and the calling
  // test goes on.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (c >= 33 && c <= 76 && r >= 6 && r <= 20) continue;
      ASSERT_EQ(g.cells[r - 1][c - 1], Before.cells[r - 1][c - 1]) << c << "," << r;
    }
  for (int r = 7; r <= 19; ++r) {
    ASSERT_EQ(g.cells[r - 1][33 - 1].ch, 186) << r;
    // The right border may hold codes 30 and 31 in place of the line: they mark names above and
    // below the part shown.
    ASSERT_EQ(g.cells[r - 1][76 - 1].ch == 186 || g.cells[r - 1][76 - 1].ch == 30 || g.cells[r - 1][76 - 1].ch == 31,
              true)
        << r;
  }
  ASSERT_EQ(g.cells[20 - 1][33 - 1].ch, 200);
  ASSERT_EQ(g.cells[20 - 1][76 - 1].ch, 188);
}

TEST(Pick_File, ThousandsOfEntriesAndLongOrBrokenNamesKeepTheFrameWhole) {
  Temp_Tree t;
  // The names run from f1000 to f3999. All have four digits, so name order is also number order.
  for (int i = 0; i < 3000; ++i) t.File("f" + std::to_string(1000 + i) + ".wav");
  t.File(std::string(251, 'n') + ".wav");
  t.File("ctl\x01\x1b[2J.wav");
  t.File("bad\xff\xfe.wav");
  t.File("caf\xc3\xa9.wav");
  t.File("\xe6\x97\xa5\xe6\x9c\xac.wav");
  const Picked p = Pick({Key_Alt_N, Key_PgDn, Key_End, ' ', Key_Home, Key_End, Key_Enter});
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, t.root + "\xe6\x97\xa5\xe6\x9c\xac.wav");
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(Shown(seen[1]).size(), 39u);
  EXPECT_EQ(Shown(seen[1])[0], "../");
  // A byte that is not valid UTF-8 shows as one "?" each, and so does a control character, as in
  // the ctl name below. A valid character without a glyph is also one "?", however many bytes it
  // has.
  EXPECT_EQ(Shown(seen[1])[1], "bad??.wav");
  EXPECT_EQ(Shown(seen[1])[2], "caf\x82.wav");
  EXPECT_EQ(Shown(seen[1])[3], "ctl??[2J.wav");
  EXPECT_EQ(Shown(seen[1]).back(), "f1034.wav");
  EXPECT_EQ(Highlighted(seen[3]), "??.wav");
  const auto last_page = Shown(seen[3]);
  ASSERT_GE(last_page.size(), 2u);
  EXPECT_EQ(last_page[last_page.size() - 2], "nnnnnnnnnnn\xaf") << "cut to its cell with the mark";
  EXPECT_EQ(seen[3].cells[7 - 1][76 - 1].ch, 30) << "names above";
  EXPECT_EQ(seen[1].cells[19 - 1][76 - 1].ch, 31) << "names below";
  // These four frames show the short listing. From frame 4 on the long one covers columns 26 to
  // 80, where the helper's limits do not apply.
  for (size_t i : {0u, 1u, 2u, 3u}) Expect_Frame_Intact(seen[i]);
  // The long listing lies over columns 26..80.
  EXPECT_EQ(seen[4].cells[20 - 1][26 - 1].ch, 200);
  EXPECT_EQ(seen[4].cells[20 - 1][80 - 1].ch, 188);
}

TEST(Pick_File, ArrowsHomeEndAndPagesMoveTheHighlightAndScrollTheList) {
  Fake_Dirs fake;
  fake.cwd = "/";
  for (int i = 0; i < 100; ++i) fake.dirs["/"].push_back(Fake_File("f" + std::to_string(100 + i) + ".wav"));
  struct Step {
    int key;
    const char* highlighted;
    const char* first_shown;
  };
  // Entries lie in rows of three, so Down adds 3 and Right adds 1; a page is 13 * 3 = 39. The list
  // scrolls just far enough to show the highlight: PgDn from entry 0 goes to 39, in row 13, so the
  // top becomes row 1 and f103 is shown first. The next goes to 78, top row 14, f142. The third
  // would reach 117 and stops at 99. PgUp from 99 gives 60, which becomes the top row.
  const Step steps[] = {
      {Key_Down, "f103.wav", "f100.wav"},  {Key_Right, "f104.wav", "f100.wav"}, {Key_Up, "f101.wav", "f100.wav"},
      {Key_Left, "f100.wav", "f100.wav"},  {Key_Left, "f100.wav", "f100.wav"},  {Key_Up, "f100.wav", "f100.wav"},
      {Key_PgDn, "f139.wav", "f103.wav"},  {Key_PgDn, "f178.wav", "f142.wav"},  {Key_PgDn, "f199.wav", "f163.wav"},
      {Key_Down, "f199.wav", "f163.wav"},  {Key_Right, "f199.wav", "f163.wav"}, {Key_PgUp, "f160.wav", "f160.wav"},
      {Key_PgUp, "f121.wav", "f121.wav"},  {Key_PgUp, "f100.wav", "f100.wav"},  {Key_End, "f199.wav", "f163.wav"},
      {Key_Home, "f100.wav", "f100.wav"},  {Key_Mouse_Down, "f103.wav", "f100.wav"},
      {Key_Mouse_Right, "f104.wav", "f100.wav"}, {Key_Mouse_Up, "f101.wav", "f100.wav"},
      {Key_Mouse_Left, "f100.wav", "f100.wav"},
  };
  std::vector<int> keys;
  for (const Step& s : steps) keys.push_back(s.key);
  keys.push_back(Key_Right);
  keys.push_back(Key_Mouse_Left_Button);
  const Picked p = Pick(keys);
  EXPECT_EQ(p.status, Pick_Chosen);
  EXPECT_EQ(p.name, "/f101.wav");
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), keys.size());
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    // Frame 0 is the list before any key, so the result of step i is in frame i + 1.
    EXPECT_EQ(Highlighted(seen[i + 1]), steps[i].highlighted);
    EXPECT_EQ(Shown(seen[i + 1]).front(), steps[i].first_shown);
  }
  // Down from the last full row goes to the end of the shorter row below.
  Fake_Dirs five;
  five.cwd = "/";
  for (int i = 0; i < 5; ++i) five.dirs["/"].push_back(Fake_File("g" + std::to_string(i) + ".wav"));
  // Two Rights reach g2, at the end of the first row of three. Down would give index 5, but the
  // last is 4, so the highlight goes to g4.
  Pick({Key_Right, Key_Right, Key_Down, Key_Esc});
  EXPECT_EQ(Highlighted(Key_Frames()[3]), "g4.wav");
}

TEST(Pick_File, AltCListsAnotherDirectoryOrBeepsAndKeepsTheListing) {
  struct Case {
    std::string typed;  // after the listing directory, which the box starts with
    int backspaces;
    std::string title;
    int beeps;
  };
  // The box opens holding "/snd/", which is 5 characters. Without backspaces the typed text is
  // added to it, so "drums" makes "/snd/drums"; 5 backspaces clear it for a path of its own. The
  // mask in use stays unless the text brings another.
  const Case cases[] = {
      {"drums", 0, "/snd/drums/*.WAV", 0},
      {"/snd/bass/*.MEL", 5, "/snd/bass/*.MEL", 0},
      {"..", 0, "/*.WAV", 0},
      {"/nowhere", 5, "/snd/*.WAV", 1},
      {"/void", 5, "/snd/*.WAV", 1},  // readable, but nothing there
      {"", 5, "/snd/*.WAV", 0},       // empty: nothing happens
  };
  for (const Case& c : cases) {
    Fake_Dirs fake;
    Sound_Dirs(fake);
    // Has no ".." and nothing that matches "*.WAV", so its listing is empty. Alt-C refuses such a
    // directory with a beep, though it can be read.
    fake.dirs["/void/"] = {Fake_File("x.txt")};
    std::vector<int> keys = {Key_Alt_C};
    for (int i = 0; i < c.backspaces; ++i) keys.push_back(Key_Backspace);
    keys.insert(keys.end(), c.typed.begin(), c.typed.end());
    keys.push_back(Key_Enter);
    keys.push_back(Key_Esc);
    Pick(keys);
    SCOPED_TRACE(c.typed);
    const auto seen = Key_Frames();
    EXPECT_EQ(Title(seen.back()), c.title);
    EXPECT_EQ(headless.beeps, c.beeps);
    if (c.title == "/snd/*.WAV") {
      EXPECT_EQ(seen.back(), seen.front());
    }
  }
}

TEST(Pick_File, F1ShowsTheKeysUntilAKeyThatIsNotPointerMovement) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // Frames 1 to 3 show the box, because the two pointer movements do not close it. The 'q' does,
  // and is used up by that: frame 4 is the plain list, not an entry box with a "q" in it.
  Pick({Key_F1, Key_Mouse_Up, Key_Mouse_Left, 'q', Key_Esc});
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 5u);
  Witnesses keys = {{0, 0, " Keys ", 0x1E}};
  for (const char* key : {"Space", "Alt-Z", "Alt-N", "Alt-E", "Alt-S", "Alt-T", "Alt-D", "Alt-O", "Alt-C", "Alt-B"})
    keys.push_back({0, 0, key, 0x1F});
  Expect_Golden(seen[1], "picker_keys", keys);
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(seen[3], seen[1]);
  EXPECT_EQ(seen[4], seen[0]);
}

TEST(Pick_File, TheDefaultSettingsShowTheInformationLinesAndTheLongListing) {
  setenv("TZ", "UTC", 1);
  tzset();
  Fake_Dirs fake;
  Sound_Dirs(fake);
  // Done by hand instead of through Pick, which would call Setup_Picker and replace the toolkit's
  // defaults that are checked here. With those defaults the long listing comes first, and Alt-Z
  // leads to the short one.
  testbed::Start_Headless({Key_Alt_Z, Key_Esc});
  Picker = Picker_Settings{};
  int16_t status = -1;
  Pick_File("*.WAV", status);
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 2u);
  // The toolkit's own frame: single line, 7 on 1, on row 5; the list on 0.
  const Witnesses frame = {{0, 5, "\xDA", 0x17}, {0, 5, "\xBF", 0x17}, {0, 0, "\xC0", 0x17}, {0, 0, "\xD9", 0x17},
                           {0, 5, "/snd/*.WAV", 0x17}};
  Expect_Golden(seen[0], "picker_defaults_long", frame + Witnesses{{0, 0, "Alpha.WAV", 0x0F}});
  Expect_Golden(seen[1], "picker_defaults_short", frame + Witnesses{{0, 0, "zeta.wav", 0x0F}});
  EXPECT_EQ(Row_Text(seen[0], 5, 15, 24), "/snd/*.WAV");
}

}  // namespace

namespace {

// The settings the program leaves at their defaults still do what they say.
TEST(Pick_File, SettingsForShadowEscTypingAndDirectories) {
  Fake_Dirs fake;
  Sound_Dirs(fake);
  testbed::Start_Headless({'b', Key_Esc, Key_Right, Key_Enter});
  Picker = Picker_Settings{};
  shell::Setup_Picker();
  // These assignments must follow Setup_Picker, so that they have the last word over what it sets.
  Picker.frame_style = 6;  // double line with a block shadow
  Picker.esc_leaves = false;
  Picker.allow_typing = false;
  Picker.list_dirs = false;
  int16_t status = -1;
  EXPECT_EQ(Pick_File("*.WAV", status), "/snd/beta.wav");
  EXPECT_EQ(status, Pick_Chosen);
  const auto seen = Key_Frames();
  // 'b' and ESC leave the list as it was. Without directories or "../" the highlight starts on
  // Alpha.WAV, so a single Key_Right reaches beta.wav.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], seen[0]) << "typing is off";
  EXPECT_EQ(seen[2], seen[0]) << "ESC is off";
  EXPECT_EQ(Shown(seen[0]), (std::vector<std::string>{"Alpha.WAV", "beta.wav", "mid.WaV", "zeta.wav"}));
  EXPECT_EQ(seen[0].cells[6 - 1][33 - 1].ch, 201);
  // The shadow is the box moved two columns right and one row down: from 33-76 by 6-20 to 35-78 by
  // 7-21. What sticks out is the strip on the right, checked at column 78, and row 21 below, both
  // with attribute 0.
  for (int r = 7; r <= 21; ++r) EXPECT_EQ(seen[0].cells[r - 1][78 - 1].attr, 0x00) << r;
  for (int c = 35; c <= 78; ++c) EXPECT_EQ(seen[0].cells[21 - 1][c - 1].attr, 0x00) << c;
}

}  // namespace
