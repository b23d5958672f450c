#include "convert/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/fit.h"
#include "convert/vector_clones.h"
#include "platform/files/exit_cleanup.h"
#include "platform/files/files.h"

namespace convert {

namespace {

// The true peak: the samples oversampled (4 times below 96 kHz, twice
// below 192 kHz, as the standard's meters do) by a Hann-windowed sinc of
// Peak_Taps taps. Only a stretch that could raise the peak found so far is
// oversampled: no output of the filter is larger than the largest input
// under it times the filter's largest phase gain, so a stretch whose
// samples (with those before it that the filter still reads) lie below the
// peak over that gain is passed by, and the figure is exactly that of
// oversampling every sample, at a fraction of the time.
constexpr size_t Peak_Taps = 49;
constexpr size_t Peak_Stretch = 256;
// The taps of each phase at four times (the phase on the samples dropped).
constexpr size_t Quarter_Taps = (Peak_Taps - 1) / 4;

struct Peak_Filter {
  unsigned factor = 1;
  size_t history = 0;                     // inputs each output reads before its own
  std::vector<std::vector<float>> phases;  // phases[p][k] weighs input (latest - k)
  // At four times, the three phases' taps side by side, for the kernel
  // that sums them in one pass.
  float quarters[3][Quarter_Taps] = {};
  // Above the largest sum of a phase's tap magnitudes by more than the
  // rounding of any output's sum: reach * stretch_gain, as the processor
  // rounds it, is never below an output whose inputs are at most reach.
  float stretch_gain = 1;
};

Peak_Filter Make_Peak_Filter(uint32_t rate) {
  Peak_Filter f;
  f.factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
  if (f.factor == 1) return f;
  f.phases.assign(f.factor, {});
  for (size_t j = 0; j < Peak_Taps; ++j) {
    const double m = double(j) - double(Peak_Taps - 1) / 2;
    const double x = m * M_PI / f.factor;
    double c = std::fabs(m) < 1e-9 ? 1.0 : std::sin(x) / x;
    c *= 0.5 * (1 - std::cos(2 * M_PI * double(j) / double(Peak_Taps - 1)));
    f.phases[j % f.factor].push_back(float(c));
  }
  // The phase that falls on the samples gives them back as they are (its
  // other taps are the sinc's zeros): the sample peak has them.
  f.phases.erase(f.phases.begin());
  double largest = 0;
  for (size_t p = 0; p < f.phases.size(); ++p) {
    const std::vector<float>& taps = f.phases[p];
    double sum = 0;
    for (float c : taps) sum += std::fabs(double(c));
    largest = std::max(largest, sum);
    f.history = std::max(f.history, taps.size() - 1);
    if (f.factor == 4) std::copy(taps.begin(), taps.end(), f.quarters[p]);
  }
  // A float sum of n products of floats lies within about n units of the
  // last place times the sum of their magnitudes of the exact one; 2^-16
  // is far more than that, and than the float's rounding of gain and reach.
  f.stretch_gain = float(largest * (1 + 0x1p-16));
  return f;
}

}  // namespace

// The meter keeps the libebur128 state and what the library does not
// track: the loudest momentary value, read every 100 ms as the standard's
// meters do (and once more at the end, for a sound shorter than that) for
// as long as the sound is shorter than the 400 ms that integrated loudness
// needs, the sample and true peak, the samples at full scale and where the
// sound starts and ends.
struct Meter_State {
  ebur128_state* st = nullptr;
  bool with_range = true;
  Peak_Filter filter;
  // Per channel: the inputs the filter still reads, then this block's.
  std::vector<std::vector<float>> lanes;
  std::vector<float> sample_peak, true_peak;
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint64_t frames = 0;
  uint64_t frames_per_look = 1;
  uint64_t since_look = 0;
  double loudest_momentary = -HUGE_VAL;
  uint64_t clipped = 0;
  bool all_zero = true;
  float silence = 0;  // linear threshold of the mix
  double silence_db = Default_Silence_Db;
  bool any_sound = false;
  uint64_t first_sound = 0;
  uint64_t end_of_sound = 0;
  ~Meter_State() {
    if (st) ebur128_destroy(&st);
  }
};

void Meter_State_Free::operator()(Meter_State* state) const { delete state; }

namespace {

// 16-bit full scale: 32767 / 32768 on the positive side.
constexpr float Rail = 32767.0f / 32768.0f;

// Vectors at their own alignment, loaded from and stored to arrays of
// floats by memcpy: a vector type of less alignment is one that clang and
// GCC do not agree on where it is held (clang then loads it as aligned).
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

// The helpers take their vectors by reference: by value they would be
// passed as the build's baseline passes them, not in the registers of the
// AVX2 clone that inlines them.
[[gnu::always_inline]] inline void Load8(Floats8& v, const float* x) { std::memcpy(&v, x, sizeof v); }

// top raised to |v| where that is larger, |v| by its sign bit: one
// instruction, where v < 0 ? -v : v takes three for the sake of -0 (whose
// magnitude is the same zero to a maximum). top is kept where v is not a
// number (as std::max keeps its first): the figures pass by a NaN whatever
// the order.
[[gnu::always_inline]] inline void Raise(Floats8& top, const Floats8& v) {
  const Floats8 m = Floats8(Ints8(v) & 0x7fffffff);
  top = top < m ? m : top;
}

[[gnu::always_inline]] inline float Largest_Of(const Floats8& top, float most) {
  for (int j = 0; j < 8; ++j) most = std::max(most, top[j]);
  return most;
}

// The largest magnitude of n floats and most, thirty-two at a time in four
// vectors, so that no maximum waits on the one before (a maximum is the
// same in any order). Inlined into the callers that are built for AVX2 too.
[[gnu::always_inline]] inline float Largest(const float* x, size_t n, float most) {
  const Floats8 start = {most, most, most, most, most, most, most, most};
  Floats8 top[4] = {start, start, start, start};
  size_t i = 0;
  Floats8 v;
  for (; i + 32 <= n; i += 32) {
    for (int j = 0; j < 4; ++j) {
      Load8(v, x + i + 8 * j);
      Raise(top[j], v);
    }
  }
  for (; i + 8 <= n; i += 8) {
    Load8(v, x + i);
    Raise(top[0], v);
  }
  // All four are magnitudes (or most) by now.
  for (int j = 1; j < 4; ++j) Raise(top[0], top[j]);
  most = Largest_Of(top[0], most);
  for (; i < n; ++i) most = std::max(most, std::fabs(x[i]));
  return most;
}

// The largest magnitude, above most, of count outputs of one phase of the
// filter: output i is the sum over k of h[k] x[i - k], taken in the order of
// k from 0 (the order of every build, so the figure is the same whatever
// the processor). Thirty-two outputs a step, in four vectors of eight
// held in registers, so that no output waits on the one before and each
// tap costs one load a vector. The filter at twice the rate has one phase
// of 24 taps; at four times Quarters_Peak (below) takes its three.

// Built for AVX2 as well (vector_clones.h), as the meter's other loops.


KD2_CLONES float Phase_Peak(const float* h, size_t taps, const float* x, size_t count, float most) {
  Floats8 top = {most, most, most, most, most, most, most, most};
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    Floats8 a[4] = {};
    for (size_t k = 0; k < taps; ++k) {
      const float* at = x + i - k;
      const float w = h[k];
      for (int j = 0; j < 4; ++j) {
        Floats8 v;
        Load8(v, at + 8 * j);
        a[j] += w * v;
      }
    }
    for (int j = 0; j < 4; ++j) Raise(top, a[j]);
  }
  most = Largest_Of(top, most);
  for (; i < count; ++i) {
    float y = 0;
    for (size_t k = 0; k < taps; ++k) y += h[k] * x[ptrdiff_t(i) - ptrdiff_t(k)];
    most = std::max(most, std::fabs(y));
  }
  return most;
}

// The three phases at four times over V vectors of eight outputs from x
// on, in one pass over k: each input vector is loaded once for the three,
// and the 3 V sums run side by side, enough to keep both adders busy
// while each waits on its own last add. Each output's sum is that of
// Phase_Peak, in the order of k, without its leading 0 + (which could
// only turn a -0 into 0, the same magnitude).
template <int V>
[[gnu::always_inline]] inline void Quarter_Vectors(const float (&h)[3][Quarter_Taps], const float* x, Floats8& top) {
  Floats8 a[V][3];
  Floats8 in;
  for (int v = 0; v < V; ++v) {
    Load8(in, x + 8 * v);
    for (int p = 0; p < 3; ++p) a[v][p] = h[p][0] * in;
  }
  // A loop the compiler keeps as it is: unrolled, it would hoist the 36
  // taps' broadcasts out of it, and their registers' spills cost more than
  // the loads.
#pragma GCC unroll 1
  for (size_t k = 1; k < Quarter_Taps; ++k) {
    for (int v = 0; v < V; ++v) {
      Load8(in, x + 8 * v - k);
      for (int p = 0; p < 3; ++p) a[v][p] += h[p][k] * in;
    }
  }
  for (int v = 0; v < V; ++v)
    for (int p = 0; p < 3; ++p) Raise(top, a[v][p]);
}

KD2_CLONES float Quarters_Peak(const float (&h)[3][Quarter_Taps], const float* x, size_t count, float most) {
  Floats8 top = {most, most, most, most, most, most, most, most};
  size_t i = 0;
  for (; i + 24 <= count; i += 24) Quarter_Vectors<3>(h, x + i, top);
  for (; i + 8 <= count; i += 8) Quarter_Vectors<1>(h, x + i, top);
  most = Largest_Of(top, most);
  for (; i < count; ++i) {
    for (int p = 0; p < 3; ++p) {
      float y = 0;
      for (size_t k = 0; k < Quarter_Taps; ++k) y += h[p][k] * x[ptrdiff_t(i) - ptrdiff_t(k)];
      most = std::max(most, std::fabs(y));
    }
  }
  return most;
}

// The stretches whose maxima are found before any of them is oversampled,
// so that the peak of their samples already counts.
constexpr size_t Peak_Stretches_At_Once = 64;

KD2_CLONES void Peak_Frames(Meter_State& m, const float* frames, size_t n) {
  if (n == 0) return;
  const size_t ch = m.channels;
  const Peak_Filter& f = m.filter;
  const size_t history = f.history;
  const bool quarters = f.factor == 4;
  for (size_t c = 0; c < ch; ++c) {
    // The lane keeps its room from block to block (no fill of it): the
    // inputs the filter reads back at its start, then the channel's. Mono
    // is read where it lies but for the first stretch, whose first outputs
    // read the block before.
    std::vector<float>& lane = m.lanes[c];
    const size_t copied = ch == 1 ? std::min(n, Peak_Stretch) : n;
    if (lane.size() < history + copied) lane.resize(history + copied);
    float* into = lane.data() + history;
    // One or two channels in loops of their own, which run on vectors.
    if (ch == 1) std::copy(frames, frames + copied, into);
    else if (ch == 2)
      for (size_t i = 0; i < n; ++i) into[i] = frames[i * 2 + c];
    else
      for (size_t i = 0; i < n; ++i) into[i] = frames[i * ch + c];
    const float* in = ch == 1 ? frames : into;
    float& most = m.true_peak[c];
    for (size_t first = 0; first < n; first += Peak_Stretch * Peak_Stretches_At_Once) {
      const size_t last = std::min(n, first + Peak_Stretch * Peak_Stretches_At_Once);
      float stretch_peak[Peak_Stretches_At_Once];
      float peak = 0;
      for (size_t from = first, s = 0; from < last; from += Peak_Stretch, ++s) {
        stretch_peak[s] = Largest(in + from, std::min(Peak_Stretch, last - from), 0.0f);
        peak = std::max(peak, stretch_peak[s]);
      }
      m.sample_peak[c] = std::max(m.sample_peak[c], peak);
      most = std::max(most, peak);
      // In short stretches, so that the quiet ones are passed by: the
      // largest input a stretch's outputs read is its own samples' or one
      // of the history before it. Below 2^-100 the products' own underflow
      // could outgrow the margin of stretch_gain: so faint a stretch is
      // oversampled (silence is not).
      for (size_t from = first, s = 0; f.factor > 1 && from < last; from += Peak_Stretch, ++s) {
        const size_t count = std::min(Peak_Stretch, last - from);
        const float* x = from == 0 ? into : in + from;
        const float reach = Largest(x - history, history, stretch_peak[s]);
        if (reach == 0 || (reach >= 0x1p-100f && reach * f.stretch_gain <= most)) continue;
        if (quarters) most = Quarters_Peak(f.quarters, x, count, most);
        else
          for (const std::vector<float>& phase : f.phases) most = Phase_Peak(phase.data(), phase.size(), x, count, most);
      }
    }
    // What the next block's first outputs read: the last inputs, in the
    // lane or (mono past its first stretch) in the frames.
    if (n <= copied) std::memmove(lane.data(), lane.data() + n, history * sizeof(float));
    else std::copy(frames + (n - history), frames + n, lane.data());
  }
}

void Look_At_Momentary(Meter_State& m) {
  double momentary = -HUGE_VAL;
  if (ebur128_loudness_momentary(m.st, &momentary) == EBUR128_SUCCESS)
    m.loudest_momentary = std::max(m.loudest_momentary, momentary);
}

double Db(double linear) { return 20.0 * std::log10(linear); }

}  // namespace

namespace {

// Everything of a meter but the library: false when the sound has no
// channel or no rate worth measuring.
bool Start_Counts(Meter_State& m, uint32_t rate, uint16_t channels, double silence_db, bool with_range) {
  m.rate = rate;
  m.channels = channels;
  m.silence_db = silence_db;
  m.silence = float(std::pow(10.0, silence_db / 20.0));
  m.frames_per_look = std::max<uint64_t>(1, rate / 10);
  m.with_range = with_range;
  if (channels == 0 || rate < 16) return false;
  m.filter = Make_Peak_Filter(rate);
  m.lanes.assign(channels, std::vector<float>(m.filter.history, 0.0f));
  m.sample_peak.assign(channels, 0.0f);
  m.true_peak.assign(channels, 0.0f);
  return true;
}

}  // namespace

bool Start_Meter(Loudness_Meter& meter, uint32_t rate, uint16_t channels, double silence_db, bool with_range) {
  meter.state.reset(new Meter_State);
  Meter_State& m = *meter.state;
  if (!Start_Counts(m, rate, channels, silence_db, with_range)) return false;
  // Each 400 ms and 3 s block is kept as it is (a few bytes a 100 ms step,
  // some MiB for hours of sound), not in libebur128's histogram, whose
  // 0.1 LU bins would cost the figures a twentieth of a LU. The peaks are
  // ours (above); the range only where it is shown.
  const int mode = EBUR128_MODE_M | EBUR128_MODE_I | (with_range ? EBUR128_MODE_LRA : 0);
  m.st = ebur128_init(channels, rate, mode);
  if (!m.st) return false;
  // Two channels are left and right; one is mono, weighted once (not as a
  // pair of the same sound): the game plays a MEL out of one speaker or both
  // alike, and a mono file is measured so everywhere.
  return true;
}

namespace {

// The samples at full scale, whether any is not 0, and the frames of
// sound of n frames from frame pos on. The counts are kept in locals, so
// that the loop over the samples runs on the processor's vectors; the
// first frame of sound is looked for until there is one, the last from
// the block's end back, so a block of sound costs a frame or two of each.
template <size_t Ch>
void Count_Floats_Of(Meter_State& m, const float* frames, size_t n, uint64_t pos) {
  const size_t ch = Ch ? Ch : m.channels;
  uint64_t clipped = 0;
  unsigned nonzero = 0;
  for (size_t k = 0; k < n * ch; ++k) {
    const float v = frames[k];
    nonzero |= unsigned(v != 0);
    clipped += unsigned(v >= Rail) | unsigned(v <= -1.0f);
  }
  m.clipped += clipped;
  if (nonzero) m.all_zero = false;
  // The mix as one frame's channels summed from 0 in their order, then
  // divided by their count.
  auto sound = [&](size_t f) {
    float mix = 0;
    for (size_t c = 0; c < ch; ++c) mix += frames[f * ch + c];
    mix /= float(ch);
    return std::fabs(mix) > m.silence;
  };
  size_t first = 0;
  if (!m.any_sound) {
    while (first < n && !sound(first)) ++first;
    if (first == n) return;
    m.any_sound = true;
    m.first_sound = pos + first;
  }
  for (size_t f = n; f > first; --f) {
    if (sound(f - 1)) {
      m.end_of_sound = pos + f;
      return;
    }
  }
}

void Count_Floats(Meter_State& m, const float* frames, size_t n, uint64_t pos) {
  switch (m.channels) {
    case 1: return Count_Floats_Of<1>(m, frames, n, pos);
    case 2: return Count_Floats_Of<2>(m, frames, n, pos);
    default: return Count_Floats_Of<0>(m, frames, n, pos);
  }
}

bool Feed_State(Meter_State& m, const float* frames, size_t n) {
  const size_t ch = m.channels;
  Count_Floats(m, frames, n, m.frames);
  if (!m.lanes.empty()) Peak_Frames(m, frames, n);
  // The library in pieces that end on the 100 ms marks, so that the
  // momentary value is read there, for as long as it may be the figure:
  // past 400 ms the integrated loudness is.
  const uint64_t looks_until = uint64_t(m.rate) * 4 / 10 + m.frames_per_look;
  if (m.frames >= looks_until) {
    if (m.st && ebur128_add_frames_float(m.st, frames, n) != EBUR128_SUCCESS) return false;
    m.frames += n;
    return true;
  }
  size_t done = 0;
  while (done < n) {
    const size_t take = size_t(std::min<uint64_t>(n - done, m.frames_per_look - m.since_look));
    if (m.st && ebur128_add_frames_float(m.st, frames + done * ch, take) != EBUR128_SUCCESS) return false;
    done += take;
    m.since_look += take;
    if (m.since_look == m.frames_per_look) {
      m.since_look = 0;
      if (m.st) Look_At_Momentary(m);
    }
  }
  m.frames += n;
  return true;
}

}  // namespace

bool Meter_Frames(Loudness_Meter& meter, const float* frames, size_t n) {
  if (!meter.state) return false;
  return Feed_State(*meter.state, frames, n);
}

Sound_Measure Meter_Result(const Loudness_Meter& meter) {
  Sound_Measure r;
  if (!meter.state) return r;
  Meter_State& m = *meter.state;
  r.rate = m.rate;
  r.channels = m.channels;
  r.frames = m.frames;
  r.clipped_samples = m.clipped;
  r.digital_silence = m.all_zero;
  r.silence_db = m.silence_db;
  r.any_sound = m.any_sound;
  r.first_sound = m.first_sound;
  r.end_of_sound = m.end_of_sound;
  if (!m.st) return r;
  if (m.since_look != 0) Look_At_Momentary(m);
  double loudness = -HUGE_VAL;
  if (m.frames * 10 < uint64_t(m.rate) * 4) {
    loudness = m.loudest_momentary;
    r.loudness_kind = Loudness_Kind::Momentary;
  } else if (ebur128_loudness_global(m.st, &loudness) == EBUR128_SUCCESS) {
    r.loudness_kind = Loudness_Kind::Integrated;
  }
  // Below the absolute gate the standard gives no loudness at all.
  if (!std::isfinite(loudness) || loudness < -70.0) {
    r.loudness_kind = Loudness_Kind::Silent;
  } else {
    r.loudness_lufs = loudness;
  }
  double range = 0;
  if (m.with_range && r.loudness_kind == Loudness_Kind::Integrated &&
      ebur128_loudness_range(m.st, &range) == EBUR128_SUCCESS && std::isfinite(range))
    r.loudness_range_lu = range;
  double true_peak = 0, sample_peak = 0;
  for (unsigned c = 0; c < m.channels; ++c) {
    true_peak = std::max(true_peak, double(m.true_peak[c]));
    sample_peak = std::max(sample_peak, double(m.sample_peak[c]));
  }
  // The true peak is never below the samples it passes through.
  true_peak = std::max(true_peak, sample_peak);
  if (sample_peak > 0) {
    r.sample_peak_dbfs = Db(sample_peak);
    r.true_peak_dbtp = Db(true_peak);
  }
  return r;
}

double Length_Sec(const Sound_Measure& m) { return m.rate ? double(m.frames) / m.rate : 0; }

double Silence_Start_Sec(const Sound_Measure& m) {
  if (!m.any_sound) return Length_Sec(m);
  return double(m.first_sound) / m.rate;
}

double Silence_End_Sec(const Sound_Measure& m) {
  if (!m.any_sound) return Length_Sec(m);
  return double(m.frames - m.end_of_sound) / m.rate;
}

std::string Loudness_Text(const Sound_Measure& m) {
  char text[64];
  switch (m.loudness_kind) {
    case Loudness_Kind::Silent: return "silent";
    case Loudness_Kind::Integrated: std::snprintf(text, sizeof text, "%.1f LUFS", m.loudness_lufs); break;
    case Loudness_Kind::Momentary:
      // Hundredths for what a tenth would show as nothing.
      std::snprintf(text, sizeof text, "%.1f LUFS (momentary, %.*f s)", m.loudness_lufs, Length_Sec(m) < 0.095 ? 2 : 1,
                    Length_Sec(m));
      break;
  }
  return text;
}

const char* Loudness_Kind_Name(Loudness_Kind kind) {
  switch (kind) {
    case Loudness_Kind::Integrated: return "integrated";
    case Loudness_Kind::Momentary: return "momentary";
    case Loudness_Kind::Silent: break;
  }
  return "silent";
}

bool Game_Reading(const std::string& path, Sound_Reading& reading, std::string& cause) {
  reading = Sound_Reading{};
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (ext == ".MUS") {
    reading.raw = true;
    reading.rate = Random_Rate_Wav;
    reading.channels = Stereo_Name_Rule(path);
    return true;
  }
  if (ext != ".MEL") return true;
  Mel_Header_Record h{};
  const Header_Read read = Read_Mel_Source(path, h);
  if (!read.ok) {
    cause = read.cause;
    return false;
  }
  const int32_t rate = platform::Get(h.sample_rate);
  if (rate != Random_Rate && rate <= 0) {
    cause = "A sample rate of " + std::to_string(rate) + " Hz cannot be played.";
    if (cause.size() > Cause_Text_Limit) cause = "Its sample rate cannot be played.";
    return false;
  }
  reading.raw = true;
  reading.offset = sizeof h;
  reading.rate = rate == Random_Rate ? uint32_t(Random_Rate_Wav) : uint32_t(rate);
  reading.channels = 1;
  return true;
}

namespace {

std::string Layer_Cause(const platform::File_Step& step) { return Cause_Text(Step_Failure(step.fault)); }

bool Measure_Raw(const std::string& path, const Sound_Reading& reading, Loudness_Meter& meter, std::string& cause) {
  const platform::File_Layer& fs = *platform::files;
  platform::File_Handle h = platform::No_File;
  if (const platform::File_Step opened = fs.open_read(path, h); !opened) {
    cause = Layer_Cause(opened);
    return false;
  }
  // Whole frames only; a byte or a frame short at the end is never played.
  const size_t frame_bytes = size_t(reading.channels) * 2;
  constexpr size_t Block_Frames = 8192;
  std::vector<uint8_t> bytes(Block_Frames * frame_bytes);
  std::vector<float> samples(Block_Frames * reading.channels);
  platform::File_Step ok = fs.seek(h, reading.offset);
  size_t held = 0;
  while (ok) {
    size_t got = 0;
    ok = fs.read_up_to(h, bytes.data() + held, bytes.size() - held, got);
    if (!ok) break;
    held += got;
    const size_t frames = held / frame_bytes;
    if (frames == Block_Frames || got == 0) {
      for (size_t k = 0; k < frames * reading.channels; ++k)
        samples[k] = float(int16_t(uint16_t(bytes[2 * k] | (bytes[2 * k + 1] << 8)))) / 32768.0f;
      Meter_Frames(meter, samples.data(), frames);
      const size_t rest = held - frames * frame_bytes;
      std::copy_n(bytes.data() + frames * frame_bytes, rest, bytes.data());
      held = rest;
    }
    if (got == 0) break;
  }
  if (!ok) {
    cause = Layer_Cause(ok);
    fs.close(h);
    return false;
  }
  if (const platform::File_Step closed = fs.close(h); !closed) {
    cause = Layer_Cause(closed);
    return false;
  }
  return true;
}

// The decoded source handed to the meter by the fit's own decoder, the
// first block's rate and channels starting it.
struct Decoded_Meter {
  Loudness_Meter* meter;
  double silence_db;
};

bool Begin_Decoded(void* c, uint32_t rate, uint16_t channels) {
  Decoded_Meter& d = *static_cast<Decoded_Meter*>(c);
  Start_Meter(*d.meter, rate, channels, d.silence_db);
  return true;
}

bool Meter_Decoded(void* c, const float* frames, size_t n) {
  Meter_Frames(*static_cast<Decoded_Meter*>(c)->meter, frames, n);
  return true;
}

}  // namespace

bool Measure_Sound(const std::string& path, const Sound_Reading& reading, Sound_Measure& measure,
                   std::string& cause, double silence_db) {
  Loudness_Meter meter;
  if (reading.raw) {
    Start_Meter(meter, reading.rate, reading.channels, silence_db);
    if (!Measure_Raw(path, reading, meter, cause)) return false;
  } else {
    Fit_Target target;
    target.kind = Fit_Kind::Decoded;
    target.dither = false;
    Decoded_Meter d{&meter, silence_db};
    Fit_Sink sink;
    sink.context = &d;
    sink.begin = Begin_Decoded;
    sink.samples = Meter_Decoded;
    const Fit_Result r = Fit(path, target, sink);
    if (!r.ok) {
      cause = r.cause;
      return false;
    }
  }
  measure = Meter_Result(meter);
  return true;
}

}  // namespace convert

namespace convert {

namespace {

// The standard's K-weighting as libebur128 builds it for a rate, its shelf
// and high-pass folded into one filter of the fourth order, in double: the
// energies of the split meter are the library's to within rounding.
struct K_Filter {
  double b[5] = {0, 0, 0, 0, 0};
  double a[5] = {1, 0, 0, 0, 0};
};

K_Filter Make_K_Filter(uint32_t rate) {
  double f0 = 1681.974450955533, G = 3.999843853973347, Q = 0.7071752369554196;
  double K = std::tan(M_PI * f0 / double(rate));
  const double Vh = std::pow(10.0, G / 20.0), Vb = std::pow(Vh, 0.4996667741545416);
  const double a0 = 1.0 + K / Q + K * K;
  const double pb[3] = {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0};
  const double pa[3] = {1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(M_PI * f0 / double(rate));
  const double rb[3] = {1.0, -2.0, 1.0};
  const double ra[3] = {1.0, 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K), (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K)};
  K_Filter f;
  f.b[0] = pb[0] * rb[0];
  f.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
  f.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  f.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
  f.b[4] = pb[2] * rb[2];
  f.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
  f.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  f.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
  f.a[4] = pa[2] * ra[2];
  return f;
}

// A segment's thread starts its filter this many 100 ms steps before the
// first 400 ms block that ends in the segment: the high-pass forgets what
// came before it within some tens of ms (its poles lie at about e^-240 a
// second), so after one second its state is that of a filter that has run
// from the start, to the last bit.
constexpr uint64_t Warm_Steps = 10;
// The least length of a sound cut into segments, and of a segment but the
// last, in 100 ms steps: shorter ones would cost more in warming up than
// they give.
constexpr double Least_Split_Sec = 60;
constexpr uint64_t Least_Cut_Steps = 100;

// One segment of the sound and its thread's figures: peaks, clipping and
// silence (the library left out), and the energy of each of its blocks
// above the absolute gate, in order. Each thread reads its own stretch
// through a handle of its own.
struct Segment {
  size_t index = 0;
  uint64_t warm_from = 0, from = 0, to = 0;  // frames
  Meter_State counts;
  // In floats: half the memory of a long sound's, and the figure they
  // give within a ten-millionth of a LU of the doubles'.
  std::vector<float> blocks;
  // How it ended: a failed file step (its fault) or no memory.
  platform::File_Step step = platform::Step_Done();
  bool no_memory = false;
};

// What the threads and the caller share: the bytes read so far (the
// caller's hook hears of them), how many threads are done, and whether to
// give up.
struct Split_Progress {
  std::atomic<uint64_t> done{0};
  std::atomic<size_t> next_group{0};
  std::atomic<bool> go{false};
  std::atomic<bool> quit{false};
  std::mutex mutex;
  std::condition_variable changed;
  size_t finished = 0;
};

struct Split_Setup {
  uint32_t rate = 0;
  uint16_t channels = 1;  // measured
  int stored = 1;
  bool second = false;
  unsigned sample_bytes = 2;  // 2, or 3 for 24-bit PCM
  K_Filter k;
  uint64_t step = 1;  // libebur128's 100 ms in frames
  double gate = 0;    // the absolute gate's energy
  bool meters = true;  // false: the frames are read for the tap alone
};

// What a segment's thread keeps between its stretches.
struct Segment_Run {
  double v[2][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};  // the filter's state
  double step_sum[2] = {0, 0};                          // this 100 ms step's energy
  double last4[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  uint64_t steps = 0;     // ended since warm_from
  uint64_t step_left = 0; // frames to the end of this step
  bool counting = false;  // past from
};

// n frames from pos (floats and the 16-bit samples they came from, in
// frames of the measured channels) through the filter and the blocks.
// The energies of the blocks that end past `from` go to blocks.
void Weigh(const Split_Setup& set, uint64_t from, std::vector<double>& blocks, Segment_Run& r, const float* x,
           size_t n, uint64_t pos) {
  const size_t ch = set.channels;
  const double* a = set.k.a;
  const double* b = set.k.b;
  size_t f = 0;
  while (f < n) {
    const size_t run = size_t(std::min<uint64_t>(r.step_left, n - f));
    for (size_t c = 0; c < ch; ++c) {
      double* w = r.v[c];
      double w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], sum = 0;
      for (size_t i = f; i < f + run; ++i) {
        // The recursion's oldest terms first, so that each sample waits
        // on the one before for one product and one difference only.
        const double v0 = (double(x[i * ch + c]) - a[2] * w2 - a[3] * w3 - a[4] * w4) - a[1] * w1;
        const double y = b[0] * v0 + b[1] * w1 + b[2] * w2 + b[3] * w3 + b[4] * w4;
        w4 = w3;
        w3 = w2;
        w2 = w1;
        w1 = v0;
        sum += y * y;
      }
      w[1] = w1, w[2] = w2, w[3] = w3, w[4] = w4;
      r.step_sum[c] += sum;
    }
    f += run;
    r.step_left -= run;
    if (r.step_left > 0) break;
    r.step_left = set.step;
    const uint64_t end = pos + f;
    for (size_t c = 0; c < ch; ++c) {
      r.last4[r.steps % 4][c] = r.step_sum[c];
      r.step_sum[c] = 0;
      // A silent stretch decays the state into subnormal numbers, which
      // are slow and far below anything a block could hold.
      for (double& v : r.v[c])
        if (std::fabs(v) < 1e-30) v = 0;
    }
    ++r.steps;
    if (r.steps >= 4 && end > from) {
      double e = 0;
      for (size_t c = 0; c < ch; ++c) e += (r.last4[0][c] + r.last4[1][c]) + (r.last4[2][c] + r.last4[3][c]);
      e /= double(set.step * 4);
      if (e >= set.gate) blocks.push_back(e);
    }
  }
}

// The counts of n frames of the segment from pos on, from the integers:
// the samples on the rails, any that is not 0, and the frames whose mix
// rises above the silence (the mix of the floats is exact, so the test
// on the integers' sum is the meter's).
template <int Stored, int Pick, typename T>
[[gnu::always_inline]] inline void Count_Of(int64_t above, int high, int low, Meter_State& m, const T* s, size_t n, uint64_t pos) {
  constexpr int Ch = Pick < 0 ? Stored : 1;
  auto at = [&](size_t f, int c) { return int(s[f * Stored + size_t(Pick < 0 ? c : Pick)]); };
  uint32_t clipped = 0;
  int any = 0;
  if constexpr (sizeof(T) == 2) {
    // 16-bit samples in 16-bit lanes, sixteen to a vector: the rails are
    // the type's ends, and the counts of a piece of 16384 frames fit.
    for (size_t from = 0; from < n; from += 16384) {
      const size_t to = std::min(n, from + 16384);
      uint16_t piece = 0;
      T bits = 0;
      for (size_t f = from; f < to; ++f) {
        for (int c = 0; c < Ch; ++c) {
          const T v = s[f * Stored + size_t(Pick < 0 ? c : Pick)];
          bits |= v;
          piece += uint16_t(uint16_t(v == 32767) + uint16_t(v == -32768));
        }
      }
      clipped += piece;
      any |= bits;
    }
  } else {
    for (size_t f = 0; f < n; ++f) {
      for (int c = 0; c < Ch; ++c) {
        const int v = at(f, c);
        any |= v;
        clipped += uint32_t(v >= high) + uint32_t(v <= low);
      }
    }
  }
  // The first and the last frame of sound, looked for from either end.
  auto loud = [&](size_t f) {
    int sum = 0;
    for (int c = 0; c < Ch; ++c) sum += at(f, c);
    return std::abs(int64_t(sum)) > above;
  };
  size_t first = 0;
  while (first < n && !loud(first)) ++first;
  m.clipped += clipped;
  if (any) m.all_zero = false;
  if (first < n) {
    size_t last = n;
    while (!loud(last - 1)) --last;
    if (!m.any_sound) m.first_sound = pos + first;
    m.any_sound = true;
    m.end_of_sound = pos + last;
  }
  m.frames = pos + n;
}

// The integers of 16-bit samples, or of 24-bit ones at their own scale
// (full scale 8388608): the floats' rails, 32767 / 32768 and -1, fall on
// 32767 and -32768, or on 8388352 and -8388608.
template <typename T>
[[gnu::always_inline]] inline void Count_Samples(const Split_Setup& set, Meter_State& m, const T* s, size_t n,
                                                 uint64_t pos) {
  const bool wide = set.sample_bytes == 3;
  const int scale = wide ? 256 : 1;
  // The sum of integers is loud past this many, as their mix of floats is
  // past the threshold.
  const int64_t above = int64_t(std::floor(double(m.silence) * 32768.0 * scale * double(set.channels)));
  const int high = 32767 * scale, low = -32768 * scale;
  if (set.second) Count_Of<2, 1>(above, high, low, m, s, n, pos);
  else if (set.stored == 2) Count_Of<2, -1>(above, high, low, m, s, n, pos);
  else Count_Of<1, -1>(above, high, low, m, s, n, pos);
}

// Built for AVX2 as well, as the filters are.
KD2_CLONES void Count(const Split_Setup& set, Meter_State& m, const int16_t* s, size_t n, uint64_t pos) {
  Count_Samples(set, m, s, n, pos);
}

KD2_CLONES void Count(const Split_Setup& set, Meter_State& m, const int32_t* s, size_t n, uint64_t pos) {
  Count_Samples(set, m, s, n, pos);
}

// Frames the thread works through at once, in the first-level cache.
constexpr size_t Chunk_Frames = 4096;

// The floats of n frames of integers (of the measured channels, or the
// second of two stored), full scale 1.0.
template <typename T>
[[gnu::always_inline]] inline void To_Floats_Of(const Split_Setup& set, const T* s, size_t n, float* out) {
  const float unit = set.sample_bytes == 3 ? 1.0f / 8388608.0f : 1.0f / 32768.0f;
  if (set.second) {
    for (size_t f = 0; f < n; ++f) out[f] = float(s[2 * f + 1]) * unit;
  } else {
    for (size_t k = 0; k < n * set.channels; ++k) out[k] = float(s[k]) * unit;
  }
}

KD2_CLONES void To_Floats(const Split_Setup& set, const int16_t* s, size_t n, float* out) {
  To_Floats_Of(set, s, n, out);
}

KD2_CLONES void To_Floats(const Split_Setup& set, const int32_t* s, size_t n, float* out) {
  To_Floats_Of(set, s, n, out);
}

// The ints of count 24-bit little-endian samples: each value to the top of
// 32 bits and back, so that its sign is the int's. Four at a time from
// sixteen bytes, while those lie in the samples'.
KD2_CLONES void Unpack_24(const uint8_t* b, size_t count, int32_t* out) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  typedef int32_t Ints4 __attribute__((vector_size(16)));
  size_t k = 0;
  for (; 3 * k + 16 <= 3 * count; k += 4) {
    Bytes16 v;
    std::memcpy(&v, b + 3 * k, sizeof v);
    const Bytes16 top = __builtin_shufflevector(v, Bytes16{}, 16, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11);
    Ints4 x;
    std::memcpy(&x, &top, sizeof x);
    x >>= 8;
    std::memcpy(out + k, &x, sizeof x);
  }
  for (; k < count; ++k)
    out[k] = int32_t(uint32_t(b[3 * k]) << 8 | uint32_t(b[3 * k + 1]) << 16 | uint32_t(b[3 * k + 2]) << 24) >> 8;
}

// The source's one handle, which every thread reads by position,
// closed on every way out.
struct Source_File {
  platform::File_Handle h = platform::No_File;
  ~Source_File() {
    if (h != platform::No_File) platform::files->close(h);
  }
};

// A thread measures segments side by side, two of stereo or four of mono:
// the K-weighting's recursion, whose every sample waits on the one before,
// runs in the lanes of a vector of four, one for each channel of each
// segment, so that all of them cost about what one does.
constexpr int Lanes = 4;
constexpr int Most_Side_By_Side = Lanes;
int Side_By_Side(uint16_t channels) { return Lanes / (channels == 2 ? 2 : 1); }
// At its own alignment, as Floats8.
typedef double Doubles4 __attribute__((vector_size(32)));
// Frames a segment works through at once.
constexpr size_t Lane_Frames = 1024;
// About the bytes a thread reads at once over its segments, in whole
// rounds of Lane_Frames: few enough calls that the system's share stays
// small, little enough memory for one on each of 16 threads.
constexpr size_t Thread_Read_Bytes = 32 * 1024;

// The K-weighting of a thread's lanes between their chunks: Segment_Run's
// figures, a lane each (lane s * channels + c: channel c of segment s).
// The segments start on a 100 ms step each and take the same number of
// frames at a time, so their steps end together.
struct Lanes_Run {
  Doubles4 v[5] = {};
  Doubles4 step_sum = {};
  Doubles4 last4[4] = {};
  uint64_t steps = 0;
  uint64_t step_left = 0;
};

// Where each segment's frames of a call lie: the first frame's place, its
// bounds (blocks that end past `to` are the zeros a segment that has ended
// is fed, and are dropped) and where its blocks go.
struct Lane_Marks {
  uint64_t pos[Most_Side_By_Side] = {}, from[Most_Side_By_Side] = {}, to[Most_Side_By_Side] = {};
  std::vector<float>* blocks[Most_Side_By_Side] = {};
};

// Frames [first, first + m) of the segments' samples side by side in x,
// as exact doubles of the floats To_Floats makes; unused lanes 0. Four
// frames at a time: each lane's four samples (or two frames of stereo)
// made doubles in one vector, then turned a quarter so that each vector
// holds one frame of every lane.
template <typename T>
[[gnu::always_inline]] inline void Four_Of(const T* s, size_t stride, Doubles4& out) {
  typedef T Four __attribute__((vector_size(4 * sizeof(T))));
  Four v;
  if (stride == 1) {
    std::memcpy(&v, s, sizeof v);
  } else {
    for (int j = 0; j < 4; ++j) v[j] = s[size_t(j) * stride];
  }
  // Through ints, which the processor makes doubles four at a time.
  typedef int32_t Ints4 __attribute__((vector_size(16)));
  out = __builtin_convertvector(__builtin_convertvector(v, Ints4), Doubles4);
}

template <typename T>
[[gnu::always_inline]] inline void Lane_Sides_Of(const Split_Setup& set, const T* const* s, size_t first, size_t m,
                                                 Doubles4* x) {
  const double unit = set.sample_bytes == 3 ? 1.0 / 8388608.0 : 1.0 / 32768.0;
  size_t i = 0;
  if (set.stored == 2 && !set.second) {
    // Two segments of stereo: two frames of each in a vector.
    for (; i + 2 <= m; i += 2) {
      const size_t k = (first + i) * 2;
      Doubles4 a, b;
      Four_Of(s[0] + k, 1, a);
      Four_Of(s[1] + k, 1, b);
      x[i] = __builtin_shufflevector(a, b, 0, 1, 4, 5) * unit;
      x[i + 1] = __builtin_shufflevector(a, b, 2, 3, 6, 7) * unit;
    }
    for (; i < m; ++i) {
      const size_t k = (first + i) * 2;
      x[i] = Doubles4{double(s[0][k]), double(s[0][k + 1]), double(s[1][k]), double(s[1][k + 1])} * unit;
    }
    return;
  }
  const size_t stored = size_t(set.stored), pick = set.second ? 1 : 0;
  for (; i + 4 <= m; i += 4) {
    const size_t k = (first + i) * stored + pick;
    Doubles4 r0, r1, r2, r3;
    Four_Of(s[0] + k, stored, r0);
    Four_Of(s[1] + k, stored, r1);
    Four_Of(s[2] + k, stored, r2);
    Four_Of(s[3] + k, stored, r3);
    const Doubles4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6), t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const Doubles4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6), t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    x[i] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5) * unit;
    x[i + 1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5) * unit;
    x[i + 2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7) * unit;
    x[i + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7) * unit;
  }
  for (; i < m; ++i) {
    const size_t k = (first + i) * stored + pick;
    x[i] = Doubles4{double(s[0][k]), double(s[1][k]), double(s[2][k]), double(s[3][k])} * unit;
  }
}

// Weigh for the lanes at once: frames [first, first + n) of the lanes'
// samples s, made doubles side by side (Lane_Sides_Of) four frames at a
// time as the filter takes them. Each lane's recursion is Weigh's with
// its terms in the order that waits least (the energies differ from
// Weigh's in their last bits), and a block's sum over the channels is
// Weigh's.
template <typename T>
[[gnu::always_inline]] inline void Weigh_Lanes_Of(const Split_Setup& set, Lanes_Run& r, const T* const* s,
                                                  size_t first, size_t n, const Lane_Marks& marks) {
  const size_t ch = set.channels;
  const double* a = set.k.a;
  const double* b = set.k.b;
  size_t f = 0;
  while (f < n) {
    const size_t run = size_t(std::min<uint64_t>(r.step_left, n - f));
    Doubles4 w1 = r.v[1], w2 = r.v[2], w3 = r.v[3], w4 = r.v[4], sum = {};
    auto weigh = [&](const Doubles4& x) {
      // The oldest terms first: each sample waits on the one before for
      // one product and one difference, and on the one before that for a
      // product and two.
      const Doubles4 v0 = ((x - a[4] * w4 - a[3] * w3) - a[2] * w2) - a[1] * w1;
      const Doubles4 y = b[0] * v0 + b[1] * w1 + b[2] * w2 + b[3] * w3 + b[4] * w4;
      w4 = w3;
      w3 = w2;
      w2 = w1;
      w1 = v0;
      sum += y * y;
    };
    size_t i = f;
    // Two frames of two segments of stereo come in two vectors, four of
    // mono in four: no more than that, so that the filter's state and
    // coefficients stay in registers.
    if (set.stored == 2 && !set.second) {
      for (; i + 2 <= f + run; i += 2) {
        Doubles4 x[2];
        Lane_Sides_Of(set, s, first + i, 2, x);
        for (const Doubles4& one : x) weigh(one);
      }
    } else {
      for (; i + 4 <= f + run; i += 4) {
        Doubles4 x[4];
        Lane_Sides_Of(set, s, first + i, 4, x);
        for (const Doubles4& one : x) weigh(one);
      }
    }
    for (; i < f + run; ++i) {
      Doubles4 x[1];
      Lane_Sides_Of(set, s, first + i, 1, x);
      weigh(x[0]);
    }
    r.v[1] = w1, r.v[2] = w2, r.v[3] = w3, r.v[4] = w4;
    r.step_sum += sum;
    f += run;
    r.step_left -= run;
    if (r.step_left > 0) break;
    r.step_left = set.step;
    const Doubles4 zero = {};
    r.last4[r.steps % 4] = r.step_sum;
    r.step_sum = zero;
    for (Doubles4& v : r.v) v = (v < 1e-30 && v > -1e-30) ? zero : v;
    ++r.steps;
    if (r.steps < 4) continue;
    for (int g = 0; g < Most_Side_By_Side; ++g) {
      const uint64_t end = marks.pos[g] + f;
      if (!marks.blocks[g] || end <= marks.from[g] || end > marks.to[g]) continue;
      double e = 0;
      for (size_t c = 0; c < ch; ++c) {
        const size_t l = size_t(g) * ch + c;
        e += (r.last4[0][l] + r.last4[1][l]) + (r.last4[2][l] + r.last4[3][l]);
      }
      e /= double(set.step * 4);
      if (e >= set.gate) marks.blocks[g]->push_back(float(e));
    }
  }
}

KD2_CLONES void Weigh_Lanes(const Split_Setup& set, Lanes_Run& r, const int16_t* const* s, size_t first,
                                 size_t n, const Lane_Marks& marks) {
  Weigh_Lanes_Of(set, r, s, first, n, marks);
}

KD2_CLONES void Weigh_Lanes(const Split_Setup& set, Lanes_Run& r, const int32_t* const* s, size_t first,
                                 size_t n, const Lane_Marks& marks) {
  Weigh_Lanes_Of(set, r, s, first, n, marks);
}

// One lane of a thread: its segment, place and samples read. The samples
// come a read of several rounds at a time (into narrow, or bytes for 24
// bits), those of frame held_from first.
struct Lane {
  Segment* g = nullptr;
  uint64_t pos = 0;
  size_t n = 0;  // frames of this round
  bool counting = false;
  uint64_t held_from = 0;
  size_t held = 0;  // frames read
  std::vector<int16_t> narrow;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> ints;  // this round's, for 24 bits
};

// The thread of up to Side_By_Side segments, side by side: each one's stretch
// read by position from the source's handle straight into the lane's
// samples (no buffer of the file layer between), a chunk at a time each
// in turn,
// through the filter in lanes, then the peaks, the counts and the tap a
// segment at a time. The bytes read are added to progress, whose caller
// hears of each MiB; progress.quit stops it.
void Run_Lanes(const Split_Setup& set, const Raw_Frames& raw, platform::File_Handle source,
               Segment* const* segments, int count, Split_Progress& progress, const Split_Tap* tap) {
  const platform::File_Layer& fs = *platform::files;
  const size_t ch = set.channels;
  const size_t stored = size_t(set.stored);
  const size_t in_frame = stored * set.sample_bytes;
  const bool wide = set.sample_bytes == 3;
  const int side_by_side = Side_By_Side(set.channels);
  const size_t read_frames =
      std::max<size_t>(1, Thread_Read_Bytes / size_t(side_by_side) / (Lane_Frames * in_frame)) * Lane_Frames;
  Lane lanes[Most_Side_By_Side];
  for (int l = 0; l < count; ++l) {
    Lane& ln = lanes[l];
    ln.g = segments[l];
    ln.pos = ln.g->warm_from;
    ln.held_from = ln.pos;
    ln.narrow.resize(wide ? 0 : read_frames * stored);
    ln.bytes.resize(wide ? read_frames * in_frame : 0);
    ln.ints.resize(wide ? Lane_Frames * stored : 0);
  }
  std::vector<float> floats(Lane_Frames * ch);
  // The samples of a segment a thread has none of.
  const std::vector<int16_t> zero_narrow(wide || count == side_by_side ? 0 : Lane_Frames * stored, 0);
  const std::vector<int32_t> zero_ints(wide && count < side_by_side ? Lane_Frames * stored : 0, 0);
  Lanes_Run run;
  run.step_left = set.step;
  // Where this round's samples of each lane start.
  int16_t* round_narrow[Most_Side_By_Side] = {};
  for (int l = 0; l < count; ++l) round_narrow[l] = lanes[l].narrow.data();
  for (;;) {
    if (progress.quit.load(std::memory_order_relaxed)) return;
    size_t most = 0;
    uint64_t bytes_read = 0;
    for (int l = 0; l < count; ++l) {
      Lane& ln = lanes[l];
      Segment& g = *ln.g;
      ln.n = size_t(std::min<uint64_t>(Lane_Frames, g.to - ln.pos));
      if (ln.n == 0) continue;
      // Rounds take Lane_Frames each but the segment's last, so a read
      // always starts on a round and its rounds fit the lane's memory.
      if (ln.pos + ln.n > ln.held_from + ln.held) {
        const size_t take = size_t(std::min<uint64_t>(read_frames, g.to - ln.pos));
        if (!(g.step = fs.read_at(source, wide ? static_cast<void*>(ln.bytes.data()) : ln.narrow.data(),
                                  take * in_frame, raw.offset + ln.pos * in_frame)))
          return;
        ln.held_from = ln.pos;
        ln.held = take;
        bytes_read += take * in_frame;
        if constexpr (std::endian::native == std::endian::big) {
          for (size_t k = 0; !wide && k < take * stored; ++k) {
            const uint16_t u = uint16_t(ln.narrow[k]);
            ln.narrow[k] = int16_t(uint16_t((u >> 8) | (u << 8)));
          }
        }
      }
      const size_t at = size_t(ln.pos - ln.held_from);
      if (wide) {
        Unpack_24(ln.bytes.data() + at * in_frame, ln.n * stored, ln.ints.data());
      } else {
        round_narrow[l] = ln.narrow.data() + at * stored;
      }
      most = std::max(most, ln.n);
    }
    if (most == 0) break;
    // The filter, the lanes side by side; one that has ended or has
    // fewer frames is fed zeros, whose blocks are dropped.
    const int16_t* narrow[Most_Side_By_Side];
    const int32_t* ints[Most_Side_By_Side];
    Lane_Marks marks;
    for (int l = 0; l < Most_Side_By_Side; ++l) {
      narrow[l] = zero_narrow.data();
      ints[l] = zero_ints.data();
      if (l >= count) continue;
      Lane& ln = lanes[l];
      // A lane short of `most` is in its segment's last round: nothing it
      // holds comes after, and a whole round's room is there for zeros.
      if (wide) std::fill(ln.ints.begin() + ptrdiff_t(ln.n * stored), ln.ints.begin() + ptrdiff_t(most * stored), 0);
      else if (ln.n < most) std::fill(round_narrow[l] + ln.n * stored, round_narrow[l] + most * stored, int16_t(0));
      narrow[l] = round_narrow[l];
      ints[l] = ln.ints.data();
      marks.from[l] = ln.g->from;
      marks.to[l] = ln.g->to;
      marks.blocks[l] = &ln.g->blocks;
    }
    for (int l = 0; l < count; ++l) marks.pos[l] = lanes[l].pos;
    if (set.meters && wide) Weigh_Lanes(set, run, ints, 0, most, marks);
    else if (set.meters) Weigh_Lanes(set, run, narrow, 0, most, marks);
    for (int l = 0; l < count; ++l) {
      Lane& ln = lanes[l];
      Segment& g = *ln.g;
      const size_t n = ln.n;
      if (n == 0) continue;
      const void* samples = wide ? static_cast<const void*>(ln.ints.data()) : round_narrow[l];
      // The tap alone takes the integers of 16-bit samples, the floats of
      // wider ones.
      if (wide) To_Floats(set, ln.ints.data(), n, floats.data());
      else if (set.meters) To_Floats(set, round_narrow[l], n, floats.data());
      // Before the segment only the true peak's filter is fed, for the
      // inputs it reads back, and what it found there is forgotten.
      const size_t before = ln.pos < g.from ? size_t(std::min<uint64_t>(g.from - ln.pos, n)) : 0;
      if (set.meters && before > 0) Peak_Frames(g.counts, floats.data(), before);
      if (set.meters && !ln.counting && ln.pos + before >= g.from) {
        std::fill(g.counts.sample_peak.begin(), g.counts.sample_peak.end(), 0.0f);
        std::fill(g.counts.true_peak.begin(), g.counts.true_peak.end(), 0.0f);
        ln.counting = true;
      }
      if (before < n) {
        if (set.meters) {
          Peak_Frames(g.counts, floats.data() + before * ch, n - before);
          if (wide) Count(set, g.counts, ln.ints.data() + before * stored, n - before, ln.pos + before);
          else Count(set, g.counts, round_narrow[l] + before * stored, n - before, ln.pos + before);
        }
        if (tap && tap->frames) {
          Tapped_Run seen;
          seen.segment = g.index;
          seen.from = g.from;
          seen.to = g.to;
          seen.pos = ln.pos + before;
          seen.n = n - before;
          seen.samples = static_cast<const char*>(samples) + before * stored * (wide ? sizeof(int32_t) : sizeof(int16_t));
          seen.floats = wide || set.meters ? floats.data() + before * ch : nullptr;
          tap->frames(tap->context, seen);
        }
      }
      ln.pos += n;
    }
    const uint64_t was = progress.done.fetch_add(bytes_read, std::memory_order_relaxed);
    if ((was + bytes_read) / Block_Bytes != was / Block_Bytes) {
      // Under the lock, so that the caller cannot miss it between its look
      // and its wait.
      { std::lock_guard<std::mutex> lock(progress.mutex); }
      progress.changed.notify_all();
    }
  }
  // The peak filter and its room go back as the segments end: a sound has
  // hundreds of them, and their figures stay to the end.
  for (int l = 0; l < count; ++l) {
    Meter_State& m = lanes[l].g->counts;
    std::vector<std::vector<float>>().swap(m.lanes);
    m.filter = Peak_Filter{};
  }
}

// A segment's figures: its counts and peaks, and its blocks' energies
// (doubles or floats).
template <typename Energy>
struct Joined_Part {
  const Meter_State* counts;
  const std::vector<Energy>* blocks;
};

// The segments' figures together, as one meter would have them: the
// blocks in order through the standard's two gates.
template <typename Energy>
Sound_Measure Joined_Figures(uint32_t rate, uint16_t channels, uint64_t frames,
                             const std::vector<Joined_Part<Energy>>& parts) {
  Sound_Measure r;
  r.rate = rate;
  r.channels = channels;
  r.frames = frames;
  if (!parts.empty()) r.silence_db = parts[0].counts->silence_db;
  double sum = 0;
  size_t count = 0;
  float sample_peak = 0, true_peak = 0;
  for (const Joined_Part<Energy>& part : parts) {
    const Meter_State& m = *part.counts;
    for (double e : *part.blocks) sum += e;
    count += part.blocks->size();
    r.clipped_samples += m.clipped;
    r.digital_silence = r.digital_silence && m.all_zero;
    if (m.any_sound) {
      if (!r.any_sound) r.first_sound = m.first_sound;
      r.any_sound = true;
      r.end_of_sound = m.end_of_sound;
    }
    for (unsigned c = 0; c < channels; ++c) {
      sample_peak = std::max(sample_peak, m.sample_peak[c]);
      true_peak = std::max(true_peak, m.true_peak[c]);
    }
  }
  double loudness = -HUGE_VAL;
  if (count > 0) {
    const double relative = sum / double(count) * std::pow(10.0, -10.0 / 10.0);
    double gated = 0;
    size_t above = 0;
    for (const Joined_Part<Energy>& part : parts)
      for (double e : *part.blocks)
        if (e >= relative) {
          gated += e;
          ++above;
        }
    if (above > 0) loudness = 10 * std::log10(gated / double(above)) - 0.691;
  }
  if (!std::isfinite(loudness) || loudness < -70.0) {
    r.loudness_kind = Loudness_Kind::Silent;
  } else {
    r.loudness_kind = Loudness_Kind::Integrated;
    r.loudness_lufs = loudness;
  }
  true_peak = std::max(true_peak, sample_peak);
  if (sample_peak > 0) {
    r.sample_peak_dbfs = Db(sample_peak);
    r.true_peak_dbtp = Db(true_peak);
  }
  return r;
}

}  // namespace

bool Splits(uint64_t frames, uint32_t rate, uint16_t channels) {
  return (channels == 1 || channels == 2) && rate >= 8000 && rate <= 384000 &&
         double(frames) >= Least_Split_Sec * rate;
}

std::vector<Split_Cut> Split_Cuts(uint64_t frames, uint32_t rate, uint16_t channels, unsigned threads) {
  std::vector<Split_Cut> cuts;
  if (!Splits(frames, rate, channels)) return cuts;
  const uint64_t step = (uint64_t(rate) + 5) / 10;
  const uint64_t side = uint64_t(Side_By_Side(channels));
  const uint64_t cores =
      std::clamp<uint64_t>(threads ? threads : std::thread::hardware_concurrency(), 1, Most_Split_Threads);
  const uint64_t steps = (frames + step - 1) / step;
  // Each group takes a share of what is left, the first ones the most:
  // few segments to warm up, and the last ones short, so that the threads
  // end together whichever of them the machine holds back.
  for (uint64_t least = Least_Cut_Steps;; least *= 2) {
    cuts.clear();
    uint64_t at = 0;
    for (size_t group = 0; at < steps; ++group) {
      const uint64_t left = steps - at;
      uint64_t each = std::max(least, (left + 2 * cores * side - 1) / (2 * cores * side));
      uint64_t count = side;
      // The last group takes what is left, with no short segment after it.
      if (left < each * side + least) {
        count = std::clamp<uint64_t>(left / least, 1, side);
        each = (left + count - 1) / count;
      }
      for (uint64_t l = 0; l < count && at < steps; ++l) {
        const uint64_t to = std::min(steps, at + each);
        cuts.push_back({at * step, std::min(frames, to * step), group});
        at = to;
      }
    }
    if (cuts.size() <= Most_Split_Segments) return cuts;
  }
}

namespace {

// Measure_Split with a measure, Read_Split_Frames with a tap: the meters,
// or the frames read for the tap alone, with no frame read before a
// segment.
bool Split_Read(const Raw_Frames& raw, const Progress_Hook& hook, Sound_Measure* measure, std::string& cause,
                bool& stopped, unsigned threads_asked, const Split_Tap* tap) {
  stopped = false;
  Split_Setup set;
  set.meters = measure != nullptr;
  set.rate = raw.rate;
  set.stored = raw.stored == 2 ? 2 : 1;
  set.second = raw.second_of_stereo && set.stored == 2;
  set.channels = set.second ? 1 : uint16_t(set.stored);
  set.sample_bytes = raw.sample_bytes == 3 ? 3 : 2;
  if (!Splits(raw.frames, raw.rate, set.channels)) {
    cause = "The sound is too short to be measured in parts.";
    return false;
  }
  set.k = Make_K_Filter(raw.rate);
  set.step = (uint64_t(raw.rate) + 5) / 10;
  set.gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  const size_t in_frame = size_t(set.stored) * set.sample_bytes;

  const std::vector<Split_Cut> cuts = Split_Cuts(raw.frames, raw.rate, set.channels, threads_asked);
  std::vector<std::unique_ptr<Segment>> segments;
  for (const Split_Cut& cut : cuts) {
    auto g = std::unique_ptr<Segment>(new (std::nothrow) Segment);
    if (!g) {
      cause = Layer_Cause(platform::Step_Failed(ENOMEM));
      return false;
    }
    g->index = segments.size();
    g->from = cut.from;
    g->to = cut.to;
    g->warm_from = cut.from == 0 || !set.meters ? cut.from : cut.from - (Warm_Steps + 3) * set.step;
    segments.push_back(std::move(g));
  }
  // The groups, each a run of segments of one thread side by side.
  std::vector<std::pair<size_t, int>> groups;
  for (size_t k = 0; k < cuts.size(); ++k) {
    if (k == 0 || cuts[k].group != cuts[k - 1].group) groups.push_back({k, 0});
    ++groups.back().second;
  }
  const uint64_t cores = threads_asked ? threads_asked : std::thread::hardware_concurrency();
  const size_t threads = size_t(std::clamp<uint64_t>(cores, 1, std::min<uint64_t>(Most_Split_Threads, groups.size())));

  // One handle for every thread: reads by position share it, and a
  // thread costs no open and no buffer of the file layer.
  Source_File source;
  if (const platform::File_Step opened = platform::files->open_read(raw.path, source.h); !opened) {
    cause = Layer_Cause(opened);
    return false;
  }
  if (tap && tap->begin) tap->begin(tap->context, segments.size());
  uint64_t total = 0;
  for (auto& g : segments) total += (g->to - g->warm_from) * in_frame;
  if (hook.started) hook.started(hook.context, total);

  Split_Progress progress;
  std::vector<std::thread> running;
  int start_error = 0;
  {
    // A signal that ends the run reaches the caller's thread, not these.
    const platform::Async_Signals_Held held;
    try {
      // Each thread takes the next group not yet taken until none is left,
      // so that one held back by the machine takes fewer.
      auto measure_groups = [&set, &raw, &progress, &segments, &groups, file = source.h, tap] {
        // Started together once all are made: a thread at work from the
        // first would hold back the caller's thread that makes the rest.
        progress.go.wait(false);
        for (;;) {
          const size_t k = progress.next_group.fetch_add(1, std::memory_order_relaxed);
          if (k >= groups.size() || progress.quit.load(std::memory_order_relaxed)) break;
          Segment* group[Most_Side_By_Side] = {};
          const int count = groups[k].second;
          for (int l = 0; l < count; ++l) group[l] = segments[groups[k].first + size_t(l)].get();
          try {
            // Each segment's meter is started by the thread that measures
            // it, so that the caller's thread starts the threads at once.
            for (int l = 0; l < count && set.meters; ++l) {
              Segment& g = *group[l];
              Start_Counts(g.counts, raw.rate, set.channels, Default_Silence_Db, false);
              // A block ends on each 100 ms step: room for them all at
              // once, none of it left behind by a vector that grows.
              g.blocks.reserve(size_t((g.to - g.from) / set.step + 1));
            }
            Run_Lanes(set, raw, file, group, count, progress, tap);
          } catch (const std::bad_alloc&) {
            for (int l = 0; l < count; ++l) group[l]->no_memory = true;
            progress.quit = true;
          }
          for (int l = 0; l < count; ++l)
            if (!group[l]->step) progress.quit = true;
        }
        {
          std::lock_guard<std::mutex> lock(progress.mutex);
          ++progress.finished;
        }
        progress.changed.notify_all();
      };
      for (size_t t = 0; t < threads; ++t) running.emplace_back(measure_groups);
    } catch (const std::system_error& e) {
      start_error = e.code().value() ? e.code().value() : EAGAIN;
      progress.quit = true;
    }
    progress.go = true;
    progress.go.notify_all();
  }
  // The caller hears of each MiB the threads have read, and may stop them.
  {
    uint64_t next_look = Block_Bytes;
    std::unique_lock<std::mutex> lock(progress.mutex);
    while (start_error == 0) {
      progress.changed.wait(lock, [&] {
        return progress.finished == running.size() || progress.done.load(std::memory_order_relaxed) >= next_look;
      });
      if (progress.finished == running.size()) break;
      const uint64_t done = progress.done.load(std::memory_order_relaxed);
      next_look = (done / Block_Bytes + 1) * Block_Bytes;
      if (!hook.block) continue;
      lock.unlock();
      const bool go_on = hook.block(hook.context, done, total);
      lock.lock();
      if (!go_on) {
        stopped = true;
        progress.quit = true;
        break;
      }
    }
  }
  for (std::thread& t : running) t.join();
  const platform::File_Step closed = platform::files->close(std::exchange(source.h, platform::No_File));
  if (start_error != 0) {
    cause = Layer_Cause(platform::Step_Failed(start_error));
    return false;
  }
  if (stopped) return false;
  for (auto& g : segments) {
    if (!g->step) {
      cause = Layer_Cause(g->step);
      return false;
    }
  }
  for (auto& g : segments) {
    if (g->no_memory) {
      cause = Layer_Cause(platform::Step_Failed(ENOMEM));
      return false;
    }
  }
  if (!closed) {
    cause = Layer_Cause(closed);
    return false;
  }
  if (hook.block && !hook.block(hook.context, progress.done.load(), total)) {
    stopped = true;
    return false;
  }

  if (!measure) return true;
  std::vector<Joined_Part<float>> parts;
  for (auto& g : segments) parts.push_back({&g->counts, &g->blocks});
  *measure = Joined_Figures(raw.rate, set.channels, raw.frames, parts);
  return true;
}

}  // namespace

bool Measure_Split(const Raw_Frames& raw, const Progress_Hook& hook, Sound_Measure& measure, std::string& cause,
                   bool& stopped, unsigned threads) {
  return Split_Read(raw, hook, &measure, cause, stopped, threads, nullptr);
}

bool Read_Split_Frames(const Raw_Frames& raw, const Progress_Hook& hook, const Split_Tap& tap, std::string& cause,
                       bool& stopped, unsigned threads) {
  return Split_Read(raw, hook, nullptr, cause, stopped, threads, &tap);
}

}  // namespace convert

namespace convert {

namespace {

// A stream meter's segment: Stream_Segment_Steps steps of 100 ms, held with
// the Warm_Steps and the three steps of its first block before it.
constexpr uint64_t Stream_Segment_Steps = 60;
constexpr unsigned Most_Stream_Threads = 4;

struct Stream_Job {
  uint64_t index = 0;  // the segment's place in the sound
  uint64_t warm_from = 0, from = 0, to = 0;
  std::vector<float> frames;  // [warm_from, to), interleaved
};

struct Stream_Figures {
  Meter_State counts;
  std::vector<double> blocks;
};

}  // namespace

// The threads' shared state is held under `lock`; the feeder's alone is
// not.
struct Stream_Meter_State {
  Split_Setup set;
  double silence_db = Default_Silence_Db;
  bool split = false;
  bool failed = false;
  // The first half second, or everything when not split.
  Loudness_Meter head;
  uint64_t head_frames = 0;
  uint64_t fed = 0;
  uint64_t segment = 0;  // frames
  uint64_t warm = 0;     // frames held before a segment's first
  std::unique_ptr<Stream_Job> filling;
  std::vector<std::unique_ptr<Stream_Figures>> figures;  // by segment, once measured
  size_t jobs_made = 0, most_jobs = 0;

  std::mutex lock;
  // The threads wait on `work` for a job; the feeder on `room` for a job
  // back, and at the end for the last figures.
  std::condition_variable work, room;
  std::vector<std::unique_ptr<Stream_Job>> queued, spare;
  size_t busy = 0;
  bool quit = false;
  std::vector<std::thread> threads;

  ~Stream_Meter_State() {
    {
      std::lock_guard<std::mutex> held(lock);
      quit = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

namespace {

// One segment measured: the filter over all it holds, the true peak's over
// the inputs it reads back before the segment, the rest over the segment.
std::unique_ptr<Stream_Figures> Measure_Job(const Split_Setup& set, double silence_db, const Stream_Job& job) {
  auto out = std::make_unique<Stream_Figures>();
  Meter_State& m = out->counts;
  Start_Counts(m, set.rate, set.channels, silence_db, false);
  const size_t ch = set.channels;
  Segment_Run r;
  r.step_left = set.step;
  const float* x = job.frames.data();
  const uint64_t frames = job.to - job.warm_from;
  for (uint64_t at = 0; at < frames; at += Chunk_Frames) {
    const size_t n = size_t(std::min<uint64_t>(Chunk_Frames, frames - at));
    Weigh(set, job.from, out->blocks, r, x + at * ch, n, job.warm_from + at);
  }
  const uint64_t skip = job.from - job.warm_from;
  const uint64_t history = std::min<uint64_t>(m.filter.history, skip);
  if (history > 0 && !m.lanes.empty()) {
    Peak_Frames(m, x + (skip - history) * ch, size_t(history));
    std::fill(m.sample_peak.begin(), m.sample_peak.end(), 0.0f);
    std::fill(m.true_peak.begin(), m.true_peak.end(), 0.0f);
  }
  for (uint64_t at = skip; at < frames; at += Chunk_Frames) {
    const size_t n = size_t(std::min<uint64_t>(Chunk_Frames, frames - at));
    if (!m.lanes.empty()) Peak_Frames(m, x + at * ch, n);
    Count_Floats(m, x + at * ch, n, job.warm_from + at);
  }
  m.frames = job.to;
  return out;
}

void Keep_Figures(Stream_Meter_State& s, uint64_t index, std::unique_ptr<Stream_Figures> f) {
  if (s.figures.size() <= index) s.figures.resize(size_t(index) + 1);
  s.figures[size_t(index)] = std::move(f);
}

void Stream_Thread(Stream_Meter_State* s) {
  std::unique_lock<std::mutex> held(s->lock);
  for (;;) {
    s->work.wait(held, [&] { return s->quit || !s->queued.empty(); });
    if (s->queued.empty()) return;
    std::unique_ptr<Stream_Job> job = std::move(s->queued.front());
    s->queued.erase(s->queued.begin());
    ++s->busy;
    held.unlock();
    std::unique_ptr<Stream_Figures> f;
    try {
      f = Measure_Job(s->set, s->silence_db, *job);
    } catch (const std::bad_alloc&) {
    }
    held.lock();
    --s->busy;
    if (f) Keep_Figures(*s, job->index, std::move(f));
    else s->failed = true;
    s->spare.push_back(std::move(job));
    s->room.notify_one();
  }
}

// Threads of the meter take no asynchronous signal: one that ends the run
// reaches the thread that feeds it, or one of the caller's own.
void Start_Stream_Threads(Stream_Meter_State& s, unsigned count) {
  const platform::Async_Signals_Held held;
  try {
    for (unsigned k = 0; k < count; ++k) s.threads.emplace_back(Stream_Thread, &s);
  } catch (const std::system_error&) {
  }
}

// A job for the segment after `before` (none: the first), its warm-up
// copied from before's tail; null without memory.
std::unique_ptr<Stream_Job> Next_Job(Stream_Meter_State& s, const Stream_Job* before) {
  std::unique_ptr<Stream_Job> job;
  {
    std::unique_lock<std::mutex> held(s.lock);
    // A job is made while there are fewer than most; then one comes back.
    s.room.wait(held, [&] { return !s.spare.empty() || s.jobs_made < s.most_jobs || s.threads.empty(); });
    if (!s.spare.empty()) {
      job = std::move(s.spare.back());
      s.spare.pop_back();
    }
  }
  if (!job) {
    job.reset(new (std::nothrow) Stream_Job);
    if (!job) return nullptr;
    ++s.jobs_made;
  }
  const size_t ch = s.set.channels;
  job->index = before ? before->index + 1 : 0;
  job->from = job->index * s.segment;
  job->to = job->from + s.segment;
  job->warm_from = job->from > s.warm ? job->from - s.warm : 0;
  try {
    job->frames.resize(size_t(job->to - job->warm_from) * ch);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (before) {
    const size_t held = size_t(job->from - job->warm_from) * ch;
    std::copy(before->frames.end() - long(held), before->frames.end(), job->frames.begin());
  }
  return job;
}

// Hands a complete job to the threads, or measures it here when there
// are none.
bool Submit(Stream_Meter_State& s, std::unique_ptr<Stream_Job> job) {
  if (s.threads.empty()) {
    std::unique_ptr<Stream_Figures> f;
    try {
      f = Measure_Job(s.set, s.silence_db, *job);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Keep_Figures(s, job->index, std::move(f));
    s.spare.push_back(std::move(job));
    return true;
  }
  {
    std::lock_guard<std::mutex> held(s.lock);
    s.queued.push_back(std::move(job));
  }
  s.work.notify_one();
  return true;
}

}  // namespace

void Stream_Meter_Free::operator()(Stream_Meter_State* state) const { delete state; }

bool Start_Stream_Meter(Stream_Meter& meter, uint32_t rate, uint16_t channels, double silence_db, unsigned threads) {
  meter.state.reset(new Stream_Meter_State);
  Stream_Meter_State& s = *meter.state;
  s.silence_db = silence_db;
  s.set.rate = rate;
  s.set.channels = channels;
  s.set.stored = channels;
  s.split = (channels == 1 || channels == 2) && rate >= 8000 && rate <= 384000;
  if (!Start_Meter(s.head, rate, channels, silence_db, false)) return false;
  if (!s.split) return true;
  s.set.k = Make_K_Filter(rate);
  s.set.step = (uint64_t(rate) + 5) / 10;
  s.set.gate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  s.head_frames = uint64_t(rate) * 4 / 10 + uint64_t(rate) / 10;
  s.segment = Stream_Segment_Steps * s.set.step;
  s.warm = (Warm_Steps + 3) * s.set.step;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned count = threads ? threads : std::clamp(cores - 1, 1u, Most_Stream_Threads);
  // Two more than the threads: one filled while the others are measured,
  // one ready for the next.
  s.most_jobs = count + 2;
  Start_Stream_Threads(s, count);
  return true;
}

bool Stream_Frames(Stream_Meter& meter, const float* frames, size_t n) {
  if (!meter.state) return false;
  Stream_Meter_State& s = *meter.state;
  if (s.failed) return false;
  if (!s.split) return Meter_Frames(s.head, frames, n);
  const size_t ch = s.set.channels;
  if (s.fed < s.head_frames) {
    const size_t take = size_t(std::min<uint64_t>(n, s.head_frames - s.fed));
    if (!Meter_Frames(s.head, frames, take)) return false;
  }
  while (n > 0) {
    if (!s.filling && !(s.filling = Next_Job(s, nullptr))) return !(s.failed = true);
    Stream_Job& job = *s.filling;
    const size_t take = size_t(std::min<uint64_t>(n, job.to - s.fed));
    std::copy(frames, frames + take * ch, job.frames.begin() + long((s.fed - job.warm_from) * ch));
    s.fed += take;
    frames += take * ch;
    n -= take;
    if (s.fed == job.to) {
      std::unique_ptr<Stream_Job> next = Next_Job(s, &job);
      if (!next || !Submit(s, std::move(s.filling))) return !(s.failed = true);
      s.filling = std::move(next);
    }
  }
  return true;
}

bool Stream_Result(Stream_Meter& meter, Sound_Measure& measure) {
  if (!meter.state) return false;
  Stream_Meter_State& s = *meter.state;
  if (s.failed) return false;
  if (!s.split || s.fed * 10 < uint64_t(s.set.rate) * 4) {
    measure = Meter_Result(s.head);
    return true;
  }
  // The last segment ends where the sound does.
  if (s.filling && s.fed > s.filling->from) {
    s.filling->to = s.fed;
    s.filling->frames.resize(size_t(s.fed - s.filling->warm_from) * s.set.channels);
    if (!Submit(s, std::move(s.filling))) return false;
  }
  {
    std::unique_lock<std::mutex> held(s.lock);
    s.room.wait(held, [&] { return s.queued.empty() && s.busy == 0; });
  }
  if (s.failed) return false;
  std::vector<Joined_Part<double>> parts;
  for (const auto& f : s.figures) {
    if (!f) return false;
    parts.push_back({&f->counts, &f->blocks});
  }
  measure = Joined_Figures(s.set.rate, s.set.channels, s.fed, parts);
  return true;
}

}  // namespace convert
