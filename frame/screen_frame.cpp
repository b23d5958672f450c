/*
 * Puts the console into text mode for a run and back afterwards, and paints the shadowed boxes and
 * banner in between. Saved_Mode carries the starting mode from Screen_Open to Screen_Close. Later
 * drawing covers earlier drawing, so call order matters.
 */
#include "frame/screen_frame.h"

#include "platform/console/console.h"
#include "toolkit/glyphs.h"
#include "toolkit/screen.h"

namespace frame {

using namespace toolkit::colours;
using namespace toolkit::glyphs;

// Until Screen_Open runs this holds 80 x 25, the mode an early Screen_Close would set.
int16_t Saved_Mode = platform::Mode_Text_80x25;

void Screen_Open() {
  Saved_Mode = int16_t(platform::console->start_mode());
  if (Saved_Mode != platform::Mode_Text_80x25) platform::console->set_mode(platform::Mode_Text_80x25);
  toolkit::Hide_Cursor();
}

void Screen_Close() {
  platform::console->set_mode(Saved_Mode);
  toolkit::Show_Cursor();
}

void Shadow_Box(int x1, int y1, int x2, int y2, int fg, int bg, int border, int direction) {
  int dc = 0, dr = 0;
  switch (direction) {
    case 1: dc = 2; dr = -1; break;
    case 2: dc = 2; dr = 1; break;
    case 3: dc = -2; dr = 1; break;
    case 4: dc = -2; dr = -1; break;
    default: break;
  }
  // Directions 1 to 4 all make dc nonzero, so zero means no shadow. It goes first so the box
  // covers the overlap: 17,8 to 63,11 with direction 2 shades 19,9 to 65,12.
  if (dc != 0) toolkit::Draw_Box(x1 + dc, y1 + dr, x2 + dc, y2 + dr, Black, Black, 2);
  toolkit::Draw_Box(x1, y1, x2, y2, fg, bg, border);
}

void Show_Banner(const std::string& title, const std::string& date, const std::string& version,
                 const std::string& year, uint8_t language) {
  using namespace toolkit;
  Draw_Box(1, 1, 80, 25, White, Black, 0);
  // Fills the whole screen, so it must come before the bars and their text.
  Fill_Box(1, 1, 80, 25, White, Black, Light_Shade);
  Draw_Box(1, 1, 80, 4, White, Blue, 2);
  Draw_Box(1, 23, 80, 25, White, Blue, 2);
  Write_At(3, 2, White, Blue, "Ver " + version);
  // The date starts at column 71; eight characters end at column 78.
  Write_At(66, 2, White, Blue, "Dato " + date);
  Write_Centred(2, White, Blue, title);
  // Code page 437 has neither a copyright nor a trademark sign, so "(C)" and
  // "(TM)" stand for them.
  if (language == 0)
    Write_Centred(3, White, Blue, "(C) " + year + " af TORVELIN(TM) 1993-" + year + ". Alle rettigheder forbeholdes.");
  else
    Write_Centred(3, White, Blue,
                  "(C) " + year + " by TORVELIN(TM) 1993-" + year + ". All rights reserved - " + year + ".");
}

}  // namespace frame
