// The WAV information panel: nine labelled lines, columns 12 to 43 of rows
// 9 to 17, showing Wav_Header as the pre-read left it, or, for a source that
// is no WAV file but decodes, what the decoder found.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "convert/decoded_source.h"
#include "convert/source_facts.h"

namespace convert {

// Draws the panel with Write_At only; the host screen has drawn its box.
void Wav_Info_Panel();

// The nine values the panel shows of a decoded source, each at most 17
// characters: the container and the encoding on the signature rows, rows 11
// and 12 empty, the channels, the rate, the width ("16", "float",
// "compressed"), the bytes of a 16-bit fit and the time of the frames held.
std::array<std::string, 9> Decoded_Panel_Values(const Decoded_Source& d);

// The names and the playing time it shows: convert/source_facts.h.

}  // namespace convert
