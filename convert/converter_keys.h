// The key loop the MEL to WAV, WAV to MUS and MUS to WAV screens share.
#pragma once

namespace convert {

// Reads keys until F10, which runs conversion once, or ESC, which runs
// nothing; every other code is read and ignored.
void Convert_On_F10(void (*conversion)());

}  // namespace convert
