// ffmpeg's ebur128 filter as a second loudness meter beside the program's
// own: what the tests measure the program's results with.
#pragma once
#include <string>

namespace testing_support {

// Its summary of a file: integrated loudness, sample and true peak.
struct Ffmpeg_Figures {
  bool ok = false;
  double lufs = 0, sample_peak = 0, true_peak = 0;
};

// The figures of path, read by ffmpeg's decoders or, with raw_rate set, as
// raw 16-bit little-endian samples at raw_rate in raw_channels from byte
// skip on (a MEL or MUS as the game plays it).
Ffmpeg_Figures Ffmpeg_Measure(const std::string& path, int raw_rate = 0, int raw_channels = 1, int skip = 0);

}  // namespace testing_support
