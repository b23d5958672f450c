// The rules all four conversions share: output naming, opening the two
// files, the 40-byte block copy and its progress, finishing a WAV output and
// stopping at the first failed file step. They draw nothing; a conversion
// under way keeps its two files in In_File and Out_File.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/records.h"
#include "platform/files.h"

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

// A copy's progress towards its caller's hook: the source bytes read, the
// total it expects, and whether the hook asked to stop.
struct Copy_Progress {
  const Progress_Hook* hook = nullptr;
  uint64_t done = 0;
  uint64_t total = 0;
  size_t since_block = 0;
  bool stop = false;
};

// Just before the copy, with In_File at position: finds the total (the
// size query, when the hook wants it exact, capped by limit; else stated,
// 0 for unknown) and tells the hook the copy starts. False when the size
// query failed.
bool Start_Copy(Copy_Progress& progress, const Progress_Hook& hook, uint64_t position, uint64_t limit,
                uint64_t stated);
// After each read of n bytes: the hook's call at each further MiB. False
// when it asked to stop; the stop is then recorded as the failure.
bool Count_Read(Copy_Progress* progress, size_t n);
// The hook's call at the end of a copy, whether or not it got through
// (unless a stop ended it). ok is how the copy went; the result is ok
// unless the hook asked to stop now.
bool End_Copy(Copy_Progress* progress, bool ok);

// Until In_File is at its end or limit bytes have moved: read up to 40
// bytes (fewer for the last of the limit) into Copy_Block, write the n bytes
// read to Out_File, add n to *byte_count when given. With a count, the copy
// fails before a block that would take the data past what a WAV file's
// 32-bit sizes can state (Max_Wav_Data bytes).
bool Block_Copy(uint32_t* byte_count, uint64_t limit = UINT64_MAX, Copy_Progress* progress = nullptr);
constexpr uint32_t Max_Wav_Data = UINT32_MAX - 36;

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

}  // namespace convert
