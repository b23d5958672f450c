/*
 * Draws the menu once, then waits for one key at a time and calls the handler that belongs to it.
 * The loop never redraws the menu, so a handler must leave it on screen when it returns.
 * Run_Program puts both between opening and closing the screen, and needs platform::console to be
 * set beforehand.
 */
#include "shell/main_menu.h"

#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "shell/about_screen.h"
#include "shell/help_screen.h"
#include "shell/select_source.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace shell {

using namespace toolkit::colours;

uint8_t Menu_Key = 0;

using toolkit::Write_At;

void Main_Menu() {
  // The box comes before its texts, as the title on row 6 and the ESC hint on row 15 are written
  // over its edges.
  frame::Shadow_Box(3, 6, 24, 15, White, Blue, 2, 2);
  Write_At(9, 6, White, Blue, " Main Menu ");
  Write_At(8, 15, White, Blue, " ESC : Exit ");
  Write_At(5, 8, Yellow, Blue, "F1 : WAV to MEL.");
  Write_At(5, 9, Yellow, Blue, "F2 : MEL to WAV.");
  Write_At(5, 10, Yellow, Blue, "F3 : WAV to MUS.");
  Write_At(5, 11, Yellow, Blue, "F4 : MUS to WAV.");
  Write_At(5, 12, Yellow, Blue, "F5 : Help.");
  Write_At(5, 13, Yellow, Blue, "F6 : About.");
  frame::Shadow_Box(33, 6, 76, 14, White, Blue, 2, 2);
  Write_At(48, 6, White, Blue, " Information ");
  // The longest text, 41 characters from column 35, ends in column 75, just inside the right edge
  // at 76.
  Write_At(35, 7, Yellow, Blue, "This program will convert to and from");
  Write_At(35, 8, Yellow, Blue, "any KD2 compatible MEL or MUS file.");
  Write_At(35, 9, Yellow, Blue, "Input WAV file must be in 16bit in the ");
  Write_At(35, 10, Yellow, Blue, "format described in MS Windows Multimedia");
  Write_At(35, 11, Yellow, Blue, "SDK or IBM OS/2 Redbook SPEC.");
  Write_At(35, 12, Yellow, Blue, "The output WAV file will be that format.");
  Write_At(35, 13, Yellow, Blue, "This general means all 16bit WAV files.");
}

void Main_Loop() {
  do {
    // Only the low eight bits of the key code are kept and compared.
    Menu_Key = uint8_t(toolkit::Read_Key());
    // A conversion's result line goes first; the key then acts as usual.
    Clear_Result_Line();
    switch (Menu_Key) {
      case toolkit::Key_F1: Select_Wav_To_Mel(); break;
      case toolkit::Key_F2: Select_Mel_To_Wav(); break;
      case toolkit::Key_F3: Select_Wav_To_Mus(); break;
      case toolkit::Key_F4: Select_Mus_To_Wav(); break;
      case toolkit::Key_F5: Help_Screen(); break;
      case toolkit::Key_F6: About_Screen(); break;
      default: break;
    }
  } while (Menu_Key != toolkit::Key_Esc);
}

int Run_Program() {
  Picker_Escaped = 1;
  frame::Screen_Open();
  frame::Show_Banner("KORDAVEN II SOUND CONVERTER.", "06/06/99", "1.00", "1999", 1);
  Main_Menu();
  Main_Loop();
  frame::Closing_Wipe();
  frame::Screen_Close();
  return 0;
}

}  // namespace shell
