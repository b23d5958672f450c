// Small sound files made inside the tests, and libsndfile's reading of the
// WAV files the program writes.
#pragma once
#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// A ramp of n bytes starting at `from` (byte k is from + k, wrapping).
Bytes Ramp(size_t n, uint8_t from = 0);

// A canonical 44-byte WAV header followed by data; the header's data size
// and RIFF size are those of data unless given.
struct Wav_Fields {
  uint16_t format_tag = 1;
  uint16_t channels = 1;
  uint32_t sample_rate = 22050;
  uint16_t bits = 16;
  uint32_t fmt_size = 16;
};
Bytes Wav_File(const Wav_Fields& f, const Bytes& data);

// A MEL file: six little-endian 32-bit fields, then the samples.
struct Mel_Fields {
  int32_t head = 0;
  int32_t sample_rate = 11025;
  int32_t random_from = 0;
  int32_t random_to = 0;
  int32_t repeat_time = 1;
  int32_t tail = 0;
};
Bytes Mel_File(const Mel_Fields& f, const Bytes& samples);

// What a correct WAV output holds: the canonical header for channels and
// rate with both sizes finished (or 0), then the data, and with the sizes
// finished the pad byte after data of an odd size.
Bytes Expected_Wav(uint16_t channels, uint32_t rate, const Bytes& data, bool sizes_finished = true);

uint32_t Le32(const Bytes& b, size_t at);
uint16_t Le16(const Bytes& b, size_t at);

// libsndfile's view of a WAV file, as a second reader.
struct Sndfile_Info {
  bool opened = false;
  int sample_rate = 0;
  int channels = 0;
  long long frames = 0;
  int format = 0;
  Bytes pcm;  // the frames read back as 16-bit little-endian samples
  std::string log;  // what libsndfile noted while it opened the file
};
Sndfile_Info Read_With_Sndfile(const std::string& name);

}  // namespace testing_support
