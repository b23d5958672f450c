// The one interface through which the command line converts a file. The
// batch driver knows nothing of how a conversion is done; it hands each
// request to the conversion in use and reports what comes back.
#pragma once
#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "convert/conversion_rules.h"
#include "convert/records.h"

namespace cli {

struct Conversion_Request {
  Command command = Command::None;  // one of the four conversions
  std::string source;
  std::string output_dir;           // empty: the current directory
  // WAV to MEL: the header as the form would hold it when F10 is pressed,
  // head and tail included; the random rule is the conversion's to apply.
  convert::Mel_Header_Record mel{};
};

struct Conversion_Outcome {
  bool ok = false;
  std::string cause;                // when not ok: the I/O error box's words, no full stop
  convert::Written_Output written;  // when ok: what the result line says
};

// Called now and then during a conversion with the source bytes read so far.
using Progress_Hook = void (*)(uint64_t bytes_done);

// Writes the output for request at output_path (the output directory and the
// output's name); on failure, no finished output is claimed.
using Conversion = Conversion_Outcome (*)(const Conversion_Request& request, const std::string& output_path,
                                          Progress_Hook progress);

// The conversions of the screens, run with no screen to show: the output
// directory is entered for the time of the call.
Conversion_Outcome Screen_Conversion(const Conversion_Request& request, const std::string& output_path,
                                     Progress_Hook progress);

}  // namespace cli
