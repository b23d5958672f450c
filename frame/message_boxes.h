// The wait box, the red I/O error box and the closing animation.
#pragma once
#include <cstdint>

namespace frame {

// The last key read by Io_Error_Box.
extern uint8_t Box_Key;

// Draws the "please wait" box (language 0 Danish, 1 English, any other an
// empty box) and shows it at once. Keeps nothing: the caller's own recall of
// the screen it stored removes the box.
void Wait_Box(uint8_t language);

// The red box that reports a failed file operation; waits for ESC and puts
// back the screen it covered (kept in slot 4).
void Io_Error_Box();

// The animated clear at the end of the run, ending with a blank screen.
void Closing_Wipe();

}  // namespace frame
