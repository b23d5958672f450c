// The four conversions on streams: a source read once from its start to its
// end, never seeked and never asked its size (standard input, a pipe), and
// an output written in order (standard output, or a file). A WAV source is
// read by its chunks as they come, skipping by reading; a stream writer's
// sizes (0 or 0xFFFFFFFF) mean its data runs to the end of the stream. A
// WAV output states its true sizes when the source's length is known
// before the first sample, or when the output can be patched afterwards (a
// file), and the stream sizes 0xFFFFFFFF otherwise. Each call keeps its
// state in the Stream_In it is given; nothing is kept between calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

// Where a stream's bytes come from: read gives up to n bytes, got 0 at the
// end. length is the number of bytes in all when known before reading (a
// file), else unknown.
struct Byte_Source {
  void* context = nullptr;
  platform::File_Step (*read)(void* context, void* buf, size_t n, size_t& got) = nullptr;
  bool length_known = false;
  uint64_t length = 0;
};

// Where the output goes: write takes all n bytes in order; patch, when the
// output can take it (a file), rewrites n bytes at offset of what was
// written; null for a stream.
struct Byte_Sink {
  void* context = nullptr;
  platform::File_Step (*write)(void* context, const void* bytes, size_t n) = nullptr;
  platform::File_Step (*patch)(void* context, uint64_t offset, const void* bytes, size_t n) = nullptr;
};

// A source under way: bytes read ahead of the reader, how many were handed
// out, and the cause of the step that failed.
struct Stream_In {
  const Byte_Source* source = nullptr;
  uint8_t ahead[64] = {};
  size_t ahead_at = 0;
  size_t ahead_bytes = 0;
  uint64_t taken = 0;
  bool failed = false;
  platform::File_Fault fault{};
  Block_Memory blocks;
};

// Up to n bytes of the stream, as many as it holds; false when a read
// failed.
bool Stream_Read(Stream_In& in, void* buf, size_t n, size_t& got);

// The first bytes of the stream without taking them: up to sizeof
// in.ahead, for a look at what the source is before it is read.
bool Stream_Peek(Stream_In& in, const uint8_t*& bytes, size_t& n);

// The header of a WAV source from the stream, up to its first data byte,
// in the views Read_Wav_Source gives; a file that is no RIFF/WAVE file is
// its first 44 bytes and data from there on. The format chunk must come
// before the data here, as a stream cannot go back to it.
Header_Read Read_Wav_Stream(Stream_In& in, Wav_Header_Record& header, Wav_Layout_Record& layout);
// The 24-byte header of a MEL source.
Header_Read Read_Mel_Stream(Stream_In& in, Mel_Header_Record& header);

// The copies, each after its source's header was read (MUS has none). The
// result's written figures are those of the output; on a failure the sink
// may hold part of it, which the caller abandons. hook.block hears of every
// MiB read, with a total of the source's data when it is known, else 0.
Conversion_Result Stream_Wav_To_Mus(Stream_In& in, const Wav_Layout_Record& layout, const Byte_Sink& out,
                                    const Progress_Hook& hook);
Conversion_Result Stream_Wav_To_Mel(Stream_In& in, const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                                    const Mel_Values& values, const Byte_Sink& out, const Progress_Hook& hook);
Conversion_Result Stream_Mel_To_Wav(Stream_In& in, const Mel_Header_Record& header, const Byte_Sink& out,
                                    const Progress_Hook& hook);
Conversion_Result Stream_Mus_To_Wav(Stream_In& in, uint16_t channels, const Byte_Sink& out,
                                    const Progress_Hook& hook);

// A sink into a new file through platform::files: created under a name of
// its own and committed (or abandoned) as every output is.
struct File_Output {
  platform::File_Handle h = platform::No_File;
  uint64_t at = 0;  // bytes written
  platform::File_Fault fault{};
};
platform::File_Step Create_File_Output(File_Output& f, const std::string& path);
Byte_Sink File_Output_Sink(File_Output& f);
// The output under its final name, or removed; false with the step's cause.
platform::File_Step Commit_File_Output(File_Output& f, platform::Commit_Report& report);
void Abandon_File_Output(File_Output& f);

}  // namespace convert
