// The pre-read of a MEL source's header, before the MEL to WAV screen opens.
#pragma once

namespace convert {

// Reads the first 24 bytes of Source_Name into Mel_Header and sets
// Open_Failed; on failure (fewer bytes included) the I/O error box has been
// shown and the caller draws nothing.
void Read_Mel_Header();

}  // namespace convert
