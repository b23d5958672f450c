// MUS to WAV: the open test, the screen and the conversion.
#pragma once
#include <cstdint>
#include <string>

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mus_To_Wav_Screen();
// The conversion of Source_Name into the current directory.
void Mus_To_Wav();
// Opens and closes Source_Name and sets Open_Failed; on failure the I/O
// error box has been shown.
void Mus_Open_Test();
// The channel count a MUS source gets from its name: 2 when its base name
// holds the letters PLAY, in either case, at character positions 2 to 5 or
// 3 to 6 (counted from 1), else 1. The directory takes no part.
uint16_t Stereo_Name_Rule(const std::string& source);

}  // namespace convert
