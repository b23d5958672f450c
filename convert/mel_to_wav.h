// MEL to WAV: the screen and the conversion.
#pragma once
#include <cstdint>

namespace convert {

// Runs the screen for Source_Name; back to the caller's screen on return.
void Mel_To_Wav_Screen();
// The conversion of Source_Name into the current directory.
void Mel_To_Wav();

// The MEL rate that marks a random sample rate, and the rate its WAV gets.
constexpr int32_t Random_Rate = -1;
constexpr int32_t Random_Rate_Wav = 22050;
// Whether a stored MEL sample rate can become a WAV header: -1, or 0 up to
// but not including 2^30, so that the byte rate (rate x 2) is a whole signed
// 32-bit value. Mel_To_Wav refuses any other rate before touching a file.
bool Mel_Rate_Converts(int32_t rate);

}  // namespace convert
