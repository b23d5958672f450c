// The reads of a source before its conversion: the header a screen shows,
// or the open test of a source without one.
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/wav_chunks.h"

namespace convert {

namespace {

// Opens source as In_File, runs read on it (none for a bare open test) and
// closes it. read puts what it read into its record only when all of it
// arrived.
template <typename Read>
Header_Read Read_Source(const std::string& source, Read read) {
  const platform::File_Layer& fs = *platform::files;
  Take_Failure();
  Header_Read r;
  bool ok = fs.open_read(source, In_File);
  // When the open failed there is nothing to read or close. The cause is
  // taken at the first failure, before a close can record one of its own.
  if (!ok) r.failure = Take_Failure();
  if (ok) {
    if (!read()) {
      ok = false;
      r.failure = Take_Failure();
    }
    if (!fs.close(In_File) && ok) {
      ok = false;
      r.failure = Take_Failure();
    }
  }
  In_File = platform::No_File;
  r.ok = ok;
  if (!ok) r.cause = Cause_Text(r.failure);
  return r;
}

}  // namespace

Header_Read Read_Wav_Source(const std::string& source, Wav_Header_Record& header, Wav_Layout_Record& layout) {
  // A fault left from an earlier source says nothing about this one.
  layout.fault = Wav_Fault::None;
  return Read_Source(source, [&] {
    return Read_Wav_Chunks(In_File, header, layout) ||
           Fail_With(Wav_Read_Failure(layout.fault, platform::Last_Fault, true));
  });
}

Header_Read Read_Mel_Source(const std::string& source, Mel_Header_Record& header) {
  return Read_Source(source, [&] {
    // The record changes only when all 24 bytes arrived, so a failed read
    // leaves it as it was (its head and tail fields are carried into later
    // outputs).
    Mel_Header_Record read;
    if (!platform::files->read_exact(In_File, &read, sizeof read))
      return Fail_With(Mel_Read_Failure(platform::Last_Fault));
    header = read;
    return true;
  });
}

// Nothing is read, so an empty source passes.
Header_Read Open_Test(const std::string& source) {
  return Read_Source(source, [] { return true; });
}

}  // namespace convert
