// The key loop the MEL to WAV, WAV to MUS and MUS to WAV screens share.
#pragma once
#include "screens/screen_playback.h"

namespace convert {

// Reads keys until F10, which runs conversion once, or ESC, which runs
// nothing; F8 starts or stops playing what play makes (F10 and ESC stop it
// first); F7 shows what play makes as a waveform (sound_view.h); every
// other code is read and ignored. Where the screen offers a fit, F9 runs
// fit instead of the conversion, Shift-F8 plays what play_fit makes and
// Shift-F7 shows it; a fit that returns false ran nothing (its box was
// left with ESC), and the keys go on.
void Convert_On_F10(void (*conversion)(), Plan_Maker play = nullptr, bool (*fit)() = nullptr,
                    Plan_Maker play_fit = nullptr);

}  // namespace convert
