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

#include "convert/records.h"

namespace convert {

// The largest MEL file the game plays: 870 KB.
constexpr uint64_t Largest_Played_Mel = 870 * 1024;

// The note for a source going into a MUS file, which the game plays as
// 16-bit PCM at 22050 Hz with channels_wanted channels (the output name's
// stereo rule). A file that is no RIFF/WAVE file gets a note of its own.
// F9 is offered on that screen exactly when there is a note.
std::string Wav_To_Mus_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted);

// The note for a source going into a MEL file: F10 will refuse it, it is no
// WAV file, or the MEL it would write is larger than the game plays.
std::string Wav_To_Mel_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

// The source as the notes describe it: "44100 Hz stereo", "22050 Hz mono
// 8-bit", "48000 Hz 6-channel float". The width or the format is named only
// when the samples are not 16-bit PCM; an extensible format is named by its
// sub-format.
std::string Source_Description(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

// The MEL file's size for this source: its 24-byte header and the samples
// the conversion keeps (2 bytes of every whole 4-byte frame of stereo data).
// Unknown (0) when the data runs to the end of a file of unread length.
uint64_t Mel_Size(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

}  // namespace convert
