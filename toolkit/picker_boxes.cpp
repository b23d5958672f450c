/*
 * Draws the picker's frame and runs two boxes on top of it that hold control until they are
 * closed. Each box copies the whole Screen grid before drawing, loops on Read_Key until a closing
 * key comes, then assigns the copy back, which restores the cells and the cursor together. Drawing
 * only changes the grid, and Read_Key hands it to the console, so every redraw has to come before
 * that call. Entry_Box edits a private list of characters and writes to the caller's text only
 * when the entry is accepted.
 */
#include "toolkit/picker_boxes.h"

#include <algorithm>
#include <vector>

#include "platform/files/utf8.h"
#include "toolkit/keys.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"

namespace toolkit {

namespace {

bool Has_Shadow(int style) { return style >= 5 && style <= 9; }
// Style 7 becomes 3 and 9 becomes 2, while values outside 5 to 9 pass through to Draw_Box.
// Entry_Box uses this mapping without Has_Shadow, so its box takes the frame's lines but casts no
// shadow.
int Line_Style(int style) { return !Has_Shadow(style) ? style : style == 9 ? 2 : style - 4; }

}  // namespace

void Draw_Frame(int left, int top, int right, int bottom, int fg, int bg, int style) {
  // The shadow is drawn first, as the box then covers all of it but the strip at the right and
  // bottom.
  if (Has_Shadow(style)) Fill_Box(left + 2, top + 1, right + 2, bottom + 1, Black, Black, ' ');
  Draw_Box(left, top, right, bottom, fg, bg, Line_Style(style));
}

namespace {

// Longest text an entry box takes: the longest path the system will open.
constexpr size_t Entry_Limit = 4095;

}  // namespace

bool Entry_Box(const Entry_Box_Place& place, std::string_view title, std::string& text) {
  const platform::Grid saved = Screen;
  int left = place.left, right = place.right;
  const int need = int(title.size()) + 4;
  // The title needs two cells on either side. With a box at 30..40 and a title of 12, need is 16
  // and extra is 5, so the box grows to 28..43, the odd column going to the right.
  if (right - left + 1 < need) {
    const int extra = need - (right - left + 1);
    left -= extra / 2;
    right += extra - extra / 2;
  }
  // A box over one edge is slid back with its width kept; one wider than 80 is finally cut to
  // columns 1..80.
  if (left < 1) right += 1 - left, left = 1;
  if (right > 80) left -= right - 80, right = 80;
  if (left < 1) left = 1;
  int row = place.row;
  // The borders lie one row above and below the text, so rows 2 to 24 keep them on a screen of 25
  // rows.
  if (row < 2) row = 2;
  if (row > 24) row = 24;
  Draw_Box(left, row - 1, right, row + 1, place.fg, place.bg, Line_Style(place.style));
  const int title_col = left + (right - left + 1 - int(title.size())) / 2;
  Write_At(title_col < left ? left : title_col, row - 1, place.title_fg, place.bg, title.substr(0, size_t(right - left + 1)));

  // The text is edited a character at a time, so that a name holding UTF-8
  // is never cut inside a character.
  std::vector<std::string> chars = platform::Utf8_Characters(text);
  size_t bytes = text.size();
  size_t pos = chars.size();
  size_t offset = 0;
  // Two borders and a blank inside each leave the width less 4: a box at 28..43 has 12 cells for
  // text.
  const size_t field = size_t(right - left - 3 > 0 ? right - left - 3 : 1);
  bool accepted = false;
  for (;;) {
    if (pos < offset) offset = pos;
    // The cursor may stand after the last character, so it needs a cell too: with 12 cells and pos
    // 12, offset becomes 1 and the cursor sits in the last cell.
    if (pos >= offset + field) offset = pos - field + 1;
    std::string cells;
    for (size_t k = offset; k < chars.size() && cells.size() < field; ++k) cells += Display_Name(chars[k]);
    cells.resize(field, ' ');
    Write_At(left + 2, row, place.fg, place.bg, cells);
    Goto_XY(left + 2 + int(pos - offset), row);
    Show_Cursor();

    const int key = Read_Key();
    if (key == Key_Enter || key == Key_Mouse_Left_Button) {
      accepted = true;
      break;
    }
    if (key == Key_Esc || key == Key_Mouse_Right_Button) break;
    switch (key) {
      case Key_Backspace:
        if (pos > 0) {
          bytes -= chars[pos - 1].size();
          chars.erase(chars.begin() + std::ptrdiff_t(pos - 1));
          --pos;
        }
        break;
      case Key_Del:
        if (pos < chars.size()) {
          bytes -= chars[pos].size();
          chars.erase(chars.begin() + std::ptrdiff_t(pos));
        }
        break;
      case Key_Left: if (pos > 0) --pos; break;
      case Key_Right: if (pos < chars.size()) ++pos; break;
      case Key_Home: pos = 0; break;
      case Key_End: pos = chars.size(); break;
      case Key_Text: {
        // A character beyond ASCII keeps its UTF-8 bytes, so that the name
        // matches the file named with it, byte for byte.
        const std::string c = Typed_Text();
        // The limit counts bytes, not characters, so bytes must change with every insertion and
        // deletion in chars.
        if (!c.empty() && bytes + c.size() <= Entry_Limit) {
          chars.insert(chars.begin() + std::ptrdiff_t(pos), c);
          ++pos;
          bytes += c.size();
        }
        break;
      }
      default:
        if (key >= ' ' && key < 127 && bytes < Entry_Limit) {
          chars.insert(chars.begin() + std::ptrdiff_t(pos), std::string(1, char(key)));
          ++pos;
          ++bytes;
        }
        break;
    }
  }
  Screen = saved;
  if (accepted) {
    text.clear();
    for (const auto& c : chars) text += c;
  }
  return accepted;
}

void Keys_Box(int fg, int bg, int title_fg) {
  static const char* const lines[] = {
      "Arrows, Home, End, PgUp, PgDn  move",
      "Enter   open a directory, choose a file",
      "Esc     leave without a file",
      "A key   type a name, a mask or a path",
      "Space, Alt-Z  short or long listing",
      "Alt-N   sort by name",
      "Alt-E   sort by extension",
      "Alt-S   sort by size",
      "Alt-T   sort by date and time",
      "Alt-D   the file system's order",
      "Alt-O   ascending or descending",
      "Alt-C   another directory",
      "Alt-B   the parent directory",
  };
  constexpr int count = int(sizeof lines / sizeof lines[0]);
  int width = 0;
  for (const char* l : lines) width = std::max(width, int(std::string_view(l).size()));
  width += 4;
  // The longest line has 39 characters, so the box is 43 wide and spans columns 19 to 61; its 13
  // lines put it on rows 6 to 20.
  const int left = (81 - width) / 2, right = left + width - 1;
  const int top = (25 - (count + 2)) / 2 + 1, bottom = top + count + 1;
  const platform::Grid saved = Screen;
  Draw_Box(left, top, right, bottom, fg, bg, 2);
  const std::string_view title = " Keys ";
  Write_At(left + (width - int(title.size())) / 2, top, title_fg, bg, title);
  for (int k = 0; k < count; ++k) Write_At(left + 2, top + 1 + k, fg, bg, lines[k]);
  Hide_Cursor();
  for (;;) {
    const int key = Read_Key();
    // This test relies on the pointer movement codes lying together between Key_Mouse_Up and
    // Key_Mouse_Right.
    if (key < Key_Mouse_Up || key > Key_Mouse_Right) break;
  }
  Screen = saved;
}

}  // namespace toolkit
