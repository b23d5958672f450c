// Runs one conversion of one source into the current directory through the
// same function the converter screen calls on F10, on the headless console,
// and exits. The benchmark runs it as a child to measure its time and peak
// memory.
//
//   kd2_convert_one mus2wav|mel2wav|wav2mus|wav2mel|fit2mus SOURCE [literal]
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/literal_files.h"
#include "convert/conversion_rules.h"
#include "convert/fit.h"
#include "convert/mel_to_wav_screen.h"
#include "convert/mus_to_wav_screen.h"
#include "convert/records.h"
#include "convert/wav_to_mel_screen.h"
#include "convert/wav_to_mus_screen.h"
#include "testing/headless_console.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s mus2wav|mel2wav|wav2mus|wav2mel|fit2mus SOURCE [literal]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  testbed::Install_Headless({27, 27, 27});
  testbed::headless.record = false;
  if (argc > 3 && std::strcmp(argv[3], "literal") == 0) platform::files = &bench::Literal_Files();
  convert::Source_Name = argv[2];
  if (which == "mus2wav") {
    convert::Mus_To_Wav();
  } else if (which == "mel2wav") {
    convert::Mel_To_Wav();
  } else if (which == "wav2mus") {
    convert::Wav_To_Mus();
  } else if (which == "wav2mel") {
    // The values the settings form leaves for a 22050 Hz source.
    platform::Set(convert::Mel_Header.sample_rate, 22050);
    platform::Set(convert::Mel_Header.repeat_time, 1);
    convert::Wav_To_Mel();
  } else if (which == "fit2mus") {
    // A mono MUS at 22050 Hz, as the fit makes it of any source.
    const convert::Fit_Result r =
        convert::Fit_To_File(argv[2], convert::Fit_Target{}, convert::Output_Name(argv[2], ".MUS"));
    if (!r.ok) std::fprintf(stderr, "%s\n", r.cause.c_str());
    return r.ok ? 0 : 1;
  } else {
    std::fprintf(stderr, "unknown conversion %s\n", which.c_str());
    return 2;
  }
  return convert::Open_Failed ? 1 : 0;
}
