// Fitting a sound file to what the game plays: any file libsndfile decodes
// (WAV of every encoding, AIFF, FLAC, Ogg Vorbis, Opus, MP3) is decoded,
// its channels mapped to what the target takes, resampled with libsoxr when
// the rate differs, and brought back to 16 bits, then handed to a sink as
// little-endian 16-bit samples. The source is read through platform::files
// in fixed blocks, so memory stays the same whatever its length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <memory>

#include "convert/failure_causes.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

struct Fit_Scratch;  // fit_steps.h

// The rate the game plays every MUS file at.
constexpr uint32_t Fit_Mus_Rate = 22050;

// The source frames of a resampled fit's segment (Fit_Target): three
// seconds at 44100 Hz, long enough that the overlap a segment needs costs
// a few percent, short enough that a thread's segment in flight holds a
// megabyte or two.
constexpr uint64_t Fit_Segment_Frames = 131072;

// Decoded: the source as its decoder gives it, at its own rate, one or two
// channels as they are and more brought down to two (what a meter reads).
enum class Fit_Kind : uint8_t { Mus, Mel, Decoded };

// How a stereo source becomes the one channel of a MEL file: its second
// channel, as the plain conversion keeps it, or (L + R) / 2.
enum class Mel_Mono : uint8_t { Second_Channel, Mix };

struct Fit_Target {
  Fit_Kind kind = Fit_Kind::Mus;
  // MUS: two channels (the output name's stereo rule said so), else one.
  bool stereo = false;
  // MEL: the rate of the samples written; none means the source's own, so
  // that nothing is resampled. 0 is refused.
  std::optional<uint32_t> rate;
  Mel_Mono mono = Mel_Mono::Second_Channel;
  // MEL: the header written before the samples, as the caller filled it
  // (its sample rate may be -1, the random marker, while rate says what
  // the samples are at).
  Mel_Header_Record header{};
  // TPDF dither where the result is not exactly a 16-bit value. Only the
  // comparison with another resampler's undithered output turns it off.
  bool dither = true;
  // A 16- or 24-bit PCM WAV decoded by the fit itself (to libsndfile's
  // floats, in a third of the time). Only the test that holds the two
  // decodes together turns it off.
  bool own_decode = true;
  // The steps that fit_steps.h settles from a first pass: a gain on every
  // sample before the dither, and the output frames kept, [keep_from,
  // keep_to) of those the fit would give.
  float gain = 1.0f;
  uint64_t keep_from = 0;
  uint64_t keep_to = UINT64_MAX;
  // A first pass that only measures: libsoxr's fast recipe instead of its
  // very high quality one (the figures differ by far less than a meter
  // shows; the time is a fraction).
  bool draft = false;
  // A resampled fit is cut into segments of about this many source frames,
  // each resampled on its own from a little before its start to a little
  // past its end, so that segments can run side by side; the joined result
  // is one pass's to far below the dither (under -110 dB). The cut depends
  // on this length and the rates alone, so the bytes are the same however
  // many threads run it. 0: one pass (only the test that holds the two
  // together asks for it, and one that wants short segments).
  uint64_t segment_frames = Fit_Segment_Frames;
  // How many threads the segments may use, with the decode on one more
  // beside them; 1 runs the fit on the caller's thread alone.
  unsigned threads = 1;
  // What a first pass of fit_steps.h gave of this very fit before the gain
  // and the dither, kept in a scratch file: a fit of the target reads it
  // there instead of decoding the source again, to the same bytes.
  std::shared_ptr<Fit_Scratch> scratch;
};

// Where the fitted bytes go. open is called once, with the source's handle
// (for the create's same-file guard), after the source has been opened and
// accepted and before the first write, so a refused source leaves nothing
// behind; every write is a whole number of samples. pace,
// when set, is called after each block with the source frames read so far.
// Each returns false on a failed step, which stops the fit; the cause of a
// failed file step is then what `fault` points at, when the sink keeps one.
// A sink that measures instead has no open and no write: begin, when
// set, is told the output's rate and channels before the first block, and
// samples gets the frames as floats (full scale 1.0), after the gain and
// before the dither and the 16-bit rails. place, when set beside samples,
// gets the same frames once more, each once, with the output frame the
// first of them is (0: the first frame given): where the fit is cut across
// threads it is called on those threads, many at once and in no order, as
// soon as a segment is resampled, so a sink that puts the frames where
// they belong needs no thread of its own for it. False from it stops the
// fit as from samples.
struct Fit_Sink {
  void* context = nullptr;
  bool (*open)(void* context, platform::File_Handle source) = nullptr;
  bool (*write)(void* context, const void* bytes, size_t n) = nullptr;
  void (*pace)(void* context, uint64_t frames_read) = nullptr;
  bool (*begin)(void* context, uint32_t rate, uint16_t channels) = nullptr;
  bool (*samples)(void* context, const float* frames, size_t n) = nullptr;
  const platform::File_Fault* fault = nullptr;
  bool (*place)(void* context, uint64_t at, const float* frames, size_t n) = nullptr;
};

struct Fit_Result {
  bool ok = false;
  uint64_t frames = 0;   // output frames written
  uint64_t clipped = 0;  // output samples that lay outside 16 bits
  uint32_t rate = 0;     // the rate the samples were written at
  uint16_t channels = 0;
  // Whether the samples are dithered (a sink of floats: would be), and the
  // source frames decoded.
  bool dithered = false;
  uint64_t source_frames = 0;
  // When not ok: why, in at most Fit_Cause_Width characters, in the words
  // of the other conversions' causes; for a failed file step also that
  // step's failure, and whether it was the output's (else the source's).
  std::string cause;
  Failure failure{};
  bool output_failed = false;
};

// The cause of a file libsndfile does not know at all, as against one it
// knows and finds damaged.
inline constexpr const char* Unknown_Sound_Cause = "Not a sound file libsndfile knows.";

// The I/O error box's line holds this much.
constexpr size_t Fit_Cause_Width = 43;  // as Cause_Text_Limit

// Reads source through platform::files and hands the fitted samples (after
// the MEL header for a MEL target) to sink.
Fit_Result Fit(const std::string& source, const Fit_Target& target, const Fit_Sink& sink);

// Fit into a new file named output through platform::files: created only
// once the source is accepted, committed when the fit succeeded, abandoned
// (so nothing is left) when it did not. pace, when given, is called with
// pace_context after each block; report, when given, gets the commit's.
Fit_Result Fit_To_File(const std::string& source, const Fit_Target& target, const std::string& output,
                       void (*pace)(void*, uint64_t) = nullptr, void* pace_context = nullptr,
                       platform::Commit_Report* report = nullptr);

// The same fit read a piece at a time, as playback reads it: the reading's
// source, decoder and resampler and the bytes fitted and not yet handed
// out. Its owner makes one and ends it with Close_Fitted, or by letting it go.
struct Fit_Run;
struct Fitted_Reading {
  std::unique_ptr<Fit_Run> run;
  std::vector<uint8_t> pending;
  size_t used = 0;
  bool ended = false;
  Fitted_Reading();
  Fitted_Reading(Fitted_Reading&&) noexcept;
  Fitted_Reading& operator=(Fitted_Reading&&) noexcept;
  ~Fitted_Reading();
};
// Opens source and sets the fit up: when refused, not ok with the cause as
// Fit gives it; else the rate and channels of what it gives, and in frames
// how many it will give as far as the source states its length (0 when it
// does not). A MEL target gives its samples alone.
Fit_Result Open_Fitted(Fitted_Reading& reading, const std::string& source, const Fit_Target& target);
// Up to max_frames fitted frames, little-endian 16-bit, into out (room for
// max_frames x channels x 2 bytes): the same bytes Fit hands its sink. 0 at
// the end; -1 on a failure, with its cause.
long Read_Fitted(Fitted_Reading& reading, uint8_t* out, size_t max_frames, std::string& cause);
void Close_Fitted(Fitted_Reading& reading);

// How a fit makes the target's channels of the source's: each as it is,
// a mono source on both sides, a stereo source's second channel, the two
// mixed as (L + R) / 2, or more than two brought down to the target's.
enum class Channel_Rule : uint8_t { As_They_Are, Duplicated, Second_Channel, Mixed, Down_Mixed };

// What a fit of source to target would do, found by setting it up as Fit
// does and writing nothing: the source as the decoder sees it, then the
// output's rate and channels and what happens on the way. When refused, not
// ok with the cause as Fit gives it; the source's facts are kept as far as
// the decoder got (format empty when it did not open the source).
struct Fit_Preview {
  bool ok = false;
  std::string cause;
  Failure failure{};  // of a failed file step of the source, else Cause::Unknown
  std::string format;    // the container as libsndfile names it: "WAV", "FLAC", "OGG"
  std::string encoding;  // "16-bit PCM", "32-bit float", "Vorbis"
  uint32_t source_rate = 0;
  uint16_t source_channels = 0;
  bool frames_known = false;  // whether the source states its length
  uint64_t source_frames = 0;
  uint32_t rate = 0;  // the output's
  uint16_t channels = 0;
  bool resampled = false;
  bool narrowed = false;  // the source's samples are wider than 16 bits
  Channel_Rule rule = Channel_Rule::As_They_Are;
};
Fit_Preview Preview_Fit(const std::string& source, const Fit_Target& target);

// The header a MEL fit writes: header as the form or the options left it,
// with its sample rate the rate the samples are at (as far as the field
// holds it), or -1 when the random rule asks for a random rate (either end
// of the range above 1), as the plain conversion writes it.
Mel_Header_Record Mel_Fit_Header(Mel_Header_Record header, uint32_t samples_rate);

// The cores the program may run on (its affinity), at least 1: the threads
// a fit from the screens takes, and the command line's default -j for one.
unsigned Usable_Cores();

// "3 samples clipped", "1 sample clipped"; empty for none.
std::string Clip_Note(uint64_t clipped);

}  // namespace convert
