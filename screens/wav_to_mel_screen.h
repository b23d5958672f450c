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
// Its second line: for a source of another width the words it always had;
// for one that F9 fits as it stands (a sound file that is no WAV file, a
// 16-bit WAV that is not PCM and decodes) a line that says so; for a 16-bit
// WAV that is not PCM and that nothing decodes, that it is not PCM.
inline constexpr const char* Bits_Error_Line = "stereo/mono files - no 8 bit files.";
inline constexpr const char* Fit_Instead_Line = "PCM WAV files - F9 fits this one.";
inline constexpr const char* Not_Pcm_Line = "PCM WAV files - this one is not PCM.";

}  // namespace convert
