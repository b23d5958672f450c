/*
 * Builds small WAV and MEL files as byte vectors and reads WAV files back through libsndfile. The
 * builders append to one vector through the Put helpers, so the order of the calls is the layout
 * of the file. Header fields go in as the caller gives them, which lets a test make a header that
 * disagrees with its data.
 */
#include "support/sound_fixtures.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace testing_support {

namespace {

void Put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }

}  // namespace

Bytes Ramp(size_t n, uint8_t from) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = uint8_t(from + k);
  return b;
}

Bytes Wav_File(const Wav_Fields& f, const Bytes& data) {
  Bytes b;
  Put(b, "RIFF");
  Put32(b, uint32_t(36 + data.size()));
  Put(b, "WAVE");
  Put(b, "fmt ");
  // Only the stated size follows fmt_size; the same sixteen bytes of fields come after it whatever
  // it says.
  Put32(b, f.fmt_size);
  Put16(b, f.format_tag);
  Put16(b, f.channels);
  Put32(b, f.sample_rate);
  // Bits round up to whole bytes: 12-bit stereo gives 2 * ((12 + 7) / 8) = 4 bytes a frame.
  const uint16_t align = uint16_t(f.channels * ((f.bits + 7) / 8));
  Put32(b, f.sample_rate * align);
  Put16(b, align);
  Put16(b, f.bits);
  Put(b, "data");
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Mel_File(const Mel_Fields& f, const Bytes& samples) {
  Bytes b;
  for (int32_t v : {f.head, f.sample_rate, f.random_from, f.random_to, f.repeat_time, f.tail})
    Put32(b, uint32_t(v));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

Bytes Expected_Wav(uint16_t channels, uint32_t rate, const Bytes& data, bool sizes_finished) {
  Bytes b;
  const size_t pad = sizes_finished ? data.size() % 2 : 0;
  Put(b, "RIFF");
  // The pad byte counts in the RIFF size but not in the data size: 5 data bytes give 36 + 5 + 1 =
  // 42 here and 5 below.
  Put32(b, sizes_finished ? uint32_t(36 + data.size() + pad) : 0);
  Put(b, "WAVE");
  Put(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, channels * rate * 2);
  Put16(b, uint16_t(channels * 2));
  Put16(b, 16);
  Put(b, "data");
  Put32(b, sizes_finished ? uint32_t(data.size()) : 0);
  b.insert(b.end(), data.begin(), data.end());
  b.resize(b.size() + pad, 0);
  return b;
}

uint32_t Le32(const Bytes& b, size_t at) {
  // A file too short makes at() throw instead of reading past its end.
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
         uint32_t(b.at(at + 3)) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }

Sndfile_Info Read_With_Sndfile(const std::string& name) {
  Sndfile_Info r;
  SF_INFO info{};
  SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
  if (!f) return r;
  r.opened = true;
  r.sample_rate = info.samplerate;
  r.channels = info.channels;
  r.frames = info.frames;
  r.format = info.format;
  char log[4096] = {};
  // The log belongs to the open handle, so it is copied out before sf_close.
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  r.log = log;
  std::vector<short> samples(size_t(info.frames) * size_t(info.channels));
  const sf_count_t got = sf_readf_short(f, samples.data(), info.frames);
  // sf_readf_short counts frames, not samples; the cut drops what the header promised but the file
  // did not deliver.
  samples.resize(size_t(got) * size_t(info.channels));
  for (short s : samples) {
    r.pcm.push_back(uint8_t(uint16_t(s)));
    r.pcm.push_back(uint8_t(uint16_t(s) >> 8));
  }
  sf_close(f);
  return r;
}

}  // namespace testing_support
