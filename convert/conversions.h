// The four conversions as plain functions: each takes what it needs as
// arguments and returns what happened. They draw nothing and read no key;
// whoever calls them shows what they return (the converter screens their
// wait box, error box and row-24 line; the command line its own output).
// Every file step goes through platform::files, the same steps as ever, so
// a screen that calls them takes exactly the steps it always took. Each
// call keeps its files, its failure and its memory to itself, so any number
// may run at once on different threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/failure_causes.h"
#include "convert/records.h"

namespace convert {

// The hook hears of a copy once per this many bytes read and once when it
// ends: often enough for a screen to answer Ctrl-C at once and a progress
// bar to move, rarely enough to cost nothing measurable.
constexpr size_t Break_Poll_Bytes = size_t(1) << 20;

// How a conversion tells its caller how far its copy has got, and how the
// caller tells it to stop. Any of the three may be left null.
struct Progress_Hook {
  // Once, when the copy starts: after the output has been created and the
  // source's header read, before the first sample moves (the screens show
  // the wait box here, so a failed open or create still shows the error box
  // alone). total is the number of source bytes the copy will read.
  void (*started)(void* context, uint64_t total) = nullptr;
  // After the block that brings the count of bytes read to a further MiB,
  // and once when the copy has ended (done == total then): at most about
  // once a MiB, so that it costs the copy nothing measurable. false asks
  // the conversion to stop.
  bool (*block)(void* context, uint64_t done, uint64_t total) = nullptr;
  void* context = nullptr;
  // Whether total is to be exact: the bytes the copy is to move, as the
  // source's size query just before it fixes them. Without it total is 0
  // when the headers read so far cannot tell it (a MEL or MUS source, a WAV
  // source whose data runs to the end of the file), and otherwise what they
  // state, which a short file may not fill.
  bool measure_total = false;
};

// Memory for blocks, on page edges: a page-aligned block is what the file
// system takes best.
struct alignas(4096) Block_Page {
  uint8_t bytes[4096];
};

// The block memory of the copies, for a caller that converts many files one
// after another (a batch, or each of its threads) to hand every conversion:
// made by the first copy and kept for every later one, so that a batch of
// small files does not map, fault in and unmap a fresh MiB for each. A
// conversion given none makes its own. One conversion at a time uses it.
struct Block_Memory {
  std::unique_ptr<Block_Page[]> pages;
  size_t bytes = 0;
};

// The MEL header values a WAV to MEL conversion writes: the four the user
// confirms and the two it carries uninterpreted from the last MEL file read.
// The random rule applies to them: a random rate from or to above 1 writes
// the sample rate as -1.
struct Mel_Values {
  int32_t sample_rate = 22050;
  int32_t repeat_time = 1;
  int32_t random_from = 0;
  int32_t random_to = 0;
  int32_t head = 0;
  int32_t tail = 0;
};

// What a conversion that succeeded wrote: the facts of the line that says so.
struct Written_Output {
  bool done = false;        // the output was committed
  std::string name;         // its name as the user knows it (no folder)
  bool replaced = false;    // a file had the name before
  uint64_t bytes = 0;       // the output file's size
  uint32_t header_bytes = 0;
  uint32_t rate = 0;        // Hz, as the output's header or name rule gives it
  bool random_rate = false; // a MEL whose player picks the rate: the range instead
  int32_t random_from = 0;
  int32_t random_to = 0;
  uint16_t channels = 1;
  uint64_t clipped = 0;     // a fit's samples that lay outside 16 bits
  // What a fit's further steps did ("-18.3 LUFS like the old DOOR1.MEL,
  // 0.42 sec of silence trimmed"); empty when none ran.
  std::string fit_note;
};

// "Wrote NAME: N bytes, R Hz mono, S.SS sec", with "Replaced" for a name
// that was taken, "random F-T Hz" for a random rate, "stereo" for two
// channels and the seconds left out when the rate is 0 or random; a fit
// that clipped adds ", 3 samples clipped". A fit with a note says the
// length first and the note for the bytes, as the bottom line has room for:
// "Wrote DOOR1.MEL: 1.24 sec, 22050 Hz mono, -18.3 LUFS like the old
// DOOR1.MEL".
std::string Written_Text(const Written_Output& w);

// What a conversion did. On success the output is complete under its final
// name; on any failure, a stop included, there is no output and no
// temporary file, and a file that had the output's name keeps its bytes.
struct Conversion_Result {
  bool ok = false;
  bool stopped = false;      // the hook asked to stop (failure.cause is Cause::Stopped)
  Failure failure;           // why not ok
  std::string cause;         // Cause_Text(failure): row 10 of the I/O error box
  std::string path;          // where the output went (or was to go): out_dir + name
  Written_Output written;    // the output's name and figures; written.done == ok
  uint64_t copied = 0;       // source bytes the copy read
  // The unfinished outputs of earlier runs that died, which were removed
  // from the output's folder before it was made: their names there.
  std::vector<std::string> leftovers_removed;

  // The records as the conversion left them, for callers that keep them
  // (the screens' run-wide records). wav_header: the source's header as the
  // conversion read it, or the header it wrote. mel_header: the header it
  // wrote (WAV to MEL) or read from its source (MEL to WAV). Each is valid
  // only when its flag says the conversion got that far.
  bool wav_header_set = false;
  Wav_Header_Record wav_header{};
  bool wav_layout_set = false;  // also after a failed read of it: its fault says why
  Wav_Layout_Record wav_layout{};
  bool mel_header_set = false;
  Mel_Header_Record mel_header{};
};

// The output folder of every conversion: "" is the current directory, where
// the screens write; any other is used with a "/" added when it lacks one.
std::string Output_Path(const std::string& out_dir, const std::string& name);

// Each conversion below writes its output into out_dir under the name its
// source gives (Output_Name), unless output names it: then under that path
// as it is, out_dir unused. Each opens its source itself, unless `opened`
// is the source as a pre-read of the caller left it open: then it reads
// that from its start, and closes it whatever it does, so that a file of
// a batch is opened once for its pre-read and its copy.

// WAV to MEL: the MEL header from values, then the source's samples (the
// second channel of a stereo source). A source that is not 16-bit PCM in one
// or two channels (Mel_Takes, below) gives the header alone:
// callers that must refuse it read its header first and ask, as the screen
// does.
Conversion_Result Convert_Wav_To_Mel(const std::string& source, const std::string& out_dir,
                                     const Mel_Values& values, const Progress_Hook& hook = {},
                                     Block_Memory* blocks = nullptr, const std::string& output = "",
                                     platform::File_Handle opened = platform::No_File);

// MEL to WAV: a canonical mono WAV at the MEL's rate (22050 for a random
// rate). The WAV header goes out before the source's own header is read
// again, so the rate comes from a read made before: pre_read when the caller
// has one (the screen's), else the conversion's own pre-read of the source
// (an open, a 24-byte read and a close) first. A rate no WAV header can
// state is refused before any file is touched.
Conversion_Result Convert_Mel_To_Wav(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook = {},
                                     const Mel_Header_Record* pre_read = nullptr, Block_Memory* blocks = nullptr,
                                     const std::string& output = "", platform::File_Handle opened = platform::No_File);

// WAV to MUS: the source's data chunk, byte for byte.
Conversion_Result Convert_Wav_To_Mus(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook = {}, Block_Memory* blocks = nullptr,
                                     const std::string& output = "", platform::File_Handle opened = platform::No_File);

// MUS to WAV: a canonical WAV at 22050 Hz, stereo by the source's name.
Conversion_Result Convert_Mus_To_Wav(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook = {}, Block_Memory* blocks = nullptr,
                                     const std::string& output = "", platform::File_Handle opened = platform::No_File);

// What a MEL file can take, and so what WAV to MEL converts rather than
// refuses: 16-bit PCM in one or two channels. The sample width and the
// channel count are those of the header as read, and the format must be
// PCM (Says_Pcm).
bool Mel_Takes(const Wav_Header_Record& header, const Wav_Layout_Record& layout);
// Whether the format of a RIFF/WAVE source is PCM: its format tag 1, or of
// an extensible format chunk its sub-format. True for a file that is no
// RIFF/WAVE file, whose bytes say nothing.
bool Says_Pcm(const Wav_Header_Record& header, const Wav_Layout_Record& layout);

// The MEL header WAV to MEL writes for values: the random rule applied.
Mel_Header_Record Mel_Header_Of(const Mel_Values& values);

// The MEL rate that marks a random sample rate, and the rate its WAV gets.
constexpr int32_t Random_Rate = -1;
constexpr int32_t Random_Rate_Wav = 22050;
// Whether a stored MEL sample rate can become a WAV header: -1, or 0 up to
// but not including 2^30, so that the byte rate (rate x 2) is a whole signed
// 32-bit value.
bool Mel_Rate_Converts(int32_t rate);

// The channel count a MUS source gets from its name: 2 when its base name
// holds the letters PLAY, in either case, at character positions 2 to 5 or
// 3 to 6 (counted from 1), else 1. The directory takes no part.
uint16_t Stereo_Name_Rule(const std::string& source);

// The reads of a source's header that come before a conversion (the
// screens' and the command line's pre-reads): open, read, close; nothing
// drawn. ok false gives the failure and its text.
struct Header_Read {
  bool ok = false;
  Failure failure;
  std::string cause;
};
// A WAV source's header and where its samples lie; both are left as they
// were when the read fails, except layout.fault, which says why. A long
// chunk walk asks hook.block whether to go on (Read_Wav_Chunks).
// With keep given, a source read in full is left open as *keep (the
// caller's to close or hand to its conversion); else it is closed.
Header_Read Read_Wav_Source(const std::string& source, Wav_Header_Record& header, Wav_Layout_Record& layout,
                            const Progress_Hook& hook = {}, platform::File_Handle* keep = nullptr);
// A MEL source's 24-byte header; left as it was unless all of it arrived.
Header_Read Read_Mel_Source(const std::string& source, Mel_Header_Record& header,
                            platform::File_Handle* keep = nullptr);
// That the source opens (a MUS source has no header to read).
Header_Read Open_Test(const std::string& source);

}  // namespace convert
