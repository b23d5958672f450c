// F9 and Shift-F8 on the WAV to MUS and WAV to MEL screens: the source
// fitted to what the game plays (fit.h) instead of copied as it is, written
// and shown as F10's conversions are (the wait box once the output is
// created, the I/O error box with the cause, the output under a name of its
// own until it is complete, the line after it), and played as it would be
// written.
#pragma once
#include <optional>
#include <string>

#include "playback/playback.h"

namespace convert {

// Fits Source_Name into base name + ".MUS": 22050 Hz, stereo by the output
// name's rule, with the further steps the fit box (fit_box.h) was closed
// with.
void Fit_Wav_To_Mus();
// Fits Source_Name into base name + ".MEL" with Mel_Header as the form left
// it (the random rule applied to the header written), its samples at
// Mel_Rate_For_Fit() or the rate the fit box chose to fit 870 KB, and the
// box's further steps.
void Fit_Wav_To_Mel();

// The end of the written line for a fitted MEL larger than the game plays.
inline constexpr const char* Over_Size_Note = "over the 870 KB the game plays";

// The rate a MEL fit writes its samples at: the form's sample rate field as
// stored, also when the random rule marks the header's rate random; the
// field left at its preset means the source's own rate, so that nothing is
// resampled unless asked for.
std::optional<uint32_t> Mel_Rate_For_Fit();

// Shift-F8: what F9 would write.
bool Plan_Fit_Wav_To_Mus(Play_Plan& plan, std::string& why);
bool Plan_Fit_Wav_To_Mel(Play_Plan& plan, std::string& why);

}  // namespace convert
