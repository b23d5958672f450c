/*
 * Makes test sound files from a function of frame and channel, and measures 16-bit output
 * numerically. Channel_Of turns raw bytes into samples still on the 16-bit scale, which is why the
 * level measures divide by 32768. The measures keep no state between calls.
 */
#include "support/fit_signals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace testing_support {

bool Write_Sound(const std::string& path, int format, int channels, int rate, long frames,
                 const std::function<double(long, int)>& sample, const std::vector<int>& places) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<int> map = places;
  // The map must be set before the first samples are written and needs one entry for each channel.
  if (!map.empty() &&
      !sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)))) {
    sf_close(f);
    return false;
  }
  std::vector<double> block;
  bool ok = true;
  // Written in blocks to bound the memory: 10000 frames go out as 4096, 4096 and 1808.
  for (long at = 0; at < frames && ok; at += 4096) {
    const long n = std::min<long>(4096, frames - at);
    block.assign(size_t(n) * size_t(channels), 0.0);
    for (long k = 0; k < n; ++k)
      for (int c = 0; c < channels; ++c) block[size_t(k) * size_t(channels) + size_t(c)] = sample(at + k, c);
    ok = sf_writef_double(f, block.data(), n) == n;
  }
  // sf_close stands first so that the file is closed even after a failed write.
  return sf_close(f) == 0 && ok;
}

std::function<double(long, int)> Sine(double freq, double amp, int rate) {
  return [=](long k, int) { return amp * std::sin(2 * M_PI * freq * double(k) / rate); };
}

std::vector<double> Channel_Of(const Bytes& pcm, size_t offset, int channels, int channel) {
  std::vector<double> out;
  const size_t frame = size_t(channels) * 2;
  // An incomplete frame at the end is left out.
  for (size_t at = offset; at + frame <= pcm.size(); at += frame) {
    const size_t s = at + size_t(channel) * 2;
    // The step through int16_t restores the sign: bytes FF FF make 65535, then -1.
    out.push_back(double(int16_t(uint16_t(pcm[s] | (pcm[s + 1] << 8)))));
  }
  return out;
}

double Tone_Db(const std::vector<double>& x, double rate, double freq) {
  const size_t n = x.size();
  if (n < 2) return -std::numeric_limits<double>::infinity();
  double re = 0, im = 0, gain = 0;
  for (size_t k = 0; k < n; ++k) {
    const double p = 2 * M_PI * double(k) / double(n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    const double ph = 2 * M_PI * freq * double(k) / rate;
    re += w * x[k] * std::cos(ph);
    im -= w * x[k] * std::sin(ph);
    gain += w;
  }
  // Dividing by the window's sum undoes its attenuation, and the 2 makes up for a real sine
  // splitting between positive and negative frequency. An amplitude of 16384 gives about -6.02 dB.
  const double amplitude = 2 * std::hypot(re, im) / gain;
  return 20 * std::log10(amplitude / 32768.0);
}

double Crossing_Frequency(const std::vector<double>& x, double rate) {
  const size_t from = x.size() / 4, to = x.size() * 3 / 4;
  size_t first = 0, last = 0, count = 0;
  for (size_t k = from + 1; k < to; ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      if (count == 0) first = k;
      last = k;
      ++count;
    }
  }
  if (count < 2) return 0;
  // Rising crossings at 100, 200 and 300 span two periods in 200 samples: 441 Hz at a rate of
  // 44100. Fewer than two crossings would divide by zero, hence the return above.
  return double(count - 1) * rate / double(last - first);
}

double Difference_Db(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  size_t count = 0;
  // For 1000 samples this takes 100 to 899. The count stays 0 only when one input is empty, and
  // the NaN then fails any ordered comparison.
  for (size_t k = n / 10; k < n - n / 10; ++k, ++count) sum += (a[k] - b[k]) * (a[k] - b[k]);
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  return 20 * std::log10(std::sqrt(sum / double(count)) / 32768.0);
}

}  // namespace testing_support
