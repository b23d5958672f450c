// The words for each kind of failure, and the line that says what a
// conversion wrote: pure functions, by table.
#include <gtest/gtest.h>

#include <cerrno>

#include "convert/conversions.h"
#include "convert/failure_causes.h"

namespace {

using convert::Cause;
using convert::Failure;

// Checks the text for each failure against a literal and its length against the shared limit. The
// wording for errnos without a text of their own comes from the C library, so those rows hold only
// where the library uses these very words.
TEST(Failure_Causes, EachCauseHasItsText) {
  struct Case {
    // Filled by position: the cause, the errno, then a byte offset that only the damaged-chunk
    // rows give.
    Failure failure;
    const char* text;
  };
  // Errnos that mean the same to the user share a text, as ENOENT and ENOTDIR do. A System cause
  // with errno 0 reads like Unknown, since zero names no error. The offsets go past 32 bits: 1ull
  // << 40 prints as 1099511627776. With INT64_MAX, the 24 characters before the number and its 19
  // digits make exactly 43, so the full stop is cut off.
  const Case cases[] = {
      {{Cause::System, ENOENT}, "File not found."},
      {{Cause::System, ENOTDIR}, "File not found."},
      {{Cause::System, EACCES}, "Permission denied."},
      {{Cause::System, EPERM}, "Permission denied."},
      {{Cause::System, ENOSPC}, "Disk full."},
      {{Cause::System, EDQUOT}, "Disk full."},
      {{Cause::System, EROFS}, "Read-only file system."},
      {{Cause::System, EISDIR}, "Is a directory."},
      {{Cause::System, EFBIG}, "File too large."},
      {{Cause::System, ENAMETOOLONG}, "Name too long."},
      {{Cause::System, EIO}, "Read or write error."},
      // Any other errno: the C library's words, a full stop, at most 43.
      {{Cause::System, ELOOP}, "Too many levels of symbolic links."},
      {{Cause::System, EBADF}, "Bad file descriptor."},
      {{Cause::System, EILSEQ}, "Invalid or incomplete multibyte or wide cha"},
      {{Cause::System, 99999}, "Unknown error 99999."},
      {{Cause::Wav_Too_Short, 0}, "Too short to be a WAV file."},
      {{Cause::Mel_Too_Short, 0}, "Too short to be a MEL file."},
      {{Cause::No_Format_Chunk, 0}, "No format chunk in this WAV file."},
      {{Cause::No_Data_Chunk, 0}, "No data in this WAV file."},
      {{Cause::Own_Source, 0}, "Would overwrite its own source."},
      {{Cause::Wav_Too_Large, 0}, "Too large for a WAV file."},
      {{Cause::Source_Changed, 0}, "The source changed while it was read."},
      {{Cause::Start_Folder_Gone, 0}, "The start folder no longer exists."},
      {{Cause::Stopped, 0}, "Stopped."},
      {{Cause::Mel_Rate_Unstated, 0}, "No WAV file can state this sample rate."},
      {{Cause::Ended_Early, 0}, "The source ended early."},
      {{Cause::Damaged_Chunk, 0, 12}, "A damaged chunk at byte 12."},
      {{Cause::Damaged_Chunk, 0, 1ull << 40}, "A damaged chunk at byte 1099511627776."},
      {{Cause::Damaged_Chunk, 0, INT64_MAX}, "A damaged chunk at byte 9223372036854775807"},
      {{Cause::Unknown, 0}, "File not found (Hidden)."},
      {{Cause::System, 0}, "File not found (Hidden)."},
  };
  for (const Case& c : cases) {
    // The expected text labels the row, so rows that share a text also share their label in a
    // failure message.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convert::Cause_Text(c.failure), c.text);
    // Two rows expect 43 characters, so this fails if the constant is ever set below that.
    EXPECT_LE(convert::Cause_Text(c.failure).size(), convert::Cause_Text_Limit);
  }
}

// The same fault means different things by when it happens. In a pre-read a short or incomplete
// file is simply a bad file; in a conversion it is reported as a source that changed. The bool
// passed to Wav_Read_Failure chooses between them: true for the pre-read, false for the
// conversion.
TEST(Failure_Causes, FileStepRecordsAndLayoutFaultsMapByWhereTheyHappened) {
  using platform::File_Fault;
  using platform::File_Refusal;
  using convert::Wav_Fault;
  // The three step records the rows draw on: nothing recorded, a refusal without an errno, and an
  // errno without a refusal.
  const File_Fault none{}, short_read{0, File_Refusal::Short_Read}, eio{EIO, File_Refusal::None};
  struct Case {
    const char* what;
    // Worked out while the table is built, before the loop sets its trace, so a crash inside a
    // mapping function is not labelled with its row.
    Failure got;
    Failure want;
  };
  // A real errno outranks the layout fault: Too_Short together with EIO gives System and EIO, not
  // Wav_Too_Short. The offset 300 of a damaged chunk is kept in the pre-read and dropped in the
  // conversion, where the cause becomes Source_Changed.
  const Case cases[] = {
      {"a step's errno", convert::Step_Failure(eio), {Cause::System, EIO}},
      {"a step with no cause", convert::Step_Failure(none), {Cause::Unknown, 0}},
      {"the source itself", convert::Step_Failure({0, File_Refusal::Same_As_Source}), {Cause::Own_Source, 0}},
      {"a source cut under the reader", convert::Step_Failure({0, File_Refusal::Source_Changed}),
       {Cause::Source_Changed, 0}},
      {"a short read in a conversion", convert::Step_Failure(short_read), {Cause::Source_Changed, 0}},
      {"a WAV pre-read, short", convert::Wav_Read_Failure(Wav_Fault::Too_Short, short_read, true),
       {Cause::Wav_Too_Short, 0}},
      {"a WAV pre-read, no format", convert::Wav_Read_Failure(Wav_Fault::No_Format, none, true),
       {Cause::No_Format_Chunk, 0}},
      {"a WAV pre-read, no data", convert::Wav_Read_Failure(Wav_Fault::No_Data, none, true),
       {Cause::No_Data_Chunk, 0}},
      {"a WAV pre-read whose read failed", convert::Wav_Read_Failure(Wav_Fault::Too_Short, eio, true),
       {Cause::System, EIO}},
      {"a WAV walk whose read failed", convert::Wav_Read_Failure(Wav_Fault::Read_Failed, eio, true),
       {Cause::System, EIO}},
      {"a WAV conversion, short", convert::Wav_Read_Failure(Wav_Fault::Too_Short, short_read, false),
       {Cause::Source_Changed, 0}},
      {"a WAV conversion, no data", convert::Wav_Read_Failure(Wav_Fault::No_Data, none, false),
       {Cause::Source_Changed, 0}},
      {"a WAV pre-read, a damaged chunk", convert::Wav_Read_Failure(Wav_Fault::Damaged, none, true, 300),
       {Cause::Damaged_Chunk, 0, 300}},
      {"a WAV conversion, a damaged chunk", convert::Wav_Read_Failure(Wav_Fault::Damaged, none, false, 300),
       {Cause::Source_Changed, 0}},
      {"a walk told to stop", convert::Wav_Read_Failure(Wav_Fault::Stopped, none, true), {Cause::Stopped, 0}},
      {"a MEL pre-read, short", convert::Mel_Read_Failure(short_read), {Cause::Mel_Too_Short, 0}},
      {"a MEL pre-read whose read failed", convert::Mel_Read_Failure(eio), {Cause::System, EIO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared field by field, so a mismatch shows which part of the mapping is wrong.
    EXPECT_EQ(c.got.cause, c.want.cause);
    EXPECT_EQ(c.got.error, c.want.error);
    EXPECT_EQ(c.got.at, c.want.at);
  }
}

TEST(Written_Text, SaysWhatWasWritten) {
  struct Case {
    // Filled by position, so a field added or moved in the middle of Written_Output shifts the
    // values in every row.
    convert::Written_Output w;
    const char* text;
  };
  // Seconds are the bytes after the header, divided by rate, channels and two bytes a sample:
  // (22084 - 24) / (22050 * 2) gives 0.50, and (88244 - 44) / (22050 * 2 * 2) gives 1.00. A rate
  // of 0 or a random range has no single rate to divide by, so no length is shown. The 6000000000
  // row needs a byte count wider than 32 bits. Where the last field has text, the byte count is
  // left out, and a clipped count still comes at the end.
  const Case cases[] = {
      {{true, "KICK.MEL", false, 22084, 24, 22050, false, 0, 0, 1, 0, ""}, "Wrote KICK.MEL: 22084 bytes, 22050 Hz mono, 0.50 sec"},
      {{true, "KICK.MEL", true, 22084, 24, 22050, false, 0, 0, 1, 0, ""},
       "Replaced KICK.MEL: 22084 bytes, 22050 Hz mono, 0.50 sec"},
      {{true, "KICK.MEL", false, 16024, 24, 0, true, 8000, 16000, 1, 0, ""},
       "Wrote KICK.MEL: 16024 bytes, random 8000-16000 Hz mono"},
      {{true, "XXPLAY.WAV", false, 88244, 44, 22050, false, 0, 0, 2, 0, ""},
       "Wrote XXPLAY.WAV: 88244 bytes, 22050 Hz stereo, 1.00 sec"},
      {{true, "SONG.MUS", false, 0, 0, 22050, false, 0, 0, 1, 0, ""}, "Wrote SONG.MUS: 0 bytes, 22050 Hz mono, 0.00 sec"},
      // Rounded at the second decimal: 0.005 s are 220.5 bytes here.
      {{true, "A.MUS", false, 221, 0, 22050, false, 0, 0, 1, 0, ""}, "Wrote A.MUS: 221 bytes, 22050 Hz mono, 0.01 sec"},
      {{true, "A.MUS", false, 220, 0, 22050, false, 0, 0, 1, 0, ""}, "Wrote A.MUS: 220 bytes, 22050 Hz mono, 0.00 sec"},
      {{true, "Z.WAV", false, 44, 44, 0, false, 0, 0, 1, 0, ""}, "Wrote Z.WAV: 44 bytes, 0 Hz mono"},
      {{true, "BIG.MUS", false, 6000000000ull, 0, 22050, false, 0, 0, 2, 0, ""},
       "Wrote BIG.MUS: 6000000000 bytes, 22050 Hz stereo, 68027.21 sec"},
      // A fit that clipped says how much.
      {{true, "LOUD.MUS", false, 44100, 0, 22050, false, 0, 0, 1, 3, ""},
       "Wrote LOUD.MUS: 44100 bytes, 22050 Hz mono, 1.00 sec, 3 samples clipped"},
      {{true, "LOUD.MEL", true, 16024, 24, 0, true, 8000, 16000, 1, 1, ""},
       "Replaced LOUD.MEL: 16024 bytes, random 8000-16000 Hz mono, 1 sample clipped"},
      // A fit with further steps says its length first and what they did.
      {{true, "DOOR1.MEL", true, 54716, 24, 22050, false, 0, 0, 1, 0, "-18.3 LUFS like the old DOOR1.MEL"},
       "Replaced DOOR1.MEL: 1.24 sec, 22050 Hz mono, -18.3 LUFS like the old DOOR1.MEL"},
      {{true, "K.MEL", false, 16024, 24, 0, true, 8000, 16000, 1, 2, "0.10 sec of silence trimmed"},
       "Wrote K.MEL: random 8000-16000 Hz mono, 0.10 sec of silence trimmed, 2 samples clipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole line is compared, so order, commas and the singular "1 sample" are fixed here too.
    EXPECT_EQ(convert::Written_Text(c.w), c.text);
  }
}

}  // namespace
