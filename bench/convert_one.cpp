// Runs one conversion of one source into the current directory through the
// conversion functions themselves, with no screen and no hook, and exits.
// The benchmark runs it as a child to measure its time and peak memory.
//
//   kd2_convert_one mus2wav|mel2wav|wav2mus|wav2mel|fit2mus SOURCE [literal]
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/literal_files.h"
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/fit.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s mus2wav|mel2wav|wav2mus|wav2mel|fit2mus SOURCE [literal]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const std::string source = argv[2];
  if (argc > 3 && std::strcmp(argv[3], "literal") == 0) platform::files = &bench::Literal_Files();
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
  } else if (which == "fit2mus") {
    // A mono MUS at 22050 Hz, as the fit makes it of any source.
    const convert::Fit_Result f =
        convert::Fit_To_File(source, convert::Fit_Target{}, convert::Output_Name(source, ".MUS"));
    r.ok = f.ok;
    r.cause = f.cause;
  } else {
    std::fprintf(stderr, "unknown conversion %s\n", which.c_str());
    return 2;
  }
  if (!r.ok) std::fprintf(stderr, "%s: %s\n", source.c_str(), r.cause.c_str());
  return r.ok ? 0 : 1;
}
