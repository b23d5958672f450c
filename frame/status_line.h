// Row 24, inside the bottom bar of the banner: the line where results and
// notes are shown. The input form's own messages use the same row across all
// 80 columns in their colours; this line stays inside the bar's frame.
#pragma once
#include <array>
#include <string_view>

#include "platform/console/grid.h"

namespace frame {

// The bar's inside: columns 2 to 79 of row 24.
constexpr int Status_Row = 24;
constexpr int Status_First_Column = 2;
constexpr int Status_Width = 78;

// Blanks the inside of the bar and writes text (cut to 78 bytes, since the
// screen's texts are code page 437, one byte a cell) in yellow on blue,
// centred within the bar. A newer line replaces an older one.
void Show_Status_Line(std::string_view text);
// Blanks the inside of the bar as the banner drew it.
void Clear_Status_Line();

// Row 24 whole, as it stands: kept before a line that shows only for a
// while (a note while a form runs) and put back when the while is over.
using Status_Row_Cells = std::array<platform::Cell, platform::Screen_Cols>;
Status_Row_Cells Keep_Status_Row();
void Put_Back_Status_Row(const Status_Row_Cells& cells);

}  // namespace frame
