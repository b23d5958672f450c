// WAV to MUS: the screen with the information panel and the conversion.
#pragma once

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Wav_To_Mus_Screen();
// The conversion of Source_Name into the current directory.
void Wav_To_Mus();

}  // namespace convert
