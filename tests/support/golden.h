// Golden screens: a whole grid as text, glyph rows then attribute rows, so
// that one failing comparison shows every misplaced cell.
#pragma once
#include <string>
#include "platform/console/grid.h"

namespace testing_support {

// 25 glyph rows (UTF-8, each ended by "|"), then 25 attribute rows in which
// each cell is a letter standing for its attribute, then the legend of the
// letters ("A=1F" is white on blue) and the cursor.
std::string Dump(const platform::Grid& grid);

// Compares the grid with tests/golden/<name>.txt. With KD2_UPDATE_GOLDEN=1 in
// the environment the file is written instead, to be reviewed and committed.
void Expect_Golden(const platform::Grid& grid, const std::string& name);

// The text of one row, cells from..to (1-based, inclusive) as CP437 bytes.
std::string Row_Text(const platform::Grid& grid, int row, int from = 1, int to = 80);

}  // namespace testing_support
