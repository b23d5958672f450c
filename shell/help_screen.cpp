/*
 * Runs the two-page help: this page's text comes from a table of rows, the other page from
 * Draw_Keys_Page. Help_Screen stores the caller's screen once, lets the pages overwrite each
 * other, and recalls it once on ESC, whichever page is up.
 */
#include "shell/help_screen.h"

#include "frame/screen_slots.h"
#include "shell/keys_page.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace shell {

using namespace toolkit::colours;

namespace {

// One text line at a fixed screen row, written from column 3. The frame takes rows 1 and 25 and
// columns 1 and 80, which leaves rows 2 to 24 and at most 77 characters.
struct Help_Line {
  int row;
  int fg;
  const char* text;
};

// Headings yellow, body white; rows 10, 16 and 20 stay blank.
constexpr Help_Line Help_Text[] = {
    {2, Yellow, "WAV to MEL."},
    {3, White, "Converts any *UNCOMPRESSED* 16bit xxxx rate stereo/mono WAV file to a KD2 "},
    {4, White, "compatible MEL file. 8 bit WAV will not be converted."},
    {5, White, "Note: Though the program will convert any size WAV file to a MEL file, the"},
    {6, White, "game will NOT play files larger then 870-950Kb."},
    {7, White, "Repeat time is the times the sound is repeated in the game, normally 1."},
    {8, White, "Random sample rate, is used in some of the originals. If a number is entered"},
    {9, White, "here this will be the sample rate. In most cases dont enter anything."},
    {10, White, ""},
    {11, Yellow, "MEL to WAV."},
    {12, White, "This will convert any KD2 compatible MEL file to a 16bit xxxx rate mono WAV"},
    {13, White, "file."},
    {14, White, "Note: Any MEL file using random sample rate will be converted back to a"},
    {15, White, "16bit 22050 mono WAV file, regardless of actual sample rate."},
    {16, White, ""},
    {17, Yellow, "WAV to MUS."},
    {18, White, "Converts any *UNCOMPRESSED* 16bit xxxx rate stereo/mono WAV file to a KD2 "},
    {19, White, "compatible MUS file. 8 bit WAV will not be converted."},
    {20, White, ""},
    {21, Yellow, "MUS to WAV."},
    {22, White, "As there is no way of knowning sample rate and stereo/mono it will always"},
    {23, White, "convert back to 16 bit 22050 mono, except xxPLAYx.MUS file which will be"},
    {24, White, "converted back to 16bit 22050 Stereo WAV files."},
};

}  // namespace

// The box comes first because the titles and the page hint lie on its borders. On a page turn
// nothing else here clears the keys page, so that too rests on Draw_Box.
void Draw_Help_Page() {
  using namespace toolkit;
  Draw_Box(1, 1, 80, 25, White, Blue, 2);
  Write_Centred(1, White, Blue, " Help ");
  Write_Centred(25, White, Blue, " ESC : Return ");
  Write_At(Page_Hint_Column, 25, White, Blue, " PgDn : Keys ");
  for (const Help_Line& line : Help_Text) Write_At(3, line.row, line.fg, Blue, line.text);
}

void Help_Screen() {
  using namespace toolkit;
  Store_Screen(frame::Help_And_Error_Slot);
  Draw_Help_Page();
  // Tells which page is up, so that a key which would turn to the page already shown does nothing:
  // F1 or PgDn on the keys page, PgUp on the help page.
  bool keys_shown = false;
  for (int key = Read_Key(); key != Key_Esc; key = Read_Key()) {
    if (!keys_shown && (key == Key_PgDn || key == Key_F1)) {
      Draw_Keys_Page();
      keys_shown = true;
    } else if (keys_shown && key == Key_PgUp) {
      Draw_Help_Page();
      keys_shown = false;
    }
  }
  Recall_Screen(frame::Help_And_Error_Slot);
}

}  // namespace shell
