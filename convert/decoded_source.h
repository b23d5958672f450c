// What libsndfile finds in a source that is no RIFF/RF64 WAVE file (FLAC,
// Ogg, Opus, MP3, AIFF, CAF, ...): the facts the converter screens show of
// it in place of a WAV header's. Read through platform::files, as the fit
// reads it; nothing is decoded but what tells how long it is.
#pragma once
#include <cstdint>
#include <string>

namespace convert {

struct Decoded_Source {
  bool ok = false;         // libsndfile reads it; the rest holds only then
  std::string container;   // libsndfile's name: "FLAC", "OGG", "MPEG-1/2 Audio", "AIFF"
  std::string encoding;    // "16 bit", "32 bit float", "Vorbis", "MPEG Layer III"
  uint16_t channels = 0;
  uint32_t rate = 0;       // Hz; 0 when the file states none that is usable
  // The width of integer samples (8 to 32, lossless ones such as FLAC's
  // included); 0 for float or compressed samples, which float tells apart.
  uint16_t bits = 0;
  bool is_float = false;
  // Sample frames the file holds: its stated length, taken down to the last
  // frame that can be read when the file holds fewer (a damaged file, an
  // MP3 whose length was estimated from its size). Unknown when the file
  // states none.
  bool frames_known = false;
  uint64_t frames = 0;
};

// Opens source and asks libsndfile; not ok when it cannot open it or a
// file step fails. The source is closed again either way.
Decoded_Source Read_Decoded_Source(const std::string& source);

// The bytes of the 16-bit samples a fit that kept the rate and the
// channels would hold: frames x channels x 2.
uint64_t Decoded_Bytes(const Decoded_Source& d);

}  // namespace convert
