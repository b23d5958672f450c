// F7 and Shift-F7 on the converter screens: the sound as F10 (or F9) would
// write it, drawn over the whole screen as a waveform with its time axis
// and figures. Left/Right move a cursor, + and - zoom around it, Home and
// End go to the ends, F8 plays from the cursor, ESC puts the converter
// screen back exactly as it was.
#pragma once
#include "screens/screen_playback.h"

namespace convert {

// Runs the view of what make plans. A plan that cannot be made says why on
// row 24, as F8 does; a source that fails while it is read gets the I/O
// error box, and the screen comes back.
void Sound_View(Plan_Maker make, const char* title);

// The titles of F7's view and of Shift-F7's.
inline constexpr const char* Written_Sound_Title = " The sound as F10 writes it ";
inline constexpr const char* Fitted_Sound_Title = " The sound as F9 fits it ";

}  // namespace convert
