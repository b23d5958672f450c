/*
 * Draws with the toolkit's box, text, cursor and slot calls and reads the result back from the
 * global Screen, cell by cell or as a run of a row. The tests share that one Screen, so each
 * begins with Start_Headless, and the table tests call it again for each case. Columns and rows
 * count from 1.
 */
#include <gtest/gtest.h>

#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/screen.h"

using namespace toolkit;
using testing_support::Row_Text;

namespace {

// The grid is stored row first and from 0, so At(80, 2) reads cells[1][79]. Nothing checks the
// range: column 0 or row 0 would index before the array.
const platform::Cell& At(int col, int row) { return Screen.cells[row - 1][col - 1]; }

TEST(Draw_Box, EachStyleDrawsItsSixFrameCharactersAndBlanksTheInside) {
  struct Case {
    int style;
    uint8_t tl, tr, bl, br, h, v;
  };
  const Case cases[] = {
      {0, ' ', ' ', ' ', ' ', ' ', ' '},     {1, 218, 191, 192, 217, 196, 179},
      {2, 201, 187, 200, 188, 205, 186},     {3, 214, 183, 211, 189, 196, 186},
      {4, 213, 184, 212, 190, 205, 179},     {'*', '*', '*', '*', '*', '*', '*'},
      {177, 177, 177, 177, 177, 177, 177},
  };
  for (const Case& c : cases) {
    testbed::Start_Headless();
    // The field of x shows both effects: the inside must lose it and the cells just outside the
    // frame must keep it.
    Fill_Box(1, 1, 80, 25, 7, 0, 'x');
    Draw_Box(3, 4, 8, 7, 14, 1, c.style);
    SCOPED_TRACE(c.style);
    EXPECT_EQ(At(3, 4).ch, c.tl);
    EXPECT_EQ(At(8, 4).ch, c.tr);
    EXPECT_EQ(At(3, 7).ch, c.bl);
    EXPECT_EQ(At(8, 7).ch, c.br);
    EXPECT_EQ(At(5, 4).ch, c.h);
    EXPECT_EQ(At(5, 7).ch, c.h);
    EXPECT_EQ(At(3, 5).ch, c.v);
    EXPECT_EQ(At(8, 6).ch, c.v);
    EXPECT_EQ(Row_Text(Screen, 5, 4, 7), "    ");
    EXPECT_EQ(At(6, 6).attr, 14 + 16 * 1);
    EXPECT_EQ(At(2, 4).ch, 'x');
    EXPECT_EQ(At(9, 7).ch, 'x');
    EXPECT_EQ(At(5, 3).ch, 'x');
    EXPECT_EQ(At(5, 8).ch, 'x');
  }
}

TEST(Write_At, WritesTheFirst80CharactersOnIntoTheNextRowAndLeavesTheCursor) {
  testbed::Start_Headless();
  Goto_XY(5, 5);
  // Of the 100 letters 80 are written: 6 fill columns 75 to 80 of row 1 and 74 go on into row 2,
  // so column 75 there stays blank.
  Write_At(75, 1, 15, 1, std::string(100, 'a'));
  EXPECT_EQ(Row_Text(Screen, 1, 75, 80), "aaaaaa");
  EXPECT_EQ(Row_Text(Screen, 2, 1, 74), std::string(74, 'a'));
  EXPECT_EQ(At(75, 2).ch, ' ');
  EXPECT_EQ(At(1, 2).attr, 0x1F);
  EXPECT_EQ(Screen.cursor_col, 5);
  EXPECT_EQ(Screen.cursor_row, 5);
  // The last row does not run off the screen.
  Write_At(79, 25, 15, 1, "xyz");
  EXPECT_EQ(Row_Text(Screen, 25, 79, 80), "xy");
}

TEST(Write_Centred, StartsAtColumn40LessHalfTheCutLength) {
  struct Case {
    std::string text;
    int start;
  };
  // Half the length is rounded down: 3 / 2 = 1 gives 39, 6 / 2 = 3 gives 37, and 120 letters cut
  // to 80 give 0.
  const Case cases[] = {{"ab", 39}, {"abc", 39}, {" Help ", 37}, {std::string(120, 'z'), 0}};
  for (const Case& c : cases) {
    testbed::Start_Headless();
    Write_Centred(3, 15, 1, c.text);
    SCOPED_TRACE(c.text);
    if (c.start == 0) {
      // Column 0 is the cell before column 1: the last one of the row above.
      EXPECT_EQ(At(80, 2).ch, 'z');
      EXPECT_EQ(Row_Text(Screen, 3, 1, 79), std::string(79, 'z'));
      EXPECT_EQ(At(80, 3).ch, ' ');
    } else {
      EXPECT_EQ(At(c.start, 3).ch, uint8_t(c.text[0]));
      EXPECT_EQ(At(c.start - 1, 3).ch, ' ');
    }
  }
}

TEST(Slots, RecallBringsBackCellsAndCursorAndKeepsTheCopy) {
  testbed::Start_Headless();
  Write_At(1, 1, 15, 1, "before");
  Goto_XY(10, 12);
  Hide_Cursor();
  const platform::Grid before = Screen;
  Store_Screen(6);
  Write_At(1, 1, 14, 4, "after!");
  Goto_XY(2, 3);
  Show_Cursor();
  Recall_Screen(6);
  EXPECT_EQ(Screen, before);
  Write_At(1, 1, 14, 4, "again!");
  Recall_Screen(6);
  EXPECT_EQ(Screen, before);
}

TEST(Slots, EmptySlotsAndSlotsOutside1To10ChangeNothing) {
  testbed::Start_Headless();
  // Both stores come before the word is written, so a recall that took either slot would bring
  // back a screen without it.
  Store_Screen(0);
  Store_Screen(11);
  Write_At(1, 1, 15, 1, "keep");
  const platform::Grid now = Screen;
  for (int slot : {-1, 0, 1, 5, 10, 11, 300}) {
    Recall_Screen(slot);
    EXPECT_EQ(Screen, now) << slot;
  }
}

}  // namespace
