// Runs one conversion of one source into the current directory through the
// conversion functions themselves, with no screen and no hook, and exits.
// The benchmark runs it as a child to measure its time and peak memory.
//
//   kd2_convert_one mus2wav|mel2wav|wav2mus|wav2mel|fit2mus|fit2mus-loud|plain|picture|zoom SOURCE [literal]
//
// picture is the view's one pass over a MUS source without the meter: the
// columns and the summary alone. zoom takes that pass, then zooms around
// the middle as + and - do on the screen, from the whole sound down to a
// sample a column and back, and writes the slowest step's milliseconds and
// the steps' count into ZOOM.TIMES (its output goes nowhere else).
//
// plain is the machine's limit for the conversions: the source copied to
// PLAIN.OUT with nothing of ours in between, a read and a write of the
// conversions' block size into one page-aligned block, the output's blocks
// set aside first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/literal_files.h"
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/fit.h"
#include "convert/fit_steps.h"
#include "convert/waveform.h"

namespace {

int Plain_Copy(const char* source) {
  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  const int out = ::open("PLAIN.OUT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) return 1;
  const off_t size = ::lseek(in, 0, SEEK_END);
  if (size > 0) (void)::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size);
  const auto pages = convert::New_Block_Pages(convert::Block_Bytes);
  uint8_t* block = convert::Page_Bytes(pages);
  if (!block) return 1;
  for (off_t at = 0; at < size;) {
    const ssize_t n = ::pread(in, block, convert::Block_Bytes, at);
    if (n <= 0 || ::pwrite(out, block, size_t(n), at) != n) return 1;
    at += n;
  }
  return ::close(out) == 0 && ::close(in) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s mus2wav|mel2wav|wav2mus|wav2mel|fit2mus|fit2mus-loud|plain|picture|zoom SOURCE [literal]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const std::string source = argv[2];
  if (argc > 3 && std::strcmp(argv[3], "literal") == 0) platform::files = &bench::Literal_Files();
  if (which == "plain") return Plain_Copy(source.c_str());
  if (which == "zoom") {
    // The screen's 78 columns and its zoom: powers of two a column, the
    // stretch shown starting on a multiple of one.
    constexpr int Columns = 78;
    convert::Wave_Source s;
    s.path = source;
    s.rate = 22050;
    convert::Wave_Whole whole;
    std::string cause;
    bool stopped = false;
    if (!convert::Read_Whole_Wave(s, Columns, false, {}, whole, cause, stopped)) return 1;
    std::vector<uint64_t> steps;
    uint64_t pc = 1;
    while (pc * 2 * Columns < whole.frames) pc *= 2;
    for (uint64_t p = pc; p >= 1; p /= 2) steps.push_back(p);
    for (size_t k = steps.size(); k-- > 0;) steps.push_back(steps[k]);
    double slowest = 0;
    for (uint64_t p : steps) {
      const uint64_t from = (whole.frames / 2 > (Columns / 2) * p ? whole.frames / 2 - (Columns / 2) * p : 0) / p * p;
      const auto t0 = std::chrono::steady_clock::now();
      convert::Wave_Picture shown;
      if (!convert::Read_Wave_Stretch(s, whole, from, p, Columns, shown, cause)) return 1;
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
      slowest = std::max(slowest, took.count());
    }
    FILE* out = std::fopen("ZOOM.TIMES", "w");
    if (!out) return 1;
    std::fprintf(out, "%.3f %zu\n", slowest, steps.size());
    return std::fclose(out) == 0 ? 0 : 1;
  }
  if (which == "picture") {
    convert::Wave_Source s;
    s.path = source;
    s.rate = 22050;
    convert::Wave_Whole whole;
    std::string cause;
    bool stopped = false;
    if (convert::Read_Whole_Wave(s, 78, false, {}, whole, cause, stopped)) return 0;
    std::fprintf(stderr, "%s: %s\n", source.c_str(), cause.c_str());
    return 1;
  }
  convert::Conversion_Result r;
  if (which == "mus2wav") {
    r = convert::Convert_Mus_To_Wav(source, "");
  } else if (which == "mel2wav") {
    r = convert::Convert_Mel_To_Wav(source, "");
  } else if (which == "wav2mus") {
    r = convert::Convert_Wav_To_Mus(source, "");
  } else if (which == "wav2mel") {
    // The values the settings form leaves for a 22050 Hz source.
    r = convert::Convert_Wav_To_Mel(source, "", convert::Mel_Values{});
  } else if (which == "fit2mus" || which == "fit2mus-loud") {
    // A mono MUS at 22050 Hz, as the fit makes it of any source; -loud
    // brings it to -18 LUFS, as --loudness -18 does.
    convert::Fit_Target target;
    if (which == "fit2mus-loud") {
      convert::Fit_Options options;
      options.level = convert::Level_Rule::Loudness;
      options.level_target = -18;
      const convert::Fit_Steps steps = convert::Plan_Fit_Steps(source, options, target);
      if (!steps.ok) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), steps.cause.c_str());
        return 1;
      }
    }
    const convert::Fit_Result f = convert::Fit_To_File(source, target, convert::Output_Name(source, ".MUS"));
    r.ok = f.ok;
    r.cause = f.cause;
  } else {
    std::fprintf(stderr, "unknown conversion %s\n", which.c_str());
    return 2;
  }
  if (!r.ok) std::fprintf(stderr, "%s: %s\n", source.c_str(), r.cause.c_str());
  return r.ok ? 0 : 1;
}
