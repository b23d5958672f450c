// The WAV to MUS screen: the information panel and the conversion on F10.
#pragma once

#include "convert/conversions.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Wav_To_Mus_Screen();
// The conversion of Source_Name into the current directory as F10 runs it:
// the wait box, the error box on failure.
void Wav_To_Mus();

}  // namespace convert
