// Golden screens: a whole grid as text, glyph rows then attribute rows, so
// that one failing comparison shows every misplaced cell.
#pragma once
#include <string>
#include <vector>

#include "platform/console/grid.h"

namespace testing_support {

// 25 glyph rows (UTF-8, each ended by "|"), then 25 attribute rows in which
// each cell is a letter standing for its attribute, then the legend of the
// letters ("A=1F" is white on blue) and the cursor.
std::string Dump(const platform::Grid& grid);

// One thing a golden screen must show, taken from the screen's description
// and not from the program's output: the cells from (col, row) hold text
// (CP437 bytes), each in attribute attr unless attr is Any_Attr. Where the
// description leaves the place to the toolkit, col 0 means anywhere on the
// row and row 0 anywhere on the screen.
constexpr int Any_Attr = -1;
struct Witness {
  int col;
  int row;
  std::string text;
  int attr = Any_Attr;
};
using Witnesses = std::vector<Witness>;
// text where Write_Centred puts it on row: from column 40 - length / 2.
Witness Centred(int row, const std::string& text, int attr = Any_Attr);
// The four corners of a double-line box (201, 187, 200, 188) in attr.
Witnesses Double_Box_Corners(int x1, int y1, int x2, int y2, int attr);
Witnesses operator+(Witnesses a, const Witnesses& b);
// The main menu over the start-up banner, and the help page, as their
// descriptions draw them.
Witnesses Main_Menu_Witnesses();
Witnesses Help_Screen_Witnesses();

// Compares the grid with tests/golden/<name>.txt. With KD2_UPDATE_GOLDEN=1 in
// the environment the file is written instead, to be reviewed and committed.
// The witnesses, which may not be empty, are checked either way: a golden
// regenerated from a screen that lost what its description says fails.
void Expect_Golden(const platform::Grid& grid, const std::string& name, const Witnesses& witnesses);

// The text of one row, cells from..to (1-based, inclusive) as CP437 bytes.
std::string Row_Text(const platform::Grid& grid, int row, int from = 1, int to = 80);

}  // namespace testing_support
