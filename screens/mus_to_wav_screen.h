// The MUS to WAV screen: the open test, the screen and its conversion on F10.
#pragma once

#include "convert/conversions.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mus_To_Wav_Screen();
// The conversion of Source_Name into the current directory as F10 runs it:
// the wait box, the error box on failure.
void Mus_To_Wav();
// Opens and closes Source_Name and sets Open_Failed; on failure the I/O
// error box has been shown.
void Mus_Open_Test();

}  // namespace convert
