// The program's own screen routines under every screen: the full-screen mode
// in and out, the shadowed box and the start-up banner.
#pragma once
#include <cstdint>
#include <string>

namespace frame {

// The mode the console reported at start; written by Screen_Open, read by
// Screen_Close.
extern int16_t Saved_Mode;

// Remember the starting mode, switch to 80 x 25 unless already there, hide
// the cursor. Call before any drawing.
void Screen_Open();
// Switch back to the remembered mode (always) and show the cursor. Call last.
void Screen_Close();

// A box with a solid black shadow of its own size, offset by the direction:
// 1 right and up, 2 right and down, 3 left and down, 4 left and up, any other
// value no shadow.
void Shadow_Box(int x1, int y1, int x2, int y2, int fg, int bg, int border, int direction);

// The whole start-up screen: shade, top and bottom bars, version, date,
// title and the rights notice (language 0 Danish, any other English).
void Show_Banner(const std::string& title, const std::string& date, const std::string& version,
                 const std::string& year, uint8_t language);

}  // namespace frame
