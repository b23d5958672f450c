// The warnings about a WAV source that its converter screen shows on row 24
// while it is up: what the game will not play as it sounds, what F10 will
// refuse, a MEL too large for the game; where F9 fits the source instead,
// they name it. The words live here alone, as pure
// functions of the header and layout as the pre-read left them, so that
// every place that warns says the same thing. An empty text means there is
// nothing to say. Every note fits the 78 columns of the bottom bar.
#pragma once
#include <cstdint>
#include <string>

#include "convert/decoded_source.h"
#include "convert/records.h"
#include "convert/source_facts.h"

namespace convert {

// The note for a source going into a MUS file, which the game plays as
// 16-bit PCM at 22050 Hz with channels_wanted channels (the output name's
// stereo rule). A file that is no RIFF/WAVE file gets a note of its own.
// F9 is offered on that screen exactly when there is a note.
std::string Wav_To_Mus_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted);

// The note for a source going into a MEL file: F10 will refuse it, it is no
// WAV file, or the MEL it would write is larger than the game plays. Only
// where fit_decodes is F9 named for a 16-bit WAV that is not PCM: one that
// no decoder reads (a "float" of 16 bits) would fail F9 as well.
std::string Wav_To_Mel_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            bool fit_decodes = true);

// The note for a source that is no WAV file but decodes, going into a MEL
// file: F9 fits it, F10 refuses it.
std::string Decoded_Mel_Note(const Decoded_Source& decoded);

// The description of a source and the size of its MEL: convert/source_facts.h.

}  // namespace convert
