/*
 * Keeps the key lists as constant tables and lays them out as a page from top to bottom.
 * Keys_Table hands out the same sections that Draw_Keys_Page walks, so a change to a table reaches
 * both.
 */
#include "shell/keys_page.h"

#include "toolkit/colours.h"
#include "toolkit/screen.h"

namespace shell {

using namespace toolkit::colours;

namespace {

constexpr Key_Line Menu_Keys[] = {
    {"F1-F4 F5 F6 ESC", "convert, as the menu names them; help; About; quit"},
};

constexpr Key_Line Picker_Keys[] = {
    {"Arrows, PgUp, PgDn", "move; Home and End: to the first and the last entry"},
    {"Enter", "open the folder, or pick the file"},
    {"A letter", "type a name, a folder to list, or a mask such as *.FLAC"},
    {"Space", "the short or the long listing"},
    {"Alt-N/E/S/T, Alt-D", "sort by name, extension, size, time; the folder's order"},
    {"Alt-O, Alt-B, Alt-C", "reverse the order; up a folder; ask for a folder"},
    {"F1, ESC", "the picker's keys; back without a file"},
};

constexpr Key_Line Converter_Keys[] = {
    {"F10", "convert; WAV to MUS copies any WAV as it is, 8-bit too"},
    {"F9", "the fit box: loudness, trim, size; its F10 fits"},
    {"F7, F8, Shift-F7/F8", "show, play what F10 would write, Shift: F9; again: stop"},
    {"ESC", "back to the menu, nothing written; in a copy: stop it"},
};

constexpr Key_Line Form_Keys[] = {
    {"Tab, Enter, arrows", "the next field, or with Up and Shift-Tab the one before"},
    {"Alt-D, Alt-E", "empty this field; empty all four (asks first)"},
    {"F7, F8, F9, F10", "see, play at the rate; the fit box; convert"},
    {"ESC", "leave the form and the screen, nothing written"},
};

// The order here is the order on the page. Each span takes its length from its array, so a line
// added above needs no count changed.
constexpr Key_Section Sections[] = {
    {"Main menu", Menu_Keys},
    {"File picker", Picker_Keys},
    {"Converter screens", Converter_Keys},
    {"WAV to MEL form", Form_Keys},
};

// 3 + 19 + 1 = 23: the keys fill columns 3 to 21 and column 22 stays blank. An action of 56
// characters then ends at column 78.
constexpr int Action_Column = 3 + Keys_Width + 1;

}  // namespace

std::span<const Key_Section> Keys_Table() { return Sections; }

void Draw_Keys_Page() {
  using toolkit::Write_At;
  toolkit::Draw_Box(1, 1, 80, 25, White, Blue, 2);
  toolkit::Write_Centred(1, White, Blue, " Keys ");
  toolkit::Write_Centred(25, White, Blue, " ESC : Return ");
  Write_At(Page_Hint_Column, 25, White, Blue, " PgUp : Help ");
  // The four sections use rows 2 to 24 exactly: 4 titles, 16 lines and 3 blank rows. One more line
  // would land on the bottom border in row 25.
  int row = 2;
  for (const Key_Section& section : Sections) {
    // Only the first section starts at row 2, so it alone gets no blank row above it.
    if (row > 2) ++row;
    Write_At(3, row++, Yellow, Blue, section.title);
    for (const Key_Line& line : section.lines) {
      Write_At(3, row, White, Blue, line.keys);
      Write_At(Action_Column, row++, White, Blue, line.action);
    }
  }
}

}  // namespace shell
