// F8 on the converter screens: playback of what F10 would write, with its
// line on row 24 while it plays.
#pragma once
#include <string>

#include "playback/playback.h"

namespace convert {

// Makes the plan of what a screen plays; false with why when it cannot.
using Plan_Maker = bool (*)(Play_Plan& plan, std::string& why);

// F8: starts playing what make gives on the default device, or stops what
// plays. While it plays row 24 shows "Playing NAME  H.H / T.T sec  (F8
// stops)" and gets its old cells back at the end; a refusal, a missing
// device or a fault shows its cause there instead.
void Toggle_Playback(Plan_Maker make);
// Stops what plays (F10, ESC): nothing sounds once the screen is gone, and
// row 24 is given back.
void End_Playback();

// The line while it plays, for the screen and its tests.
std::string Playing_Line(const std::string& name, double heard, double total);

}  // namespace convert
