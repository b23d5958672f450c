// The WAV information panel: nine labelled lines, columns 12 to 43 of rows
// 9 to 17, showing Wav_Header as the pre-read left it.
#pragma once
#include <cstdint>
#include <string>

#include "convert/source_facts.h"

namespace convert {

// Draws the panel with Write_At only; the host screen has drawn its box.
void Wav_Info_Panel();

// The names and the playing time it shows: convert/source_facts.h.

}  // namespace convert
