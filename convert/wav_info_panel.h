// The WAV information panel: nine labelled lines, columns 12 to 43 of rows
// 9 to 17, showing Wav_Header as the pre-read left it.
#pragma once
#include <cstdint>
#include <string>

namespace convert {

// Draws the panel with Write_At only; the host screen has drawn its box.
void Wav_Info_Panel();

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

}  // namespace convert
