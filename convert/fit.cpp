#include "convert/fit.h"

#include <sndfile.h>
#include <soxr.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/decoder_open.h"
#include "convert/failure_causes.h"
#include "convert/fit_loops.h"
#include "convert/fit_steps.h"
#include "convert/sndfile_source.h"
#include "convert/wav_chunks.h"
#include "platform/files/exit_cleanup.h"
#include "platform/files/files.h"

namespace convert {

namespace {

// Source samples decoded per block, whatever the channel count: with the
// mapped, resampled and 16-bit buffers the whole fit holds well under a
// MiB of samples.
constexpr size_t Block_Samples = 16384;
// The fit's own decode of PCM reads this many samples a block: reads this
// large go from the file straight into the block, never through a mapped
// window, whose unmapping would stop every thread of a fit cut across the
// cores.
constexpr size_t Pcm_Block_Samples = 65536;
// Output frames asked of the resampler per call.
constexpr size_t Resampled_Frames = 8192;
// libsoxr's very-high-quality recipe as it stands, with one change: its
// pass band ends where sox's own `rate -v` ends it. The recipe derives the
// edge from 168 dB of rejection (0.91133 of Nyquist), sox from its 175 dB;
// the rest of the two designs is the same, so with this edge a fit agrees
// with sox's very high quality to well below a 16-bit step even in the
// transition band, where the two would otherwise differ by -77 dB.
constexpr double Passband_End = 0.91151;

// A failed file step of the source, in the words of every conversion.
std::string Step_Cause(const Source_Io& io) { return Cause_Text(Step_Failure(io.fault)); }
// A sink's failed step, by the cause it kept.
std::string Output_Cause(const Fit_Sink& sink) {
  return Cause_Text(Step_Failure(sink.fault ? *sink.fault : platform::File_Fault{}));
}

Fit_Result Failed(std::string cause) {
  Fit_Result r;
  r.cause = std::move(cause);
  if (r.cause.size() > Fit_Cause_Width) r.cause.resize(Fit_Cause_Width);
  return r;
}

// libsndfile's reason in words that fit the error box: its four public
// codes in our own words, any other by its own text when that fits.
std::string Sndfile_Cause(int code) {
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT: return Unknown_Sound_Cause;
    case SF_ERR_SYSTEM: return "The source could not be read.";
    case SF_ERR_MALFORMED_FILE: return "A malformed sound file.";
    case SF_ERR_UNSUPPORTED_ENCODING: return "An encoding libsndfile cannot decode.";
    default: break;
  }
  std::string text = sf_error_number(code);
  if (text.rfind("Error : ", 0) == 0) text.erase(0, 8);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (text.empty() || text.size() + 1 > Fit_Cause_Width) return "libsndfile cannot read this file.";
  return text + ".";
}

// Encodings whose every decoded sample is a whole 16-bit value: reading
// them needs no dither.
bool At_Most_16_Bits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: case SF_FORMAT_IMA_ADPCM: case SF_FORMAT_MS_ADPCM: case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM: case SF_FORMAT_NMS_ADPCM_16: case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32: case SF_FORMAT_G721_32: case SF_FORMAT_G723_24: case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12: case SF_FORMAT_DWVW_16: case SF_FORMAT_DPCM_8: case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
      return true;
    default:
      return false;
  }
}

// Each output channel as a weighted sum of source channels.
using Tap = Mix_Tap;
struct Channel_Map {
  uint16_t outputs = 1;
  std::array<std::vector<Tap>, 2> taps;
  // Every output is one source channel as it is.
  bool Exact() const {
    for (uint16_t o = 0; o < outputs; ++o)
      if (taps[o].size() != 1 || taps[o][0].weight != 1.0f) return false;
    return true;
  }
};

// Where a channel of a source of more than two stands.
enum class Place : uint8_t { Left, Right, Centre, Lfe, Side_Left, Side_Right, Back_Left, Back_Right, Back_Centre, Other };

Place Place_Of(int position) {
  switch (position) {
    case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return Place::Left;
    case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return Place::Right;
    case SF_CHANNEL_MAP_CENTER: case SF_CHANNEL_MAP_FRONT_CENTER: case SF_CHANNEL_MAP_MONO:
      return Place::Centre;
    case SF_CHANNEL_MAP_LFE: return Place::Lfe;
    case SF_CHANNEL_MAP_SIDE_LEFT: return Place::Side_Left;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return Place::Side_Right;
    case SF_CHANNEL_MAP_REAR_LEFT: return Place::Back_Left;
    case SF_CHANNEL_MAP_REAR_RIGHT: return Place::Back_Right;
    case SF_CHANNEL_MAP_REAR_CENTER: return Place::Back_Centre;
    default: return Place::Other;
  }
}

// The places of a file that names none: the usual WAV order for its count
// (quad, 5.0, 5.1, 6.1, 7.1); channels past the eighth are left out.
std::vector<Place> Default_Places(int channels) {
  using P = Place;
  static const std::vector<std::vector<P>> orders = {
      {P::Left, P::Right, P::Centre},
      {P::Left, P::Right, P::Back_Left, P::Back_Right},
      {P::Left, P::Right, P::Centre, P::Back_Left, P::Back_Right},
      {P::Left, P::Right, P::Centre, P::Lfe, P::Back_Left, P::Back_Right},
      {P::Left, P::Right, P::Centre, P::Lfe, P::Back_Centre, P::Side_Left, P::Side_Right},
      {P::Left, P::Right, P::Centre, P::Lfe, P::Back_Left, P::Back_Right, P::Side_Left, P::Side_Right},
  };
  std::vector<P> places = orders[size_t(std::min(channels, 8) - 3)];
  places.resize(size_t(channels), P::Other);
  return places;
}

// Left = L + 0.7071 C + 0.7071 Ls (+ Lb), right likewise, LFE and anything
// else left out, each side's weights scaled to sum to 1. Without side
// channels the back ones are the surrounds; a back centre feeds both sides
// as a surround. A file with none of these is taken as their plain mean.
std::array<std::vector<Tap>, 2> Down_Mix(const std::vector<Place>& places) {
  constexpr float Half_Power = 0.70710678f;
  bool has_sides = false;
  for (Place p : places) has_sides |= p == Place::Side_Left || p == Place::Side_Right;
  std::array<std::vector<Tap>, 2> taps;
  for (size_t c = 0; c < places.size(); ++c) {
    const uint16_t ch = uint16_t(c);
    switch (places[c]) {
      case Place::Left: taps[0].push_back({ch, 1.0f}); break;
      case Place::Right: taps[1].push_back({ch, 1.0f}); break;
      case Place::Centre: taps[0].push_back({ch, Half_Power}); taps[1].push_back({ch, Half_Power}); break;
      case Place::Side_Left: taps[0].push_back({ch, Half_Power}); break;
      case Place::Side_Right: taps[1].push_back({ch, Half_Power}); break;
      case Place::Back_Left: taps[0].push_back({ch, has_sides ? 1.0f : Half_Power}); break;
      case Place::Back_Right: taps[1].push_back({ch, has_sides ? 1.0f : Half_Power}); break;
      case Place::Back_Centre: taps[0].push_back({ch, Half_Power}); taps[1].push_back({ch, Half_Power}); break;
      case Place::Lfe: case Place::Other: break;
    }
  }
  for (auto& side : taps) {
    if (side.empty())
      for (size_t c = 0; c < places.size(); ++c) side.push_back({uint16_t(c), 1.0f});
    float sum = 0;
    for (const Tap& t : side) sum += t.weight;
    for (Tap& t : side) t.weight /= sum;
  }
  return taps;
}

Channel_Map Map_Channels(SNDFILE* sf, int channels, const Fit_Target& target) {
  Channel_Map map;
  map.outputs = (target.kind == Fit_Kind::Mus && target.stereo) || (target.kind == Fit_Kind::Decoded && channels > 1)
                    ? 2
                    : 1;
  if (channels == 1) {
    for (uint16_t o = 0; o < map.outputs; ++o) map.taps[o] = {{0, 1.0f}};
    return map;
  }
  std::array<std::vector<Tap>, 2> sides;
  if (channels == 2) {
    sides = {std::vector<Tap>{{0, 1.0f}}, std::vector<Tap>{{1, 1.0f}}};
  } else {
    std::vector<int> positions(size_t(channels), 0);
    std::vector<Place> places;
    if (sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, positions.data(), int(positions.size() * sizeof(int))) ==
        SF_TRUE) {
      for (int p : positions) places.push_back(Place_Of(p));
    } else {
      places = Default_Places(channels);
    }
    sides = Down_Mix(places);
  }
  if (map.outputs == 2) {
    map.taps = sides;
  } else if (channels == 2 && target.kind == Fit_Kind::Mel && target.mono == Mel_Mono::Second_Channel) {
    map.taps[0] = {{1, 1.0f}};
  } else {
    for (const auto& side : sides)
      for (const Tap& t : side) map.taps[0].push_back({t.channel, t.weight * 0.5f});
  }
  return map;
}

// The last steps: scale to 16 bits, TPDF dither when asked, round, clip
// and count, little-endian bytes to the sink. The dither of each sample is
// drawn from its place in the output, so every run writes the same bytes.
struct Quantiser {
  bool dither = false;
  uint64_t position = 0;  // samples quantised so far
  uint64_t clipped = 0;
  std::vector<uint8_t> bytes;

  bool Put(const float* samples, size_t n, const Fit_Sink& sink) {
    bytes.resize(n * 2);
    clipped += Quantise(samples, n, dither, position, bytes.data());
    position += n;
    return sink.write(sink.context, bytes.data(), bytes.size());
  }
};

// ---- The resampling cut into segments.
//
// Segment i stands for the source frames [i L, (i+1) L) and gives the
// output frames from Out_At(i L) to Out_At((i+1) L), where L is a whole
// number of the rates' step (the fewest source frames that are a whole
// number of output frames), so every segment starts on the same phase of
// the resampler's output as one pass does there. Its resampler starts
// `prime` frames early, so that the filter has its whole reach behind the
// first frame kept, and reads `ahead` frames past its end, so that it has
// given the last frame kept; what it gives outside is dropped. The last
// segment reads to the source's end and is flushed as one pass is.
struct Segment_Plan {
  uint64_t length = 0;  // L; 0: one pass
  uint64_t prime = 0, ahead = 0;
  uint64_t step_in = 1, step_out = 1;
};

uint64_t Segment_Start(const Segment_Plan& p, uint64_t i) { return i == 0 ? 0 : i * p.length - p.prime; }
uint64_t Segment_End(const Segment_Plan& p, uint64_t i) { return (i + 1) * p.length + p.ahead; }
// The output frame one pass gives at source frame `frame`, a whole step.
uint64_t Out_At(const Segment_Plan& p, uint64_t frame) { return frame / p.step_in * p.step_out; }
uint64_t Round_Up(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

// One segment on its way: its source frames (mapped to the output's
// channels, or the PCM the fit decodes itself as it is in the file), then
// what its resampler gave of the frames it stands for, and, where the
// threads make the file's bytes, those bytes.
struct Segment {
  uint64_t index = 0;
  std::vector<float> in;  // from Segment_Start(index); PCM as bytes when `pcm`
  bool pcm = false;
  size_t frames = 0;
  bool last = false;
  uint64_t source_end = 0;  // the source frames read once it was filled
  bool ok = true;           // false: its resampler failed
  std::vector<float> out;   // from Out_At(index L)
  size_t out_frames = 0;
  std::vector<uint8_t> bytes;
  size_t kept = 0;  // output frames in bytes
  uint64_t clipped = 0;
  // Its kept frames have their gain and went to the sink's place on the
  // thread that resampled it; place_ok false: that place failed.
  bool placed = false;
  bool place_ok = true;
};

// A segment for frames of frame_bytes bytes each.
std::unique_ptr<Segment> New_Segment(const Segment_Plan& p, size_t frame_bytes) {
  auto s = std::make_unique<Segment>();
  s->in.resize((size_t(p.length + p.prime + p.ahead) * frame_bytes + sizeof(float) - 1) / sizeof(float));
  return s;
}

uint8_t* Bytes_Of(Segment& s) { return reinterpret_cast<uint8_t*>(s.in.data()); }

// Adds n frames of frame_bytes bytes to the segment being filled, `now`.
// Each segment that has all its frames goes to complete once the next one,
// from fresh, has taken the frames the two share. source_read: the source
// frames read with these. False when fresh or complete said stop.
template <class Fresh, class Complete>
bool Fill_Segments(const Segment_Plan& p, size_t frame_bytes, std::unique_ptr<Segment>& now, const uint8_t* frames,
                   size_t n, uint64_t source_read, Fresh&& fresh, Complete&& complete) {
  while (n > 0) {
    Segment& s = *now;
    const uint64_t need = Segment_End(p, s.index) - Segment_Start(p, s.index);
    const size_t take = size_t(std::min<uint64_t>(n, need - s.frames));
    std::memcpy(Bytes_Of(s) + s.frames * frame_bytes, frames, take * frame_bytes);
    s.frames += take;
    frames += take * frame_bytes;
    n -= take;
    if (s.frames < need) break;
    std::unique_ptr<Segment> next = fresh();
    if (!next) return false;
    next->index = s.index + 1;
    next->last = false;
    next->ok = true;
    next->pcm = s.pcm;
    const size_t shared = size_t(Segment_End(p, s.index) - Segment_Start(p, next->index));
    std::memcpy(Bytes_Of(*next), Bytes_Of(s) + (s.frames - shared) * frame_bytes, shared * frame_bytes);
    next->frames = shared;
    s.source_end = source_read - n;
    std::unique_ptr<Segment> full = std::move(now);
    now = std::move(next);
    if (!complete(std::move(full))) return false;
  }
  return true;
}

// Resamples segment s, its frames mapped at `in`, from a fresh start of r
// into s.out: the frames it stands for, all it gives when it is the last.
// False when the resampler failed or gave fewer than that.
bool Resample_Segment(soxr_t r, const Segment_Plan& p, size_t channels, Segment& s, const float* in,
                      std::vector<float>& scratch) {
  if (soxr_clear(r)) return false;
  const uint64_t base = Out_At(p, Segment_Start(p, s.index));
  const uint64_t from = Out_At(p, s.index * p.length) - base;
  const uint64_t to = s.last ? UINT64_MAX : Out_At(p, (s.index + 1) * p.length) - base;
  s.out_frames = 0;
  uint64_t given = 0;
  auto keep = [&](size_t odone) {
    const uint64_t a = std::max(given, from), b = std::min(given + odone, to);
    if (b > a) {
      const size_t n = size_t(b - a);
      if (s.out.size() < (s.out_frames + n) * channels) s.out.resize((s.out_frames + n) * channels);
      std::memcpy(s.out.data() + s.out_frames * channels, scratch.data() + (a - given) * channels,
                  n * channels * sizeof(float));
      s.out_frames += n;
    }
    given += odone;
  };
  const size_t room = scratch.size() / channels;
  for (size_t fed = 0; fed < s.frames;) {
    size_t idone = 0, odone = 0;
    if (soxr_process(r, in + fed * channels, s.frames - fed, &idone, scratch.data(), room, &odone))
      return false;
    if (idone == 0 && odone == 0) return false;
    fed += idone;
    keep(odone);
  }
  if (!s.last) return given >= to;
  for (;;) {
    size_t odone = 0;
    if (soxr_process(r, nullptr, 0, nullptr, scratch.data(), room, &odone)) return false;
    if (odone == 0) return true;
    keep(odone);
  }
}

soxr_t New_Resampler(uint32_t in_rate, uint32_t out_rate, size_t channels, bool draft) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io_spec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(draft ? SOXR_LQ : SOXR_VHQ, SOXR_LINEAR_PHASE);
  if (!draft) quality.passband_end = Passband_End;
  // One thread a resampler: the fit runs its segments side by side itself.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t r = soxr_create(double(in_rate), double(out_rate), unsigned(channels), &error, &io_spec, &quality, &runtime);
  if (r && error) {
    soxr_delete(r);
    return nullptr;
  }
  return r;
}

}  // namespace

// One fit under way: the open source, decoder and resampler, released on
// every way out, with the map and buffers of its blocks.
struct Fit_Run {
  Source_Io io;
  SNDFILE* sf = nullptr;
  soxr_t resampler = nullptr;
  SF_INFO info{};
  Channel_Map map;
  Quantiser q;
  uint32_t out_rate = 0;
  size_t in_channels = 0;
  size_t out_channels = 0;
  size_t block_frames = 0;
  bool resample = false;
  std::vector<float> decoded, mapped, resampled;
  // A 16- or 24-bit PCM WAV decoded here, not by libsndfile: its sample
  // width in bytes (0: libsndfile decodes), the raw block and the frames of
  // the data chunk not read yet.
  bool own_decode = true;
  unsigned pcm_bytes = 0;
  std::vector<uint8_t> raw;
  uint64_t pcm_left = 0;
  uint64_t frames_read = 0;
  uint64_t frames_out = 0;
  bool source_ended = false;
  // The gain and the frames kept (fit_steps.h), counted in the frames the
  // fit gives before any is left out.
  float gain = 1.0f;
  uint64_t keep_from = 0, keep_to = UINT64_MAX;
  uint64_t frames_given = 0;
  // The resampling's segments (plan.length 0: one pass), the one being
  // filled and one to fill next, when the fit runs on this thread alone.
  Segment_Plan plan;
  std::unique_ptr<Segment> filling, spare;
  uint32_t in_rate = 0;
  bool draft = false;
  ~Fit_Run() {
    if (resampler) soxr_delete(resampler);
    if (sf) sf_close(sf);
    if (io.handle != platform::No_File) platform::files->close(io.handle);
  }
};

namespace {

// A 16- or 24-bit PCM WAV is decoded by the fit itself, three times as
// fast as through libsndfile and to the same floats, where the chunk reader
// finds the samples libsndfile found: the same format, channels, sample
// width and frame count. Anything else, or any doubt, stays libsndfile's,
// which then reads on from where it stood. False when a file step failed.
bool Take_Own_Pcm(Fit_Run& run) {
  const SF_INFO& info = run.info;
  const int type = info.format & SF_FORMAT_TYPEMASK, sub = info.format & SF_FORMAT_SUBMASK;
  const bool wav = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
  if (!run.own_decode || !wav || (sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_PCM_24) || info.frames <= 0)
    return true;
  const platform::File_Layer& fs = *platform::files;
  const unsigned bytes = sub == SF_FORMAT_PCM_16 ? 2 : 3;
  Wav_Header_Record header{};
  Wav_Layout_Record layout{};
  if (!Source_Did(run.io, fs.seek(run.io.handle, 0))) return false;
  platform::File_Fault step{};
  bool ours = Read_Wav_Chunks(run.io.handle, header, layout, step);
  // The file libsndfile took for a WAV with samples is longer than 44
  // bytes: a short first read is a failed step too.
  if (!ours && (layout.fault == Wav_Fault::Read_Failed || layout.fault == Wav_Fault::Too_Short))
    return Source_Did(run.io, platform::File_Step{false, step});
  const uint16_t tag = platform::Get(header.format_tag), channels = platform::Get(header.channels);
  const uint64_t frame_bytes = uint64_t(bytes) * uint64_t(info.channels);
  if (ours) {
    const uint64_t data = run.io.size > layout.data_offset ? run.io.size - layout.data_offset : 0;
    ours = layout.chunked && (tag == 1 || (tag == 0xFFFE && layout.extensible && layout.sub_format == 1)) &&
           channels == uint16_t(info.channels) && platform::Get(header.block_align) == frame_bytes &&
           platform::Get(header.bits_per_sample) == 8 * bytes &&
           std::min(layout.data_bytes, data) / frame_bytes == uint64_t(info.frames);
  }
  if (!Source_Did(run.io, fs.seek(run.io.handle, ours ? layout.data_offset : run.io.pos))) return false;
  if (!ours) return true;
  run.pcm_bytes = bytes;
  run.pcm_left = uint64_t(info.frames);
  return true;
}

// Cuts the resampling into segments of about `length` source frames, with
// the overlap the resampler's reach asks for: twice the source frames it
// takes in before it gives its first frame, which is its filter's reach
// and its blocks' latency together. False when the resampler failed.
bool Plan_Segments(Fit_Run& run, uint64_t length) {
  if (length == 0 || !run.resample) return true;
  Segment_Plan& p = run.plan;
  const uint64_t common = std::gcd(uint64_t(run.in_rate), uint64_t(run.out_rate));
  p.step_in = run.in_rate / common;
  p.step_out = run.out_rate / common;
  // Rates whose step is longer than a segment (no two common rates have
  // one) are resampled in one pass, so that no segment outgrows its length.
  if (p.step_in > Fit_Segment_Frames) {
    p = Segment_Plan{};
    return true;
  }
  constexpr size_t Probe_Frames = 64;
  const std::vector<float> silence(Probe_Frames * run.out_channels, 0.0f);
  uint64_t taken = 0;
  for (size_t odone = 0; odone == 0;) {
    size_t idone = 0;
    if (soxr_process(run.resampler, silence.data(), Probe_Frames, &idone, run.resampled.data(), Resampled_Frames,
                     &odone) ||
        (idone == 0 && odone == 0) || taken > (uint64_t(1) << 26))
      return false;
    taken += idone;
  }
  if (soxr_clear(run.resampler)) return false;
  p.prime = p.ahead = Round_Up(2 * taken, p.step_in);
  // Nor is a resampler whose reach alone would fill many segments.
  if (p.prime > 8 * Fit_Segment_Frames) {
    p = Segment_Plan{};
    return true;
  }
  // Segments long beside their overlap, so that it costs a few percent.
  p.length = Round_Up(std::max(length, 8 * p.prime), p.step_in);
  run.filling = New_Segment(p, run.out_channels * sizeof(float));
  return true;
}

// Opens and looks the source over and sets the fit up; the cause when it
// is refused, else empty. Nothing is written yet.
std::string Begin(Fit_Run& run, const std::string& source, const Fit_Target& target) {
  if (!Source_Did(run.io, platform::files->open_read(source, run.io.handle)) ||
      !Source_Did(run.io, platform::files->size(run.io.handle, run.io.size)))
    return Step_Cause(run.io);

  SF_VIRTUAL_IO vio = Source_Io_Calls();
  SF_INFO& info = run.info;
  int open_error = SF_ERR_NO_ERROR;
  run.sf = Open_Decoder_Io(vio, info, &run.io, open_error);
  // A step that failed while libsndfile looked the file over counts even
  // when libsndfile went on without it.
  if (run.io.failed) return Step_Cause(run.io);
  if (!run.sf) return Sndfile_Cause(open_error);
  if (info.channels < 1) return "The source has no channels.";
  if (info.samplerate < 1) return "The source states no sample rate.";

  const uint32_t in_rate = uint32_t(info.samplerate);
  run.out_rate = Fit_Mus_Rate;
  if (target.kind == Fit_Kind::Mel) run.out_rate = target.rate.value_or(in_rate);
  if (target.kind == Fit_Kind::Decoded) run.out_rate = in_rate;
  if (run.out_rate == 0) return "A sample rate of 0 cannot be fitted.";

  run.map = Map_Channels(run.sf, info.channels, target);
  run.in_channels = size_t(info.channels);
  run.out_channels = run.map.outputs;
  run.resample = in_rate != run.out_rate;

  run.in_rate = in_rate;
  run.draft = target.draft;
  if (run.resample) {
    run.resampler = New_Resampler(in_rate, run.out_rate, run.out_channels, target.draft);
    if (!run.resampler) return "The resampler cannot take these rates.";
    run.resampled.resize(Resampled_Frames * run.out_channels);
  }

  run.q.dither = target.dither && (run.resample || !At_Most_16_Bits(info.format) || !run.map.Exact() ||
                                   target.gain != 1.0f);
  run.gain = target.gain;
  run.keep_from = target.keep_from;
  run.keep_to = target.keep_to;
  run.own_decode = target.own_decode;
  if (!Take_Own_Pcm(run)) return Step_Cause(run.io);
  run.block_frames = std::max<size_t>(1, (run.pcm_bytes ? Pcm_Block_Samples : Block_Samples) / run.in_channels);
  run.decoded.resize(run.block_frames * run.in_channels);
  if (run.pcm_bytes) run.raw.resize(run.block_frames * run.in_channels * run.pcm_bytes);
  run.mapped.resize(run.block_frames * run.out_channels);
  return "";
}

// Begin, then the segments planned for a fit that runs: a preview needs
// none.
std::string Begin_Run(Fit_Run& run, const std::string& source, const Fit_Target& target) {
  std::string cause = Begin(run, source, target);
  if (cause.empty() && !Plan_Segments(run, target.segment_frames)) cause = "The resampler failed.";
  return cause;
}

// The part of `frames` output frames, given from output frame `at` on, that
// the fit keeps: from frame `first` of them, `count` frames.
struct Kept_Part {
  size_t first = 0, count = 0;
};
Kept_Part Kept_Of(const Fit_Run& run, uint64_t at, size_t frames) {
  const uint64_t from = std::max(at, run.keep_from), to = std::min(at + frames, run.keep_to);
  if (to <= from) return {};
  return {size_t(from - at), size_t(to - from)};
}

void Apply_Gain(float gain, float* samples, size_t n) {
  if (gain != 1.0f)
    for (size_t k = 0; k < n; ++k) samples[k] *= gain;
}

// samples is one of the run's own buffers: the gain goes into it in place.
// placed: they have their gain and went to the sink's place already, on the
// thread that resampled them.
bool Emit(Fit_Run& run, float* samples, size_t frames, const Fit_Sink& sink, bool placed = false) {
  // The frames outside the kept ones go first.
  const Kept_Part kept = Kept_Of(run, run.frames_given, frames);
  run.frames_given += frames;
  // The resampler may give nothing yet for a short first block: no write
  // at all then, rather than one of no bytes from a buffer never filled.
  if (kept.count == 0) return true;
  float* block = samples + kept.first * run.out_channels;
  frames = kept.count;
  if (!placed) {
    Apply_Gain(run.gain, block, frames * run.out_channels);
    if (sink.place && !sink.place(sink.context, run.frames_out, block, frames)) return false;
  }
  run.frames_out += frames;
  if (sink.samples && !sink.samples(sink.context, block, frames)) return false;
  return !sink.write || run.q.Put(block, frames * run.out_channels, sink);
}

// After the decoder's last frame: whether the source ended as it should.
bool Ended_Well(const Fit_Run& run, std::string& cause) {
  if (const int code = sf_error(run.sf); code != SF_ERR_NO_ERROR) {
    cause = "Damaged part way: " + Sndfile_Cause(code);
    if (cause.size() > Fit_Cause_Width) cause = "The source is damaged part way through.";
    return false;
  }
  // A FLAC or MP3 damaged part way often just ends: libsndfile reports no
  // error, only fewer frames than the file states. An MP3 without a length
  // tag states an estimate from its size, so it is allowed two of its
  // frames short.
  const SF_INFO& info = run.info;
  const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  const uint64_t slack = mpeg ? 2 * 1152 : 0;
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && run.frames_read + slack < uint64_t(info.frames)) {
    cause = "The source ends before its stated length.";
    return false;
  }
  return true;
}

// The source's close is a file step like any other.
bool Close_Source(Fit_Run& run, std::string& cause) {
  sf_close(run.sf);
  run.sf = nullptr;
  const platform::File_Step closed = platform::files->close(run.io.handle);
  if (!closed) run.io.fault = closed.fault;
  run.io.handle = platform::No_File;
  if (!closed || run.io.failed) {
    cause = Step_Cause(run.io);
    return false;
  }
  return true;
}

// A segment resampled on this thread and handed on, its buffer kept for the
// one after next.
bool Put_Segment(Fit_Run& run, std::unique_ptr<Segment> s, const Fit_Sink& sink, std::string& cause) {
  const bool resampled = Resample_Segment(run.resampler, run.plan, run.out_channels, *s, s->in.data(), run.resampled);
  const bool emitted = resampled && Emit(run, s->out.data(), s->out_frames, sink);
  run.spare = std::move(s);
  if (!resampled) cause = "The resampler failed.";
  else if (!emitted) cause = Output_Cause(sink);
  return emitted;
}

// The checks once the decoder has given its last frame, the resampler's
// tail, and the source's close. False with the cause on a failure.
bool Finish(Fit_Run& run, const Fit_Sink& sink, std::string& cause) {
  if (!Ended_Well(run, cause)) return false;
  if (run.resample && run.plan.length) {
    run.filling->last = true;
    if (!Put_Segment(run, std::move(run.filling), sink, cause)) return false;
  } else if (run.resample) {
    for (;;) {
      size_t odone = 0;
      if (soxr_process(run.resampler, nullptr, 0, nullptr, run.resampled.data(), Resampled_Frames, &odone)) {
        cause = "The resampler failed.";
        return false;
      }
      if (odone == 0) break;
      if (!Emit(run, run.resampled.data(), odone, sink)) {
        cause = Output_Cause(sink);
        return false;
      }
    }
  }
  return Close_Source(run, cause);
}

// The fit's own read of a block of PCM into run.raw: whole frames, as many
// as the block holds and the data chunk has left; fewer only where the file
// ends.
size_t Read_Pcm_Raw(Fit_Run& run) {
  const size_t frame_bytes = run.in_channels * run.pcm_bytes;
  const size_t want = size_t(std::min<uint64_t>(run.block_frames, run.pcm_left)) * frame_bytes;
  size_t have = 0;
  while (have < want) {
    size_t got = 0;
    if (!Source_Did(run.io, platform::files->read_up_to(run.io.handle, run.raw.data() + have, want - have, got)))
      return 0;
    if (got == 0) break;
    have += got;
  }
  const size_t frames = have / frame_bytes;
  run.pcm_left -= frames;
  return frames;
}

// The same block decoded, into run.decoded.
sf_count_t Read_Pcm(Fit_Run& run) {
  const size_t frames = Read_Pcm_Raw(run);
  Pcm_To_Float(run.raw.data(), frames * run.in_channels, run.pcm_bytes, run.decoded.data());
  return sf_count_t(frames);
}

// frames of the source's samples at `decoded` mapped to the output's
// channels at `mapped`.
void Map_Block(const Fit_Run& run, const float* decoded, size_t frames, float* mapped) {
  const Mix_Taps taps[2] = {{run.map.taps[0].data(), run.map.taps[0].size()},
                            {run.map.taps[1].data(), run.map.taps[1].size()}};
  Mix_Frames(decoded, run.in_channels, frames, taps, run.out_channels, mapped);
}

// One block of the source decoded and mapped to the output's channels in
// run.mapped: its frames, 0 at the end. A failed step leaves run.io failed.
size_t Read_Block(Fit_Run& run) {
  const sf_count_t got =
      run.pcm_bytes ? Read_Pcm(run) : sf_readf_float(run.sf, run.decoded.data(), sf_count_t(run.block_frames));
  if (run.io.failed || got <= 0) return 0;
  run.frames_read += uint64_t(got);
  const size_t n = size_t(got);
  Map_Block(run, run.decoded.data(), n, run.mapped.data());
  return n;
}

// One block of the source through the map and the resampler to the sink;
// after the last, the finish. ended tells when the whole fit is done.
bool Step(Fit_Run& run, const Fit_Sink& sink, bool& ended, std::string& cause) {
  ended = false;
  const size_t n = Read_Block(run);
  if (run.io.failed) {
    cause = Step_Cause(run.io);
    return false;
  }
  if (n == 0) {
    ended = true;
    return Finish(run, sink, cause);
  }
  const size_t out_channels = run.out_channels;
  if (!run.resample) {
    if (!Emit(run, run.mapped.data(), n, sink)) {
      cause = Output_Cause(sink);
      return false;
    }
  } else if (run.plan.length) {
    const size_t frame_bytes = out_channels * sizeof(float);
    auto fresh = [&] { return run.spare ? std::move(run.spare) : New_Segment(run.plan, frame_bytes); };
    auto complete = [&](std::unique_ptr<Segment> s) { return Put_Segment(run, std::move(s), sink, cause); };
    const auto* mapped = reinterpret_cast<const uint8_t*>(run.mapped.data());
    if (!Fill_Segments(run.plan, frame_bytes, run.filling, mapped, n, run.frames_read, fresh, complete))
      return false;
  } else {
    size_t fed = 0;
    while (fed < n) {
      size_t idone = 0, odone = 0;
      if (soxr_process(run.resampler, &run.mapped[fed * out_channels], n - fed, &idone, run.resampled.data(),
                       Resampled_Frames, &odone)) {
        cause = "The resampler failed.";
        return false;
      }
      if (idone == 0 && odone == 0) {
        cause = "The resampler stopped.";
        return false;
      }
      fed += idone;
      if (!Emit(run, run.resampled.data(), odone, sink)) {
        cause = Output_Cause(sink);
        return false;
      }
    }
  }
  if (sink.pace) sink.pace(sink.context, run.frames_read);
  return true;
}

// ---- The segments on many threads: one decodes ahead and fills them, the
// others resample them, and the caller's thread hands them to the sink in
// their order. At most a few more segments than threads are under way, so
// the memory stays the same whatever the source's length.

// Threads made here take no asynchronous signal: a signal that ends the
// run reaches the thread that called the fit, or one of the caller's own.
bool Start_Thread(std::vector<std::thread>& threads, void (*body)(void*), void* context) {
  const platform::Async_Signals_Held held;
  try {
    threads.emplace_back(body, context);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

struct Split_Fit;
struct Resampling_Thread {
  Split_Fit* fit;
  soxr_t resampler;
};

struct Split_Fit {
  Fit_Run& run;
  const Fit_Sink& sink;
  // The threads make the file's bytes themselves where the sink takes
  // bytes alone.
  bool make_bytes = false;
  std::vector<soxr_t> resamplers;  // one a resampling thread
  std::vector<Resampling_Thread> bodies;
  std::vector<std::thread> threads;

  std::mutex lock;
  std::condition_variable to_resample, to_hand_on, to_decode;
  std::deque<std::unique_ptr<Segment>> filled;     // waiting for a resampling thread
  std::map<uint64_t, std::unique_ptr<Segment>> resampled;  // by index, waiting for their turn
  std::vector<std::unique_ptr<Segment>> spare;
  size_t under_way = 0, most_under_way = 0;
  uint64_t handed = 0;  // segments filled and given to the resampling threads
  bool stop = false;
  bool decode_failed = false;
  std::string decode_cause;

  Split_Fit(Fit_Run& r, const Fit_Sink& s) : run(r), sink(s) {}
  // Stops and joins every thread.
  void Stop() {
    {
      const std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    to_resample.notify_all();
    to_decode.notify_all();
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  // Every way out stops and joins every thread first.
  ~Split_Fit() {
    Stop();
    for (soxr_t r : resamplers) soxr_delete(r);
  }
};

// The quantised bytes of a resampled segment, made on a resampling thread:
// the dither of each sample is drawn from its place in the output, so they
// are those the caller's thread would make.
void Make_Bytes(const Fit_Run& run, Segment& s) {
  const uint64_t at = Out_At(run.plan, s.index * run.plan.length);
  const Kept_Part kept = Kept_Of(run, at, s.out_frames);
  s.kept = kept.count;
  s.clipped = 0;
  if (kept.count == 0) return;
  const size_t samples = kept.count * run.out_channels;
  float* block = s.out.data() + kept.first * run.out_channels;
  Apply_Gain(run.gain, block, samples);
  s.bytes.resize(samples * 2);
  const uint64_t position = (at + kept.first - run.keep_from) * run.out_channels;
  s.clipped = Quantise(block, samples, run.q.dither, position, s.bytes.data());
}

// A resampled segment's kept frames given their gain and handed to the
// sink's place on the resampling thread, at their frame of the output.
void Place_Segment(const Fit_Run& run, const Fit_Sink& sink, Segment& s) {
  const uint64_t at = Out_At(run.plan, s.index * run.plan.length);
  const Kept_Part kept = Kept_Of(run, at, s.out_frames);
  s.placed = true;
  if (kept.count == 0) return;
  float* block = s.out.data() + kept.first * run.out_channels;
  Apply_Gain(run.gain, block, kept.count * run.out_channels);
  s.place_ok = sink.place(sink.context, at + kept.first - run.keep_from, block, kept.count);
}

// The decode's thread reads the source a block at a time and fills the
// segments with it: the PCM the fit decodes itself as it is in the file,
// for the resampling threads to decode, else libsndfile's samples mapped.
void Decode_Ahead(void* context) {
  Split_Fit& f = *static_cast<Split_Fit*>(context);
  Fit_Run& run = f.run;
  const bool pcm = run.pcm_bytes != 0;
  const size_t frame_bytes = pcm ? run.in_channels * run.pcm_bytes : run.out_channels * sizeof(float);
  auto fresh = [&f, frame_bytes]() -> std::unique_ptr<Segment> {
    std::unique_ptr<Segment> s;
    {
      std::unique_lock<std::mutex> held(f.lock);
      f.to_decode.wait(held, [&f] { return f.stop || f.under_way < f.most_under_way; });
      if (f.stop) return nullptr;
      ++f.under_way;
      if (!f.spare.empty()) {
        s = std::move(f.spare.back());
        f.spare.pop_back();
      }
    }
    return s ? std::move(s) : New_Segment(f.run.plan, frame_bytes);
  };
  auto hand_on = [&f](std::unique_ptr<Segment> s) {
    {
      const std::lock_guard<std::mutex> held(f.lock);
      if (f.stop) return false;
      f.filled.push_back(std::move(s));
      ++f.handed;
    }
    f.to_resample.notify_one();
    return true;
  };
  auto failed = [&f](std::string cause) {
    {
      const std::lock_guard<std::mutex> held(f.lock);
      f.decode_failed = true;
      f.decode_cause = std::move(cause);
    }
    f.to_hand_on.notify_all();
  };
  std::unique_ptr<Segment> now = pcm ? New_Segment(run.plan, frame_bytes) : std::move(run.filling);
  if (pcm) run.filling.reset();
  now->pcm = pcm;
  for (;;) {
    size_t n = 0;
    if (pcm) {
      n = Read_Pcm_Raw(run);
      run.frames_read += n;
    } else {
      n = Read_Block(run);
    }
    if (run.io.failed) return failed(Step_Cause(run.io));
    if (n == 0) break;
    const auto* frames = pcm ? run.raw.data() : reinterpret_cast<const uint8_t*>(run.mapped.data());
    if (!Fill_Segments(run.plan, frame_bytes, now, frames, n, run.frames_read, fresh, hand_on)) return;
  }
  std::string cause;
  if (!Ended_Well(run, cause)) return failed(std::move(cause));
  now->last = true;
  now->source_end = run.frames_read;
  hand_on(std::move(now));
}

// A segment of PCM decoded and mapped into `mapped`, a block at a time
// through `decoded`, as the decode's thread would have given it.
const float* Decode_Segment(const Fit_Run& run, Segment& s, std::vector<float>& decoded, std::vector<float>& mapped) {
  if (!s.pcm) return s.in.data();
  mapped.resize(s.frames * run.out_channels);
  decoded.resize(run.block_frames * run.in_channels);
  const size_t frame_bytes = run.in_channels * run.pcm_bytes;
  for (size_t at = 0; at < s.frames; at += run.block_frames) {
    const size_t n = std::min(run.block_frames, s.frames - at);
    Pcm_To_Float(Bytes_Of(s) + at * frame_bytes, n * run.in_channels, run.pcm_bytes, decoded.data());
    Map_Block(run, decoded.data(), n, mapped.data() + at * run.out_channels);
  }
  return mapped.data();
}

void Resample_Ahead(Split_Fit& f, soxr_t resampler) {
  std::vector<float> scratch(Resampled_Frames * f.run.out_channels), decoded, mapped;
  for (;;) {
    std::unique_ptr<Segment> s;
    {
      std::unique_lock<std::mutex> held(f.lock);
      f.to_resample.wait(held, [&f] { return f.stop || !f.filled.empty(); });
      if (f.stop) return;
      s = std::move(f.filled.front());
      f.filled.pop_front();
    }
    const float* in = Decode_Segment(f.run, *s, decoded, mapped);
    s->ok = Resample_Segment(resampler, f.run.plan, f.run.out_channels, *s, in, scratch);
    s->placed = false;
    s->place_ok = true;
    if (s->ok && f.make_bytes) Make_Bytes(f.run, *s);
    else if (s->ok && f.sink.place) Place_Segment(f.run, f.sink, *s);
    {
      const std::lock_guard<std::mutex> held(f.lock);
      const uint64_t index = s->index;
      f.resampled[index] = std::move(s);
    }
    f.to_hand_on.notify_all();
  }
}

// The segments handed to the sink in their order, as Step and Finish hand
// them one after another; then the source's close. Same causes, same bytes.
// by_source: the failure was the decode's.
bool Hand_On(Split_Fit& f, const Fit_Sink& sink, std::string& cause, bool& by_source) {
  Fit_Run& run = f.run;
  for (uint64_t next = 0;; ++next) {
    std::unique_ptr<Segment> s;
    {
      std::unique_lock<std::mutex> held(f.lock);
      f.to_hand_on.wait(held, [&] { return f.resampled.count(next) || (f.decode_failed && f.handed <= next); });
      const auto it = f.resampled.find(next);
      if (it == f.resampled.end()) {
        cause = f.decode_cause;
        by_source = true;
        return false;
      }
      s = std::move(it->second);
      f.resampled.erase(it);
    }
    if (!s->ok) {
      cause = "The resampler failed.";
      return false;
    }
    if (!s->place_ok) {
      cause = Output_Cause(sink);
      return false;
    }
    bool written = true;
    if (f.make_bytes) {
      run.frames_given += s->out_frames;
      if (s->kept > 0) {
        run.frames_out += s->kept;
        run.q.clipped += s->clipped;
        run.q.position += s->kept * run.out_channels;
        written = sink.write(sink.context, s->bytes.data(), s->bytes.size());
      }
    } else {
      written = Emit(run, s->out.data(), s->out_frames, sink, s->placed);
    }
    if (!written) {
      cause = Output_Cause(sink);
      return false;
    }
    if (sink.pace) sink.pace(sink.context, s->source_end);
    const bool last = s->last;
    {
      const std::lock_guard<std::mutex> held(f.lock);
      f.spare.push_back(std::move(s));
      --f.under_way;
    }
    f.to_decode.notify_one();
    if (last) return true;
  }
}

// The fit's resampling run on up to `threads` threads, the decode on one of
// them. False with the cause as a fit on one thread gives it; `ran` false
// when no thread could be made, so that the caller fits on its own.
bool Split_Run(Fit_Run& run, unsigned threads, const Fit_Sink& sink, bool& ran, std::string& cause) {
  ran = false;
  Split_Fit f(run, sink);
  f.make_bytes = sink.write && !sink.samples;
  const unsigned resampling = std::max(1u, threads - 1);
  for (unsigned k = 0; k < resampling; ++k) {
    soxr_t r = New_Resampler(run.in_rate, run.out_rate, run.out_channels, run.draft);
    if (!r) break;
    f.resamplers.push_back(r);
  }
  static constexpr auto resample = [](void* c) {
    auto& t = *static_cast<Resampling_Thread*>(c);
    Resample_Ahead(*t.fit, t.resampler);
  };
  f.bodies.reserve(f.resamplers.size());
  for (soxr_t r : f.resamplers) {
    f.bodies.push_back({&f, r});
    if (!Start_Thread(f.threads, resample, &f.bodies.back())) break;
  }
  if (f.threads.empty()) return true;
  f.most_under_way = f.threads.size() + 2;
  if (!Start_Thread(f.threads, Decode_Ahead, &f)) return true;
  ran = true;
  bool by_source = false;
  const bool handed = Hand_On(f, sink, cause, by_source);
  f.Stop();
  // A fit on one thread reads nothing past the failure that stops it: a
  // step of the source the decode's thread failed after that does not count.
  if (!handed && !by_source) {
    run.io.failed = false;
    run.io.fault = {};
  }
  return handed;
}

// ---- The fit read a piece at a time, for playback.

// The fitted bytes go into the reading's pending bytes, to be handed out.
bool Keep_Pending(void* context, const void* bytes, size_t n) {
  Fitted_Reading& fitted = *static_cast<Fitted_Reading*>(context);
  const auto* b = static_cast<const uint8_t*>(bytes);
  fitted.pending.insert(fitted.pending.end(), b, b + n);
  return true;
}

}  // namespace

namespace {

// libsndfile's own name of a major or sub-format, up to its explanation in
// brackets ("FLAC (Free Lossless Audio Codec)" gives "FLAC").
std::string Sndfile_Format_Name(int format) {
  SF_FORMAT_INFO about{};
  about.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &about, sizeof about) != 0 || !about.name) return "unknown";
  std::string name = about.name;
  if (const size_t bracket = name.find(" ("); bracket != std::string::npos) name.resize(bracket);
  return name;
}

// The sample encodings in the words the notes use for a WAV; the others
// by libsndfile's name.
std::string Encoding_Name(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return Sndfile_Format_Name(format & SF_FORMAT_SUBMASK);
  }
}

Channel_Rule Rule_Of(const Fit_Run& run) {
  if (run.in_channels > 2) return Channel_Rule::Down_Mixed;
  if (run.in_channels == run.out_channels) return Channel_Rule::As_They_Are;
  if (run.in_channels == 1) return Channel_Rule::Duplicated;
  return run.map.taps[0].size() == 1 ? Channel_Rule::Second_Channel : Channel_Rule::Mixed;
}

}  // namespace

Fit_Preview Preview_Fit(const std::string& source, const Fit_Target& target) {
  Fit_Run run;
  Fit_Preview p;
  p.cause = Begin(run, source, target);
  if (p.cause.size() > Fit_Cause_Width) p.cause.resize(Fit_Cause_Width);
  if (run.sf) {
    const SF_INFO& info = run.info;
    p.format = Sndfile_Format_Name(info.format & SF_FORMAT_TYPEMASK);
    p.encoding = Encoding_Name(info.format);
    p.source_rate = uint32_t(std::max(info.samplerate, 0));
    p.source_channels = uint16_t(std::clamp(info.channels, 0, 65535));
    p.frames_known = info.frames >= 0 && info.frames != SF_COUNT_MAX;
    p.source_frames = p.frames_known ? uint64_t(info.frames) : 0;
    p.narrowed = !At_Most_16_Bits(info.format);
  }
  if (!p.cause.empty()) {
    if (run.io.failed) p.failure = Step_Failure(run.io.fault);
    return p;
  }
  p.ok = true;
  p.rate = run.out_rate;
  p.channels = uint16_t(run.out_channels);
  p.resampled = run.resample;
  p.rule = Rule_Of(run);
  return p;
}

Mel_Header_Record Mel_Fit_Header(Mel_Header_Record header, uint32_t samples_rate) {
  const bool random = platform::Get(header.random_from) > 1 || platform::Get(header.random_to) > 1;
  platform::Set(header.sample_rate, random ? -1 : int32_t(std::min<uint32_t>(samples_rate, INT32_MAX)));
  return header;
}

unsigned Usable_Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string Clip_Note(uint64_t clipped) {
  if (clipped == 0) return "";
  return std::to_string(clipped) + (clipped == 1 ? " sample clipped" : " samples clipped");
}

namespace {

// A failure of the fit with the file step behind it, if any: a failed read
// of the source, else the sink's failed step.
Fit_Result Failed(const Fit_Run& run, const Fit_Sink& sink, std::string cause) {
  Fit_Result r = Failed(std::move(cause));
  if (run.io.failed) {
    r.failure = Step_Failure(run.io.fault);
  } else if (sink.fault && (sink.fault->error != 0 || sink.fault->refusal != platform::File_Refusal::None)) {
    r.failure = Step_Failure(*sink.fault);
    r.output_failed = true;
  }
  return r;
}

}  // namespace

Fit_Result Fit(const std::string& source, const Fit_Target& target, const Fit_Sink& sink) {
  if (target.scratch && !target.scratch->spent) return Fit_From_Scratch(source, target, sink);
  Fit_Run run;
  if (std::string cause = Begin_Run(run, source, target); !cause.empty()) return Failed(run, sink, std::move(cause));
  if (sink.open && !sink.open(sink.context, run.io.handle)) return Failed(run, sink, Output_Cause(sink));
  if (sink.begin && !sink.begin(sink.context, run.out_rate, uint16_t(run.out_channels)))
    return Failed(run, sink, Output_Cause(sink));
  if (target.kind == Fit_Kind::Mel && sink.write && !sink.write(sink.context, &target.header, sizeof target.header))
    return Failed(run, sink, Output_Cause(sink));
  // A source known to fill no more than one segment runs as it always did.
  const sf_count_t stated = run.info.frames;
  const bool one_segment = stated > 0 && stated != SF_COUNT_MAX && uint64_t(stated) < Segment_End(run.plan, 0);
  bool split = false;
  if (run.plan.length && target.threads > 1 && !one_segment) {
    std::string cause;
    if (!Split_Run(run, target.threads, sink, split, cause) || (split && !Close_Source(run, cause)))
      return Failed(run, sink, std::move(cause));
  }
  for (bool ended = split; !ended;) {
    std::string cause;
    if (!Step(run, sink, ended, cause)) return Failed(run, sink, std::move(cause));
  }
  Fit_Result result;
  result.ok = true;
  result.frames = run.frames_out;
  result.clipped = run.q.clipped;
  result.rate = run.out_rate;
  result.channels = uint16_t(run.out_channels);
  result.dithered = run.q.dither;
  result.source_frames = run.frames_read;
  return result;
}

Fitted_Reading::Fitted_Reading() = default;
Fitted_Reading::Fitted_Reading(Fitted_Reading&&) noexcept = default;
Fitted_Reading& Fitted_Reading::operator=(Fitted_Reading&&) noexcept = default;
Fitted_Reading::~Fitted_Reading() = default;

Fit_Result Open_Fitted(Fitted_Reading& fitted, const std::string& source, const Fit_Target& target) {
  Close_Fitted(fitted);
  fitted.run = std::make_unique<Fit_Run>();
  Fit_Run& run = *fitted.run;
  if (std::string cause = Begin_Run(run, source, target); !cause.empty()) {
    Close_Fitted(fitted);
    return Failed(std::move(cause));
  }
  Fit_Result r;
  r.ok = true;
  r.rate = run.out_rate;
  r.channels = uint16_t(run.out_channels);
  const sf_count_t stated = run.info.frames;
  if (stated > 0 && stated != SF_COUNT_MAX) {
    const uint64_t all = uint64_t(std::llround(double(stated) * run.out_rate / double(run.info.samplerate)));
    const uint64_t to = std::min(all, target.keep_to);
    r.frames = to > target.keep_from ? to - target.keep_from : 0;
  }
  return r;
}

long Read_Fitted(Fitted_Reading& fitted, uint8_t* out, size_t max_frames, std::string& cause) {
  if (!fitted.run) return 0;
  const Fit_Sink keep{&fitted, nullptr, Keep_Pending, nullptr};
  const size_t frame_bytes = fitted.run->out_channels * 2;
  const size_t want = max_frames * frame_bytes;
  while (fitted.pending.size() - fitted.used < want && !fitted.ended) {
    // What was handed out goes before the next block comes in.
    fitted.pending.erase(fitted.pending.begin(), fitted.pending.begin() + long(fitted.used));
    fitted.used = 0;
    if (!Step(*fitted.run, keep, fitted.ended, cause)) {
      if (cause.size() > Fit_Cause_Width) cause.resize(Fit_Cause_Width);
      return -1;
    }
  }
  const size_t frames = std::min(want, fitted.pending.size() - fitted.used) / frame_bytes;
  // None left at the end: no copy, whose source may then be no memory.
  if (frames > 0) std::memcpy(out, fitted.pending.data() + fitted.used, frames * frame_bytes);
  fitted.used += frames * frame_bytes;
  return long(frames);
}

void Close_Fitted(Fitted_Reading& fitted) { fitted = Fitted_Reading{}; }

namespace {

// The fitted bytes reach the output in blocks of the copies' size, the
// first holding the header, so every write starts on a multiple of the
// block size; the last, shorter one goes out before the commit.
struct File_Sink {
  const std::string* name;
  void (*pace)(void*, uint64_t);
  void* pace_context;
  platform::File_Handle out = platform::No_File;
  std::unique_ptr<Block_Page[]> pages;
  size_t held = 0;  // bytes in the block not yet written
  platform::File_Fault fault{};  // the cause of the step that failed
};

bool File_Did(File_Sink& f, const platform::File_Step& step) {
  if (!step) f.fault = step.fault;
  return step.ok;
}

void File_Pace(void* c, uint64_t frames) {
  File_Sink& f = *static_cast<File_Sink*>(c);
  if (f.pace) f.pace(f.pace_context, frames);
}

bool File_Open(void* c, platform::File_Handle source) {
  File_Sink& f = *static_cast<File_Sink*>(c);
  if (!File_Did(f, platform::files->create(*f.name, source, f.out))) return false;
  f.pages = New_Block_Pages(Block_Bytes);
  return f.pages || File_Did(f, platform::Step_Failed(ENOMEM));
}

bool File_Flush(File_Sink& f) {
  const size_t n = f.held;
  f.held = 0;
  return n == 0 || File_Did(f, platform::files->write(f.out, Page_Bytes(f.pages), n));
}

bool File_Write(void* c, const void* bytes, size_t n) {
  File_Sink& f = *static_cast<File_Sink*>(c);
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    const size_t take = std::min(n, Block_Bytes - f.held);
    std::memcpy(Page_Bytes(f.pages) + f.held, from, take);
    f.held += take;
    from += take;
    n -= take;
    if (f.held == Block_Bytes && !File_Flush(f)) return false;
  }
  return true;
}

}  // namespace

Fit_Result Fit_To_File(const std::string& source, const Fit_Target& target, const std::string& output,
                       void (*pace)(void*, uint64_t), void* pace_context, platform::Commit_Report* report) {
  File_Sink file{&output, pace, pace_context, platform::No_File, nullptr, 0};
  Fit_Sink sink{&file, File_Open, File_Write, File_Pace};
  sink.fault = &file.fault;
  Fit_Result r = Fit(source, target, sink);
  if (file.out == platform::No_File) return r;
  platform::Commit_Report committed;
  auto output_failed = [&] {
    r = Failed(Output_Cause(sink));
    r.failure = Step_Failure(file.fault);
    r.output_failed = true;
  };
  if (r.ok && !File_Flush(file)) {
    output_failed();
    platform::files->abandon(file.out);
  } else if (r.ok && !File_Did(file, platform::files->commit(file.out, committed))) {
    output_failed();
  } else if (!r.ok) {
    platform::files->abandon(file.out);
  }
  if (report) *report = committed;
  return r;
}

}  // namespace convert
