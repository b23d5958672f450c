// The text screen as the program sees it: 80 x 25 cells of one code page 437
// character and one attribute byte each, plus the cursor.
#pragma once
#include <cstdint>

namespace platform {

constexpr int Screen_Cols = 80;
constexpr int Screen_Rows = 25;

// Attribute = foreground + 16 x background, as on the PC's text screen.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum Cursor_Shape : uint8_t { Cursor_Hidden = 0, Cursor_Underline = 1, Cursor_Block = 2 };

// Columns and rows of the cursor count from 1, as every screen position does.
struct Grid {
  Cell cells[Screen_Rows][Screen_Cols];
  int cursor_col = 1;
  int cursor_row = 1;
  Cursor_Shape cursor_shape = Cursor_Underline;
  bool operator==(const Grid&) const = default;
};

}  // namespace platform
