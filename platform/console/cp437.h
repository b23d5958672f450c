// Code page 437 meets Unicode here and nowhere else: cells hold CP437 codes,
// the terminal and file names speak Unicode.
#pragma once
#include <string>

namespace platform {

// The glyph of every code. 0 and 255 are blanks.
char32_t Cp437_To_Unicode(unsigned char code);
// The code whose glyph is c, or -1 when code page 437 has no such glyph.
int Cp437_From_Unicode(char32_t c);
// UTF-8 for one code point.
std::string Utf8(char32_t c);

}  // namespace platform
