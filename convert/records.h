// The records a conversion reads and writes: the WAV header and where a
// WAV's samples lie, and the MEL header. The screens keep one of each for
// the whole run (screens/screen_records.h); a conversion returns its own.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files/endian.h"
#include "platform/files/files.h"

namespace convert {

// The canonical 44-byte RIFF/WAVE header with exactly its file layout, read
// and written in one transfer. A source laid out otherwise is held in it as
// the same view: its format chunk's fields and its data chunk's stated size
// (see convert/wav_chunks.h). Get and Set (platform/files/endian.h) do the byte
// order.
struct Wav_Header_Record {
  char riff[4];
  platform::Le_U32 riff_size;
  char wave[4];
  char fmt[4];
  platform::Le_U32 fmt_size;
  platform::Le_U16 format_tag;
  platform::Le_U16 channels;
  platform::Le_U32 sample_rate;
  platform::Le_U32 byte_rate;
  platform::Le_U16 block_align;
  platform::Le_U16 bits_per_sample;
  char data[4];
  platform::Le_U32 data_size;
};
static_assert(sizeof(Wav_Header_Record) == 44);

// Why a file that calls itself RIFF/WAVE could not be read, kept for the
// pre-read's error box.
enum class Wav_Fault : uint8_t {
  None,
  Too_Short,    // its first 44 bytes did not arrive
  No_Format,    // no "fmt " chunk
  No_Data,      // a "fmt " chunk but no "data" chunk
  Read_Failed,  // a file step of the chunk walk failed
  Damaged,      // no chunk header where one must stand (fault_at says where)
  Stopped,      // the caller's hook asked the walk to stop
};

// Where a WAV source's samples lie, read together with Wav_Header. A file
// that is no RIFF/WAVE file at all is taken as 44 bytes of header and data
// from byte 44 to its end.
struct Wav_Layout_Record {
  bool chunked = false;        // a RIFF or RF64 WAVE file, found by its chunks
  bool is_rf64 = false;
  bool extensible = false;     // the format chunk carries a sub-format
  uint16_t sub_format = 0;     // its format code; 0 when it is not a standard one
  uint64_t data_offset = 44;
  // At most this many bytes are samples; the end of the file may come first.
  uint64_t data_bytes = UINT64_MAX;
  bool at_data = false;        // the read left the file at data_offset
  Wav_Fault fault = Wav_Fault::None;
  uint64_t fault_at = 0;       // for Damaged: the byte where the chunk should stand
};

// The 24-byte MEL header: six signed 32-bit fields. The head and tail fields
// are carried, never set.
struct Mel_Header_Record {
  platform::Le_I32 head;
  platform::Le_I32 sample_rate;   // -1 marks a random sample rate
  platform::Le_I32 random_from;
  platform::Le_I32 random_to;
  platform::Le_I32 repeat_time;
  platform::Le_I32 tail;
};
static_assert(sizeof(Mel_Header_Record) == 24);

}  // namespace convert
