// The screens' four conversions behind the command line's interface. They
// write into the current directory and report a failure by Open_Failed
// after an I/O error box that the do-nothing console closes at once; so the
// output directory is entered for the call and the source named by an
// absolute path.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "cli/conversions.h"
#include "cli/info.h"
#include "convert/mel_header.h"
#include "convert/mel_to_wav.h"
#include "convert/mus_to_wav.h"
#include "convert/records.h"
#include "convert/wav_to_mel.h"
#include "convert/wav_to_mus.h"
#include "platform/files.h"

namespace cli {

namespace {

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

}  // namespace

Conversion_Outcome Screen_Conversion(const Conversion_Request& request, const std::string&, Progress_Hook) {
  Conversion_Outcome outcome;
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0) {
    outcome.cause = Cause_Words({convert::Cause::Start_Folder_Gone, 0});
    return outcome;
  }
  // Only a source named from a folder that is left needs its whole path.
  const std::string source = request.output_dir.empty() ? request.source : Absolute(request.source);
  if (!request.output_dir.empty() && chdir(request.output_dir.c_str()) != 0) {
    outcome.cause = Cause_Words({convert::Cause::System, errno});
    close(back);
    return outcome;
  }
  // A run that has read no MEL file: head and tail come from the request.
  convert::Reset_Records();
  convert::Source_Name = source;
  platform::Last_Fault = {};
  switch (request.command) {
    case Command::Wav_To_Mel:
      convert::Mel_Header = request.mel;
      convert::Wav_To_Mel();
      break;
    case Command::Mel_To_Wav:
      convert::Read_Mel_Header();
      if (!convert::Open_Failed) convert::Mel_To_Wav();
      break;
    case Command::Wav_To_Mus: convert::Wav_To_Mus(); break;
    case Command::Mus_To_Wav: convert::Mus_To_Wav(); break;
    default: convert::Open_Failed = true; break;
  }
  outcome.ok = !convert::Open_Failed;
  // The box has been shown and closed; its cause is the failed step's. A
  // failure that no file step recorded (a size past what WAV can state)
  // reads as the box's text for no known cause.
  if (outcome.ok) outcome.written = convert::Written;
  else outcome.cause = Step_Cause();
  const bool returned = fchdir(back) == 0;
  close(back);
  if (!returned && outcome.ok) {
    outcome.ok = false;
    outcome.cause = Cause_Words({convert::Cause::Start_Folder_Gone, 0});
  }
  return outcome;
}

}  // namespace cli
