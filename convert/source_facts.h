// What a source's header says, in the words every place that shows it uses:
// the WAV panel's names and playing time, the notes' description of a
// source, the size of the MEL it would give. Pure functions of the records,
// drawing nothing, so that the screens and the command line say the same.
#pragma once
#include <cstdint>
#include <string>

#include "convert/records.h"

namespace convert {

// "PCM", "APCDM", "a-Law", "u-Law" for tags 1 to 4, "Unknown" for any other.
std::string Format_Name(uint16_t format_tag);
// "Mono" for 1, "Stereo" for 2, "Unknown" for any other.
std::string Channel_Name(uint16_t channels);
// data_size / byte_rate with two decimals and " sec", the third decimal of
// the quotient taken to 12 significant digits rounding up from 5 (0.125
// gives "0.13 sec", 0.996 "1.00 sec"); no more than 11 significant digits
// show, so from 10^9 on the second decimal is 0. A byte rate of 0 gives
// Time_Unknown. Never longer than 17 characters.
std::string Playing_Time(uint32_t data_size, uint32_t byte_rate);
inline constexpr const char* Time_Unknown = "Unknown";
// Any number of seconds of 0 or more, q, as Playing_Time writes its
// quotient: "0.13 sec".
std::string Seconds_Text(double q);

// The largest MEL file the game plays: 870 KB.
constexpr uint64_t Largest_Played_Mel = 870 * 1024;

// "mono", "stereo", "6-channel".
std::string Channels_Word(uint16_t channels);

// The source as the notes describe it: "44100 Hz stereo", "22050 Hz mono
// 8-bit", "48000 Hz 6-channel float". The width or the format is named only
// when the samples are not 16-bit PCM; an extensible format is named by its
// sub-format.
std::string Source_Description(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

// Whether the game plays a MUS copied from this RIFF/WAVE source as it
// sounds: 16-bit PCM at 22050 Hz with channels_wanted channels (the output
// name's stereo rule).
bool Mus_Plays_As_It_Sounds(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted);

// The MEL file's size for this source: its 24-byte header and the samples
// the conversion keeps (2 bytes of every whole 4-byte frame of stereo data).
// Unknown (0) when the data runs to the end of a file of unread length.
uint64_t Mel_Size(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

}  // namespace convert
