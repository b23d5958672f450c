/*
 * Blocks on the keyboard, F8 toggling playback when play is non-null, until F10 or ESC ends the
 * loop.
 */
#include "convert/converter_keys.h"

#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace convert {

void Convert_On_F10(void (*conversion)(), Plan_Maker play) {
  for (;;) {
    const int key = toolkit::Read_Key();
    if (key == toolkit::Key_F8 && play) {
      Toggle_Playback(play);
    } else if (key == toolkit::Key_F10) {
      // Playback is ended first, so conversion starts only after this returns.
      End_Playback();
      conversion();
      return;
    } else if (key == toolkit::Key_Esc) {
      End_Playback();
      return;
    }
  }
}

}  // namespace convert
