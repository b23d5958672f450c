#include "convert/fit_steps.h"

#include <algorithm>
#include <atomic>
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
// scratch file, each frame at its own place there. The scratch file is
// read back in blocks of Scratch_Frames.
constexpr size_t Scratch_Frames = 65536;

// The stream meter's threads beside a fit on fit_threads: its own few for
// a fit on one thread or a few (0), half the fit's for a fit cut across
// many cores, where a few fall behind its resampling, at most eight.
unsigned Meter_Threads(unsigned fit_threads) { return fit_threads >= 8 ? std::min(fit_threads / 2, 8u) : 0; }

struct Pass_Meter {
  Stream_Meter meter;
  unsigned threads = 0;  // as Start_Stream_Meter takes them
  double silence_db = Default_Silence_Db;
  Fit_Scratch* scratch = nullptr;  // none: measured only
  size_t channels = 1;
  uint64_t frames = 0;
  // A write to the scratch file failed, on whichever thread.
  std::atomic<bool> scratch_failed{false};
};

bool Pass_Begin(void* c, uint32_t rate, uint16_t channels) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  Start_Stream_Meter(p.meter, rate, channels, p.silence_db, p.threads);
  p.channels = channels;
  if (p.scratch) {
    p.scratch->rate = rate;
    p.scratch->channels = channels;
  }
  return true;
}

bool Pass_Samples(void* c, const float* frames, size_t n) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  if (!Stream_Frames(p.meter, frames, n)) return false;
  p.frames += n;
  return true;
}

// The frames go to the scratch file at their place, on the thread that
// has them (a split fit's resampling threads write their segments side by
// side); a failed write leaves the pass without one, to measure on.
bool Pass_Place(void* c, uint64_t at, const float* frames, size_t n) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  if (p.scratch_failed.load(std::memory_order_relaxed)) return true;
  const size_t frame_bytes = sizeof(float) * p.channels;
  if (!p.scratch->layer->write_at(p.scratch->file, frames, n * frame_bytes, at * frame_bytes))
    p.scratch_failed.store(true, std::memory_order_relaxed);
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
  pass.threads = Meter_Threads(target.threads);
  pass.silence_db = silence_db;
  pass.scratch = scratch.get();
  Fit_Sink sink;
  sink.context = &pass;
  sink.begin = Pass_Begin;
  sink.samples = Pass_Samples;
  if (scratch) sink.place = Pass_Place;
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
    if (scratch && !pass.scratch_failed.load()) {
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
  platform::File_Step step{};
  for (uint64_t at = from; step && at < to;) {
    const size_t n = size_t(std::min<uint64_t>(Scratch_Frames, to - at));
    step = scratch.layer->read_at(scratch.file, block.data(), n * frame_bytes, at * frame_bytes);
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
// Scratch_Frames each: every thread takes the next block, reads it from its
// place in the file, applies the gain and the dither, and the caller
// writes the blocks out in order. The dither of each sample is drawn from
// its place in the output, so the bytes are those of one thread.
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
  const Fit_Scratch& scratch;
  float gain;
  bool dither;
  size_t channels;
  uint64_t from, to, blocks;  // the frames [from, to) in blocks
  std::vector<Replay_Block> ring;
  std::mutex lock;
  std::condition_variable work, done;
  uint64_t next = 0;                // the block the next free thread takes
  uint64_t written = 0;             // blocks the caller has written
  uint64_t failed_at = UINT64_MAX;  // the first block whose read failed, with
  platform::File_Fault fault{};     // its cause
  bool quit = false;
  unsigned waiting = 0;  // threads waiting for work
  std::vector<std::thread> threads;

  Replay(const Fit_Scratch& s, float g, bool d, uint64_t f, uint64_t t)
      : scratch(s), gain(g), dither(d), channels(s.channels), from(f), to(t),
        blocks((t - f + Scratch_Frames - 1) / Scratch_Frames), ring(1) {
    Size(ring[0]);
  }
  ~Replay() {
    {
      std::lock_guard<std::mutex> held(lock);
      quit = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }
  void Size(Replay_Block& b) const {
    b.samples.resize(Scratch_Frames * channels);
    b.bytes.resize(Scratch_Frames * channels * 2);
  }
  Replay_Block& Slot(uint64_t k) { return ring[size_t(k % ring.size())]; }
  // Block k's frames read into b, from their place in the scratch file,
  // whose room they held goes back then (on the threads, side by side with
  // the caller's writes, where it would be a wait at the close). A file
  // system that cannot give it back keeps it until the close.
  platform::File_Step Read(uint64_t k, Replay_Block& b) const {
    const uint64_t at = from + k * Scratch_Frames;
    b.n = size_t(std::min<uint64_t>(Scratch_Frames, to - at));
    b.position = k * Scratch_Frames * channels;
    const size_t frame_bytes = sizeof(float) * channels;
    const platform::File_Step read =
        scratch.layer->read_at(scratch.file, b.samples.data(), b.n * frame_bytes, at * frame_bytes);
    if (read) static_cast<void>(scratch.layer->let_go(scratch.file, at * frame_bytes, b.n * frame_bytes));
    return read;
  }
  // The gain, and with bytes the 16-bit samples.
  void Make(Replay_Block& b, bool bytes) const {
    const size_t n = b.n * channels;
    if (!bytes && gain != 1.0f)
      for (size_t k = 0; k < n; ++k) b.samples[k] *= gain;
    if (bytes) b.clipped = Quantise(b.samples.data(), n, dither, b.position, b.bytes.data());
  }
  // A thread's round: the next block whose slot the caller has written,
  // until every block is taken or one failed.
  void Run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      ++waiting;
      work.wait(held, [&] {
        return quit || (next < blocks && next < written + ring.size() && failed_at == UINT64_MAX);
      });
      --waiting;
      if (quit) return;
      const uint64_t k = next++;
      Replay_Block& b = Slot(k);
      held.unlock();
      if (b.samples.empty()) Size(b);
      const platform::File_Step step = Read(k, b);
      if (step) {
        Make(b, false);
        Make(b, true);
      }
      held.lock();
      if (step) {
        b.made = true;
      } else if (k < failed_at) {
        failed_at = k;
        fault = step.fault;
      }
      done.notify_all();
    }
  }
  // count threads, two blocks each in flight and the one being written;
  // each slot is sized by the thread that first fills it. Threads of the
  // replay take no asynchronous signal: one that ends the run reaches the
  // caller's thread. False when none started (the caller reads and makes
  // every block itself).
  bool Start(unsigned count) {
    const platform::Async_Signals_Held held;
    ring.resize(2 * count + 1);
    try {
      for (unsigned k = 0; k < count; ++k) threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
    }
    return !threads.empty();
  }
  // False when block k's read failed.
  bool Wait_Made(uint64_t k) {
    Replay_Block& b = Slot(k);
    std::unique_lock<std::mutex> held(lock);
    done.wait(held, [&] { return b.made || failed_at <= k; });
    return b.made;
  }
  // Block k written: its slot is free. The threads that found the ring
  // full are woken once half of it is free again, not for each block (a
  // wake for each costs the writer more than its writes).
  void Free(uint64_t k) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> held(lock);
      Slot(k).made = false;
      written = k + 1;
      wake = waiting > 0 && written + ring.size() >= next + (ring.size() + 1) / 2;
    }
    if (wake) work.notify_all();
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
  const uint64_t from = std::min(target.keep_from, scratch.frames);
  const uint64_t to = std::max(from, std::min(target.keep_to, scratch.frames));
  const bool dither = scratch.dithered || (target.dither && target.gain != 1.0f);
  scratch.spent = true;
  // A sink of floats takes them on this thread; bytes alone are made on
  // threads beside it.
  Replay replay(scratch, target.gain, dither, from, to);
  const bool threaded = !sink.samples && replay.Start(std::clamp(Usable_Cores(), 2u, Most_Replay_Threads + 1) - 1);
  for (uint64_t k = 0; k < replay.blocks; ++k) {
    Replay_Block* b = &replay.ring[0];
    if (threaded) {
      if (!replay.Wait_Made(k)) return failed(replay.fault, false);
      b = &replay.Slot(k);
    } else {
      if (const platform::File_Step step = replay.Read(k, *b); !step) return failed(step.fault, false);
      replay.Make(*b, false);
      if (sink.samples && !sink.samples(sink.context, b->samples.data(), b->n)) return output_failed();
      if (sink.write) replay.Make(*b, true);
    }
    if (sink.write) {
      r.clipped += b->clipped;
      if (!sink.write(sink.context, b->bytes.data(), b->n * ch * 2)) return output_failed();
    }
    if (threaded) replay.Free(k);
    const uint64_t at = std::min(to, from + (k + 1) * Scratch_Frames);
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
