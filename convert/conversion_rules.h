// The rules all four conversions share: output naming, opening the two
// files, the 40-byte block copy, finishing a WAV output and stopping at the
// first failed file step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/conversions.h"
#include "convert/failure_causes.h"

namespace convert {

// The output's name: the base name of source followed by extension (".WAV",
// ".MEL" or ".MUS"). The base name is the name after the last "/", without
// the full stops that lead it, up to its next full stop, cut to 8
// characters; "NONAME" when nothing is left. It has no directory: the output goes into the current
// directory.
std::string Output_Name(const std::string& source, const std::string& extension);
// The base name alone, never empty. Its 8 are characters as
// platform::Utf8_Length counts them, so the cut never splits a character in
// two.
std::string Base_Name(const std::string& source);

// The pre-read of every converter screen: opens Source_Name as In_File,
// runs read on it (none for a bare open test), closes it and sets
// Open_Failed; a failure of any of those steps shows the I/O error box once
// at the end. read puts what it read into its record only when all of it
// arrived.
void Pre_Read(bool (*read)());

// Each step below returns false when its file step failed; the caller then
// calls Stop_Conversion and returns.

// Opens Source_Name as In_File for reading.
bool Open_Source();
// Creates the output as Out_File under a name of its own, to replace a file
// of that name once it is complete; fails, and leaves that file alone, when
// it is a folder, read-only or the source itself. Starts Written afresh.
bool Create_Output(const std::string& name);
// Until In_File is at its end or limit bytes have moved: read up to 40
// bytes (fewer for the last of the limit) into Copy_Block, write the n bytes
// read to Out_File, add n to *byte_count when given. With a count, the copy
// fails before a block that would take the data past what a WAV file's
// 32-bit sizes can state (Max_Wav_Data bytes).
bool Block_Copy(uint32_t* byte_count, uint64_t limit = UINT64_MAX);
constexpr uint32_t Max_Wav_Data = UINT32_MAX - 36;

// A copy lets the console look at the keyboard (Ctrl-C, a redraw after a
// stop) once per this many bytes read and once when it ends: often enough
// to answer at once, rarely enough to cost nothing measurable.
constexpr size_t Break_Poll_Bytes = size_t(1) << 20;
// Called with each block's byte count; since_poll is the copy's own tally.
void Pace_Copy(size_t& since_poll, size_t n);
// Data size := byte_count at byte 40, RIFF size := output size - 8 at byte 4,
// then Close_Both.
bool Finish_Wav_Output(uint32_t byte_count);
// Closes In_File, then commits Out_File: the output takes its final name.
// Written then holds what was written.
bool Close_Both();
// Fills Wav_Header as a WAV writer does: channels C, rate R, both sizes 0;
// Written takes the same rate and channels.
void Build_Wav_Header(uint16_t channels, uint32_t rate);

// Records a failure that the file layer's record cannot tell, for the next
// Stop_Conversion or failed Pre_Read to report. Returns false, for the
// step that found it to return.
bool Fail_With(Failure f);

// The failure rule: closes In_File and abandons Out_File as far as they are
// open, shows the I/O error box with the cause and sets Open_Failed. The
// output is removed; a file that had its name keeps its bytes. The cause is
// the one given, else one recorded by Fail_With, else the failed step's.
void Stop_Conversion();
void Stop_Conversion(Failure f);

// What the last conversion wrote, for the screens' row-24 line.
extern Written_Output Written;

}  // namespace convert
