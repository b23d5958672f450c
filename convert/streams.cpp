#include "convert/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert/conversion_rules.h"
#include "convert/wav_chunks.h"

namespace convert {

namespace {

constexpr uint32_t Size_Unknown = 0xFFFFFFFF;  // a stream writer's stand-in, and RF64's
constexpr size_t Longest_Format = Longest_Format_Chunk;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool Source_Read(Stream_In& in, void* buf, size_t n, size_t& got) {
  got = 0;
  if (in.failed) return false;
  const platform::File_Step step = in.source->read(in.source->context, buf, n, got);
  if (step) return true;
  in.failed = true;
  in.fault = step.fault;
  return false;
}

// Exactly n bytes, or fewer at the end of the stream (got says how many).
bool Read_Full(Stream_In& in, void* buf, size_t n, size_t& got) {
  got = 0;
  auto* bytes = static_cast<uint8_t*>(buf);
  while (got < n) {
    size_t some = 0;
    if (!Stream_Read(in, bytes + got, n - got, some)) return false;
    if (some == 0) break;
    got += some;
  }
  return true;
}

// Reads past n bytes of the stream; false when a read failed. ended says
// whether the stream ended first.
bool Skip(Stream_In& in, uint64_t n, bool& ended) {
  uint8_t scrap[4096];
  ended = false;
  while (n > 0) {
    size_t got = 0;
    if (!Stream_Read(in, scrap, size_t(std::min<uint64_t>(n, sizeof scrap)), got)) return false;
    if (got == 0) {
      ended = true;
      return true;
    }
    n -= got;
  }
  return true;
}

Header_Read Read_Failed(const Stream_In& in, Failure short_cause) {
  Header_Read r;
  r.failure = in.failed ? Step_Failure(in.fault) : short_cause;
  r.cause = Cause_Text(r.failure);
  return r;
}

Header_Read Read_Done() {
  Header_Read r;
  r.ok = true;
  return r;
}

// A copy under way from the stream to the sink.
struct Stream_Copy {
  Stream_In& in;
  const Byte_Sink& out;
  const Progress_Hook& hook;
  Conversion_Result& r;
  uint64_t total = 0;    // what the hook hears of
  uint64_t read = 0;     // data bytes read
  uint64_t written = 0;  // output bytes written, its header included
  bool stopped = false;
};

bool Write(Stream_Copy& c, const void* bytes, size_t n) {
  const platform::File_Step step = c.out.write(c.out.context, bytes, n);
  if (!step) {
    c.r.failure = Step_Failure(step.fault);
    return false;
  }
  c.written += n;
  return true;
}

bool Tell_Hook(Stream_Copy& c, uint64_t before) {
  if (!c.hook.block || c.read / Break_Poll_Bytes == before / Break_Poll_Bytes) return true;
  if (c.hook.block(c.hook.context, c.read, c.total)) return true;
  c.stopped = true;
  c.r.failure = {Cause::Stopped, 0};
  return false;
}

// Moves at most limit data bytes in blocks: each block filled as far as
// the stream gives, so a pipe's small reads still make whole-block writes.
// A stereo reduction keeps the second sample of each whole frame; a frame
// cut by a block's end waits for the next.
bool Copy_Data(Stream_Copy& c, uint64_t limit, bool second_samples) {
  uint8_t* const block = Copy_Blocks_Of(c.in.blocks, Block_Bytes + Block_Bytes / 2);
  if (!block) {
    c.r.failure = {Cause::System, ENOMEM};
    return false;
  }
  uint8_t* const mono = block + Block_Bytes;
  size_t held = 0;  // bytes of a cut frame at the block's start
  while (c.read < limit) {
    const size_t want = size_t(std::min<uint64_t>(Block_Bytes - held, limit - c.read));
    size_t got = 0;
    // What the stream has now, not a full block: a pipe's writer goes on
    // filling it while this part is written.
    if (!Stream_Read(c.in, block + held, want, got)) {
      c.r.failure = Step_Failure(c.in.fault);
      return false;
    }
    const uint64_t before = c.read;
    c.read += got;
    const size_t n = held + got;
    if (second_samples) {
      const size_t kept = Keep_Second_Samples(block, n, mono);
      if (kept > 0 && !Write(c, mono, kept)) return false;
      held = n % 4;
      std::memmove(block, block + n - held, held);
    } else if (n > 0 && !Write(c, block, n)) {
      return false;
    }
    if (!Tell_Hook(c, before)) return false;
    if (got == 0) break;  // the end of the stream
  }
  if (c.hook.block && !c.hook.block(c.hook.context, c.read, c.total)) {
    c.stopped = true;
    c.r.failure = {Cause::Stopped, 0};
    return false;
  }
  return true;
}

// A WAV stream that states its data's length and ends before it has ended
// early; one with the stream sizes ends where it ends, and a file cut short
// runs to its end, as a file source does in every conversion.
bool Whole_Data(Stream_Copy& c, const Wav_Layout_Record& layout) {
  if (c.in.source->length_known || layout.data_bytes == UINT64_MAX || c.read >= layout.data_bytes) return true;
  c.r.failure = {Cause::Ended_Early, 0};
  return false;
}

// What is left of the stream after the data is read and dropped, so that a
// writer on its other side is not cut off with an error.
void Drain(Stream_In& in) {
  bool ended = false;
  while (!in.failed && !ended && Skip(in, UINT64_MAX, ended)) {
  }
}

void Fail_Result(Conversion_Result& r) {
  r.ok = false;
  r.stopped = r.failure.cause == Cause::Stopped;
  r.cause = Cause_Text(r.failure);
}

void Done_Result(Conversion_Result& r, uint64_t written) {
  r.ok = true;
  r.written.done = true;
  r.written.bytes = written;
}

// MEL to WAV and MUS to WAV: the WAV header, with the true sizes when the
// source's length is known, else the stream sizes (patched afterwards where
// the sink can take it), then the samples.
Conversion_Result Into_Wav(Stream_In& in, uint64_t header_bytes, uint16_t channels, uint32_t rate,
                           const Byte_Sink& out, const Progress_Hook& hook) {
  Conversion_Result r;
  Build_Wav_Header(r.wav_header, channels, rate);
  r.wav_header_set = true;
  r.written.header_bytes = sizeof r.wav_header;
  r.written.rate = rate;
  r.written.channels = channels;
  const Byte_Source& src = *in.source;
  const bool known = src.length_known;
  const uint64_t data = known && src.length > header_bytes ? src.length - header_bytes : 0;
  if (known && data > Max_Wav_Data) {
    r.failure = {Cause::Wav_Too_Large, 0};
    Fail_Result(r);
    return r;
  }
  platform::Set(r.wav_header.data_size, known ? uint32_t(data) : Size_Unknown);
  platform::Set(r.wav_header.riff_size, known ? uint32_t(data + 36) : Size_Unknown);
  Stream_Copy c{in, out, hook, r, data};
  if (hook.started) hook.started(hook.context, data);
  if (!Write(c, &r.wav_header, sizeof r.wav_header) || !Copy_Data(c, known ? data : UINT64_MAX, false)) {
    Fail_Result(r);
    return r;
  }
  r.copied = c.read;
  if (known && c.read < data) {
    r.failure = {Cause::Ended_Early, 0};
    Fail_Result(r);
    return r;
  }
  if (!known && out.patch) {
    // A file takes its true sizes once they are known.
    if (c.read > Max_Wav_Data) {
      r.failure = {Cause::Wav_Too_Large, 0};
      Fail_Result(r);
      return r;
    }
    platform::Set(r.wav_header.data_size, uint32_t(c.read));
    platform::Set(r.wav_header.riff_size, uint32_t(c.read + 36));
    platform::File_Step step = out.patch(out.context, 4, &r.wav_header.riff_size, 4);
    if (step) step = out.patch(out.context, 40, &r.wav_header.data_size, 4);
    if (!step) {
      r.failure = Step_Failure(step.fault);
      Fail_Result(r);
      return r;
    }
  }
  Done_Result(r, c.written);
  return r;
}

}  // namespace

bool Stream_Read(Stream_In& in, void* buf, size_t n, size_t& got) {
  got = 0;
  if (in.ahead_at < in.ahead_bytes) {
    got = std::min(n, in.ahead_bytes - in.ahead_at);
    std::memcpy(buf, in.ahead + in.ahead_at, got);
    in.ahead_at += got;
    in.taken += got;
    return true;
  }
  if (!Source_Read(in, buf, n, got)) return false;
  in.taken += got;
  return true;
}

bool Stream_Peek(Stream_In& in, const uint8_t*& bytes, size_t& n) {
  // Only before anything is taken: what is read ahead is the stream's start.
  if (in.taken == 0 && in.ahead_bytes == 0) {
    while (in.ahead_bytes < sizeof in.ahead) {
      size_t got = 0;
      if (!Source_Read(in, in.ahead + in.ahead_bytes, sizeof in.ahead - in.ahead_bytes, got)) return false;
      if (got == 0) break;
      in.ahead_bytes += got;
    }
  }
  bytes = in.ahead + in.ahead_at;
  n = in.ahead_bytes - in.ahead_at;
  return true;
}

Header_Read Read_Wav_Stream(Stream_In& in, Wav_Header_Record& header, Wav_Layout_Record& layout) {
  uint8_t first[44];
  size_t got = 0;
  if (!Read_Full(in, first, sizeof first, got) || got < sizeof first)
    return Read_Failed(in, {Cause::Wav_Too_Short, 0});
  Wav_Layout_Record found{};
  found.at_data = true;
  const bool riff = Is(first, "RIFF"), rf64 = Is(first, "RF64");
  if (!(riff || rf64) || !Is(first + 8, "WAVE")) {
    std::memcpy(&header, first, sizeof first);
    layout = found;
    return Read_Done();
  }
  found.chunked = true;
  found.is_rf64 = rf64;
  const uint32_t first_data_size = U32(first + 40);
  if (riff && Is(first + 12, "fmt ") && U32(first + 16) == 16 && Is(first + 36, "data")) {
    std::memcpy(&header, first, sizeof first);
    found.data_bytes = first_data_size == Size_Unknown || first_data_size == 0 ? UINT64_MAX : first_data_size;
    layout = found;
    return Read_Done();
  }
  // Any other layout: the chunks in turn, from byte 12, the 32 bytes read
  // beyond it first.
  Wav_Header_Record view{};
  std::memcpy(&view, first, 12);
  Stream_In& s = in;
  uint8_t rest[32];
  std::memcpy(rest, first + 12, sizeof rest);
  size_t rest_at = 0;
  auto take = [&](void* to, size_t n, size_t& have) {
    have = std::min(n, sizeof rest - rest_at);
    std::memcpy(to, rest + rest_at, have);
    rest_at += have;
    size_t more = 0;
    if (have < n && !Read_Full(s, static_cast<uint8_t*>(to) + have, n - have, more)) return false;
    have += more;
    return true;
  };
  auto skip = [&](uint64_t n, bool& ended) {
    const size_t from_rest = size_t(std::min<uint64_t>(n, sizeof rest - rest_at));
    rest_at += from_rest;
    return Skip(s, n - from_rest, ended);
  };
  uint64_t pos = 12, ds64_data = 0;
  bool have_ds64 = false, have_format = false;
  // As in a file's walk: no chunk header, or more of them than a real file
  // has, is damage (and a stream of zeros is not read to its end).
  for (uint32_t chunks = 0;; ++chunks) {
    uint8_t head[8];
    size_t have = 0;
    if (!take(head, 8, have)) return Read_Failed(in, {});
    if (have < 8) return Read_Failed(in, {have_format ? Cause::No_Data_Chunk : Cause::No_Format_Chunk, 0});
    if (!Is_Chunk_Id(head) || chunks == Most_Chunks) return Read_Failed(in, {Cause::Damaged_Chunk, 0, pos});
    pos += 8;
    const uint32_t stated = U32(head + 4);
    uint64_t used = 0;
    if (Is(head, "data")) {
      if (!have_format) return Read_Failed(in, {Cause::No_Format_Chunk, 0});
      std::memcpy(view.data, "data", 4);
      const bool from_ds64 = rf64 && have_ds64 && stated == Size_Unknown;
      const uint64_t real = from_ds64 ? ds64_data : stated;
      platform::Set(view.data_size, real > UINT32_MAX ? UINT32_MAX : uint32_t(real));
      found.data_offset = pos;
      found.data_bytes = (stated == Size_Unknown && !from_ds64) || real == 0 ? UINT64_MAX : real;
      // The bytes read beyond the header are the data's first: they go
      // back to the stream's reader.
      const size_t left = sizeof rest - rest_at;
      if (left > 0) {
        uint8_t after[sizeof in.ahead];
        const size_t after_bytes = in.ahead_bytes - in.ahead_at;
        std::memcpy(after, in.ahead + in.ahead_at, after_bytes);
        std::memcpy(in.ahead, rest + rest_at, left);
        std::memcpy(in.ahead + left, after, after_bytes);
        in.ahead_bytes = left + after_bytes;
        in.ahead_at = 0;
        in.taken -= left;
      }
      break;
    }
    if (rf64 && !have_ds64 && Is(head, "ds64") && stated >= 16) {
      uint8_t sizes[16];
      if (!take(sizes, sizeof sizes, have)) return Read_Failed(in, {});
      if (have < sizeof sizes) return Read_Failed(in, {Cause::No_Format_Chunk, 0});
      ds64_data = U64(sizes + 8);
      have_ds64 = true;
      used = sizeof sizes;
    } else if (!have_format && Is(head, "fmt ")) {
      uint8_t fmt[Longest_Format]{};
      const size_t n = std::min<size_t>(stated, Longest_Format);
      if (!take(fmt, n, have)) return Read_Failed(in, {});
      if (have < n) return Read_Failed(in, {Cause::No_Format_Chunk, 0});
      Take_Format_Chunk(fmt, stated, view, found);
      have_format = true;
      used = n;
    }
    // The rest of the chunk and its pad byte, read past.
    const uint64_t length = uint64_t(stated) + (stated & 1);
    bool ended = false;
    if (!skip(length - used, ended)) return Read_Failed(in, {});
    if (ended) return Read_Failed(in, {have_format ? Cause::No_Data_Chunk : Cause::No_Format_Chunk, 0});
    pos += length;
  }
  header = view;
  layout = found;
  return Read_Done();
}

Header_Read Read_Mel_Stream(Stream_In& in, Mel_Header_Record& header) {
  Mel_Header_Record h;
  size_t got = 0;
  if (!Read_Full(in, &h, sizeof h, got) || got < sizeof h) return Read_Failed(in, {Cause::Mel_Too_Short, 0});
  header = h;
  return Read_Done();
}

namespace {

// WAV to MUS and WAV to MEL: the output's header (none for a MUS), then the
// data chunk, the second sample of each frame of a stereo one for a MEL.
void From_Wav(Conversion_Result& r, Stream_In& in, const Wav_Layout_Record& layout, const void* header,
              size_t header_bytes, bool second_samples, const Byte_Sink& out, const Progress_Hook& hook) {
  Stream_Copy c{in, out, hook, r, layout.data_bytes == UINT64_MAX ? 0 : layout.data_bytes};
  if (hook.started) hook.started(hook.context, c.total);
  if ((header_bytes > 0 && !Write(c, header, header_bytes)) || !Copy_Data(c, layout.data_bytes, second_samples) ||
      !Whole_Data(c, layout)) {
    Fail_Result(r);
    return;
  }
  Drain(in);
  r.copied = c.read;
  Done_Result(r, c.written);
}

}  // namespace

Conversion_Result Stream_Wav_To_Mus(Stream_In& in, const Wav_Layout_Record& layout, const Byte_Sink& out,
                                    const Progress_Hook& hook) {
  Conversion_Result r;
  r.written.rate = 22050;
  From_Wav(r, in, layout, nullptr, 0, false, out, hook);
  return r;
}

Conversion_Result Stream_Wav_To_Mel(Stream_In& in, const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                                    const Mel_Values& values, const Byte_Sink& out, const Progress_Hook& hook) {
  Conversion_Result r;
  Take_Mel_Header(r, values);
  From_Wav(r, in, layout, &r.mel_header, sizeof r.mel_header, platform::Get(header.channels) == 2, out, hook);
  return r;
}

Conversion_Result Stream_Mel_To_Wav(Stream_In& in, const Mel_Header_Record& header, const Byte_Sink& out,
                                    const Progress_Hook& hook) {
  int32_t rate = platform::Get(header.sample_rate);
  if (!Mel_Rate_Converts(rate)) {
    Conversion_Result r;
    r.failure = {Cause::Mel_Rate_Unstated, 0};
    Fail_Result(r);
    return r;
  }
  if (rate == Random_Rate) rate = Random_Rate_Wav;
  Conversion_Result r = Into_Wav(in, sizeof header, 1, uint32_t(rate), out, hook);
  r.mel_header = header;
  r.mel_header_set = true;
  return r;
}

Conversion_Result Stream_Mus_To_Wav(Stream_In& in, uint16_t channels, const Byte_Sink& out,
                                    const Progress_Hook& hook) {
  return Into_Wav(in, 0, channels, 22050, out, hook);
}

namespace {

platform::File_Step File_Write(void* context, const void* bytes, size_t n) {
  File_Output& f = *static_cast<File_Output*>(context);
  const platform::File_Step step = platform::files->write(f.h, bytes, n);
  if (step) f.at += n;
  return step;
}

platform::File_Step File_Patch(void* context, uint64_t offset, const void* bytes, size_t n) {
  File_Output& f = *static_cast<File_Output*>(context);
  platform::File_Step step = platform::files->seek(f.h, offset);
  if (step) step = platform::files->write(f.h, bytes, n);
  if (step) step = platform::files->seek(f.h, f.at);
  return step;
}

}  // namespace

platform::File_Step Create_File_Output(File_Output& f, const std::string& path) {
  f = File_Output{};
  return platform::files->create(path, platform::No_File, f.h);
}

Byte_Sink File_Output_Sink(File_Output& f) { return Byte_Sink{&f, File_Write, File_Patch}; }

platform::File_Step Commit_File_Output(File_Output& f, platform::Commit_Report& report) {
  const platform::File_Step step = platform::files->commit(f.h, report);
  f.h = platform::No_File;
  return step;
}

void Abandon_File_Output(File_Output& f) {
  if (f.h != platform::No_File) platform::files->abandon(f.h);
  f.h = platform::No_File;
}

}  // namespace convert
