/*
 * Runs the main menu and its help and about screens on scripted keys and compares the screens
 * captured at the key reads. A test queues its whole script first, because the call returns only
 * once Esc has ended the screen code. Frame n shows the screen before key n acts, so the number of
 * frames also tells how many keys were read.
 */
#include <gtest/gtest.h>

#include "shell/about_screen.h"
#include "shell/help_screen.h"
#include "shell/main_menu.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

using namespace toolkit;
using testbed::headless;
using testbed::Key_Frames;
using testbed::Start_Headless;
using testing_support::Centred;
using testing_support::Double_Box_Corners;
using testing_support::Expect_Golden;
using testing_support::Witnesses;

namespace {

TEST(Run_Program, ShowsTheBannerWithTheMenuAndEndsWithCode0AfterEsc) {
  Start_Headless({Key_Esc});
  EXPECT_EQ(shell::Run_Program(), 0);
  const auto seen = Key_Frames();
  ASSERT_EQ(seen.size(), 1u);
  Expect_Golden(seen[0], "main_menu", testing_support::Main_Menu_Witnesses());
  EXPECT_EQ(shell::Menu_Key, Key_Esc);
  // Comparing the whole list also catches a second mode switch.
  EXPECT_EQ(headless.mode_switches, std::vector<int>{3});
  EXPECT_EQ(headless.clears, 1);
  EXPECT_EQ(Screen.cursor_shape, platform::Cursor_Underline);
}

TEST(Main_Loop, UnlistedCodesChangeNothingAndAreNotQueued) {
  std::vector<int> keys;
  for (int k : std::initializer_list<int>{Key_F7, Key_F8, Key_F9, Key_F10, Key_Enter, 'a', 'Z', Key_Up, Key_Down, Key_Left,
                Key_Right, Key_Mouse_Up, Key_Mouse_Left_Button, Key_Mouse_Right_Button, 0, 255})
    keys.push_back(k);
  keys.push_back(Key_Esc);
  const size_t count = keys.size();
  Start_Headless(keys);
  shell::Run_Program();
  const auto seen = Key_Frames();
  // Sixteen unlisted codes and the Esc make 17 reads; a different count would mean a code ended
  // the loop or caused extra reads.
  ASSERT_EQ(seen.size(), count);
  for (const auto& g : seen) EXPECT_EQ(g, seen[0]);
  EXPECT_EQ(headless.beeps, 0);
}

// Opens an overlay from the menu, presses keys that must not close it, then
// ESC: the overlay is held against its golden screen and the menu must come
// back cell for cell.
void Expect_Overlay_Round_Trip(int open_key, const std::string& golden, const Witnesses& witnesses) {
  // Frame 0 is the menu and frames 1 to 5 the overlay, the fifth taken before the first Esc closes
  // it. Frame 6 is the menu again, and the second Esc ends the program. Pressing open_key again
  // inside the overlay must not open another one.
  Start_Headless({open_key, Key_Enter, open_key, 'q', Key_Mouse_Right_Button, Key_Esc, Key_Esc});
  shell::Run_Program();
  const auto seen = Key_Frames();
  // Stops here on a short run, since the checks below index up to frame 6.
  ASSERT_EQ(seen.size(), 7u);
  const platform::Grid& menu = seen[0];
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(seen[i], seen[1]) << i;
  Expect_Golden(seen[1], golden, witnesses);
  EXPECT_EQ(seen[6], menu);
}

TEST(Help_Screen, CoversTheScreenStaysForOtherKeysAndGivesTheMenuBack) {
  Expect_Overlay_Round_Trip(Key_F5, "help_screen", testing_support::Help_Screen_Witnesses());}

TEST(About_Screen, ShowsTheBoxStaysForOtherKeysAndGivesTheMenuBack) {
  Expect_Overlay_Round_Trip(Key_F6, "about_screen",
                            Double_Box_Corners(19, 8, 61, 14, 0x1F) +
                                Witnesses{Centred(8, " About ", 0x1F), Centred(14, " ESC : Return ", 0x1F),
                                          Centred(9, "Made by TORVELIN.", 0x1E), {63, 15, "\xBC", 0x00},
                                          {63, 9, "\xBB", 0x00}});
}

TEST(About_Screen, EveryBodyLineStaysInsideTheBox) {
  Start_Headless({Key_Esc});
  // Called without the menu, so a single Esc is enough.
  shell::About_Screen();
  const platform::Grid g = Key_Frames()[0];
  // Rows 9 to 13 lie between the borders on rows 8 and 14. Character 186 is the CP437 double
  // vertical line; a body line that is too long would overwrite it or the blank beside it.
  for (int r = 9; r <= 13; ++r) {
    EXPECT_EQ(g.cells[r - 1][19 - 1].ch, 186) << r;
    EXPECT_EQ(g.cells[r - 1][61 - 1].ch, 186) << r;
    EXPECT_EQ(g.cells[r - 1][20 - 1].ch, ' ') << r;
    EXPECT_EQ(g.cells[r - 1][60 - 1].ch, ' ') << r;
  }
}

}  // namespace
