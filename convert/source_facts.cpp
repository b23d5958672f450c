#include "convert/source_facts.h"

#include <cstdio>
#include <cstdlib>

namespace convert {

using platform::Get;

namespace {

constexpr uint16_t Pcm_Format = 1;
constexpr uint32_t Mus_Rate = 22050;

// The format the samples are in: an extensible file's standard sub-format,
// else the format tag (an unknown sub-format leaves it at 65534).
uint16_t Sample_Format(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  return layout.extensible && layout.sub_format != 0 ? layout.sub_format : Get(header.format_tag);
}

// The names a user meets for the common non-PCM formats; any other is told
// by its number.
std::string Format_Word(uint16_t format) {
  switch (format) {
    case 2: return "ADPCM";
    case 3: return "float";
    case 6: return "a-law";
    case 7: return "u-law";
    default: return "format " + std::to_string(format);
  }
}

}  // namespace

std::string Channels_Word(uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
}

std::string Source_Description(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  std::string text = std::to_string(Get(header.sample_rate));
  text += " Hz ";
  text += Channels_Word(Get(header.channels));
  const uint16_t format = Sample_Format(header, layout);
  const uint16_t bits = Get(header.bits_per_sample);
  if (format != Pcm_Format) {
    text += ' ';
    text += Format_Word(format);
  } else if (bits != 16) {
    text += ' ';
    text += std::to_string(bits);
    text += "-bit";
  }
  return text;
}

bool Mus_Plays_As_It_Sounds(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted) {
  return layout.chunked && Sample_Format(header, layout) == Pcm_Format && Get(header.bits_per_sample) == 16 &&
         Get(header.sample_rate) == Mus_Rate && Get(header.channels) == channels_wanted;
}

uint64_t Mel_Size(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  if (layout.data_bytes == UINT64_MAX) return 0;
  const uint64_t data = layout.data_bytes;
  const uint64_t samples = Get(header.channels) == 2 ? data / 4 * 2 : data;
  // The reader never finds more data than a file holds; the bound only
  // keeps the sum from wrapping.
  return samples > UINT64_MAX - 24 ? UINT64_MAX : 24 + samples;
}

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
  return Seconds_Text(double(data_size) / double(byte_rate));
}

std::string Seconds_Text(double q) {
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

}  // namespace convert
