#include "convert/fit_steps.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <system_error>
#include <thread>
#include <memory>
#include <vector>

#include "convert/fit_loops.h"
#include "convert/records.h"
#include "convert/source_facts.h"
#include "platform/files/exit_cleanup.h"

namespace convert {

namespace {

Fit_Steps Refused(std::string cause) {
  Fit_Steps s;
  s.cause = std::move(cause);
  if (s.cause.size() > Fit_Cause_Width) s.cause.resize(Fit_Cause_Width);
  return s;
}

std::string Step_Cause(const platform::File_Step& step) { return Cause_Text(Step_Failure(step.fault)); }

// The first pass: the fit as target asks for it with no gain, nothing
// left out and no dither, into a meter on threads and, when kept, into a
// scratch file in blocks of Scratch_Frames.
constexpr size_t Scratch_Frames = 65536;

struct Pass_Meter {
  Stream_Meter meter;
  double silence_db = Default_Silence_Db;
  Fit_Scratch* scratch = nullptr;  // none: measured only
  std::vector<float> held;
  size_t channels = 1;
  uint64_t frames = 0;
  bool scratch_failed = false;
};

bool Pass_Begin(void* c, uint32_t rate, uint16_t channels) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  Start_Stream_Meter(p.meter, rate, channels, p.silence_db);
  p.channels = channels;
  if (p.scratch) {
    p.scratch->rate = rate;
    p.scratch->channels = channels;
    p.held.reserve(Scratch_Frames * channels);
  }
  return true;
}

// The frames held for the scratch file go there; a failed write leaves
// the pass without one, to measure on.
void Pass_Flush(Pass_Meter& p) {
  if (p.held.empty() || p.scratch_failed) return;
  if (!p.scratch->layer->write(p.scratch->file, p.held.data(), p.held.size() * sizeof(float))) p.scratch_failed = true;
  p.held.clear();
}

bool Pass_Samples(void* c, const float* frames, size_t n) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  if (!Stream_Frames(p.meter, frames, n)) return false;
  p.frames += n;
  if (!p.scratch || p.scratch_failed) return true;
  const size_t samples = n * p.channels;
  // A split fit hands over whole segments: they go to the file as they are.
  if (samples >= Scratch_Frames) {
    Pass_Flush(p);
    if (!p.scratch_failed && !p.scratch->layer->write(p.scratch->file, frames, samples * sizeof(float)))
      p.scratch_failed = true;
    return true;
  }
  for (size_t done = 0; done < samples;) {
    const size_t take = std::min(samples - done, Scratch_Frames * p.channels - p.held.size());
    p.held.insert(p.held.end(), frames + done, frames + done + take);
    done += take;
    if (p.held.size() == Scratch_Frames * p.channels) Pass_Flush(p);
  }
  return true;
}

// A new scratch file of the file layer in use; null when none can be made.
std::shared_ptr<Fit_Scratch> New_Scratch() {
  auto scratch = std::make_shared<Fit_Scratch>();
  scratch->layer = platform::files;
  if (!scratch->layer->scratch || !scratch->layer->scratch(scratch->file)) return nullptr;
  return scratch;
}

// keep, when given, gets the pass's output in a scratch file (null when
// none could be made or written: the fit then decodes again).
// fast: the fast recipe will do (only the length counts), else the fit's
// own, so that the figures are those of the samples written.
bool First_Pass(const std::string& source, const Fit_Target& target, double silence_db, Sound_Measure& measure,
                std::string& cause, bool fast, uint64_t keep_from = 0, uint64_t keep_to = UINT64_MAX,
                std::shared_ptr<Fit_Scratch>* keep = nullptr) {
  std::shared_ptr<Fit_Scratch> scratch = keep ? New_Scratch() : nullptr;
  Fit_Target draft = target;
  draft.scratch = nullptr;
  draft.draft = fast;
  draft.gain = 1.0f;
  draft.keep_from = keep_from;
  draft.keep_to = keep_to;
  Pass_Meter pass;
  pass.silence_db = silence_db;
  pass.scratch = scratch.get();
  Fit_Sink sink;
  sink.context = &pass;
  sink.begin = Pass_Begin;
  sink.samples = Pass_Samples;
  const Fit_Result r = Fit(source, draft, sink);
  if (!r.ok) {
    cause = r.cause;
    return false;
  }
  if (!Stream_Result(pass.meter, measure)) {
    cause = Step_Cause(platform::Step_Failed(ENOMEM));
    return false;
  }
  if (keep) {
    if (scratch) Pass_Flush(pass);
    if (scratch && !pass.scratch_failed) {
      scratch->frames = pass.frames;
      scratch->source_frames = r.source_frames;
      scratch->dithered = r.dithered;
    } else {
      scratch = nullptr;
    }
    *keep = scratch;
  }
  return true;
}

// The figures of the scratch file's frames [from, to), as a first pass
// over them would have them. False when a read fails (cause) or the meter
// has no memory.
bool Measure_Scratch(Fit_Scratch& scratch, uint64_t from, uint64_t to, double silence_db, Sound_Measure& measure,
                     std::string& cause) {
  Stream_Meter meter;
  Start_Stream_Meter(meter, scratch.rate, scratch.channels, silence_db);
  std::vector<float> block(Scratch_Frames * scratch.channels);
  const size_t frame_bytes = sizeof(float) * scratch.channels;
  platform::File_Step step = scratch.layer->seek(scratch.file, from * frame_bytes);
  for (uint64_t at = from; step && at < to;) {
    const size_t n = size_t(std::min<uint64_t>(Scratch_Frames, to - at));
    step = scratch.layer->read_exact(scratch.file, block.data(), n * frame_bytes);
    if (step && !Stream_Frames(meter, block.data(), n)) step = platform::Step_Failed(ENOMEM);
    at += n;
  }
  if (step && !Stream_Result(meter, measure)) step = platform::Step_Failed(ENOMEM);
  if (!step) cause = Step_Cause(step);
  return bool(step);
}

std::string Db_Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  // No "-0.0".
  return std::string(text) == "-0.0" ? "0.0" : text;
}

}  // namespace

uint64_t Frames_At(uint64_t frames, uint32_t from_rate, uint32_t rate) {
  if (from_rate == 0) return frames;
  const long double exact = (long double)frames * rate / from_rate;
  return uint64_t(std::ceil(exact)) + (rate == from_rate ? 0 : 1);
}

uint32_t Size_Ladder_Rate(uint32_t asked, uint64_t frames_at_asked) {
  auto fits = [&](uint32_t rate) {
    const uint64_t frames = Frames_At(frames_at_asked, asked, rate);
    return sizeof(Mel_Header_Record) + 2 * frames <= Largest_Played_Mel;
  };
  if (fits(asked)) return asked;
  for (uint32_t rate : Size_Ladder)
    if (rate < asked && fits(rate)) return rate;
  return 0;
}

Fit_Steps Plan_Fit_Steps(const std::string& source, const Fit_Options& options, Fit_Target& target) {
  Fit_Steps steps;
  steps.ok = true;
  if (!options.Any()) return steps;

  Fit_Target planned = target;
  const double silence_db = options.trim_db.value_or(Default_Silence_Db);
  Sound_Measure m;
  std::string cause;
  // A gain or a trim is applied to the pass's own output; a size alone
  // needs the length only.
  const bool kept = options.level != Level_Rule::As_It_Is || options.trim_db;
  std::shared_ptr<Fit_Scratch> scratch;
  std::shared_ptr<Fit_Scratch>* keep = kept && options.keep_pass ? &scratch : nullptr;
  if (!First_Pass(source, planned, silence_db, m, cause, !kept, 0, UINT64_MAX, keep))
    return Refused(cause);
  steps.measured = true;

  // The frames kept, at the pass's rate.
  const uint32_t pass_rate = m.rate;
  uint64_t keep_from = 0, keep_to = m.frames;
  auto trim_to = [&](const Sound_Measure& at) {
    keep_from = 0;
    keep_to = at.frames;
    if (!options.trim_db) return;
    const uint64_t margin = uint64_t(std::llround(Trim_Margin_Sec * at.rate));
    keep_from = at.first_sound > margin ? at.first_sound - margin : 0;
    keep_to = std::min(at.frames, at.end_of_sound + margin);
  };
  if (options.trim_db) {
    if (!m.any_sound) return Refused("All of it is silence below " + Db_Text(*options.trim_db) + " dBFS.");
    trim_to(m);
  }

  if (options.fit_size && planned.kind == Fit_Kind::Mel) {
    const uint32_t rate = Size_Ladder_Rate(pass_rate, keep_to - keep_from);
    if (rate == 0) {
      const uint32_t lowest = Size_Ladder[std::size(Size_Ladder) - 1];
      const double longest = double((Largest_Played_Mel - sizeof(Mel_Header_Record)) / 2) / lowest;
      char text[80];
      std::snprintf(text, sizeof text, "Needs to be %.1f s or shorter at %u Hz.",
                    std::floor(longest * 10) / 10, unsigned(lowest));
      return Refused(text);
    }
    if (rate != pass_rate) {
      planned.rate = rate;
      steps.rate_lowered = true;
      if (options.trim_db || options.level != Level_Rule::As_It_Is) {
        // What the lower rate leaves out above its Nyquist frequency counts
        // in the loudness: measured again as it will be written.
        scratch = nullptr;
        if (!First_Pass(source, planned, silence_db, m, cause, false, 0, UINT64_MAX, keep)) return Refused(cause);
        if (options.trim_db && !m.any_sound)
          return Refused("All of it is silence below " + Db_Text(*options.trim_db) + " dBFS.");
        trim_to(m);
      } else {
        keep_from = 0;
        keep_to = Frames_At(m.frames, pass_rate, rate);
        m.frames = keep_to;
        m.rate = rate;
      }
    }
  }
  steps.before = m;
  steps.rate = m.rate;
  const uint64_t all_frames = m.frames;
  // The loudness is that of what is kept: the blocks that held the edges of
  // the silence left out would pull it down.
  if (options.trim_db && options.level != Level_Rule::As_It_Is && (keep_from > 0 || keep_to < m.frames)) {
    const bool measured = scratch ? Measure_Scratch(*scratch, keep_from, keep_to, silence_db, m, cause)
                                  : First_Pass(source, planned, silence_db, m, cause, false, keep_from, keep_to);
    if (!measured) return Refused(cause);
  }

  double gain_db = 0;
  if (options.level == Level_Rule::Loudness) {
    if (m.loudness_kind == Loudness_Kind::Silent) return Refused("It is silent: no loudness to bring up.");
    gain_db = options.level_target - m.loudness_lufs;
  } else if (options.level == Level_Rule::Peak) {
    if (m.digital_silence) return Refused("It is digital silence: no peak to set.");
    gain_db = options.level_target - m.sample_peak_dbfs;
  }
  if (options.level != Level_Rule::As_It_Is && !m.digital_silence) {
    const double most = True_Peak_Ceiling - m.true_peak_dbtp;
    if (gain_db > most) {
      steps.short_by = gain_db - most;
      gain_db = most;
    }
  }
  steps.gain_db = gain_db;
  steps.trimmed_start = keep_from;
  steps.trimmed_end = all_frames - keep_to;
  steps.frames = keep_to - keep_from;

  // A gain scales every figure of level by itself.
  steps.after = m;
  steps.after.frames = steps.frames;
  if (m.loudness_kind != Loudness_Kind::Silent) steps.after.loudness_lufs += gain_db;
  steps.after.true_peak_dbtp += gain_db;
  steps.after.sample_peak_dbfs += gain_db;

  if (steps.rate_lowered) target.rate = planned.rate;
  target.gain = float(std::pow(10.0, gain_db / 20.0));
  target.keep_from = keep_from;
  target.keep_to = options.trim_db || steps.rate_lowered ? keep_to : UINT64_MAX;
  target.scratch = scratch;
  return steps;
}

namespace {

// The frames of a scratch file brought to 16 bits on threads, a block of
// Scratch_Frames each: the caller reads them into the ring in order and
// writes them out in order, the threads apply the gain and the dither in
// between. The dither of each sample is drawn from its place in the
// output, so the bytes are those of one thread.
constexpr unsigned Most_Replay_Threads = 8;

struct Replay_Block {
  std::vector<float> samples;
  std::vector<uint8_t> bytes;
  size_t n = 0;
  uint64_t position = 0;
  uint64_t clipped = 0;
  bool made = false;
};

struct Replay {
  float gain;
  bool dither;
  size_t channels;
  std::vector<Replay_Block> ring;
  std::mutex lock;
  std::condition_variable work, done;
  std::vector<size_t> queued;
  bool quit = false;
  std::vector<std::thread> threads;
  // The reader's thread, where the threads make the bytes: it reads the
  // scratch file's blocks [0, blocks) while the caller writes, each into
  // the ring once the caller has written the one it held before.
  std::thread reader;
  const Fit_Scratch* scratch = nullptr;
  uint64_t from = 0, to = 0, blocks = 0;
  uint64_t written = 0;             // blocks the caller has written
  uint64_t failed_at = UINT64_MAX;  // the block whose read failed, with
  platform::File_Fault fault{};     // its cause

  Replay(float g, bool d, size_t ch) : gain(g), dither(d), channels(ch), ring(1) { Size(ring[0]); }
  ~Replay() {
    {
      std::lock_guard<std::mutex> held(lock);
      quit = true;
    }
    work.notify_all();
    done.notify_all();
    if (reader.joinable()) reader.join();
    for (std::thread& t : threads) t.join();
  }
  // Block k's frames and its place in the output.
  void Place(Replay_Block& b, uint64_t k) const {
    b.n = size_t(std::min<uint64_t>(Scratch_Frames, to - (from + k * Scratch_Frames)));
    b.position = k * Scratch_Frames * channels;
  }
  void Read_All() {
    const size_t frame_bytes = sizeof(float) * channels;
    for (uint64_t k = 0; k < blocks; ++k) {
      {
        std::unique_lock<std::mutex> held(lock);
        done.wait(held, [&] { return quit || k < written + ring.size(); });
        if (quit) return;
      }
      Replay_Block& b = ring[size_t(k % ring.size())];
      Place(b, k);
      const platform::File_Step step = scratch->layer->read_exact(scratch->file, b.samples.data(), b.n * frame_bytes);
      if (!step) {
        std::lock_guard<std::mutex> held(lock);
        failed_at = k;
        fault = step.fault;
        done.notify_all();
        return;
      }
      Hand_Over(size_t(k % ring.size()));
    }
  }
  void Size(Replay_Block& b) const {
    b.samples.resize(Scratch_Frames * channels);
    b.bytes.resize(Scratch_Frames * channels * 2);
  }
  // The gain, and with bytes the 16-bit samples.
  void Make(Replay_Block& b, bool bytes) const {
    const size_t n = b.n * channels;
    if (!bytes && gain != 1.0f)
      for (size_t k = 0; k < n; ++k) b.samples[k] *= gain;
    if (bytes) b.clipped = Quantise(b.samples.data(), n, dither, b.position, b.bytes.data());
  }
  void Run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      work.wait(held, [&] { return quit || !queued.empty(); });
      if (quit) return;
      Replay_Block& b = ring[queued.back()];
      queued.pop_back();
      held.unlock();
      Make(b, false);
      Make(b, true);
      held.lock();
      b.made = true;
      done.notify_all();
    }
  }
  // Threads of the replay take no asynchronous signal: one that ends the
  // run reaches the caller's thread.
  // count threads, and the reader when any of them started; false when
  // the reader did not (the caller reads).
  bool Start(unsigned count) {
    const platform::Async_Signals_Held held;
    // Two blocks a thread in flight, and the one being written.
    ring.resize(2 * count + 1);
    for (Replay_Block& b : ring) Size(b);
    try {
      for (unsigned k = 0; k < count; ++k) threads.emplace_back([this] { Run(); });
      if (!threads.empty()) reader = std::thread([this] { Read_All(); });
    } catch (const std::system_error&) {
    }
    return reader.joinable();
  }
  void Hand_Over(size_t slot) {
    if (threads.empty()) {
      Make(ring[slot], false);
      Make(ring[slot], true);
      return;
    }
    {
      std::lock_guard<std::mutex> held(lock);
      ring[slot].made = false;
      queued.insert(queued.begin(), slot);
    }
    work.notify_one();
  }
  // False when block k's read failed.
  bool Wait_Made(uint64_t k) {
    if (threads.empty()) return true;
    Replay_Block& b = ring[size_t(k % ring.size())];
    std::unique_lock<std::mutex> held(lock);
    done.wait(held, [&] { return b.made || failed_at <= k; });
    return b.made;
  }
  void Free(uint64_t k) {
    {
      std::lock_guard<std::mutex> held(lock);
      ring[size_t(k % ring.size())].made = false;
      written = k + 1;
    }
    done.notify_all();
  }
};

}  // namespace

Fit_Scratch::~Fit_Scratch() {
  if (file != platform::No_File) layer->close(file);
}

Fit_Result Fit_From_Scratch(const std::string& source, const Fit_Target& target, const Fit_Sink& sink) {
  Fit_Scratch& scratch = *target.scratch;
  const platform::File_Layer& fs = *platform::files;
  Fit_Result r;
  auto failed = [&](const platform::File_Fault& fault, bool output) {
    r.failure = Step_Failure(fault);
    r.cause = Cause_Text(r.failure);
    r.output_failed = output;
    return r;
  };
  auto output_failed = [&] { return failed(sink.fault ? *sink.fault : platform::File_Fault{}, true); };
  platform::File_Handle in = platform::No_File;
  if (const platform::File_Step opened = fs.open_read(source, in); !opened) return failed(opened.fault, false);
  struct Source_Closer {
    const platform::File_Layer& fs;
    platform::File_Handle& h;
    ~Source_Closer() {
      if (h != platform::No_File) fs.close(h);
    }
  } closer{fs, in};
  if (sink.open && !sink.open(sink.context, in)) return output_failed();
  if (sink.begin && !sink.begin(sink.context, scratch.rate, scratch.channels)) return output_failed();
  if (target.kind == Fit_Kind::Mel && sink.write && !sink.write(sink.context, &target.header, sizeof target.header))
    return output_failed();

  const size_t ch = scratch.channels;
  const size_t frame_bytes = sizeof(float) * ch;
  const uint64_t from = std::min(target.keep_from, scratch.frames);
  const uint64_t to = std::max(from, std::min(target.keep_to, scratch.frames));
  const bool dither = scratch.dithered || (target.dither && target.gain != 1.0f);
  if (const platform::File_Step step = scratch.layer->seek(scratch.file, from * frame_bytes); !step)
    return failed(step.fault, false);
  // A sink of floats takes them on this thread; bytes alone are made on
  // threads beside it.
  Replay replay(target.gain, dither, ch);
  const uint64_t blocks = (to - from + Scratch_Frames - 1) / Scratch_Frames;
  replay.scratch = &scratch;
  replay.from = from;
  replay.to = to;
  replay.blocks = blocks;
  const bool reader = !sink.samples && replay.Start(std::clamp(Usable_Cores(), 2u, Most_Replay_Threads + 1) - 1);
  uint64_t next_read = 0;
  for (uint64_t next_write = 0; next_write < blocks; ++next_write) {
    for (; !reader && next_read < blocks && next_read < next_write + replay.ring.size(); ++next_read) {
      Replay_Block& b = replay.ring[size_t(next_read % replay.ring.size())];
      replay.Place(b, next_read);
      if (const platform::File_Step step =
              scratch.layer->read_exact(scratch.file, b.samples.data(), b.n * frame_bytes);
          !step)
        return failed(step.fault, false);
      if (sink.samples) {
        replay.Make(b, false);
        if (!sink.samples(sink.context, b.samples.data(), b.n)) return output_failed();
        if (sink.write) replay.Make(b, true);
      } else {
        replay.Hand_Over(size_t(next_read % replay.ring.size()));
      }
    }
    if (!replay.Wait_Made(next_write)) return failed(replay.fault, false);
    Replay_Block& b = replay.ring[size_t(next_write % replay.ring.size())];
    if (sink.write) {
      r.clipped += b.clipped;
      if (!sink.write(sink.context, b.bytes.data(), b.n * ch * 2)) return output_failed();
    }
    replay.Free(next_write);
    const uint64_t at = std::min(to, from + (next_write + 1) * Scratch_Frames);
    if (sink.pace && scratch.frames > 0)
      sink.pace(sink.context, uint64_t((long double)scratch.source_frames * at / scratch.frames));
  }
  // The source's close is a file step like any other.
  const platform::File_Step closed = fs.close(in);
  in = platform::No_File;
  if (!closed) return failed(closed.fault, false);
  r.ok = true;
  r.frames = to - from;
  r.rate = scratch.rate;
  r.channels = scratch.channels;
  r.dithered = dither;
  r.source_frames = scratch.source_frames;
  return r;
}

bool Loudness_Like(const std::string& path, double& lufs, std::string& cause) {
  Sound_Reading reading;
  Sound_Measure m;
  if (!Game_Reading(path, reading, cause) || !Measure_Sound(path, reading, m, cause)) return false;
  if (m.loudness_kind == Loudness_Kind::Silent) {
    cause = "It is silent: it has no loudness to take.";
    return false;
  }
  lufs = m.loudness_lufs;
  return true;
}

std::string Ceiling_Warning(const Fit_Steps& steps, const Fit_Options& options) {
  if (steps.short_by < 0.05) return "";
  const bool loudness = options.level == Level_Rule::Loudness;
  return Db_Text(True_Peak_Ceiling) + " dBTP reached: " + Db_Text(steps.short_by) +
         (loudness ? " LU quieter than asked" : " dB lower than asked");
}

std::string Steps_Note(const Fit_Steps& steps, const Fit_Options& options) {
  std::string note;
  auto add = [&](const std::string& part) { note += (note.empty() ? "" : ", ") + part; };
  if (options.level == Level_Rule::Loudness) {
    std::string part = Db_Text(steps.after.loudness_lufs) + " LUFS";
    if (!options.like_name.empty())
      part += (options.like_is_output ? " like the old " : " like ") + options.like_name;
    add(part);
  } else if (options.level == Level_Rule::Peak) {
    add("peak " + Db_Text(steps.after.sample_peak_dbfs) + " dBFS");
  }
  if (options.trim_db && steps.rate != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f sec of silence trimmed",
                  double(steps.trimmed_start + steps.trimmed_end) / steps.rate);
    add(text);
  }
  if (steps.rate_lowered) add(std::to_string(steps.rate) + " Hz to fit 870 KB");
  return note;
}

}  // namespace convert
