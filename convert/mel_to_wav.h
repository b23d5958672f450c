// MEL to WAV: the screen and the conversion.
#pragma once
#include <cstdint>

#include "convert/conversions.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mel_To_Wav_Screen();
// The conversion of Source_Name into the current directory.
void Mel_To_Wav();

}  // namespace convert
