// `kd2conv info`: what the converter screens show of a source, read through
// the file layer by the readers that draw nothing, as aligned text or as
// JSON.
#pragma once
#include <cstdint>
#include <string>

#include "convert/failure_causes.h"
#include "convert/fit.h"
#include "convert/loudness.h"
#include "convert/records.h"

namespace cli {

// Sound: any other file the fit's decoder reads (FLAC, Ogg, MP3, AIFF).
enum class Source_Kind : uint8_t { Wav, Mel, Mus, Sound };

struct Source_Facts {
  Source_Kind kind = Source_Kind::Wav;
  convert::Wav_Header_Record wav{};     // a WAV's header as the panel shows it
  convert::Wav_Layout_Record layout{};  // and where its samples lie
  convert::Mel_Header_Record mel{};     // a MEL's header
  uint64_t size = 0;                    // the file's length in bytes
  uint16_t mus_channels = 1;            // a MUS's channels by its name
  // For a WAV and a Sound: what --fit would make of it, for a MUS (stereo
  // by the output name's rule) and for a MEL at the source's own rate with
  // a stereo source's second channel. mus_fit.format is empty when the
  // decoder could not open the file.
  bool fit_looked = false;
  convert::Fit_Preview mus_fit;
  convert::Fit_Preview mel_fit;
  // Its loudness, peaks and silence as the game plays it (a MEL at its
  // header's rate, a MUS at 22050 Hz by the PLAY rule) or as its decoder
  // gives it; measure_cause says why not when measured is false.
  bool measured = false;
  convert::Sound_Measure measure;
  std::string measure_cause;
  // `kd2conv replace` kept its original in .kd2conv-originals/ beside it.
  bool replaced = false;
};

// The kind a name gives by its extension, in any case; false for any other.
bool Kind_By_Name(const std::string& path, Source_Kind& kind);

// Reads what info shows of path. A name without one of the three
// extensions is a WAV when its first four bytes say RIFF (or RF64), else a
// Sound when the fit's decoder reads it. A WAV is also looked at by the
// decoder, for what a fit would do. False, with the cause as the I/O error
// box words it (no full stop), when the file cannot be read or is not long
// enough for its kind.
bool Read_Source_Facts(const std::string& path, Source_Facts& facts, std::string& cause);

// Reads path as a WAV source whatever its name, as the WAV to MEL and WAV
// to MUS screens take it; false with the cause as Read_Source_Facts gives it.
bool Read_Wav_Facts(const std::string& path, Source_Facts& facts, std::string& cause);
// Reads path's first 24 bytes as a MEL header.
bool Read_Mel_Facts(const std::string& path, Source_Facts& facts, std::string& cause);
// Opens and closes path as MUS to WAV's open test does, and takes its length.
bool Read_Mus_Facts(const std::string& path, Source_Facts& facts, std::string& cause);

// The lines of text for one source, shown_name first; every line ends in
// "\n".
std::string Info_Text(const std::string& shown_name, const Source_Facts& facts);
// One JSON object, without a line end, of the one set of keys that every
// kind shares (the manual page lists them), each left out where it does
// not apply: "file" holds name exactly, in JSON's escapes, with U+FFFD for
// each byte that is not UTF-8 and "file_bytes" then holding the name's
// bytes in hex.
std::string Info_Json(const std::string& name, const Source_Facts& facts);
// The object of a file that could not be read: "file" (and "file_bytes")
// and "error", the cause.
std::string Info_Json_Error(const std::string& name, const std::string& cause);

// The bytes of a WAV source's samples that a conversion copies: its data
// chunk as far as the file holds it.
uint64_t Wav_Data_Bytes(const Source_Facts& facts);

// The playing time with two decimals as the panel gives it ("2.27"), of
// bytes at byte_rate bytes a second; "" when byte_rate is 0.
std::string Seconds_Text(uint64_t bytes, uint64_t byte_rate);

// The words for a failure on the command line: the C library's for an
// errno ("No such file or directory"), else the I/O error box's without
// the full stop.
std::string Cause_Words(const convert::Failure& failure);
// A cause text as the conversions give it, without its full stop.
std::string Cause_Words(const std::string& cause_text);
// Reads the file's length and, into head, up to want bytes from its start;
// the step that failed, else a step done. With keep given, the file read
// is left open as *keep (the caller's to close); else it is closed.
platform::File_Step Read_File_Start(const std::string& path, void* head, size_t want, size_t& got, uint64_t& size,
                                    platform::File_Handle* keep = nullptr);
// The C library's words for an errno.
std::string System_Words(int error);
// Why the fit refuses a source, in these words.
std::string Preview_Cause(const convert::Fit_Preview& preview);
// The words for the file step that failed, by the cause it gave.
std::string Step_Cause(const platform::File_Step& step);

}  // namespace cli
