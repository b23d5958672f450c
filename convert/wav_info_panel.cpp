#include "convert/wav_info_panel.h"

#include <cstdio>
#include <cstdlib>

#include "convert/records.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;

std::string Format_Name(uint16_t format_tag) {
  switch (format_tag) {
    case 1: return "PCM";
    case 2: return "APCDM";
    case 3: return "a-Law";
    case 4: return "u-Law";
    default: return "Unknown";
  }
}

std::string Channel_Name(uint16_t channels) {
  switch (channels) {
    case 1: return "Mono";
    case 2: return "Stereo";
    default: return "Unknown";
  }
}

// The quotient is first written to 12 significant digits, and those digits
// are then rounded half up at the second decimal, or at the 11th significant
// digit when that lies further left. Doing both roundings on decimal digits
// (not on the binary value) is what makes 0.125 round up and 0.996 carry
// into the units.
std::string Playing_Time(uint32_t data_size, uint32_t byte_rate) {
  if (byte_rate == 0) return Time_Unknown;
  const double q = double(data_size) / double(byte_rate);
  // 31 correctly rounded digits decide the 12th beyond doubt.
  char text[64];
  std::snprintf(text, sizeof text, "%.30e", q);
  // text is d.ddd...e±XX
  int64_t m = 0;  // the first 12 digits
  int digits = 0;
  int next = 0;   // the 13th digit
  const char* p = text;
  for (; *p && *p != 'e'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (digits < 12) m = m * 10 + (*p - '0');
    else if (digits == 12) next = *p - '0';
    ++digits;
  }
  int e = *p == 'e' ? std::atoi(p + 1) : 0;  // the leading digit stands for 10^e
  if (next >= 5) ++m;
  if (m == 1000000000000) {
    m = 100000000000;
    ++e;
  }
  // m x 10^(e-11) is the quotient to 12 digits. Keep the digits down to
  // 10^keep and round with the one below it.
  const int keep = e - 10 > -2 ? e - 10 : -2;
  const int drop = keep - (e - 11);  // 1 or more
  int64_t r = 0;
  if (drop <= 12) {
    int64_t div = 1;
    for (int k = 1; k < drop; ++k) div *= 10;
    r = m / div;
    const int decide = int(r % 10);
    r /= 10;
    if (decide >= 5) ++r;
  }
  // In hundredths; keep + 2 is 0 or more.
  for (int k = 0; k < keep + 2; ++k) r *= 10;
  std::snprintf(text, sizeof text, "%lld.%02lld sec", static_cast<long long>(r / 100),
                static_cast<long long>(r % 100));
  return text;
}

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
