#include "screens/wav_info_panel.h"

#include <cstdio>
#include <cstdlib>

#include "convert/records.h"
#include "convert/source_facts.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;

void Wav_Info_Panel() {
  using toolkit::Write_At;
  static constexpr const char* Labels[9] = {
      "Signatur     : ", "Type         : ", "Fmt signatur : ", "Format       : ", "Stereo/mono  : ",
      "Sample rate  : ", "Bits         : ", "Samples      : ", "Time         : ",
  };
  for (int i = 0; i < 9; ++i) Write_At(12, 9 + i, White, Blue, Labels[i]);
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
