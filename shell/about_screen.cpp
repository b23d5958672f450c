#include "shell/about_screen.h"

#include "frame/screen_frame.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace shell {

void About_Screen() {
  using namespace toolkit;
  Store_Screen(2);
  frame::Shadow_Box(19, 8, 61, 14, 15, 1, 2, 2);
  Write_Centred(9, 14, 1, "Made by TORVELIN.");
  Write_Centred(10, 14, 1, "Code : the TORVELIN sound team.");
  Write_Centred(11, 14, 1, "sound@torvelin.example.org.");
  Write_Centred(12, 14, 1, "TORVELIN on the web");
  Write_Centred(13, 14, 1, "https://torvelin.example.org/");
  Write_Centred(8, 15, 1, " About ");
  Write_Centred(14, 15, 1, " ESC : Return ");
  while (Read_Key() != Key_Esc) {
  }
  Recall_Screen(2);
}

}  // namespace shell
