// What the four converter screens share around their conversions: the hook
// that shows the wait box and lets the console look at the keyboard, and
// what a screen makes of a conversion's result.
#pragma once

#include "convert/conversions.h"

namespace convert {

// What the last conversion run from a screen wrote, for the row-24 line the
// menu shows after it.
extern Written_Output Written;

// The screens' hook: the wait box (English) when the copy starts, and a
// look at the keyboard (Ctrl-C, a redraw after a stop) after each MiB and
// at the end. It never asks to stop; Ctrl-C ends the program there.
const Progress_Hook& Screen_Hook();

// The failure rule as the user meets it: when r failed, the I/O error box
// with its cause and Open_Failed set. Written takes what was written.
void Show_Result(const Conversion_Result& r);

}  // namespace convert
