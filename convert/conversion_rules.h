// The rules all four conversions share: output naming, opening the two
// files, the block copy and its progress, finishing a WAV output and
// stopping at the first failed file step. They draw nothing; a conversion
// under way keeps its two files in In_File and Out_File.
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

// Each step below returns false when its file step failed; the caller then
// stops with Stop_Result.

// Opens source as In_File for reading.
bool Open_Source(const std::string& source);
// Creates the output as Out_File under a name of its own, to replace a file
// of that name once it is complete; fails, and leaves that file alone, when
// it is a folder, read-only or the source itself.
bool Create_Output(const std::string& path);

// The size of the blocks the copies move: measured on 512 MiB in the page
// cache with the output's blocks set aside, a read and a write per block
// take 0.108-0.120 s at 256 KiB, 0.107-0.110 s at 512 KiB, 0.105-0.108 s at
// 1 MiB and 0.105-0.126 s at 2 MiB (cp 0.14 s). Past 1 MiB nothing is
// gained, the block no longer fits the core's cache, and the hook would
// hear of several MiB at once.
constexpr size_t Block_Bytes = size_t(1) << 20;
static_assert(Block_Bytes == Break_Poll_Bytes, "one look at the hook per block");

// Memory for blocks, on page edges: a page-aligned block is what the file
// system takes best. The bytes are left as they come, never zero-filled;
// null when there is no memory for them.
struct alignas(4096) Block_Page {
  uint8_t bytes[4096];
};
static_assert(Block_Bytes % sizeof(Block_Page) == 0);
std::unique_ptr<Block_Page[]> New_Block_Pages(size_t bytes);
// The pages' bytes, as one run of memory; null for none.
inline uint8_t* Page_Bytes(const std::unique_ptr<Block_Page[]>& pages) {
  return reinterpret_cast<uint8_t*>(pages.get());
}
// The copies' own block memory, at least `bytes` of it: made on the first
// copy and kept for every later one, so that a batch of many small files
// does not map, fault in and unmap a fresh MiB for each. Null when there is
// no memory for it. One copy runs at a time, so one run of memory serves all.
uint8_t* Copy_Blocks(size_t bytes);

// What a copy is to move, fixed before it starts: the data begins at
// `position` in In_File and takes at most `limit` bytes (a WAV's data
// chunk; UINT64_MAX: all that follows). `stated` is the total the hook
// hears of when it asks for none exact. Out_File holds `out_header` bytes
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

// A copy under way: the source bytes it is to move and those it has read,
// where its output stands, and its caller's hook.
struct Copy_Progress {
  const Progress_Hook* hook = nullptr;
  uint64_t data = 0;    // source bytes to move: fixed by the one size query
  uint64_t done = 0;
  uint64_t total = 0;   // what the hook hears of
  uint64_t out_at = 0;  // Out_File's position as the copy starts
  bool stop = false;
};

// Just before the copy, with In_File at span.position: one size query fixes
// the source's end, so that bytes it gains later are not copied and a
// source that turns out shorter fails; the output's blocks are set aside
// for all the copy will write (where the file system cannot, the copy goes
// on without; data too large for a WAV output sets none aside, as its copy
// is to fail for that); the hook hears that the copy starts. False when the size
// query or the reservation failed: before the hook hears anything, so a
// full disk shows as the error box alone, as a failed create does.
bool Start_Copy(Copy_Progress& progress, const Progress_Hook& hook, const Copy_Span& span);
// After each block of n bytes read: the hook's call when the count passes a
// further MiB. False when it asked to stop; the stop is then recorded as
// the failure.
bool Count_Read(Copy_Progress* progress, size_t n);
// The hook's call at the end of a copy, whether or not it got through
// (unless a stop ended it). ok is how the copy went; the result is ok
// unless the hook asked to stop now.
bool End_Copy(Copy_Progress* progress, bool ok);

// Moves progress.data bytes from In_File to Out_File in blocks of
// Block_Bytes, one read and one write each, the first cut short by the
// bytes Out_File holds before it so that every later write starts on a
// multiple of the block size. The source ending before progress.data bytes
// is a change of the source. With a count, each block adds to *byte_count
// what it moved, and a block that would take the data past what a WAV
// file's 32-bit sizes can state (Max_Wav_Data bytes) fails the copy before
// it is read.
bool Block_Copy(Copy_Progress& progress, uint32_t* byte_count = nullptr);
constexpr uint32_t Max_Wav_Data = UINT32_MAX - 36;

// The stereo reduction: moves progress.data bytes of 4-byte frames from
// In_File, writing to Out_File the second 16-bit sample of each whole frame,
// in blocks whose output (half the block) starts on a multiple of half the
// block size. A tail shorter than a frame is read and gives nothing.
bool Second_Sample_Copy(Copy_Progress& progress);
// The reduction of one block: the second sample of each whole frame of the
// n bytes at in, to out; returns the bytes written (n / 4 * 2).
size_t Keep_Second_Samples(const uint8_t* in, size_t n, uint8_t* out);

// Data size := byte_count at byte 40, RIFF size := output size - 8 at byte 4
// (in header and in the file), then Close_Both.
bool Finish_Wav_Output(Wav_Header_Record& header, uint32_t byte_count, platform::Commit_Report* report = nullptr);
// Closes In_File, then commits Out_File: the output takes its final name.
bool Close_Both(platform::Commit_Report* report = nullptr);
// Fills header as a WAV writer does: channels C, rate R, both sizes 0.
void Build_Wav_Header(Wav_Header_Record& header, uint16_t channels, uint32_t rate);

// Records a failure that the file layer's record cannot tell, for the next
// Take_Failure to report. Returns false, for the step that found it to
// return.
bool Fail_With(Failure f);
// The failure to report now: one recorded by Fail_With, else the file
// layer's record of the step that failed. Taking it clears what was
// recorded.
Failure Take_Failure();

// Closes In_File and abandons Out_File as far as they are open: the output
// is removed, and a file that had its name keeps its bytes.
void Abandon_Both();

// The failure rule: Abandon_Both, and the result says why. The cause is the
// one given, else Take_Failure's.
void Stop_Result(Conversion_Result& r);
void Stop_Result(Conversion_Result& r, Failure f);
// A result that failed before any file step of the conversion.
void Refuse_Result(Conversion_Result& r, Failure f);

// Whether the committed output went out whole: what the report says of it
// goes into the result, which is then ok.
void Commit_Result(Conversion_Result& r, const platform::Commit_Report& report);

// WAV to MEL and WAV to MUS read the source's chunks again rather than
// trust a read before (the samples are moved by what the file says now),
// and leave In_File at the data chunk. False, with the conversion stopped,
// when that fails.
bool Find_Wav_Data(Conversion_Result& r);
// MEL to WAV and MUS to WAV: the copy started by progress, then the WAV's
// sizes, the commit and the result; the conversion stopped when any fails.
void Copy_Into_Wav(Conversion_Result& r, Copy_Progress& progress);

}  // namespace convert
