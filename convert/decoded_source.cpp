#include "convert/decoded_source.h"

#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "convert/decoder_open.h"
#include "convert/sndfile_source.h"
#include "platform/files/files.h"

namespace convert {

namespace {

// libsndfile's own name of a format, up to its explanation in brackets
// ("FLAC (Free Lossless Audio Codec)" gives "FLAC").
std::string Format_Info_Name(int format) {
  SF_FORMAT_INFO about{};
  about.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &about, sizeof about) != 0 || !about.name) return "";
  std::string name = about.name;
  if (const size_t bracket = name.find(" ("); bracket != std::string::npos) name.resize(bracket);
  return name;
}

// The width of an encoding's integer samples; 0 when it has none.
uint16_t Integer_Bits(int sub) {
  switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24: case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
  }
}

std::string Encoding_Words(int sub) {
  switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return std::to_string(Integer_Bits(sub)) + " bit";
    default: break;
  }
  const std::string name = Format_Info_Name(sub);
  return name.empty() ? "unknown" : name;
}

// The decoder over an open source. A seek that failed can leave a decoder
// unable to seek again (FLAC's does), so each look after a failed one opens
// it afresh.
struct Decoder {
  Source_Io io;
  SF_VIRTUAL_IO calls = Source_Io_Calls();
  SF_INFO info{};
  SNDFILE* sf = nullptr;
  bool spoilt = false;
  ~Decoder() {
    if (sf) sf_close(sf);
  }
  bool Open() {
    if (sf) sf_close(sf);
    sf = nullptr;
    // The layer's handle is where the last decoder left it.
    if (!Source_Did(io, platform::files->seek(io.handle, 0))) return false;
    io.pos = 0;
    info = SF_INFO{};
    int error = SF_ERR_NO_ERROR;
    sf = Open_Decoder_Io(calls, info, &io, error);
    spoilt = false;
    return sf != nullptr && !io.failed;
  }
  // Whether frame `at` can be read: sought and one frame decoded.
  bool Holds_Frame(uint64_t at, std::vector<float>& frame) {
    if (spoilt && !Open()) return false;
    const bool held = sf_seek(sf, sf_count_t(at), SEEK_SET) >= 0 && sf_readf_float(sf, frame.data(), 1) == 1;
    spoilt = !held;
    return held;
  }
};

// The stated length when its last frame can be read; else the frames up
// to the last one that can, found by halving (a seek and a one-frame read
// each, so a file that states far more than it holds costs some forty
// looks, not a decode of the whole file).
uint64_t Frames_Held(Decoder& d, uint64_t stated) {
  std::vector<float> frame(static_cast<size_t>(d.info.channels));
  if (stated == 0 || d.Holds_Frame(stated - 1, frame)) return stated;
  if (!d.Holds_Frame(0, frame)) return 0;
  uint64_t held = 0, not_held = stated - 1;  // frame `held` reads, frame `not_held` does not
  while (not_held - held > 1) {
    const uint64_t mid = held + (not_held - held) / 2;
    if (d.Holds_Frame(mid, frame))
      held = mid;
    else
      not_held = mid;
  }
  return held + 1;
}

}  // namespace

Decoded_Source Read_Decoded_Source(const std::string& source) {
  Decoded_Source d;
  Decoder dec;
  Source_Io& io = dec.io;
  if (!platform::files->open_read(source, io.handle)) return d;
  if (!platform::files->size(io.handle, io.size)) {
    platform::files->close(io.handle);
    return d;
  }
  if (dec.Open() && dec.info.channels > 0) {
    const SF_INFO info = dec.info;
    d.ok = true;
    d.container = Format_Info_Name(info.format & SF_FORMAT_TYPEMASK);
    if (d.container.empty()) d.container = "unknown";
    const int sub = info.format & SF_FORMAT_SUBMASK;
    d.encoding = Encoding_Words(sub);
    d.channels = uint16_t(std::min(info.channels, 65535));
    d.rate = uint32_t(std::max(info.samplerate, 0));
    d.bits = Integer_Bits(sub);
    d.is_float = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    d.frames_known = info.frames >= 0 && info.frames != SF_COUNT_MAX;
    if (d.frames_known) d.frames = Frames_Held(dec, uint64_t(info.frames));
    // A file step that failed while the length was looked into leaves the
    // length untold, not told short.
    if (io.failed) {
      d.frames_known = false;
      d.frames = 0;
    }
  }
  if (dec.sf) sf_close(dec.sf);
  dec.sf = nullptr;
  platform::files->close(io.handle);
  return d;
}

uint64_t Decoded_Bytes(const Decoded_Source& d) {
  const uint64_t per_frame = uint64_t(d.channels) * 2;
  return d.frames > UINT64_MAX / per_frame ? UINT64_MAX : d.frames * per_frame;
}

}  // namespace convert
