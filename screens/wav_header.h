// The pre-read of a WAV source's header, before its converter screen opens.
#pragma once
#include <cstdint>

#include "convert/decoded_source.h"

namespace convert {

// What libsndfile found in the source of the last pre-read when that is no
// RIFF/RF64 WAVE file; not ok for a WAV file, or a file no decoder reads
// (the screens then show its first 44 bytes as a header, as they always did).
extern Decoded_Source Source_Decoded;

// Reads Source_Name's header into Wav_Header (the canonical view of a
// RIFF/WAVE file's chunks, or the first 44 bytes of any other file) and
// where its samples lie into Wav_Layout, and sets Open_Failed; on failure (a
// file under 44 bytes, a WAV file without format or data chunk) the I/O
// error box has been shown and the caller draws nothing.
void Read_Wav_Header();

// The source's sample rate as the screens show it and preset the form with:
// the decoder's for a decoded source, else the header's.
uint32_t Source_Rate();

}  // namespace convert
