// Arbitrary bytes as the source file of every pre-read, converter screen and
// conversion, on the headless console and the memory file layer. The first
// byte picks how each screen is left (F10 or ESC); the rest is the file.
// Besides the sanitizers' findings, a WAV output that disagrees with its own
// sizes or a source that changed aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/mel_to_wav.h"
#include "convert/mus_to_wav.h"
#include "convert/records.h"
#include "convert/wav_to_mel.h"
#include "convert/wav_to_mus.h"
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  Run(convert::Mus_To_Wav_Screen, "SRCPLAY.MUS", bytes, mode & 1, "SRCPLAY.WAV", true);
  Run(convert::Mel_To_Wav_Screen, "SRC.MEL", bytes, mode & 2, "SRC.WAV", true);
  Run(convert::Wav_To_Mus_Screen, "SRC.WAV", bytes, mode & 4, "SRC.MUS", false);
  Run(convert::Wav_To_Mel_Screen, "SRC.WAV", bytes, mode & 8, "SRC.MEL", false);
  return 0;
}
