/*
 * Fills the nine-row panel from one of two sources: the values worked out for a decoded file when
 * Source_Decoded is ok, else the fields of Wav_Header. Both paths share the labels and the value
 * column, and both read what the last pre-read left, so Read_Wav_Header must have run first.
 */
#include "screens/wav_info_panel.h"

#include <cstdio>
#include <cstdlib>

#include "convert/records.h"
#include "convert/source_facts.h"
#include "screens/wav_header.h"
#include "screens/screen_records.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;

namespace {

// A value never reaches the host screen's texts at column 44.
constexpr size_t Value_Width = 17;

// Values start at column 27, so 17 characters end at column 43, just short of the host's texts.
// Longer text loses its tail.
std::string Fitted(std::string text) {
  if (text.size() > Value_Width) text.resize(Value_Width);
  return text;
}

}  // namespace

// Index i goes to row 9 + i. Entries 2 and 3 are never set and stay empty strings.
std::array<std::string, 9> Decoded_Panel_Values(const Decoded_Source& d) {
  std::array<std::string, 9> v;
  v[0] = Fitted(d.container);
  v[1] = Fitted(d.encoding);
  // Rows 11 and 12 name a WAV's format chunk, which such a file has not.
  v[4] = d.channels == 1 || d.channels == 2 ? Channel_Name(d.channels) : std::to_string(d.channels) + " channels";
  v[5] = std::to_string(d.rate);
  // A nonzero width wins even for a float source; is_float is asked only when the width is 0.
  v[6] = d.bits != 0 ? std::to_string(d.bits) : d.is_float ? "float" : "compressed";
  v[7] = d.frames_known ? Fitted(std::to_string(Decoded_Bytes(d))) : Time_Unknown;
  v[8] = Time_Unknown;
  // The rate test keeps the division from running on zero. 44100 frames at 22050 give 2.0 seconds.
  if (d.frames_known && d.rate > 0) {
    const std::string time = Seconds_Text(double(d.frames) / double(d.rate));
    // A time too long for the column leaves Time_Unknown standing, since a cut one would read as a
    // different time.
    if (time.size() <= Value_Width) v[8] = time;
  }
  return v;
}

void Wav_Info_Panel() {
  using toolkit::Write_At;
  static constexpr const char* Labels[9] = {
      "Signatur     : ", "Type         : ", "Fmt signatur : ", "Format       : ", "Stereo/mono  : ",
      "Sample rate  : ", "Bits         : ", "Samples      : ", "Time         : ",
  };
  for (int i = 0; i < 9; ++i) Write_At(12, 9 + i, White, Blue, Labels[i]);
  if (Source_Decoded.ok) {
    const std::array<std::string, 9> values = Decoded_Panel_Values(Source_Decoded);
    for (int i = 0; i < 9; ++i) Write_At(27, 9 + i, Yellow, Blue, values[size_t(i)]);
    return;
  }
  // The signatures go out as four cells whatever their bytes, NUL included.
  Write_At(27, 9, Yellow, Blue, std::string_view(Wav_Header.riff, 4));
  Write_At(27, 10, Yellow, Blue, std::string_view(Wav_Header.wave, 4));
  Write_At(27, 11, Yellow, Blue, std::string_view(Wav_Header.fmt, 4));
  Write_At(27, 12, Yellow, Blue, Format_Name(platform::Get(Wav_Header.format_tag)));
  Write_At(27, 13, Yellow, Blue, Channel_Name(platform::Get(Wav_Header.channels)));
  Write_At(27, 14, Yellow, Blue, std::to_string(platform::Get(Wav_Header.sample_rate)));
  Write_At(27, 15, Yellow, Blue, std::to_string(platform::Get(Wav_Header.bits_per_sample)));
  Write_At(27, 16, Yellow, Blue, std::to_string(platform::Get(Wav_Header.data_size)));
  Write_At(27, 17, Yellow, Blue,
           Playing_Time(platform::Get(Wav_Header.data_size), platform::Get(Wav_Header.byte_rate)));
}

}  // namespace convert
