/*
 * Shows a fixed text box over the current screen and holds it until ESC, dropping other keys; the
 * screen is stored before the first drawing and recalled from the same slot.
 */
#include "shell/about_screen.h"

#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace shell {

void About_Screen() {
  using namespace toolkit;
  Store_Screen(frame::About_Slot);
  frame::Shadow_Box(19, 8, 61, 14, White, Blue, 2, 2);
  Write_Centred(9, Yellow, Blue, "Made by TORVELIN.");
  Write_Centred(10, Yellow, Blue, "Code : the TORVELIN sound team.");
  Write_Centred(11, Yellow, Blue, "sound@torvelin.example.org.");
  Write_Centred(12, Yellow, Blue, "TORVELIN on the web");
  Write_Centred(13, Yellow, Blue, "https://torvelin.example.org/");
  // Rows 8 and 14 are the box's borders, so these go on after it.
  Write_Centred(8, White, Blue, " About ");
  Write_Centred(14, White, Blue, " ESC : Return ");
  while (Read_Key() != Key_Esc) {
  }
  Recall_Screen(frame::About_Slot);
}

}  // namespace shell
