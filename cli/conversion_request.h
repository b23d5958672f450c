// The one interface through which the command line converts a file. The
// batch driver knows nothing of how a conversion is done; it hands each
// request to the conversion in use and reports what comes back.
#pragma once
#include <string>

#include "cli/command_line.h"
#include "convert/conversions.h"
#include "convert/fit.h"

namespace cli {

struct Conversion_Request {
  Command command = Command::None;  // one of the four conversions
  std::string source;
  std::string output_dir;           // empty: the current directory
  // The output's path as -O names it; empty: output_dir and the name the
  // source gives.
  std::string output;
  // WAV to MEL: the header as the form would hold it when F10 is pressed,
  // head and tail included; the random rule is the conversion's to apply.
  convert::Mel_Values mel{};
  // MEL to WAV: the source's header as the batch read it first.
  convert::Mel_Header_Record mel_header{};
  // WAV to MUS and WAV to MEL with --fit: the source decoded and fitted to
  // fit_target instead, settled by the batch (a MEL's rate and header
  // included); its length in bytes and in the frames it states, 0 when it
  // states none, move the progress hook.
  bool fit = false;
  convert::Fit_Target fit_target{};
  uint64_t source_bytes = 0;
  uint64_t source_frames = 0;
  // What the fit's further steps will do, for the written line.
  std::string fit_note;
  // A fit's output by its path, in place of the name the source gives it
  // in output_dir (replace writes the game's own file).
  std::string output_path;
  // The block memory of the copies, kept by whoever converts one file
  // after another; null: the conversion makes its own.
  convert::Block_Memory* blocks = nullptr;
  // A plain conversion's source as the batch's pre-read left it open, which
  // the conversion takes: it reads it from its start and closes it,
  // whatever it does. No_File: the conversion opens the source itself.
  platform::File_Handle source_open = platform::No_File;
};

using Conversion = convert::Conversion_Result (*)(const Conversion_Request& request,
                                                  const convert::Progress_Hook& hook);

// The program's conversions: convert/conversions.h's four functions, and
// convert/fit.h's fit into a file for a request to fit.
convert::Conversion_Result Plain_Conversion(const Conversion_Request& request, const convert::Progress_Hook& hook);

}  // namespace cli
