// The WAV to MEL screen: the information panel and the settings form, the
// conversion on F10 and the refusal of sources that are not 16-bit mono or
// stereo.
#pragma once

#include "convert/conversions.h"
#include "convert/records.h"

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Wav_To_Mel_Screen();
// The conversion of Source_Name into the current directory with the values
// in Mel_Header, as F10 runs it: the wait box, the error box on failure.
void Wav_To_Mel();
// The error box that refuses a source whose samples are not 16-bit PCM in
// one or two channels; waits for ESC and puts back the screen it covered.
void Bits_Error_Box();

}  // namespace convert
