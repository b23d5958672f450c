// The MEL to WAV screen and its conversion on F10.
#pragma once

#include "convert/conversions.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mel_To_Wav_Screen();
// The conversion of Source_Name into the current directory, at the rate
// the pre-read left in Mel_Header, as F10 runs it: the wait box, the error
// box on failure.
void Mel_To_Wav();

}  // namespace convert
