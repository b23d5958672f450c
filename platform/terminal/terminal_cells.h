// How a cell's code and attribute reach a terminal: the colour numbers of
// the terminal for a text-mode attribute, and the stand-in glyphs for a
// terminal that cannot show Unicode.
#pragma once
#include <cstdint>

namespace platform {

// Colours as the terminal numbers them (ANSI 0..15), plus the attributes that
// stand in for colours the terminal lacks.
struct Cell_Colours {
  int fg = 7;
  int bg = 0;
  bool bold = false;     // bright foreground on an 8-colour terminal
  bool blink = false;    // bright background on an 8-colour terminal
  bool reverse = false;  // any background on a terminal without colours
  bool operator==(const Cell_Colours&) const = default;
};

// terminal_colours is what the terminal offers: 16 or more, 8, or fewer
// (no colours: fg and bg are then meaningless).
Cell_Colours Colours_For(uint8_t attr, int terminal_colours);

// A code page 437 glyph on a terminal whose locale is not UTF-8: line
// drawing, shades and a few symbols through the alternate character set
// (the VT100 letter of that set), everything else as the nearest printable
// ASCII character.
struct Plain_Glyph {
  char acs;    // VT100 alternate-character-set letter, or 0 for none
  char ascii;  // printable ASCII, used when acs is 0 or the set is missing
};
Plain_Glyph Plain_Glyph_For(unsigned char code);

}  // namespace platform
