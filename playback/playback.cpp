/*
 * Turns a sound file, or what a conversion would make of it, into a plan, and then reads the
 * 16-bit frames of a plan. Planning opens the source, checks it and closes it again, so a plan
 * holds no open file and can be opened again and again. A reading draws on a fit, on libsndfile or
 * on raw bytes of the file, and the plan's flags choose between them in that order both at the
 * open and at each read. The calls go Open_Sound, Read_Frames until it gives 0 or -1, then
 * Close_Sound.
 */
#include "playback/playback.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "convert/conversions.h"
#include "convert/decoder_open.h"
#include "convert/failure_causes.h"
#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "platform/files/endian.h"
#include "platform/files/files.h"

namespace convert {

namespace {

constexpr unsigned Game_Rate = 22050;
constexpr uint16_t Tag_Pcm = 1;

// The result keeps its dot: "a/x.Mus" gives ".MUS". A dot before the last slash belongs to a
// directory, so "a.mus/x" gives an empty string.
std::string Upper_Extension(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext;
}

// One open file of the layer, closed on every way out.
struct Open_File {
  platform::File_Handle h = platform::No_File;
  ~Open_File() {
    if (h != platform::No_File) platform::files->close(h);
  }
  // Gives the handle up before closing, so the destructor cannot close it a second time even when
  // this close fails. Success paths call this to learn of a failed close; the destructor drops
  // that result.
  platform::File_Step Close() {
    const platform::File_Handle k = h;
    h = platform::No_File;
    return platform::files->close(k);
  }
};

// A file that cannot be played says so in the words of the conversions,
// after its name: the command line plays several.
std::string File_Cause(const std::string& path, const Failure& f) { return Shown_Name(path) + ": " + Cause_Text(f); }

// The step that failed, by the cause it gave.
std::string Step_Cause(const std::string& path, const platform::File_Step& step) {
  return File_Cause(path, Step_Failure(step.fault));
}

bool Open(const std::string& path, Open_File& f, std::string& why) {
  const platform::File_Step opened = platform::files->open_read(path, f.h);
  if (opened) return true;
  // Whatever the failed open left in the handle must not reach the destructor's close.
  f.h = platform::No_File;
  why = Step_Cause(path, opened);
  return false;
}

// Counts whole frames that are really there. A file of 1000 bytes with offset 44 and no limit on
// bytes holds 956: 478 mono frames, or 239 when one sample of each stored stereo pair is played.
// An offset past the end gives 0 instead of wrapping round. plan.channels is a divisor here and
// must not be 0.
uint64_t Frames_In(const Play_Plan& plan, uint64_t file_size) {
  const uint64_t there = file_size > plan.offset ? file_size - plan.offset : 0;
  const uint64_t bytes = std::min(there, plan.bytes);
  const uint64_t frame = plan.second_of_stereo ? 4 : uint64_t(plan.channels) * 2;
  return bytes / frame;
}

// Opens the file just to learn its size and to find out early that it cannot be opened. The plan
// is written only after the size and the close went through, so a failure here leaves the caller's
// plan as it was.
bool Raw_Plan(const std::string& path, Play_Plan& plan, uint64_t offset, uint64_t bytes, unsigned rate,
              unsigned channels, std::string& why, bool second_of_stereo = false) {
  Open_File f;
  if (!Open(path, f, why)) return false;
  uint64_t size = 0;
  platform::File_Step step = platform::files->size(f.h, size);
  if (step) step = f.Close();
  if (!step) {
    why = Step_Cause(path, step);
    return false;
  }
  plan = Play_Plan{};
  plan.path = path;
  plan.rate = rate;
  plan.channels = channels;
  plan.offset = offset;
  plan.bytes = bytes;
  plan.second_of_stereo = second_of_stereo;
  // Comes last because Frames_In reads the offset, bytes, channels and second_of_stereo set above.
  plan.frames = Frames_In(plan, size);
  return true;
}

// pre_read: this is the first look at the file (kd2conv play), so what it
// lacks is its own fault; a screen has looked already, and the same faults
// now mean that the source changed since.
bool Read_Chunks(const std::string& path, bool pre_read, Wav_Header_Record& h, Wav_Layout_Record& layout,
                 std::string& why) {
  Open_File f;
  if (!Open(path, f, why)) return false;
  layout.fault = Wav_Fault::None;
  platform::File_Fault step{};
  if (!Read_Wav_Chunks(f.h, h, layout, step)) {
    why = File_Cause(path, Wav_Read_Failure(layout.fault, step, pre_read, layout.fault_at));
    return false;
  }
  if (const platform::File_Step closed = f.Close(); !closed) {
    why = Step_Cause(path, closed);
    return false;
  }
  return true;
}

// An extensible header names its real format in the sub-format, so the plain format tag counts
// only without one.
bool Is_Pcm16(const Wav_Header_Record& h, const Wav_Layout_Record& layout) {
  const bool pcm = layout.extensible ? layout.sub_format == Tag_Pcm : platform::Get(h.format_tag) == Tag_Pcm;
  return pcm && platform::Get(h.bits_per_sample) == 16;
}

// ---- libsndfile reads through the file layer, as every other read does.

using Layer_Io = Decoder_Io;

// Whether a step went through; when not, it is kept with its cause.
bool Io_Did(Layer_Io& io, const platform::File_Step& step) {
  if (step) return true;
  io.failed = true;
  io.fault = step.fault;
  return false;
}

sf_count_t Io_Length(void* user) { return sf_count_t(static_cast<Layer_Io*>(user)->size); }

// Works out the absolute position, as the layer's seek is given nothing else: with a size of 100,
// SEEK_END and -10 lead to 90. A negative target is refused before the cast, which would turn it
// into a huge offset, and pos moves only once the seek went through.
sf_count_t Io_Seek(sf_count_t offset, int whence, void* user) {
  Layer_Io& io = *static_cast<Layer_Io*>(user);
  const sf_count_t base = whence == SEEK_CUR ? sf_count_t(io.pos) : whence == SEEK_END ? sf_count_t(io.size) : 0;
  const sf_count_t to = base + offset;
  if (to < 0) return -1;
  if (!Io_Did(io, platform::files->seek(io.h, uint64_t(to)))) return -1;
  io.pos = uint64_t(to);
  return to;
}

sf_count_t Io_Read(void* ptr, sf_count_t count, void* user) {
  Layer_Io& io = *static_cast<Layer_Io*>(user);
  size_t got = 0;
  // After one failed step nothing more is read, so libsndfile sees the end of the file and the
  // first cause is not overwritten by a later read.
  if (count <= 0 || io.failed) return 0;
  if (!Io_Did(io, platform::files->read_up_to(io.h, ptr, size_t(count), got))) return 0;
  io.pos += got;
  return sf_count_t(got);
}

// Fills the write slot of the table libsndfile asks for; it takes no bytes.
sf_count_t Io_Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Io_Tell(void* user) { return sf_count_t(static_cast<Layer_Io*>(user)->pos); }

// Opens path for libsndfile; on failure nothing stays open.
SNDFILE* Open_Decoder(const std::string& path, Layer_Io& io, SF_INFO& info, std::string& why) {
  // Clears what an earlier use left: with failed still set, Io_Read would give nothing from the
  // new file.
  io = Layer_Io{};
  if (const platform::File_Step opened = platform::files->open_read(path, io.h); !opened) {
    io.h = platform::No_File;
    why = Step_Cause(path, opened);
    return nullptr;
  }
  if (const platform::File_Step sized = platform::files->size(io.h, io.size); !sized) {
    why = Step_Cause(path, sized);
    platform::files->close(io.h);
    io.h = platform::No_File;
    return nullptr;
  }
  info = SF_INFO{};
  SF_VIRTUAL_IO layer_io = {Io_Length, Io_Seek, Io_Read, Io_Write, Io_Tell};
  int error = SF_ERR_NO_ERROR;
  std::string text;
  // The callbacks get &io back on each call, so io must stay at its address for as long as the
  // decoder is open. Frame_Reading holds both side by side and cannot be copied.
  SNDFILE* sf = Open_Decoder_Io(layer_io, info, &io, error, &text);
  // libsndfile may take a failed read of a chunk it skips for the end.
  if (sf && io.failed) {
    sf_close(sf);
    sf = nullptr;
  }
  if (!sf) {
    why = io.failed ? File_Cause(path, Step_Failure(io.fault)) : Shown_Name(path) + ": " + text;
    platform::files->close(io.h);
    io.h = platform::No_File;
    return nullptr;
  }
  return sf;
}

}  // namespace

Sound_Kind Kind_Of(const std::string& name) {
  const std::string ext = Upper_Extension(name);
  if (ext == ".MUS") return Sound_Kind::Mus;
  if (ext == ".MEL") return Sound_Kind::Mel;
  if (ext == ".WAV") return Sound_Kind::Wav;
  return Sound_Kind::Unknown;
}

std::string Shown_Name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Plan_Mus(const std::string& path, Play_Plan& plan, std::string& why) {
  // UINT64_MAX stands for "to the end of the file": Frames_In and the reads cut it to what is
  // there.
  return Raw_Plan(path, plan, 0, UINT64_MAX, Game_Rate, Stereo_Name_Rule(path), why);
}

unsigned Mel_Rounds(int32_t repeat_time) { return unsigned(std::clamp<int32_t>(repeat_time, 1, Most_Rounds)); }

void Random_Range(int32_t from, int32_t to, unsigned& low, unsigned& high) {
  // Besides the limits of the rates this keeps low <= high, which the uniform distribution in
  // Plan_Mel requires.
  if (from < Lowest_Random_Rate || from > to || to > Highest_Random_Rate) {
    low = high = unsigned(Random_Rate_Wav);
    return;
  }
  low = unsigned(from);
  high = unsigned(to);
}

bool Plan_Mel(const std::string& path, Play_Plan& plan, std::string& why, bool once) {
  Open_File f;
  if (!Open(path, f, why)) return false;
  Mel_Header_Record h{};
  if (const platform::File_Step read = platform::files->read_exact(f.h, &h, sizeof h); !read) {
    why = File_Cause(path, Mel_Read_Failure(read.fault));
    return false;
  }
  if (const platform::File_Step closed = f.Close(); !closed) {
    why = Step_Cause(path, closed);
    return false;
  }
  const int32_t rate = platform::Get(h.sample_rate);
  // Random_Rate is itself negative, so it has to be let through before the test for rates of 0 or
  // less.
  if (rate != Random_Rate && rate <= 0) {
    why = Shown_Name(path) + ": a sample rate of " + std::to_string(rate) + " Hz cannot be played";
    return false;
  }
  const unsigned hz = rate == Random_Rate ? unsigned(Random_Rate_Wav) : unsigned(rate);
  // Raw_Plan starts from an empty plan, so the rounds can only be filled in after it. With once
  // they stay empty, which means a single round at plan.rate.
  if (!Raw_Plan(path, plan, sizeof h, UINT64_MAX, hz, 1, why)) return false;
  if (once) return true;
  const unsigned rounds = Mel_Rounds(platform::Get(h.repeat_time));
  plan.random_rate = rate == Random_Rate;
  if (!plan.random_rate) {
    plan.round_rates.assign(rounds, hz);
    return true;
  }
  unsigned low = 0, high = 0;
  Random_Range(platform::Get(h.random_from), platform::Get(h.random_to), low, high);
  // The rates are drawn while planning and kept in the plan, so opening the same plan again plays
  // the same rates; planning again draws new ones. From 11025 to 22050 with a repeat time of 3
  // gives three rates, both ends possible.
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<unsigned> pick(low, high);
  for (unsigned k = 0; k < rounds; ++k) plan.round_rates.push_back(pick(draw));
  // Puts the first drawn rate in place of the 22050 set above, so that plan.rate agrees with the
  // first round.
  plan.rate = plan.round_rates[0];
  return true;
}

bool Plan_Wav(const std::string& path, Play_Plan& plan, std::string& why) {
  Wav_Header_Record h{};
  Wav_Layout_Record layout{};
  if (!Read_Chunks(path, true, h, layout, why)) return false;
  // The read can succeed on a file without RIFF chunks; only this flag tells.
  if (!layout.chunked) {
    why = Shown_Name(path) + ": not a RIFF WAVE file";
    return false;
  }
  const unsigned rate = platform::Get(h.sample_rate);
  const unsigned channels = platform::Get(h.channels);
  // Both are divisors later: the channels in Frames_In, the rate wherever frames become seconds.
  if (rate == 0 || channels == 0) {
    why = Shown_Name(path) + ": its format chunk states " + std::to_string(channels) + " channels at " +
          std::to_string(rate) + " Hz";
    return false;
  }
  if (Is_Pcm16(h, layout)) return Raw_Plan(path, plan, layout.data_offset, layout.data_bytes, rate, channels, why);
  return Plan_Decoded(path, plan, why);
}

bool Plan_Decoded(const std::string& path, Play_Plan& plan, std::string& why) {
  Layer_Io io;
  SF_INFO info;
  SNDFILE* sf = Open_Decoder(path, io, info, why);
  if (!sf) return false;
  // The decoder goes first, as it works through io. sf_close does not close the layer's handle, so
  // that is closed separately and its result checked.
  sf_close(sf);
  if (const platform::File_Step closed = platform::files->close(io.h); !closed) {
    why = Step_Cause(path, closed);
    return false;
  }
  plan = Play_Plan{};
  plan.path = path;
  plan.rate = unsigned(info.samplerate);
  plan.channels = unsigned(info.channels);
  plan.decode = true;
  // A count below 0 becomes 0. The number is only a statement of length; Read_Frames does not stop
  // by it.
  plan.frames = info.frames > 0 ? uint64_t(info.frames) : 0;
  return true;
}

bool Plan_Wav_As_Mel(const std::string& path, int32_t rate, Play_Plan& plan, std::string& why) {
  Wav_Header_Record h{};
  Wav_Layout_Record layout{};
  if (!Read_Chunks(path, false, h, layout, why)) return false;
  const uint16_t channels = platform::Get(h.channels);
  if (!Mel_Takes(h, layout)) {
    why = "only a 16 bit mono or stereo source becomes a MEL file";
    return false;
  }
  if (rate <= 0) {
    why = "a sample rate of " + std::to_string(rate) + " Hz cannot be played";
    return false;
  }
  // One channel is played, but a stereo source is still stored in frames of 4 bytes: 4000 data
  // bytes give 1000 mono frames, where a mono source would give 2000.
  return Raw_Plan(path, plan, layout.data_offset, layout.data_bytes, unsigned(rate), 1, why, channels == 2);
}

// The data bytes are taken as 16-bit samples whatever the format chunk says. One second of a 44100
// Hz mono source, played as mono, lasts two seconds here.
bool Plan_Wav_As_Mus(const std::string& path, Play_Plan& plan, std::string& why) {
  Wav_Header_Record h{};
  Wav_Layout_Record layout{};
  if (!Read_Chunks(path, false, h, layout, why)) return false;
  return Raw_Plan(path, plan, layout.data_offset, layout.data_bytes, Game_Rate, Stereo_Name_Rule(path), why);
}

namespace {

// A fit plan is checked by setting the fit up once: a source the fit
// refuses says why before any device is opened.
bool Fit_Plan(const std::string& path, const Fit_Target& target, Play_Plan& plan, std::string& why) {
  Fitted_Reading fitted;
  const Fit_Result r = Open_Fitted(fitted, path, target);
  // Closed whether the fit was set up or refused: this reading serves only the check, and
  // Open_Sound sets up its own.
  Close_Fitted(fitted);
  if (!r.ok) {
    why = Shown_Name(path) + ": " + r.cause;
    if (!why.empty() && why.back() == '.') why.pop_back();
    return false;
  }
  plan = Play_Plan{};
  plan.path = path;
  plan.rate = r.rate;
  plan.channels = r.channels;
  plan.fit = true;
  plan.fit_target = target;
  plan.frames = r.frames;
  return true;
}

}  // namespace

bool Plan_Fit_Mus(const std::string& path, Play_Plan& plan, std::string& why) {
  Fit_Target target;
  target.kind = Fit_Kind::Mus;
  // The name rule gives a channel count, so 2 means stereo.
  target.stereo = Stereo_Name_Rule(path) == 2;
  return Fit_Plan(path, target, plan, why);
}

bool Plan_Fit_Mel(const std::string& path, std::optional<uint32_t> rate, Play_Plan& plan, std::string& why) {
  Fit_Target target;
  target.kind = Fit_Kind::Mel;
  target.rate = rate;
  return Fit_Plan(path, target, plan, why);
}

bool Plan_File(const std::string& path, Play_Plan& plan, std::string& why, bool once) {
  switch (Kind_Of(path)) {
    case Sound_Kind::Mus: return Plan_Mus(path, plan, why);
    // once matters to a MEL alone, the one kind whose plan can hold several rounds.
    case Sound_Kind::Mel: return Plan_Mel(path, plan, why, once);
    case Sound_Kind::Wav: return Plan_Wav(path, plan, why);
    case Sound_Kind::Unknown: break;
  }
  why = Shown_Name(path) + ": not a MUS, MEL or WAV file by its name";
  return false;
}

Frame_Reading::~Frame_Reading() { Close_Sound(*this); }

bool Open_Sound(Frame_Reading& reading, const Play_Plan& plan, std::string& why) {
  // Lets one reading serve several sounds in turn. The plan passed in must not be reading.plan
  // itself, since this close empties that before the copy below.
  Close_Sound(reading);
  reading.plan = plan;
  if (plan.fit) {
    const Fit_Result r = Open_Fitted(reading.fitted, plan.path, plan.fit_target);
    if (!r.ok) why = Shown_Name(plan.path) + ": " + r.cause;
    return r.ok;
  }
  if (plan.decode) {
    SF_INFO info;
    reading.sf = Open_Decoder(plan.path, reading.io, info, why);
    return reading.sf != nullptr;
  }
  if (const platform::File_Step opened = platform::files->open_read(plan.path, reading.io.h); !opened) {
    reading.io.h = platform::No_File;
    why = Step_Cause(plan.path, opened);
    return false;
  }
  if (const platform::File_Step moved = platform::files->seek(reading.io.h, plan.offset); !moved) {
    why = Step_Cause(plan.path, moved);
    // The form without why keeps its own text, so the cause of the failed seek stays in place.
    Close_Sound(reading);
    return false;
  }
  reading.left = plan.bytes;
  return true;
}

long Read_Frames(Frame_Reading& reading, uint8_t* out, size_t max_frames, std::string& why) {
  const Play_Plan& plan = reading.plan;
  if (plan.fit) {
    std::string cause;
    const long n = Read_Fitted(reading.fitted, out, max_frames, cause);
    if (n < 0) why = Shown_Name(plan.path) + ": " + cause;
    return n;
  }
  if (plan.decode) {
    if (!reading.sf) return 0;
    reading.decoded.resize(max_frames * plan.channels);
    const sf_count_t got = sf_readf_short(reading.sf, reading.decoded.data(), sf_count_t(max_frames));
    // Looked at before the count, because libsndfile reports a failed read as a mere shortage of
    // frames. Frames that did arrive in this call are dropped with it.
    if (reading.io.failed) {
      why = File_Cause(plan.path, Step_Failure(reading.io.fault));
      return -1;
    }
    if (got < 0) {
      why = Shown_Name(plan.path) + ": " + sf_strerror(reading.sf);
      return -1;
    }
    const size_t samples = size_t(got) * plan.channels;
    for (size_t k = 0; k < samples; ++k) {
      // Written byte by byte, low byte first, so the output is little-endian on every machine: a
      // sample of -2 is 0xFFFE and goes out as FE FF.
      const uint16_t v = uint16_t(reading.decoded[k]);
      out[2 * k] = uint8_t(v);
      out[2 * k + 1] = uint8_t(v >> 8);
    }
    return long(got);
  }
  // A closed reading has an empty plan and so ends up here; it reports the end of the sound.
  if (reading.io.h == platform::No_File) return 0;
  const size_t in_frame = plan.second_of_stereo ? 4 : size_t(plan.channels) * 2;
  // left may be UINT64_MAX, so max_frames is what bounds the buffer. With 10 bytes left in 16-bit
  // stereo, 10 are asked for, 2 frames come out and the last 2 bytes are dropped.
  const uint64_t want = std::min<uint64_t>(reading.left, uint64_t(max_frames) * in_frame);
  // Whole frames only: what is short of a frame at the end is never played.
  reading.buffer.resize(size_t(want));
  size_t have = 0;
  // One read may bring less than was asked for. Stopping there could cut a frame in two, and the
  // next call would then start in the middle of it.
  while (have < reading.buffer.size()) {
    size_t got = 0;
    const platform::File_Step read =
        platform::files->read_up_to(reading.io.h, reading.buffer.data() + have, reading.buffer.size() - have, got);
    if (!read) {
      why = Step_Cause(plan.path, read);
      return -1;
    }
    if (got == 0) break;
    have += got;
  }
  reading.left -= have;
  const size_t frames = have / in_frame;
  // With left at 0 the next call asks for nothing and returns 0, so the caller sees the end even
  // when plan.bytes promised more than the file holds.
  if (frames < max_frames) reading.left = 0;  // the end of the file came first
  if (plan.second_of_stereo) {
    // A stored frame is two bytes of the first channel and two of the second; bytes 2 and 3 are
    // the sample to play.
    for (size_t k = 0; k < frames; ++k) {
      out[2 * k] = reading.buffer[4 * k + 2];
      out[2 * k + 1] = reading.buffer[4 * k + 3];
    }
  } else if (frames > 0) {
    // An empty buffer may have no memory at all to copy from.
    std::memcpy(out, reading.buffer.data(), frames * in_frame);
  }
  return long(frames);
}

// The decoder is closed before the file it reads through. Everything is reset even when the file's
// close fails, so a second call does not close the same handle again.
bool Close_Sound(Frame_Reading& reading, std::string& why) {
  Close_Fitted(reading.fitted);
  if (reading.sf) sf_close(reading.sf);
  reading.sf = nullptr;
  bool closed = true;
  if (reading.io.h != platform::No_File) {
    if (const platform::File_Step step = platform::files->close(reading.io.h); !step) {
      why = Step_Cause(reading.plan.path, step);
      closed = false;
    }
  }
  // Must follow the file's close, whose failure text takes the path from this plan.
  reading.plan = Play_Plan{};
  reading.io = Decoder_Io{};
  reading.left = 0;
  reading.buffer.clear();
  reading.decoded.clear();
  return closed;
}

void Close_Sound(Frame_Reading& reading) {
  std::string why;
  Close_Sound(reading, why);
}

}  // namespace convert
