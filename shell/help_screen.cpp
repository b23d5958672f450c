#include "shell/help_screen.h"

#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace shell {

namespace {

struct Help_Line {
  int row;
  int fg;
  const char* text;
};

// Headings yellow, body white; rows 10, 16 and 20 stay blank.
constexpr Help_Line Help_Text[] = {
    {2, 14, "WAV to MEL."},
    {3, 15, "Converts any *UNCOMPRESSED* 16bit xxxx rate stereo/mono WAV file to a KD2 "},
    {4, 15, "compatible MEL file. 8 bit WAV will not be converted."},
    {5, 15, "Note: Though the program will convert any size WAV file to a MEL file, the"},
    {6, 15, "game will NOT play files larger then 870-950Kb."},
    {7, 15, "Repeat time is the times the sound is repeated in the game, normally 1."},
    {8, 15, "Random sample rate, is used in some of the originals. If a number is entered"},
    {9, 15, "here this will be the sample rate. In most cases dont enter anything."},
    {10, 15, ""},
    {11, 14, "MEL to WAV."},
    {12, 15, "This will convert any KD2 compatible MEL file to a 16bit xxxx rate mono WAV"},
    {13, 15, "file."},
    {14, 15, "Note: Any MEL file using random sample rate will be converted back to a"},
    {15, 15, "16bit 22050 mono WAV file, regardless of actual sample rate."},
    {16, 15, ""},
    {17, 14, "WAV to MUS."},
    {18, 15, "Converts any *UNCOMPRESSED* 16bit xxxx rate stereo/mono WAV file to a KD2 "},
    {19, 15, "compatible MUS file. 8 bit WAV will not be converted."},
    {20, 15, ""},
    {21, 14, "MUS to WAV."},
    {22, 15, "As there is no way of knowning sample rate and stereo/mono it will always"},
    {23, 15, "convert back to 16 bit 22050 mono, except xxPLAYx.MUS file which will be"},
    {24, 15, "converted back to 16bit 22050 Stereo WAV files."},
};

}  // namespace

void Help_Screen() {
  using namespace toolkit;
  Store_Screen(4);
  Draw_Box(1, 1, 80, 25, 15, 1, 2);
  Write_Centred(1, 15, 1, " Help ");
  Write_Centred(25, 15, 1, " ESC : Return ");
  for (const Help_Line& line : Help_Text) Write_At(3, line.row, line.fg, 1, line.text);
  while (Read_Key() != Key_Esc) {
  }
  Recall_Screen(4);
}

}  // namespace shell
