#include "convert/source_notes.h"

#include "convert/conversions.h"
#include "frame/status_line.h"

namespace convert {

namespace {

using platform::Get;

constexpr uint16_t Pcm_Format = 1;
constexpr uint32_t Mus_Rate = 22050;

// The format the samples are in: an extensible file's standard sub-format,
// else the format tag (an unknown sub-format leaves it at 65534).
uint16_t Sample_Format(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  return layout.extensible && layout.sub_format != 0 ? layout.sub_format : Get(header.format_tag);
}

std::string Channels_Word(uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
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

const char* const No_Wav_Note = "This is no WAV file: F9 fits it, F10 copies its bytes from byte 44 on";

}  // namespace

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

std::string Wav_To_Mus_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted) {
  if (!layout.chunked) return No_Wav_Note;
  if (Sample_Format(header, layout) == Pcm_Format && Get(header.bits_per_sample) == 16 &&
      Get(header.sample_rate) == Mus_Rate && Get(header.channels) == channels_wanted)
    return "";
  const std::string wanted = "22050 Hz " + Channels_Word(channels_wanted);
  const std::string source = Source_Description(header, layout);
  const std::string note = source + ": F9 fits it to " + wanted + ", F10 copies it as it is";
  if (note.size() <= size_t(frame::Status_Width)) return note;
  // A description too long for the sentence: at most 40 characters, so
  // this always fits.
  return source + ": F9 fits it to " + wanted;
}

uint64_t Mel_Size(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  if (layout.data_bytes == UINT64_MAX) return 0;
  const uint64_t data = layout.data_bytes;
  const uint64_t samples = Get(header.channels) == 2 ? data / 4 * 2 : data;
  // The reader never finds more data than a file holds; the bound only
  // keeps the sum from wrapping.
  return samples > UINT64_MAX - 24 ? UINT64_MAX : 24 + samples;
}

std::string Wav_To_Mel_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  if (!Mel_Takes(header, layout)) return "F10 will refuse this file: the game needs 16-bit mono or stereo; F9 fits it";
  if (!layout.chunked) return No_Wav_Note;
  const uint64_t size = Mel_Size(header, layout);
  if (size <= Largest_Played_Mel) return "";
  return "This MEL would be " + std::to_string(size) + " bytes: the game plays at most 870 KB";
}

}  // namespace convert
