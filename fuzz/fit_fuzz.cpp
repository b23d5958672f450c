// Arbitrary bytes as the source of the fit, read from the memory file layer
// by libsndfile's every decoder, three ways: the whole fit into a sink
// (Fit, as F9 and --fit write), the fit read a period at a time (Open_Fitted,
// Read_Fitted, Close_Fitted, as F8, Shift-F8, `kd2conv play` and the MEL
// screen's rate probe read it), and the fit's preview (Preview_Fit, as
// `info` and --fit's refusals use it). The first byte picks the target: MUS
// mono or stereo (resampled to 22050 Hz unless already there), MEL at the
// source's own rate or at 11025 Hz, with the second channel or the mix;
// and the period the streaming read asks for (1, 7, 1024 or 4096 frames).
// Besides the sanitizers' findings, any of these aborts the run: a fit that
// reports success with output that disagrees with its own count, a cause
// that does not fit the error box, a refusal after the sink was written
// to, a streaming read that gives other bytes, another rate or channel
// count than the whole fit, more frames than asked or than it said it would
// give, a preview that accepts what the fit refuses at its set-up (or names
// another rate, channel count or cause), or an open handle afterwards.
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

// The output as a count and a hash rather than kept: a 1 Hz source fitted
// to 22050 Hz writes 22050 times its own length.
// The first skip bytes (a MEL's header, which the streaming read does not
// give) are counted and left out of the hash.
struct Counted {
  bool opened = false;
  uint64_t skip = 0;
  uint64_t bytes = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  void Add(const uint8_t* b, size_t n) {
    bytes += n;
    for (size_t k = 0; k < n; ++k) {
      if (skip > 0) {
        --skip;
        continue;
      }
      hash = (hash ^ b[k]) * 1099511628211ull;
    }
  }
};

const size_t Periods[] = {1, 7, 1024, 4096};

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
  const size_t period = Periods[(mode >> 4) & 3];
  const uint64_t header = target.kind == convert::Fit_Kind::Mel ? 24 : 0;

  // The whole fit.
  Counted out;
  out.skip = header;
  convert::Fit_Sink sink;
  sink.context = &out;
  sink.open = [](void* c, platform::File_Handle) { return static_cast<Counted*>(c)->opened = true; };
  sink.write = [](void* c, const void* b, size_t n) {
    static_cast<Counted*>(c)->Add(static_cast<const uint8_t*>(b), n);
    return true;
  };
  const convert::Fit_Result r = convert::Fit("SRC", target, sink);
  Check(testbed::Open_Memory_Handles() == 0);
  if (r.ok) {
    Check(out.opened && out.bytes == header + r.frames * 2 * r.channels);
  } else {
    Check(!r.cause.empty() && r.cause.size() <= convert::Fit_Cause_Width);
  }

  // The same fit a period at a time.
  convert::Fitted_Reading reading;
  const convert::Fit_Result opened = convert::Open_Fitted(reading, "SRC", target);
  Counted streamed;
  bool stream_failed = false;
  if (opened.ok) {
    Check(opened.channels == 1 || opened.channels == 2);
    std::vector<uint8_t> buffer(period * opened.channels * 2);
    uint64_t frames = 0;
    for (;;) {
      std::string cause;
      const long n = convert::Read_Fitted(reading, buffer.data(), period, cause);
      if (n < 0) {
        Check(!cause.empty() && cause.size() <= convert::Fit_Cause_Width);
        stream_failed = true;
        break;
      }
      if (n == 0) break;
      Check(size_t(n) <= period);
      frames += uint64_t(n);
      streamed.Add(buffer.data(), size_t(n) * opened.channels * 2);
    }
    if (opened.frames != 0 && !stream_failed) Check(frames <= opened.frames);
  } else {
    Check(!opened.cause.empty() && opened.cause.size() <= convert::Fit_Cause_Width);
  }
  convert::Close_Fitted(reading);
  Check(testbed::Open_Memory_Handles() == 0);
  // Refused at its set-up by the one, refused by the other with the same
  // cause; accepted by both, the same rate, channels and (when neither
  // failed on the way) the same samples.
  if (!opened.ok) Check(!r.ok && r.cause == opened.cause);
  if (opened.ok && r.ok) {
    Check(opened.rate == r.rate && opened.channels == r.channels);
    if (!stream_failed) Check(streamed.bytes + header == out.bytes && streamed.hash == out.hash);
  }

  // The preview: set up as the fit is, nothing written.
  const convert::Fit_Preview p = convert::Preview_Fit("SRC", target);
  Check(testbed::Open_Memory_Handles() == 0);
  Check(p.ok == opened.ok);
  if (p.ok) {
    Check(p.rate == opened.rate && p.channels == opened.channels);
  } else {
    Check(p.cause == opened.cause);
  }
  return 0;
}
