// What a failed pre-read or conversion says about its cause: one text for
// each kind of failure, the same words on the I/O error box and wherever
// else a failure is reported.
#pragma once
#include <cstdint>
#include <string>

#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

enum class Cause : uint8_t {
  Unknown,            // nothing is known of why the step failed
  System,             // error holds the errno of the system call that failed
  Wav_Too_Short,      // a WAV source under 44 bytes
  Mel_Too_Short,      // a MEL source under 24 bytes
  No_Format_Chunk,    // RIFF/WAVE without a format chunk
  No_Data_Chunk,      // RIFF/WAVE without a data chunk
  Own_Source,         // the output would be the source itself
  Wav_Too_Large,      // the WAV data would pass what its 32-bit sizes state
  Source_Changed,     // the source shrank or changed while it was read
  Start_Folder_Gone,  // the folder the program was started in was removed
  Stopped,            // the caller's progress hook asked the conversion to stop
  Mel_Rate_Unstated,  // a MEL sample rate that no WAV header can state
  Ended_Early,        // a stream ended before the length its source stated
  Damaged_Chunk,      // a WAV source's chunk walk met no chunk header at byte `at`
  Foreign_Link,       // the output `name` is a link of another user in a shared folder
};

struct Failure {
  Cause cause = Cause::Unknown;
  int error = 0;  // for Cause::System
  uint64_t at = 0;  // for Cause::Damaged_Chunk
  std::string name{};  // for Cause::Foreign_Link
};

// The longest text a cause may take: what the error box's body holds with a
// blank on either side.
constexpr size_t Cause_Text_Limit = 43;

// The text for a failure, at most Cause_Text_Limit characters.
std::string Cause_Text(const Failure& f);
// The same where a line has room for more: the command line's. It names
// the link that was not followed.
std::string Cause_Line(const Failure& f);

// The failure a file layer's record describes, as a conversion's step that
// is not the header read meets it: a short fixed-size read there means the
// source shrank after its pre-read.
Failure Step_Failure(const platform::File_Fault& fault);

// Why the chunk read of a WAV source failed, from its layout's fault and the
// record of the file step behind it. At the pre-read a short first read or
// a missing chunk is what the file lacks; in a conversion, whose pre-read
// found all it needs, it is a change of the source. fault_at is the
// layout's, for a damaged chunk.
Failure Wav_Read_Failure(Wav_Fault fault, const platform::File_Fault& step, bool pre_read, uint64_t fault_at = 0);

// Why the pre-read of a MEL header failed: a short read is a file too short.
Failure Mel_Read_Failure(const platform::File_Fault& step);

}  // namespace convert
