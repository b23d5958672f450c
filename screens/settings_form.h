// The form of the WAV to MEL screen in which the user confirms or changes
// the MEL header's sample rate, repeat time and random rate from and to.
#pragma once

namespace convert {

// Presets the four Mel_Header fields (the sample rate from Wav_Header,
// repeat time 1, random rate 0 and 0), runs the form on the screen drawn by
// the caller and releases it. On return toolkit::Form_Exit_Key holds the
// ending key, the fields hold what was stored, and the cursor is visible.
void Settings_Form();

}  // namespace convert
