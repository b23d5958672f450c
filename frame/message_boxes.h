// The wait box, the red error boxes and the closing animation.
#pragma once
#include <cstdint>
#include <string_view>

namespace frame {

// The last key read by an error box.
extern uint8_t Box_Key;

// Draws the "please wait" box (language 0 Danish, 1 English, any other an
// empty box) and shows it at once. Keeps nothing: the caller's own recall of
// the screen it stored removes the box.
void Wait_Box(uint8_t language);

// The red box every failure is reported in: " ERROR " on its top border,
// the two body lines centred on rows 9 and 10, the key hint on its bottom
// border. Waits for ESC, every other key ignored, and puts back the screen
// it covered (kept in Help_And_Error_Slot).
void Error_Box(std::string_view line_9, std::string_view line_10, std::string_view hint);

// The error box that reports a failed file operation, row 10 saying its
// cause; without one, the words of a failure whose cause is not known.
void Io_Error_Box();
void Io_Error_Box(std::string_view cause);

// The animated clear at the end of the run, ending with a blank screen.
void Closing_Wipe();

}  // namespace frame
