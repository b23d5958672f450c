// Arbitrary bytes as the source file of the WAV chunk reader and of every
// pre-read, converter screen and conversion, on the headless console and the
// memory file layer. The first byte picks how each screen is left (F10 or
// ESC); the rest is the file. Besides the sanitizers' findings, a WAV output
// that disagrees with its own sizes, a MUS output longer than its source, a
// source that changed, a chunk read whose samples lie outside the file or
// that takes more than a few steps per 8 bytes aborts the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/mel_to_wav_screen.h"
#include "convert/mus_to_wav_screen.h"
#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "convert/wav_to_mel_screen.h"
#include "convert/wav_to_mus_screen.h"
#include "platform/endian.h"
#include "testing/headless_start.h"
#include "testing/memory_files.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A finished WAV output states its own length.
void Check_Wav(const std::vector<uint8_t>& out) {
  Check(out.size() >= 44);
  convert::Wav_Header_Record h;
  std::copy(out.begin(), out.begin() + 44, reinterpret_cast<uint8_t*>(&h));
  Check(platform::Get(h.data_size) == out.size() - 44);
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
  const bool ok = convert::Read_Wav_Chunks(in, header, layout);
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

void Run(void (*screen)(), const char* source, const std::vector<uint8_t>& bytes, bool convert,
         const char* output, bool wav_output) {
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key(source)] = bytes;
  const int end_key = convert ? toolkit::Key_F10 : toolkit::Key_Esc;
  // The end key, then ESC for any message, error or refusal box.
  testbed::Start_Headless({end_key, toolkit::Key_Esc, toolkit::Key_Esc, toolkit::Key_Esc,
                           toolkit::Key_Esc, toolkit::Key_Esc, toolkit::Key_Esc, toolkit::Key_Esc});
  testbed::headless.record = false;
  convert::Source_Name = source;
  platform::files = &testbed::Memory_Files();
  const platform::Grid before = toolkit::Screen;
  screen();
  Check(toolkit::Screen == before);
  Check(testbed::Open_Memory_Handles() == 0);
  Check(testbed::store.files[testbed::Memory_Key(source)] == bytes);
  const auto out = testbed::store.files.find(testbed::Memory_Key(output));
  if (!convert) Check(out == testbed::store.files.end());
  if (wav_output && out != testbed::store.files.end() && !convert::Open_Failed)
    Check_Wav(out->second);
  if (!wav_output && out != testbed::store.files.end()) Check(out->second.size() <= bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  Read_Chunks(bytes);
  Run(convert::Mus_To_Wav_Screen, "SRCPLAY.MUS", bytes, mode & 1, "SRCPLAY.WAV", true);
  Run(convert::Mel_To_Wav_Screen, "SRC.MEL", bytes, mode & 2, "SRC.WAV", true);
  Run(convert::Wav_To_Mus_Screen, "SRC.WAV", bytes, mode & 4, "SRC.MUS", false);
  Run(convert::Wav_To_Mel_Screen, "SRC.WAV", bytes, mode & 8, "SRC.MEL", false);
  return 0;
}
