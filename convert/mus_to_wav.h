// MUS to WAV: the open test, the screen and the conversion.
#pragma once
#include <cstdint>
#include <string>

#include "convert/conversions.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mus_To_Wav_Screen();
// The conversion of Source_Name into the current directory.
void Mus_To_Wav();
// Opens and closes Source_Name and sets Open_Failed; on failure the I/O
// error box has been shown.
void Mus_Open_Test();

}  // namespace convert
