/*
 * Checks the text-mode frame drawing (boxes, banner, status line and closing wipe) cell by cell on
 * a headless screen of 80 columns by 25 rows. Each scenario starts with Start_Headless, which also
 * takes any scripted keys and starting mode, then calls the frame code and reads back the shared
 * Screen and headless globals. Screen holds the final picture, while headless holds what happened
 * on the way: frames, mode switches, beeps and clears. Where covered cells matter, a letter
 * pattern is laid down first and a copy of the grid is kept for comparison.
 */
#include <gtest/gtest.h>

#include "screens/wav_to_mel_screen.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/status_line.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

using namespace toolkit;
using testbed::headless;
using testbed::Start_Headless;
using testing_support::Centred;
using testing_support::Double_Box_Corners;
using testing_support::Expect_Golden;
using testing_support::Witnesses;
using testing_support::Row_Text;

namespace {

// Takes column before row, both from 1, while the grid is stored row first from 0: At(g, 20, 8)
// reads cells[7][19]. There is no range check, so col must be 1 to 80 and row 1 to 25. The result
// refers into g, which must outlive it.
const platform::Cell& At(const platform::Grid& g, int col, int row) { return g.cells[row - 1][col - 1]; }

// A screen with a letter in every cell, so that a box shows what it covered.
void Fill_Pattern() {
  // Neighbours in a row or column get different letters, and no cell gets a space, so a blanked
  // cell cannot be mistaken for an untouched one.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) Screen.cells[r - 1][c - 1] = {uint8_t('a' + (r + c) % 26), 0x07};
}

TEST(Shadow_Box, EachDirectionMovesASolidBlackShadowAndNoneForOthers) {
  struct Case {
    int direction;
    int dc, dr;  // 0, 0: no shadow
  };
  // Directions 1 to 4 run clockwise from upper right. Direction 1 moves the box area 20..40 by
  // 8..14 to 22..42 by 7..13.
  const Case cases[] = {{1, 2, -1}, {2, 2, 1}, {3, -2, 1}, {4, -2, -1}, {0, 0, 0}, {5, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    Start_Headless();
    Fill_Pattern();
    const platform::Grid before = Screen;
    frame::Shadow_Box(20, 8, 40, 14, 15, 1, 2, c.direction);
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        const bool in_box = col >= 20 && col <= 40 && r >= 8 && r <= 14;
        const bool in_shadow =
            (c.dc != 0) && col >= 20 + c.dc && col <= 40 + c.dc && r >= 8 + c.dr && r <= 14 + c.dr;
        const platform::Cell& cell = At(Screen, col, r);
        // The box is tested first because it covers most of its shadow. For direction 2 only
        // columns 41 and 42 of rows 9 to 15, and row 15 from column 22, are left to be black.
        if (in_box) {
          EXPECT_EQ(cell.attr, 0x1F) << col << "," << r;
        } else if (in_shadow) {
          EXPECT_EQ(cell.attr, 0x00) << col << "," << r;
        } else {
          EXPECT_EQ(cell, At(before, col, r)) << col << "," << r;
        }
      }
    }
    // The loop checks only attributes inside the box, so the border characters are sampled here at
    // two opposite corners.
    EXPECT_EQ(At(Screen, 20, 8).ch, 201);
    EXPECT_EQ(At(Screen, 40, 14).ch, 188);
  }
}

TEST(Screen_Open, SwitchesOnlyFromAnotherModeAndCloseAlwaysSwitchesBack) {
  Start_Headless({}, 3);
  frame::Screen_Open();
  EXPECT_TRUE(headless.mode_switches.empty());
  EXPECT_EQ(Screen.cursor_shape, platform::Cursor_Hidden);
  frame::Screen_Close();
  EXPECT_EQ(headless.mode_switches, std::vector<int>{3});
  EXPECT_EQ(Screen.cursor_shape, platform::Cursor_Underline);

  Start_Headless({}, platform::Mode_Shell);
  frame::Screen_Open();
  EXPECT_EQ(frame::Saved_Mode, platform::Mode_Shell);
  frame::Screen_Close();
  // The whole list is compared, so the second Start_Headless must have dropped the switch recorded
  // by the first half.
  EXPECT_EQ(headless.mode_switches, (std::vector<int>{3, platform::Mode_Shell}));
}

TEST(Show_Banner, NoticeFollowsTheLanguageAndTheYearStandsTwiceOrThreeTimes) {
  struct Case {
    int language;
    bool english;
  };
  // 255 shows that any non-zero language, not just 1, gets the English notice.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{255, true}}) {
    SCOPED_TRACE(c.language);
    Start_Headless();
    frame::Show_Banner("T", "D", "V", "2042", uint8_t(c.language));
    const std::string row3 = Row_Text(Screen, 3, 2, 79);
    EXPECT_EQ(row3.find("TORVELIN") != std::string::npos, true);
    EXPECT_EQ(row3.find("All rights reserved") != std::string::npos, c.english);
    EXPECT_EQ(row3.find("Alle rettigheder") != std::string::npos, !c.english);
    int years = 0;
    for (size_t p = row3.find("2042"); p != std::string::npos; p = row3.find("2042", p + 1)) ++years;
    EXPECT_EQ(years, c.english ? 3 : 2);
    EXPECT_NE(row3.find("1993-2042"), std::string::npos);
    // Centred: the text starts at 40 - length div 2.
    const size_t first = row3.find_first_not_of(' ');
    const size_t last = row3.find_last_not_of(' ');
    // Row_Text began at column 2, so index 0 is column 2. A text of 60 characters has to start at
    // column 40 - 30 = 10.
    EXPECT_EQ(int(first) + 2, 40 - int(last - first + 1) / 2);
  }
}

TEST(Show_Banner, VersionAndDateKeepTheirColumnsWhateverTheirLength) {
  Start_Headless();
  frame::Show_Banner("A title", "31/12/2099", "12.345", "1999", 1);
  EXPECT_EQ(Row_Text(Screen, 2, 3, 12), "Ver 12.345");
  // Thirteen columns are read, five for the label and its space and eight for the date, so the
  // last two digits of the year are not looked at.
  EXPECT_EQ(Row_Text(Screen, 2, 66, 78), "Dato 31/12/20");
  EXPECT_EQ(Row_Text(Screen, 2, 37, 43), "A title");
}

TEST(Wait_Box, EachLanguageVariantAgainstItsGoldenScreen) {
  for (int language : {0, 1, 2}) {
    Start_Headless();
    Fill_Pattern();
    frame::Wait_Box(uint8_t(language));
    // Indexed by language, so the order must stay 0, 1, 2. Language 2 has no texts: its top border
    // runs unbroken over the 45 columns between the corners, 18 to 62, and the rows below are
    // empty.
    const Witnesses texts[] = {
        {Centred(8, " VENT ", 0x1F), Centred(9, "Vent venligst !", 0x1E), Centred(10, "Arbejder.......", 0x1E)},
        {Centred(8, " WAIT ", 0x1F), Centred(9, "Please wait !", 0x1E), Centred(10, "I am working on it.......", 0x1E)},
        {{18, 8, std::string(45, '\xCD'), 0x1F}, {18, 9, std::string(45, ' '), 0x1F}, {18, 10, std::string(45, ' '), 0x1F}},
    };
    // The last witness is in the shadow: the corner character of 63,11 appears again two columns
    // right and one row down, black on black.
    Expect_Golden(Screen, "wait_box_" + std::to_string(language),
                  Double_Box_Corners(17, 8, 63, 11, 0x1F) + texts[language] + Witnesses{{65, 12, "\xBC", 0x00}});
    // Shown at once, so the user sees it while the conversion runs.
    ASSERT_FALSE(headless.frames.empty());
    EXPECT_EQ(headless.frames.back().kind, testbed::Frame_Kind::Show);
    // Nothing may be drawn after the last show, or the user would miss it.
    EXPECT_EQ(headless.frames.back().grid, Screen);
  }
}

TEST(Error_Box, OnlyEscClosesEitherBoxAndTheScreenComesBackUnchanged) {
  // The 16-bit refusal is the same box with its own texts; its golden screen
  // is taken over the converter screen it refuses from.
  struct Case {
    void (*box)();
    const char* golden;  // nullptr: checked elsewhere
  };
  for (const Case& c : {Case{frame::Io_Error_Box, "io_error_box"}, Case{convert::Bits_Error_Box, nullptr}}) {
    SCOPED_TRACE(c.golden ? c.golden : "Bits_Error_Box");
    Start_Headless({Key_Enter, ' ', Key_F5, Key_Mouse_Left_Button, 'x', Key_Esc});
    Fill_Pattern();
    // Reset so that the Esc found below comes from this box and not from the previous case.
    frame::Box_Key = 0;
    const platform::Grid before = Screen;
    c.box();
    EXPECT_EQ(Screen, before);
    EXPECT_EQ(frame::Box_Key, Key_Esc);
    const auto seen = testbed::Key_Frames();
    // One screen per scripted key: the five others must leave the box waiting, and only the sixth,
    // Esc, ends it.
    ASSERT_EQ(seen.size(), 6u);
    if (c.golden)
      Expect_Golden(seen[0], c.golden,
                    Double_Box_Corners(17, 8, 63, 11, 0x4F) +
                        Witnesses{Centred(8, " ERROR ", 0x4F), Centred(9, "I/O error!", 0x4E),
                                  Centred(10, "File not found (Hidden).", 0x4E), Centred(11, " ESC : Exit ", 0x4F),
                                  {64, 12, "  ", 0x0F}, {65, 9, " ", 0x0F}});
    for (const auto& g : seen) EXPECT_EQ(g, seen[0]);
    EXPECT_EQ(headless.beeps, 0);
  }
}

// The frames recorded at the closing wipe's waits, in order.
std::vector<testbed::Frame> Wipe_Waits() {
  std::vector<testbed::Frame> waits;
  for (const auto& f : headless.frames)
    if (f.kind == testbed::Frame_Kind::Wait) waits.push_back(f);
  return waits;
}

TEST(Closing_Wipe, BlanksInItsOrderThenRunsTheBarsAndTheMark) {
  Start_Headless();
  Fill_Pattern();
  frame::Closing_Wipe();
  const auto waits = Wipe_Waits();
  // 1000 steps of two cells blank all 2000 cells, then come 12 bar passes and 80 mark passes. It
  // asserts because the fixed indexes below rely on this count.
  ASSERT_EQ(waits.size(), 1000u + 12u + 80u);

  // Blanking: before step k (0-based) exactly the cells of steps < k are
  // blank, the left half column by column top down, the right half from the
  // right edge bottom up.
  for (int k : {0, 1, 24, 25, 26, 500, 999}) {
    SCOPED_TRACE(k);
    const platform::Grid& g = waits[k].grid;
    for (int step = 0; step < 1000; ++step) {
      // Step 0 is column 1, row 1, step 25 is column 2, row 1, and step 999 is column 40, row 25.
      // The mirrored cells run from 80,25 to 41,1.
      const int c = step / 25 + 1, r = step % 25 + 1;
      const bool done = step < k;
      EXPECT_EQ(At(g, c, r).ch == ' ' && At(g, c, r).attr == 0x0F, done) << c << "," << r;
      EXPECT_EQ(At(g, 81 - c, 26 - r).ch == ' ' && At(g, 81 - c, 26 - r).attr == 0x0F, done);
    }
  }
  long blanking_us = 0;
  for (int k = 0; k < 1000; ++k) blanking_us += waits[k].us;
  EXPECT_GE(blanking_us, 400000);
  EXPECT_LE(blanking_us, 600000);

  // Bars: at the wait of pass j the bars of pass j - 1 stand at rows j - 1
  // and 26 - j, and nothing else is drawn.
  for (int j = 1; j <= 12; ++j) {
    SCOPED_TRACE(j);
    const auto& w = waits[1000 + j - 1];
    EXPECT_EQ(w.us, 20000);
    for (int r = 1; r <= 25; ++r) {
      // Pass 1 has no bars yet, pass 2 shows rows 1 and 24, and pass 12 shows rows 11 and 14.
      const bool bar = j > 1 && (r == j - 1 || r == 26 - j);
      EXPECT_EQ(At(w.grid, 40, r).ch, bar ? 186 : ' ') << r;
    }
  }

  // The mark: at the wait of pass l the mark of pass l - 1 stands at column
  // l - 1, and the degree sign at column 40 until the mark reaches it.
  for (int l : {1, 2, 40, 41, 80}) {
    SCOPED_TRACE(l);
    const auto& w = waits[1012 + l - 1];
    EXPECT_EQ(w.us, 15000);
    for (int c = 1; c <= 80; ++c) {
      uint8_t want = ' ';
      // The mark is tested before the sign, as it replaces it: at pass 40 they stand side by side
      // in columns 39 and 40, at pass 41 only the mark is left. At pass 1 no column matches and
      // the sign stands alone.
      if (c == l - 1) {
        want = 236;
      } else if (c == 40 && l <= 40) {
        want = 248;
      }
      EXPECT_EQ(At(w.grid, c, 12).ch, want) << c;
      if (c == l - 1) {
        EXPECT_EQ(At(w.grid, c, 12).attr, 0x0E);
      }
    }
    EXPECT_EQ(At(w.grid, 40, 13).ch, ' ');
  }

  // The end: a cleared screen through the console.
  EXPECT_EQ(headless.clears, 1);
  for (const auto& row : Screen.cells)
    for (const auto& cell : row) EXPECT_EQ(cell.ch, ' ');
}

}  // namespace

namespace {

TEST(Status_Line, CentredInsideTheBarCutTo78AndClearedBackToTheBar) {
  struct Case {
    std::string text;
    int first_col;  // where the text starts
  };
  const std::string long_text(90, 'x');
  // The start is 2 + (78 - length) div 2, so "ab" starts at 40 and "abc" at 39. This differs from
  // the banner's rule, which would put "ab" at 39. The 90 characters keep their first 78.
  for (const Case& c : {Case{"ab", 40}, Case{"abc", 39}, Case{std::string(78, 'y'), 2}, Case{long_text, 2}}) {
    SCOPED_TRACE(c.text);
    Start_Headless();
    frame::Show_Banner("T", "D", "V", "1999", 1);
    // Taken before any status text, this is the bar that must show around the text and return
    // after clearing.
    const platform::Grid bar = Screen;
    // At 41 characters it is longer than the two short cases, so leftovers would show beside them.
    frame::Show_Status_Line("an older line that the newer one replaces");
    frame::Show_Status_Line(c.text);
    const size_t shown = std::min<size_t>(c.text.size(), 78);
    for (int col = 1; col <= 80; ++col) {
      const bool in_text = col >= c.first_col && col < c.first_col + int(shown);
      if (in_text) {
        EXPECT_EQ(At(Screen, col, 24).ch, uint8_t(c.text[col - c.first_col])) << col;
        EXPECT_EQ(At(Screen, col, 24).attr, 0x1E) << col;
      } else {
        EXPECT_EQ(At(Screen, col, 24).ch, At(bar, col, 24).ch) << col;
        EXPECT_EQ(At(Screen, col, 24).attr, At(bar, col, 24).attr) << col;
      }
    }
    frame::Clear_Status_Line();
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(At(Screen, col, 24).ch, At(bar, col, 24).ch) << col;
      EXPECT_EQ(At(Screen, col, 24).attr, At(bar, col, 24).attr) << col;
    }
  }
}

}  // namespace
