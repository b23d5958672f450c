// The reads of a source before its conversion: the header a screen shows,
// or the open test of a source without one.
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/wav_chunks.h"

namespace convert {

namespace {

// Opens source as c.in, runs read on it (none for a bare open test) and
// closes it, or leaves it open as *keep when the read went through. read
// puts what it read into its record only when all of it arrived.
template <typename Read>
Header_Read Read_Source(const std::string& source, Read read, platform::File_Handle* keep = nullptr) {
  const platform::File_Layer& fs = *platform::files;
  Conversion_Files c;
  Header_Read r;
  bool ok = Did(c, fs.open_read(source, c.in));
  // When the open failed there is nothing to read or close. The cause is
  // taken at the first failure, before a close can give one of its own.
  if (!ok) r.failure = Take_Failure(c);
  if (ok) {
    if (!read(c)) {
      ok = false;
      r.failure = Take_Failure(c);
    }
    if (ok && keep) {
      *keep = c.in;
      c.in = platform::No_File;
      r.ok = true;
      return r;
    }
    const platform::File_Step closed = fs.close(c.in);
    c.in = platform::No_File;
    if (!Did(c, closed) && ok) {
      ok = false;
      r.failure = Take_Failure(c);
    }
  }
  r.ok = ok;
  if (!ok) r.cause = Cause_Text(r.failure);
  return r;
}

}  // namespace

Header_Read Read_Wav_Source(const std::string& source, Wav_Header_Record& header, Wav_Layout_Record& layout,
                            const Progress_Hook& hook, platform::File_Handle* keep) {
  // A fault left from an earlier source says nothing about this one.
  layout.fault = Wav_Fault::None;
  return Read_Source(source, [&](Conversion_Files& c) {
    platform::File_Fault step{};
    return Read_Wav_Chunks(c.in, header, layout, step, hook) ||
           Fail_With(c, Wav_Read_Failure(layout.fault, step, true, layout.fault_at));
  }, keep);
}

Header_Read Read_Mel_Source(const std::string& source, Mel_Header_Record& header, platform::File_Handle* keep) {
  return Read_Source(source, [&](Conversion_Files& c) {
    // The record changes only when all 24 bytes arrived, so a failed read
    // leaves it as it was (its head and tail fields are carried into later
    // outputs).
    Mel_Header_Record read;
    const platform::File_Step got = platform::files->read_exact(c.in, &read, sizeof read);
    if (!got) return Fail_With(c, Mel_Read_Failure(got.fault));
    header = read;
    return true;
  }, keep);
}

// Nothing is read, so an empty source passes.
Header_Read Open_Test(const std::string& source) {
  return Read_Source(source, [](Conversion_Files&) { return true; });
}

}  // namespace convert
