#include "convert/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/fit.h"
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

struct Peak_Filter {
  unsigned factor = 1;
  size_t history = 0;                     // inputs each output reads before its own
  std::vector<std::vector<float>> phases;  // phases[p][k] weighs input (latest - k)
  float largest_gain = 1;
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
  f.largest_gain = 0;
  for (auto& p : f.phases) {
    float sum = 0;
    for (float c : p) sum += std::fabs(c);
    f.largest_gain = std::max(f.largest_gain, sum);
    f.history = std::max(f.history, p.size() - 1);
  }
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

// One block of n interleaved frames through the peaks of every channel.
void Peak_Frames(Meter_State& m, const float* frames, size_t n) {
  const size_t ch = m.channels;
  const Peak_Filter& f = m.filter;
  for (size_t c = 0; c < ch; ++c) {
    std::vector<float>& lane = m.lanes[c];
    lane.resize(f.history + n);
    float block_peak = 0;
    for (size_t i = 0; i < n; ++i) {
      const float v = frames[i * ch + c];
      lane[f.history + i] = v;
      block_peak = std::max(block_peak, std::fabs(v));
    }
    m.sample_peak[c] = std::max(m.sample_peak[c], block_peak);
    float& most = m.true_peak[c];
    most = std::max(most, block_peak);
    // In short stretches, so that the quiet ones are passed by.
    for (size_t from = 0; f.factor > 1 && from < n; from += Peak_Stretch) {
      const size_t count = std::min(Peak_Stretch, n - from);
      float reach = 0;
      for (size_t i = from; i < from + f.history + count; ++i) reach = std::max(reach, std::fabs(lane[i]));
      if (reach * f.largest_gain <= most) continue;
      // A tap at a time over the whole stretch, so that the loop over the
      // outputs runs on the processor's vectors.
      float out[Peak_Stretch];
      for (const std::vector<float>& phase : f.phases) {
        std::fill(out, out + count, 0.0f);
        for (size_t k = 0; k < phase.size(); ++k) {
          const float h = phase[k];
          const float* x = lane.data() + (f.history + from - k);
          for (size_t i = 0; i < count; ++i) out[i] += h * x[i];
        }
        for (size_t i = 0; i < count; ++i) most = std::max(most, std::fabs(out[i]));
      }
    }
    // What the next block's first outputs read.
    std::copy(lane.end() - ptrdiff_t(f.history), lane.end(), lane.begin());
    lane.resize(f.history);
  }
}

void Look_At_Momentary(Meter_State& m) {
  double momentary = -HUGE_VAL;
  if (ebur128_loudness_momentary(m.st, &momentary) == EBUR128_SUCCESS)
    m.loudest_momentary = std::max(m.loudest_momentary, momentary);
}

double Db(double linear) { return 20.0 * std::log10(linear); }

}  // namespace

bool Start_Meter(Loudness_Meter& meter, uint32_t rate, uint16_t channels, double silence_db, bool with_range) {
  meter.state.reset(new Meter_State);
  Meter_State& m = *meter.state;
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

bool Meter_Frames(Loudness_Meter& meter, const float* frames, size_t n) {
  if (!meter.state) return false;
  Meter_State& m = *meter.state;
  const size_t ch = m.channels;
  for (size_t f = 0; f < n; ++f) {
    float mix = 0;
    for (size_t c = 0; c < ch; ++c) {
      const float v = frames[f * ch + c];
      mix += v;
      if (v != 0) m.all_zero = false;
      if (v >= Rail || v <= -1.0f) ++m.clipped;
    }
    mix /= float(ch);
    if (std::fabs(mix) > m.silence) {
      if (!m.any_sound) m.first_sound = m.frames + f;
      m.any_sound = true;
      m.end_of_sound = m.frames + f + 1;
    }
  }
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
