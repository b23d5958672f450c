/*
 * Reads keys in a loop and hands each to playback, the waveform view, the conversion or the fit,
 * until a conversion or fit has run or ESC is pressed.
 */
#include "screens/converter_keys.h"

#include "screens/sound_view.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace convert {

void Convert_On_F10(void (*conversion)(), Plan_Maker play, bool (*fit)(), Plan_Maker play_fit) {
  for (;;) {
    const int key = toolkit::Read_Key();
    if (key == toolkit::Key_F7 && play) {
      Sound_View(play, Written_Sound_Title);
    } else if (key == toolkit::Key_Shift_F7 && play_fit) {
      Sound_View(play_fit, Fitted_Sound_Title);
    } else if (key == toolkit::Key_F8 && play) {
      Toggle_Playback(play);
    } else if (key == toolkit::Key_Shift_F8 && play_fit) {
      Toggle_Playback(play_fit);
    } else if (key == toolkit::Key_F10) {
      End_Playback();
      conversion();
      return;
    } else if (key == toolkit::Key_F9 && fit) {
      End_Playback();
      // After a fit returns false the loop goes on, with playback already ended, so F8 starts
      // afresh.
      if (fit()) return;
    } else if (key == toolkit::Key_Esc) {
      End_Playback();
      return;
    }
  }
}

}  // namespace convert
