/*
 * Reduces a text-mode cell to what a limited terminal can show. Colours_For translates the
 * attribute byte by the number of colours available, and Plain_Glyph_For splits the character code
 * into ranges, each with its own table or fixed answer. Both depend only on their arguments and
 * constant tables.
 */
#include "platform/terminal/terminal_cells.h"

namespace platform {

namespace {

// The PC's colour order (blue is 1, red 4) against the ANSI order (red 1, blue 4).
constexpr int Ansi_Of[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Codes 0..31 are the PC's pictures, 127 its house.
constexpr char Picture_Ascii[] = " oo*****#o#**dd*><|!PS_|^v><L-^v";
// A blank means no line-drawing letter; Plain_Glyph_For turns it into 0.
constexpr char Picture_Acs[] = "    `  ~        +,      -.+,  -.";
// 128..175: accented letters and punctuation.
constexpr char Latin_Ascii[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>";
// 179..218: single and double line drawing.
constexpr char Line_Acs[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
// 224..254: Greek letters and mathematics.
constexpr char Math_Ascii[] = "aBGpSsutFOOd8fen=+><()/~o..vn2#";

// Each size includes the closing NUL, so 33 means 32 entries; a shorter table would be indexed
// past its end.
static_assert(sizeof Picture_Ascii == 33 && sizeof Picture_Acs == 33 && sizeof Latin_Ascii == 49 &&
              sizeof Line_Acs == 41 && sizeof Math_Ascii == 32);

}  // namespace

Cell_Colours Colours_For(uint8_t attr, int terminal_colours) {
  const int fg = attr & 0x0F;
  const int bg = attr >> 4;
  Cell_Colours c;
  if (terminal_colours >= 16) {
    c.fg = Ansi_Of[fg];
    c.bg = Ansi_Of[bg];
  } else if (terminal_colours >= 8) {
    // Attribute 0x1E has foreground 14: 14 & 7 is 6, which maps to 3, and bold carries the lost
    // brightness.
    c.fg = Ansi_Of[fg & 7];
    c.bg = Ansi_Of[bg & 7];
    c.bold = fg >= 8;
    c.blink = bg >= 8;
  } else {
    c.bold = fg >= 8;
    c.reverse = bg != 0;
  }
  return c;
}

Plain_Glyph Plain_Glyph_For(unsigned char code) {
  if (code < 32) return {Picture_Acs[code] == ' ' ? '\0' : Picture_Acs[code], Picture_Ascii[code]};
  if (code < 127) return {0, char(code)};
  if (code == 127) return {0, '^'};
  if (code < 176) return {code == 156 ? '}' : '\0', Latin_Ascii[code - 128]};
  if (code < 179) return {code == 176 ? 'h' : 'a', '#'};
  if (code < 219) {
    // Code 196 reads entry 17, 'q', so its ASCII is '-'; corners and junctions become '+'.
    const char acs = Line_Acs[code - 179];
    return {acs, acs == 'x' ? '|' : acs == 'q' ? '-' : '+'};
  }
  if (code < 224) return {'0', '#'};
  if (code < 255) {
    char acs = 0;
    switch (code) {
      case 227: acs = '{'; break;
      case 241: acs = 'g'; break;
      case 242: acs = 'z'; break;
      case 243: acs = 'y'; break;
      case 248: acs = 'f'; break;
      default: break;
    }
    return {acs, Math_Ascii[code - 224]};
  }
  // Only 255 gets here, one past Math_Ascii's last entry.
  return {0, ' '};
}

}  // namespace platform
