#include "frame/message_boxes.h"

#include <algorithm>
#include <string>

#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "toolkit/glyphs.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace frame {

uint8_t Box_Key = 0;

using namespace toolkit;

void Wait_Box(uint8_t language) {
  Shadow_Box(17, 8, 63, 11, White, Blue, 2, 2);
  if (language == 0) {
    Write_Centred(8, White, Blue, " VENT ");
    Write_Centred(9, Yellow, Blue, "Vent venligst !");
    Write_Centred(10, Yellow, Blue, "Arbejder.......");
  } else if (language == 1) {
    Write_Centred(8, White, Blue, " WAIT ");
    Write_Centred(9, Yellow, Blue, "Please wait !");
    Write_Centred(10, Yellow, Blue, "I am working on it.......");
  }
  // The box must be seen while the conversion runs, before any key read.
  Show_Screen();
}

int Wait_Bar_Filled(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return Wait_Bar_Cells;
  // done < total, so the product is below total x 41 and the result below 41.
  return int(static_cast<unsigned __int128>(done) * Wait_Bar_Cells / total);
}

namespace {

constexpr uint64_t Mib = uint64_t(1) << 20;

// Whole MiB: the total to the nearest (at least 1), what is done rounded
// down and never past the total, and all of it once the copy has read
// everything.
std::string Mib_Text(uint64_t done, uint64_t total) {
  if (total == 0) return std::to_string(done / Mib) + " MiB";
  const uint64_t of = std::max<uint64_t>(1, total / Mib + (total % Mib >= Mib / 2));
  const uint64_t at = done >= total ? of : std::min(done / Mib, of);
  return std::to_string(at) + " of " + std::to_string(of) + " MiB";
}

// Row 9 of the box: the bar from column 19, the figures ending at column 61.
constexpr int Bar_First = 19;
constexpr int Figures_Last = 61;

}  // namespace

void Wait_Progress(uint64_t done, uint64_t total) {
  // The inside of row 9, columns 18 to 62, as Wait_Box drew it; row 10
  // keeps its line.
  Fill_Box(18, 9, 62, 9, White, Blue, ' ');
  if (total != 0) {
    const int filled = Wait_Bar_Filled(done, total);
    Fill_Box(Bar_First, 9, Bar_First + Wait_Bar_Cells - 1, 9, Yellow, Blue, Light_Shade);
    if (filled > 0) Fill_Box(Bar_First, 9, Bar_First + filled - 1, 9, Yellow, Blue, Full_Block);
  }
  const std::string figures = Mib_Text(done, total);
  Write_At(Figures_Last + 1 - int(figures.size()), 9, Yellow, Blue, figures);
  Write_Centred(11, White, Blue, " ESC : Stop ");
  Show_Screen();
}

void Error_Box(std::string_view line_9, std::string_view line_10, std::string_view hint) {
  Store_Screen(Help_And_Error_Slot);
  // The shadow is a box of blanks in black, two columns right and one row
  // down; the red box is drawn over it.
  Draw_Box(19, 9, 65, 12, White, Black, 0);
  Draw_Box(17, 8, 63, 11, White, Red, 2);
  Write_Centred(8, White, Red, " ERROR ");
  Write_Centred(9, Yellow, Red, line_9);
  Write_Centred(10, Yellow, Red, line_10);
  Write_Centred(11, White, Red, hint);
  do {
    Box_Key = uint8_t(Read_Key());
  } while (Box_Key != Key_Esc);
  Recall_Screen(Help_And_Error_Slot);
}

void Io_Error_Box() { Io_Error_Box("File not found (Hidden)."); }
void Io_Error_Box(std::string_view cause) { Error_Box("I/O error!", cause, " ESC : Exit "); }

// The blanking was paced by a busy count to 20000 per step; a fixed wait per
// step keeps its order of cells and makes it last about half a second on
// any machine.
constexpr long Blanking_Step_Us = 500;

void Closing_Wipe() {
  for (int c = 1; c <= 40; ++c) {
    for (int r = 1; r <= 25; ++r) {
      Delay_Us(Blanking_Step_Us);
      Write_At(c, r, White, Black, " ");
      Write_At(81 - c, 26 - r, White, Black, " ");
    }
  }
  for (int j = 1; j <= 12; ++j) {
    Delay(20);
    Write_At(40, j, White, Black, Glyph_Text(Double_Vertical));
    if (j > 1) Write_At(40, j - 1, White, Black, " ");
    Write_At(40, 25 - j, White, Black, Glyph_Text(Double_Vertical));
    Write_At(40, 26 - j, White, Black, " ");
  }
  Write_At(40, 13, White, Black, " ");
  Write_At(40, 12, White, Black, Glyph_Text(Degree_Sign));
  for (int l = 1; l <= 80; ++l) {
    Delay(15);
    Write_At(l, 12, Yellow, Black, Glyph_Text(Infinity_Sign));
    if (l > 1) Write_At(l - 1, 12, Yellow, Black, " ");
  }
  Clear_Screen();
}

}  // namespace frame
