// The pre-read of a WAV source's header, before its converter screen opens.
#pragma once

namespace convert {

// Reads the first 44 bytes of Source_Name into Wav_Header and sets
// Open_Failed; on failure (fewer bytes included) the I/O error box has been
// shown and the caller draws nothing.
void Read_Wav_Header();

}  // namespace convert
