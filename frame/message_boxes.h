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

// How far a copy has got, drawn in the English wait box in its colours, in
// place of its "Please wait !": on row 9 a bar of Wait_Bar_Cells cells filled
// by done / total, and right of it the MiB read of the total ("12 of 3072
// MiB"; the MiB alone, and no bar, when total is 0: not known); on the
// bottom border the key that stops the copy. Row 10 keeps its line. Shown
// at once.
void Wait_Progress(uint64_t done, uint64_t total);
constexpr int Wait_Bar_Cells = 24;
// The cells of the bar that done / total fills: 0 to Wait_Bar_Cells.
int Wait_Bar_Filled(uint64_t done, uint64_t total);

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
