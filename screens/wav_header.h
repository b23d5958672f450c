// The pre-read of a WAV source's header, before its converter screen opens.
#pragma once

namespace convert {

// Reads Source_Name's header into Wav_Header (the canonical view of a
// RIFF/WAVE file's chunks, or the first 44 bytes of any other file) and
// where its samples lie into Wav_Layout, and sets Open_Failed; on failure (a
// file under 44 bytes, a WAV file without format or data chunk) the I/O
// error box has been shown and the caller draws nothing.
void Read_Wav_Header();

}  // namespace convert
