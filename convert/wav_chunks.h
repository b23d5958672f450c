// The chunk reader of WAV sources: finds the "fmt " and "data" chunks of a
// RIFF or RF64 WAVE file wherever they stand, so that a file with LIST,
// JUNK, fact or any other chunks, a longer format chunk or a sub-format is
// read by what it says rather than by the canonical 44-byte layout.
#pragma once
#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

// Reads the source open as `in`, from its start. A RIFF/WAVE or RF64/WAVE
// file fills header with its canonical view (its own signature, the fields
// of its first format chunk, the data chunk's size as stated, a size beyond
// 32 bits as 4294967295) and layout with where its data chunk's bytes lie.
// Any other file of 44 bytes or more gets those bytes as header and data
// from byte 44 to the end. Returns false when a file step failed or the file
// has no format or no data chunk; layout.fault then says which, step holds
// the cause of the file step that failed (all zero when none did), and
// header is left as it was.
//
// The walk stops at a chunk id that is not four printable characters: what
// follows the format and data chunks is never read, and a walk that has not
// found both by then fails with Wav_Fault::Damaged and the byte in
// layout.fault_at. So does a walk that has read 100,000 chunk headers. A
// walk asks hook.block (done: the position, total: the file's size) about
// every 20 ms whether to go on; false fails it with Wav_Fault::Stopped.
//
// A canonical header costs one 44-byte read and leaves the file at its
// data; any other layout also takes the size and a seek and a read per
// chunk header, at most 100,000 of them.
bool Read_Wav_Chunks(platform::File_Handle in, Wav_Header_Record& header, Wav_Layout_Record& layout,
                     platform::File_Fault& step, const Progress_Hook& hook = {});

// A RIFF chunk id is four printable ASCII characters; anything else is no
// chunk header (the zeros of a sparse or cut file, a writer's trailing junk).
bool Is_Chunk_Id(const uint8_t* id);
// More chunk headers than any real file holds; a walk past them is over a
// file that only looks like chunks.
constexpr uint32_t Most_Chunks = 100000;

// Moves `in` to the first data byte, unless the read left it there.
platform::File_Step Seek_To_Data(platform::File_Handle in, const Wav_Layout_Record& layout);

// The longest format chunk the readers take in (WAVE_FORMAT_EXTENSIBLE's).
constexpr size_t Longest_Format_Chunk = 40;
// A format chunk's first bytes (up to Longest_Format_Chunk, the rest 0)
// into the canonical view, stated its size: the format's fields and, for
// an extensible one, the sub-format.
void Take_Format_Chunk(const uint8_t* fmt, uint32_t stated, Wav_Header_Record& h, Wav_Layout_Record& layout);

// Samples that the file says are not PCM by their sub-format (a
// WAVE_FORMAT_EXTENSIBLE file of float or compressed data).
bool Sub_Format_Not_Pcm(const Wav_Layout_Record& layout);

}  // namespace convert
