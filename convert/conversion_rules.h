// The rules all four conversions share: output naming, opening the two
// files, the block copy and its progress, finishing a WAV output and
// stopping at the first failed file step. They draw nothing; a conversion
// under way keeps its two files, its failure and its block memory in a
// Conversion_Files of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

// The output's name: the base name of source followed by extension (".WAV",
// ".MEL" or ".MUS"). The base name is the name after the last "/", without
// the full stops that lead it, up to its next full stop, cut to 8
// characters; "NONAME" when nothing is left. It has no directory: where the
// output goes is the caller's (Output_Path).
std::string Output_Name(const std::string& source, const std::string& extension);
// The base name alone, never empty. Its 8 are characters as
// platform::Utf8_Length counts them, so the cut never splits a character in
// two.
std::string Base_Name(const std::string& source);

// One conversion under way: its source and output, the failure it met and
// the block memory its copy uses. Each conversion makes its own and ends it
// with Close_Both or Abandon_Both; what is still open when it goes is
// closed, and an output abandoned, so no way out leaves a file behind.
struct Conversion_Files {
  platform::File_Handle in = platform::No_File;
  platform::File_Handle out = platform::No_File;
  // The cause of the file step that failed, kept before the closes after it.
  platform::File_Fault fault{};
  // A failure the conversion found itself, which no file step's cause tells.
  bool own_failure_set = false;
  Failure own_failure{};
  Block_Memory own_blocks;
  Block_Memory* blocks = &own_blocks;  // the caller's, when it keeps some

  Conversion_Files() = default;
  explicit Conversion_Files(Block_Memory* kept) : blocks(kept ? kept : &own_blocks) {}
  Conversion_Files(const Conversion_Files&) = delete;
  Conversion_Files& operator=(const Conversion_Files&) = delete;
  ~Conversion_Files();
};

// Whether a file step of the conversion went through; when it failed, its
// cause is kept as the one to report.
bool Did(Conversion_Files& c, const platform::File_Step& step);

// Where a conversion's output goes: output when the caller named it (its
// name is then what follows the last "/"), else out_dir and the name source
// gives with extension.
void Place_Output(Conversion_Result& r, const std::string& source, const std::string& out_dir,
                  const char* extension, const std::string& output);

// WAV to MEL's header for values into the result, and the figures of the
// line that says what was written.
void Take_Mel_Header(Conversion_Result& r, const Mel_Values& values);

// Each step below returns false when its file step failed; the caller then
// stops with Stop_Result.

// Opens source as c.in for reading; when c.in holds it already (the
// caller's pre-read left it open), moves to its start instead.
bool Open_Source(Conversion_Files& c, const std::string& source);
// Whether c.in's size, less the `skipped` bytes of its header, fits in a
// WAV file's data chunk; false (with the cause recorded) when the size
// query fails or it does not, so that such a source is refused before any
// output is made. data, when given, gets the bytes the data chunk will
// hold as the size stands now.
bool Source_Fits_Wav(Conversion_Files& c, uint64_t skipped, uint32_t* data = nullptr);

// The sizes of a WAV of data bytes of samples, in header: the data size
// and the RIFF size, which counts the pad byte after an odd size. Written
// so with the header, they are right once the copy moved data bytes.
void Set_Wav_Sizes(Wav_Header_Record& header, uint32_t data);
// Creates the output as c.out under a name of its own, to replace a file
// of that name once it is complete; fails, and leaves that file alone, when
// it is a folder, read-only or the source itself.
bool Create_Output(Conversion_Files& c, const std::string& path);

// The size of the blocks the copies move: measured on 512 MiB in the page
// cache with the output's blocks set aside, a read and a write per block
// take 0.108-0.120 s at 256 KiB, 0.107-0.110 s at 512 KiB, 0.105-0.108 s at
// 1 MiB and 0.105-0.126 s at 2 MiB (cp 0.14 s). Past 1 MiB nothing is
// gained, the block no longer fits the core's cache, and the hook would
// hear of several MiB at once.
constexpr size_t Block_Bytes = size_t(1) << 20;
static_assert(Block_Bytes == Break_Poll_Bytes, "one look at the hook per block");

// Memory for blocks (Block_Page, conversions.h): the bytes are left as they
// come, never zero-filled; null when there is no memory for them.
static_assert(Block_Bytes % sizeof(Block_Page) == 0);
std::unique_ptr<Block_Page[]> New_Block_Pages(size_t bytes);
// The pages' bytes, as one run of memory; null for none.
inline uint8_t* Page_Bytes(const std::unique_ptr<Block_Page[]>& pages) {
  return reinterpret_cast<uint8_t*>(pages.get());
}
// At least `bytes` of the conversion's block memory: made on its first
// copy and kept for every later one that memory serves. Null when there is
// no memory for it.
uint8_t* Copy_Blocks(Conversion_Files& c, size_t bytes);
// The same of a block memory of its own (a stream's).
uint8_t* Copy_Blocks_Of(Block_Memory& kept, size_t bytes);

// What a copy is to move, fixed before it starts: the data begins at
// `position` in the source and takes at most `limit` bytes (a WAV's data
// chunk; UINT64_MAX: all that follows). `stated` is the total the hook
// hears of when it asks for none exact. The output holds `out_header` bytes
// before the data. `second_samples`: a stereo reduction, whose output is
// half the whole frames. `wav_output`: the data goes into a WAV file, so
// more than Max_Wav_Data of it fails the copy.
struct Copy_Span {
  uint64_t position = 0;
  uint64_t limit = UINT64_MAX;
  uint64_t stated = 0;
  uint64_t out_header = 0;
  bool second_samples = false;
  bool wav_output = false;
};

// A copy under way: the conversion's files, the source bytes it is to move
// and those it has read, where its output stands, and its caller's hook.
struct Copy_Progress {
  Conversion_Files* files = nullptr;
  const Progress_Hook* hook = nullptr;
  uint64_t data = 0;    // source bytes to move: fixed by the one size query
  uint64_t done = 0;
  uint64_t total = 0;   // what the hook hears of
  uint64_t out_at = 0;  // the output's position as the copy starts
  bool stop = false;
};

// Just before the copy, with c.in at span.position: one size query fixes
// the source's end, so that bytes it gains later are not copied and a
// source that turns out shorter fails; the output's blocks are set aside
// for all the copy will write (where the file system cannot, the copy goes
// on without; data too large for a WAV output sets none aside, as its copy
// is to fail for that); the hook hears that the copy starts. False when the size
// query or the reservation failed: before the hook hears anything, so a
// full disk shows as the error box alone, as a failed create does.
bool Start_Copy(Conversion_Files& c, Copy_Progress& progress, const Progress_Hook& hook, const Copy_Span& span);
// After each block of n bytes read: the hook's call when the count passes a
// further MiB. False when it asked to stop; the stop is then recorded as
// the failure.
bool Count_Read(Copy_Progress* progress, size_t n);
// The hook's call at the end of a copy, whether or not it got through
// (unless a stop ended it). ok is how the copy went; the result is ok
// unless the hook asked to stop now.
bool End_Copy(Copy_Progress* progress, bool ok);

// Moves progress.data bytes from the source to the output in blocks of
// Block_Bytes, one read and one write each, the first cut short by the
// bytes the output holds before it so that every later write starts on a
// multiple of the block size. The source ending before progress.data bytes
// is a change of the source. With a count, each block adds to *byte_count
// what it moved, and a block that would take the data past what a WAV
// file's 32-bit sizes can state (Max_Wav_Data bytes) fails the copy before
// it is read.
bool Block_Copy(Copy_Progress& progress, uint32_t* byte_count = nullptr);
// The RIFF size (36 + the data + its pad byte) must fit in 32 bits.
constexpr uint32_t Max_Wav_Data = UINT32_MAX - 37;

// The stereo reduction: moves progress.data bytes of 4-byte frames from
// the source, writing to the output the second 16-bit sample of each whole frame,
// in blocks whose output (half the block) starts on a multiple of half the
// block size. A tail shorter than a frame is read and gives nothing.
bool Second_Sample_Copy(Copy_Progress& progress);
// The reduction of one block: the second sample of each whole frame of the
// n bytes at in, to out; returns the bytes written (n / 4 * 2).
size_t Keep_Second_Samples(const uint8_t* in, size_t n, uint8_t* out);

// The pad byte after an odd byte_count of data; where the header written
// did not state byte_count already (the source changed size under the
// copy), data size := byte_count at byte 40, RIFF size := output size - 8
// at byte 4 (in header and in the file); then Close_Both.
bool Finish_Wav_Output(Conversion_Files& c, Wav_Header_Record& header, uint32_t byte_count,
                       platform::Commit_Report* report = nullptr);
// Closes the source, then commits the output: it takes its final name.
bool Close_Both(Conversion_Files& c, platform::Commit_Report* report = nullptr);
// Fills header as a WAV writer does: channels C, rate R, both sizes 0.
void Build_Wav_Header(Wav_Header_Record& header, uint16_t channels, uint32_t rate);

// Records a failure that no file step's cause can tell, for the next
// Take_Failure to report. Returns false, for the step that found it to
// return.
bool Fail_With(Conversion_Files& c, Failure f);
// The failure to report now: one recorded by Fail_With, else the cause of
// the file step that failed. Taking it clears what was recorded.
Failure Take_Failure(Conversion_Files& c);

// Closes the source and abandons the output as far as they are open: the
// output is removed, and a file that had its name keeps its bytes.
void Abandon_Both(Conversion_Files& c);

// The failure rule: Abandon_Both, and the result says why. The cause is the
// one given, else Take_Failure's.
void Stop_Result(Conversion_Files& c, Conversion_Result& r);
void Stop_Result(Conversion_Files& c, Conversion_Result& r, Failure f);
// A result that failed before any file step of the conversion.
void Refuse_Result(Conversion_Result& r, Failure f);

// Whether the committed output went out whole: what the report says of it
// goes into the result, which is then ok.
void Commit_Result(Conversion_Result& r, const platform::Commit_Report& report);

// WAV to MEL and WAV to MUS read the source's chunks again rather than
// trust a read before (the samples are moved by what the file says now),
// and leave the source at the data chunk. False, with the conversion
// stopped, when that fails.
bool Find_Wav_Data(Conversion_Files& c, Conversion_Result& r);
// MEL to WAV and MUS to WAV: the copy started by progress, then the WAV's
// sizes, the commit and the result; the conversion stopped when any fails.
void Copy_Into_Wav(Conversion_Files& c, Conversion_Result& r, Copy_Progress& progress);

}  // namespace convert
