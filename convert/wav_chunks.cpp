#include "convert/wav_chunks.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace convert {

namespace {

constexpr uint32_t Size_Unknown = 0xFFFFFFFF;  // a stream writer's or RF64's stand-in
constexpr uint16_t Tag_Extensible = 0xFFFE;
constexpr size_t Longest_Format = Longest_Format_Chunk;
// The 12 bytes that follow the format code in every standard sub-format
// GUID (KSDATAFORMAT_SUBTYPE_PCM and its kin).
constexpr uint8_t Guid_Tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

// How often a walk asks its hook whether to go on, in nanoseconds: reads of
// a cold disk or a network file can make a walk of many chunks take long.
constexpr int64_t Ask_Every_Ns = 20 * 1000 * 1000;

int64_t Now_Ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One walk over the chunks of a file of `size` bytes, and the cause of the
// file step that failed it.
struct Walk {
  const platform::File_Layer& fs;
  platform::File_Handle in;
  uint64_t size;
  platform::File_Fault& fault;

  // Whether a file step went through; its cause is kept when not.
  bool Did(const platform::File_Step& step) const {
    if (!step) fault = step.fault;
    return step.ok;
  }

  // The 8-byte chunk header at pos, which the caller has checked lies
  // within the file.
  bool Header_At(uint64_t pos, uint8_t head[8]) const {
    return Did(fs.seek(in, pos)) && Did(fs.read_exact(in, head, 8));
  }

  // Whether a chunk header stands at pos: four printable characters and a
  // size that fits in what follows.
  bool Chunk_At(uint64_t pos, bool& found) const {
    found = false;
    if (pos > size || size - pos < 8) return true;
    uint8_t head[8];
    if (!Header_At(pos, head)) return false;
    found = Is_Chunk_Id(head) && U32(head + 4) <= size - pos - 8;
    return true;
  }
};

bool Fail(Wav_Layout_Record& layout, Wav_Fault fault, uint64_t at = 0) {
  layout = Wav_Layout_Record{};
  layout.fault = fault;
  layout.fault_at = at;
  return false;
}

}  // namespace

bool Read_Wav_Chunks(platform::File_Handle in, Wav_Header_Record& header, Wav_Layout_Record& layout,
                     platform::File_Fault& step, const Progress_Hook& hook) {
  const platform::File_Layer& fs = *platform::files;
  step = platform::File_Fault{};
  Walk walk{fs, in, 0, step};
  uint8_t first[44];
  if (!walk.Did(fs.read_exact(in, first, sizeof first))) return Fail(layout, Wav_Fault::Too_Short);
  Wav_Layout_Record found{};
  found.at_data = true;
  const bool riff = Is(first, "RIFF"), rf64 = Is(first, "RF64");
  if (!(riff || rf64) || !Is(first + 8, "WAVE")) {
    // No WAV file at all: its bytes are shown and copied as they stand.
    std::memcpy(&header, first, sizeof first);
    layout = found;
    return true;
  }
  found.chunked = true;
  found.is_rf64 = rf64;
  const uint32_t first_data_size = U32(first + 40);
  if (riff && Is(first + 12, "fmt ") && U32(first + 16) == 16 && Is(first + 36, "data") && first_data_size != 0) {
    // The canonical layout, read in the one transfer. A stated size past
    // the end of the file is met by the end of the copy.
    std::memcpy(&header, first, sizeof first);
    found.data_bytes = first_data_size == Size_Unknown ? UINT64_MAX : first_data_size;
    layout = found;
    return true;
  }

  found.at_data = false;
  if (!walk.Did(fs.size(in, walk.size))) return Fail(layout, Wav_Fault::Read_Failed);
  Wav_Header_Record view{};
  std::memcpy(&view, first, 12);
  uint64_t ds64_riff = 0, ds64_data = 0;
  bool have_ds64 = false, have_format = false, have_data = false;
  // Every chunk moves pos on by at least its 8-byte header; the walk ends
  // at the chunks it needs, at the end of the file, at the first header that
  // is none, or after more chunks than a real file has.
  int64_t asked = Now_Ns();
  uint32_t chunks = 0;
  for (uint64_t pos = 12; !(have_format && have_data) && pos <= walk.size && walk.size - pos >= 8; ++chunks) {
    if (chunks == Most_Chunks) return Fail(layout, Wav_Fault::Damaged, pos);
    if (hook.block) {
      const int64_t now = Now_Ns();
      if (now - asked >= Ask_Every_Ns) {
        if (!hook.block(hook.context, pos, walk.size)) return Fail(layout, Wav_Fault::Stopped);
        asked = now;
      }
    }
    uint8_t head[8];
    if (!walk.Header_At(pos, head)) return Fail(layout, Wav_Fault::Read_Failed);
    if (!Is_Chunk_Id(head)) return Fail(layout, Wav_Fault::Damaged, pos);
    const uint32_t stated = U32(head + 4);
    const uint64_t body = pos + 8, room = walk.size - body;
    uint64_t length = stated;
    if (rf64 && !have_ds64 && Is(head, "ds64") && std::min<uint64_t>(stated, room) >= 16) {
      uint8_t sizes[16];
      if (!walk.Did(fs.read_exact(in, sizes, sizeof sizes))) return Fail(layout, Wav_Fault::Read_Failed);
      ds64_riff = U64(sizes);
      ds64_data = U64(sizes + 8);
      have_ds64 = true;
    } else if (!have_format && Is(head, "fmt ")) {
      uint8_t fmt[Longest_Format]{};
      const size_t n = size_t(std::min<uint64_t>({stated, Longest_Format, room}));
      if (!walk.Did(fs.read_exact(in, fmt, n))) return Fail(layout, Wav_Fault::Read_Failed);
      Take_Format_Chunk(fmt, stated, view, found);
      have_format = true;
    } else if (!have_data && Is(head, "data")) {
      have_data = true;
      std::memcpy(view.data, "data", 4);
      const bool from_ds64 = rf64 && have_ds64 && stated == Size_Unknown;
      const uint64_t real = from_ds64 ? ds64_data : stated;
      platform::Set(view.data_size, Clamp32(real));
      found.data_offset = body;
      // A stream writer leaves its sizes unknown (0xFFFFFFFF) or at 0; the
      // samples then run to the end of the file, as they do when the
      // stated size is more than the file holds.
      bool to_end = (stated == Size_Unknown && !from_ds64) || real > room;
      if (!to_end && real == 0) {
        bool chunk_follows = false;
        if (!walk.Chunk_At(body, chunk_follows)) return Fail(layout, Wav_Fault::Read_Failed);
        to_end = !chunk_follows;
      }
      found.data_bytes = to_end ? room : real;
      // Nothing follows samples that run to the end.
      if (to_end) break;
      length = real;
    }
    // An odd-sized chunk is followed by a pad byte.
    pos = body + length + (length & 1);
  }
  if (!have_format) return Fail(layout, Wav_Fault::No_Format);
  if (!have_data) return Fail(layout, Wav_Fault::No_Data);
  if (rf64 && have_ds64 && U32(first + 4) == Size_Unknown) platform::Set(view.riff_size, Clamp32(ds64_riff));
  header = view;
  layout = found;
  return true;
}

void Take_Format_Chunk(const uint8_t* fmt, uint32_t stated, Wav_Header_Record& h, Wav_Layout_Record& layout) {
  std::memcpy(h.fmt, "fmt ", 4);
  platform::Set(h.fmt_size, stated);
  platform::Set(h.format_tag, U16(fmt));
  platform::Set(h.channels, U16(fmt + 2));
  platform::Set(h.sample_rate, U32(fmt + 4));
  platform::Set(h.byte_rate, U32(fmt + 8));
  platform::Set(h.block_align, U16(fmt + 12));
  platform::Set(h.bits_per_sample, U16(fmt + 14));
  if (U16(fmt) == Tag_Extensible && stated >= Longest_Format) {
    layout.extensible = true;
    const uint32_t code = U32(fmt + 24);
    layout.sub_format = code <= UINT16_MAX && std::memcmp(fmt + 28, Guid_Tail, 12) == 0 ? uint16_t(code) : 0;
  }
}

bool Is_Chunk_Id(const uint8_t* id) {
  return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

platform::File_Step Seek_To_Data(platform::File_Handle in, const Wav_Layout_Record& layout) {
  return layout.at_data ? platform::Step_Done() : platform::files->seek(in, layout.data_offset);
}

bool Sub_Format_Not_Pcm(const Wav_Layout_Record& layout) { return layout.extensible && layout.sub_format != 1; }

}  // namespace convert
