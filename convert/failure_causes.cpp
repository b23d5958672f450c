/*
 * Turns failed file steps and header faults into a Failure record, and that record into a short
 * English text. Step_Failure, Wav_Read_Failure and Mel_Read_Failure build the record; the latter
 * two settle what only a header read can mean and leave the rest to Step_Failure. Cause_Text and
 * Cause_Line then word it, each calling the other for some causes.
 */
#include "convert/failure_causes.h"

#include <locale.h>

#include <cerrno>
#include <cstring>

namespace convert {

namespace {

// The system's own words for an errno, as the C locale has them: the
// screen's texts are English whatever locale the terminal runs in.
std::string System_Text(int error) {
  // Made on the first call and kept for the life of the process, so later calls share it. Should
  // it fail, the text falls back to the bare error number.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  const char* text = c_locale ? ::strerror_l(error, c_locale) : nullptr;
  std::string out = text ? text : "Unknown error " + std::to_string(error);
  out += '.';
  // The cut comes after the full stop is added: a system text of 43 characters becomes 44 and
  // loses its stop again.
  if (out.size() > Cause_Text_Limit) out.resize(Cause_Text_Limit);
  return out;
}

std::string Errno_Text(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "File not found.";
    case EACCES:
    case EPERM: return "Permission denied.";
    case ENOSPC:
    case EDQUOT: return "Disk full.";
    case EROFS: return "Read-only file system.";
    case EISDIR: return "Is a directory.";
    case EFBIG: return "File too large.";
    case ENAMETOOLONG: return "Name too long.";
    case EIO: return "Read or write error.";
    default: return System_Text(error);
  }
}

}  // namespace

std::string Cause_Text(const Failure& f) {
  switch (f.cause) {
    case Cause::System:
      // An errno of 0 explains nothing, so it leaves the switch and gets the same closing text as
      // Unknown.
      if (f.error != 0) return Errno_Text(f.error);
      break;
    case Cause::Wav_Too_Short: return "Too short to be a WAV file.";
    case Cause::Mel_Too_Short: return "Too short to be a MEL file.";
    case Cause::No_Format_Chunk: return "No format chunk in this WAV file.";
    case Cause::No_Data_Chunk: return "No data in this WAV file.";
    case Cause::Own_Source: return "Would overwrite its own source.";
    case Cause::Wav_Too_Large: return "Too large for a WAV file.";
    case Cause::Source_Changed: return "The source changed while it was read.";
    case Cause::Start_Folder_Gone: return "The start folder no longer exists.";
    case Cause::Stopped: return "Stopped.";
    case Cause::Mel_Rate_Unstated: return "No WAV file can state this sample rate.";
    case Cause::Ended_Early: return "The source ended early.";
    case Cause::Damaged_Chunk: {
      // A position of 19 digits (past an exabyte) leaves no room for the
      // full stop.
      const std::string text = "A damaged chunk at byte " + std::to_string(f.at);
      return text.size() < Cause_Text_Limit ? text + "." : text;
    }
    case Cause::Foreign_Link: {
      const std::string line = Cause_Line(f);
      return line.size() <= Cause_Text_Limit ? line : "A link of another user: not followed.";
    }
    case Cause::Unknown: break;
  }
  return "File not found (Hidden).";
}

std::string Cause_Line(const Failure& f) {
  // This cause must be answered here: Cause_Text calls back for it, and passing it on would
  // recurse without end.
  if (f.cause == Cause::Foreign_Link)
    return "Not following " + f.name + ": a link owned by another user in a shared folder";
  return Cause_Text(f);
}

Failure Step_Failure(const platform::File_Fault& fault) {
  // A refusal outranks the errno, which counts only when the refusal is None.
  switch (fault.refusal) {
    case platform::File_Refusal::Same_As_Source: return {Cause::Own_Source, 0};
    case platform::File_Refusal::Short_Read:
    case platform::File_Refusal::Source_Changed: return {Cause::Source_Changed, 0};
    // The fault's link name is not filled in here; Cause_Line words whatever name the record
    // holds.
    case platform::File_Refusal::Foreign_Link: return {Cause::Foreign_Link, 0};
    case platform::File_Refusal::None: break;
  }
  if (fault.error != 0) return {Cause::System, fault.error};
  return {};
}

Failure Wav_Read_Failure(Wav_Fault fault, const platform::File_Fault& step, bool pre_read, uint64_t fault_at) {
  const bool short_read = step.refusal == platform::File_Refusal::Short_Read;
  switch (fault) {
    case Wav_Fault::Too_Short:
      // Too_Short without a short read means the step failed otherwise: with EIO it ends as System
      // and reads "Read or write error."
      if (short_read) return {pre_read ? Cause::Wav_Too_Short : Cause::Source_Changed, 0};
      break;
    case Wav_Fault::No_Format: return {pre_read ? Cause::No_Format_Chunk : Cause::Source_Changed, 0};
    case Wav_Fault::No_Data: return {pre_read ? Cause::No_Data_Chunk : Cause::Source_Changed, 0};
    case Wav_Fault::Damaged:
      return pre_read ? Failure{Cause::Damaged_Chunk, 0, fault_at} : Failure{Cause::Source_Changed, 0};
    case Wav_Fault::Stopped: return {Cause::Stopped, 0};
    case Wav_Fault::Read_Failed:
    case Wav_Fault::None: break;
  }
  return Step_Failure(step);
}

Failure Mel_Read_Failure(const platform::File_Fault& step) {
  // Tested first, because Step_Failure would call a short read a changed source.
  if (step.refusal == platform::File_Refusal::Short_Read) return {Cause::Mel_Too_Short, 0};
  return Step_Failure(step);
}

}  // namespace convert
