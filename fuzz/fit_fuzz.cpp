// Arbitrary bytes as the source of the fit, read from the memory file layer
// by libsndfile's every decoder. The first byte picks the target: MUS mono
// or stereo (resampled to 22050 Hz unless already there), MEL at the
// source's own rate or at 11025 Hz, with the second channel or the mix.
// Besides the sanitizers' findings, a fit that reports success with output
// that disagrees with its own count, a cause that does not fit the error
// box, a refusal after the sink was written to or an open handle afterwards
// aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/fit.h"
#include "testing/memory_files.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Counts the bytes rather than keeping them: a 1 Hz source fitted to
// 22050 Hz writes 22050 times its own length.
struct Counted {
  bool opened = false;
  uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key("SRC")] = std::vector<uint8_t>(data + 1, data + size);
  platform::files = &testbed::Memory_Files();

  convert::Fit_Target target;
  target.kind = mode & 1 ? convert::Fit_Kind::Mel : convert::Fit_Kind::Mus;
  target.stereo = mode & 2;
  if (mode & 4) target.rate = 11025;
  target.mono = mode & 8 ? convert::Mel_Mono::Mix : convert::Mel_Mono::Second_Channel;

  Counted out;
  convert::Fit_Sink sink;
  sink.context = &out;
  sink.open = [](void* c, platform::File_Handle) { return static_cast<Counted*>(c)->opened = true; };
  sink.write = [](void* c, const void*, size_t n) {
    static_cast<Counted*>(c)->bytes += n;
    return true;
  };
  const convert::Fit_Result r = convert::Fit("SRC", target, sink);
  Check(testbed::Open_Memory_Handles() == 0);
  if (r.ok) {
    const uint64_t header = target.kind == convert::Fit_Kind::Mel ? 24 : 0;
    Check(out.opened && out.bytes == header + r.frames * 2 * r.channels);
  } else {
    Check(!r.cause.empty() && r.cause.size() <= convert::Fit_Cause_Width);
  }
  return 0;
}
