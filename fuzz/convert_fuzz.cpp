// Arbitrary bytes as the source file of the WAV chunk reader and of every
// conversion, called directly on the memory file layer. The first byte
// picks, two bits for each conversion, whether its hook asks for an exact
// total and whether it asks to stop at the end of the copy; the rest is the
// file. Besides the sanitizers' findings, a WAV output
// that disagrees with its own sizes, a MUS output longer than its source, a
// source that changed, a chunk read whose samples lie outside the file or
// that takes more than a few steps per 8 bytes aborts the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "platform/files/endian.h"
#include "testing/memory_files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}
void Check(const platform::File_Step& step) { Check(step.ok); }

// A finished WAV output states its own length: data of an odd size is
// followed by its pad byte, a zero, which the RIFF size counts and the
// data size does not.
void Check_Wav(const std::vector<uint8_t>& out) {
  Check(out.size() >= 44);
  convert::Wav_Header_Record h;
  std::copy(out.begin(), out.begin() + 44, reinterpret_cast<uint8_t*>(&h));
  const uint64_t data = platform::Get(h.data_size);
  Check(data + (data & 1) == out.size() - 44);
  Check((data & 1) == 0 || out.back() == 0);
  Check(platform::Get(h.riff_size) == out.size() - 8);
}

// The memory layer with every reading step counted.
long steps = 0;
const platform::File_Layer& Counted_Memory() {
  static const platform::File_Layer layer = [] {
    platform::File_Layer l = testbed::Memory_Files();
    l.read_up_to = [](platform::File_Handle h, void* b, size_t n, size_t& got) {
      return ++steps, testbed::Memory_Files().read_up_to(h, b, n, got);
    };
    l.read_exact = [](platform::File_Handle h, void* b, size_t n) {
      return ++steps, testbed::Memory_Files().read_exact(h, b, n);
    };
    l.seek = [](platform::File_Handle h, uint64_t p) { return ++steps, testbed::Memory_Files().seek(h, p); };
    l.size = [](platform::File_Handle h, uint64_t& s) { return ++steps, testbed::Memory_Files().size(h, s); };
    return l;
  }();
  return layer;
}

// The chunk reader alone: a view or a fault, never both; samples within the
// file; a seek and two reads at most for every chunk header it walks.
void Read_Chunks(const std::vector<uint8_t>& bytes) {
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key("SRC.WAV")] = bytes;
  platform::files = &Counted_Memory();
  platform::File_Handle in = platform::No_File;
  Check(platform::files->open_read("SRC.WAV", in));
  convert::Wav_Header_Record header{};
  convert::Wav_Layout_Record layout{};
  steps = 0;
  platform::File_Fault step{};
  const bool ok = convert::Read_Wav_Chunks(in, header, layout, step);
  Check(steps <= long(6 + 2 * (bytes.size() / 8)));
  Check(ok == (layout.fault == convert::Wav_Fault::None));
  Check(ok || bytes.size() < 44 || layout.fault != convert::Wav_Fault::Too_Short);
  if (ok) {
    Check(layout.data_offset <= bytes.size());
    // Only the canonical read, which stops at the samples, leaves a stated
    // size to the end of the copy.
    Check(layout.at_data || layout.data_bytes <= bytes.size() - layout.data_offset);
    Check(layout.chunked || (layout.data_offset == 44 && layout.data_bytes == UINT64_MAX));
    if (!layout.chunked) Check(std::equal(bytes.begin(), bytes.begin() + 44, reinterpret_cast<uint8_t*>(&header)));
  }
  Check(platform::files->close(in));
}

// What the hook saw of one conversion.
struct Seen {
  int started = 0;
  int blocks = 0;
  uint64_t total = 0;
  uint64_t done = 0;
  bool stop_at_end = false;
};

// One conversion, called directly with a hook that may ask it to stop at
// the end of its copy. A finished output is there and sound; any failure,
// a stop included, leaves no output and a cause that fits the box. The
// source never changes and no handle stays open.
void Run(convert::Conversion_Result (*conversion)(const std::string&, const convert::Progress_Hook&),
         const char* source, const std::vector<uint8_t>& bytes, uint8_t mode, const char* output,
         bool wav_output) {
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key(source)] = bytes;
  platform::files = &testbed::Memory_Files();
  Seen seen;
  seen.stop_at_end = mode & 2;
  convert::Progress_Hook hook;
  hook.context = &seen;
  hook.measure_total = mode & 1;
  hook.started = [](void* c, uint64_t total) {
    auto* s = static_cast<Seen*>(c);
    ++s->started;
    s->total = total;
  };
  hook.block = [](void* c, uint64_t done, uint64_t total) {
    auto* s = static_cast<Seen*>(c);
    Check(total == s->total && done >= s->done);
    s->done = done;
    ++s->blocks;
    return !s->stop_at_end;
  };
  const convert::Conversion_Result r = conversion(source, hook);
  Check(testbed::Open_Memory_Handles() == 0);
  Check(testbed::store.files[testbed::Memory_Key(source)] == bytes);
  Check(seen.started <= 1);
  Check(r.copied <= bytes.size());
  const auto out = testbed::store.files.find(testbed::Memory_Key(output));
  Check(r.ok == (out != testbed::store.files.end()));
  Check(r.ok == r.written.done);
  if (!r.ok) {
    Check(!r.cause.empty() && r.cause.size() <= convert::Cause_Text_Limit);
    Check(r.stopped == (r.failure.cause == convert::Cause::Stopped));
    return;
  }
  Check(!seen.stop_at_end || seen.blocks == 0);
  Check(r.written.bytes == out->second.size());
  // A measured total is what the copy read.
  if (hook.measure_total && seen.started) Check(seen.total == r.copied);
  if (wav_output) Check_Wav(out->second);
  else Check(out->second.size() <= bytes.size());
}

convert::Conversion_Result Mus_To_Wav(const std::string& s, const convert::Progress_Hook& h) {
  return convert::Convert_Mus_To_Wav(s, "", h);
}
convert::Conversion_Result Mel_To_Wav(const std::string& s, const convert::Progress_Hook& h) {
  return convert::Convert_Mel_To_Wav(s, "", h);
}
convert::Conversion_Result Wav_To_Mus(const std::string& s, const convert::Progress_Hook& h) {
  return convert::Convert_Wav_To_Mus(s, "", h);
}
convert::Conversion_Result Wav_To_Mel(const std::string& s, const convert::Progress_Hook& h) {
  return convert::Convert_Wav_To_Mel(s, "", convert::Mel_Values{}, h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  Read_Chunks(bytes);
  Run(Mus_To_Wav, "SRCPLAY.MUS", bytes, mode, "SRCPLAY.WAV", true);
  Run(Mel_To_Wav, "SRC.MEL", bytes, mode >> 2, "SRC.WAV", true);
  Run(Wav_To_Mus, "SRC.WAV", bytes, mode >> 4, "SRC.MUS", false);
  Run(Wav_To_Mel, "SRC.WAV", bytes, mode >> 6, "SRC.MEL", false);
  return 0;
}
