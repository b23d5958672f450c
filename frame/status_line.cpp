/*
 * Writes centred notes into one row of the toolkit's screen, and copies that row's cells out and
 * back around a passing note.
 */
#include "frame/status_line.h"

#include <algorithm>

#include "toolkit/screen.h"

namespace frame {

using namespace toolkit::colours;

void Clear_Status_Line() {
  toolkit::Fill_Box(Status_First_Column, Status_Row, Status_First_Column + Status_Width - 1, Status_Row, White,
                    Blue, ' ');
}

void Show_Status_Line(std::string_view text) {
  Clear_Status_Line();
  if (text.size() > size_t(Status_Width)) text = text.substr(0, Status_Width);
  // An odd remainder leaves the spare blank on the right: 5 bytes start at 2 + 73 / 2 = column 38.
  const int col = Status_First_Column + (Status_Width - int(text.size())) / 2;
  toolkit::Write_At(col, Status_Row, Yellow, Blue, text);
}

Status_Row_Cells Keep_Status_Row() {
  Status_Row_Cells cells;
  // Rows count from 1, the array from 0: row 24 is index 23.
  std::copy_n(toolkit::Screen.cells[Status_Row - 1], platform::Screen_Cols, cells.begin());
  return cells;
}

void Put_Back_Status_Row(const Status_Row_Cells& cells) {
  std::copy(cells.begin(), cells.end(), toolkit::Screen.cells[Status_Row - 1]);
}

}  // namespace frame
