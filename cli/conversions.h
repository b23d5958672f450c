// The one interface through which the command line converts a file. The
// batch driver knows nothing of how a conversion is done; it hands each
// request to the conversion in use and reports what comes back.
#pragma once
#include <string>

#include "cli/command_line.h"
#include "convert/conversions.h"

namespace cli {

struct Conversion_Request {
  Command command = Command::None;  // one of the four conversions
  std::string source;
  std::string output_dir;           // empty: the current directory
  // WAV to MEL: the header as the form would hold it when F10 is pressed,
  // head and tail included; the random rule is the conversion's to apply.
  convert::Mel_Values mel{};
  // MEL to WAV: the source's header as the batch read it first.
  convert::Mel_Header_Record mel_header{};
};

using Conversion = convert::Conversion_Result (*)(const Conversion_Request& request,
                                                  const convert::Progress_Hook& hook);

// The program's conversions: convert/conversions.h's four functions.
convert::Conversion_Result Plain_Conversion(const Conversion_Request& request, const convert::Progress_Hook& hook);

}  // namespace cli
