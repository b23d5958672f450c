// The figures of a sound measured in one streaming pass: loudness the EBU
// R128 / ITU-R BS.1770 way (libebur128), loudness range, true and sample
// peak, the samples at full scale, and the silence at either end. A meter
// takes float frames in blocks of any size, so a sound of any length is
// measured in the same memory; Measure_Sound reads a file as the game plays
// it (a MEL or MUS) or as its decoder gives it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversions.h"

namespace convert {

// How loudness_lufs was found: integrated over the gated 400 ms blocks, or,
// for a sound shorter than one block, the loudest momentary (400 ms) value
// over what it has. Silent: no block above the standard's absolute gate
// (-70 LUFS), so there is no loudness to speak of.
enum class Loudness_Kind : uint8_t { Integrated, Momentary, Silent };

// The silence threshold of the measure and of --trim, in dBFS of the mix.
inline constexpr double Default_Silence_Db = -60.0;

struct Sound_Measure {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint64_t frames = 0;
  Loudness_Kind loudness_kind = Loudness_Kind::Silent;
  double loudness_lufs = 0;      // valid unless Silent
  double loudness_range_lu = 0;  // 0 for a sound too short for one
  double true_peak_dbtp = 0;     // of the loudest channel; valid when any sample is not 0
  double sample_peak_dbfs = 0;   // likewise
  bool digital_silence = true;   // every sample is exactly 0
  // Samples at or beyond full scale (the 16-bit rails, 32767 and -32768, or
  // further for a float source): a sign of clipping.
  uint64_t clipped_samples = 0;
  // The frames whose mix ((sum of channels) / channels) rises above
  // silence_db: the first of them and one past the last; both 0 when none.
  double silence_db = Default_Silence_Db;
  bool any_sound = false;
  uint64_t first_sound = 0;
  uint64_t end_of_sound = 0;
};

// The seconds of silence before the first and after the last frame of
// sound; a sound without any is silence from end to end.
double Silence_Start_Sec(const Sound_Measure& m);
double Silence_End_Sec(const Sound_Measure& m);
double Length_Sec(const Sound_Measure& m);

// "-23.0 LUFS", "-14.2 LUFS (momentary, 0.3 s)", "silent".
std::string Loudness_Text(const Sound_Measure& m);
// "loudness_kind" of the JSON: "integrated", "momentary", "silent".
const char* Loudness_Kind_Name(Loudness_Kind kind);

struct Meter_State;
struct Meter_State_Free {
  void operator()(Meter_State* state) const;
};

// One measurement under way. Start it, feed it, read its figures.
struct Loudness_Meter {
  std::unique_ptr<Meter_State, Meter_State_Free> state;
};

// Sets meter up for interleaved frames of channels at rate; silence_db is
// the threshold of the silence figures; without with_range the loudness
// range is left at 0 (the fit does not need it). False when libebur128
// takes neither the rate nor the channel count (or has no memory): the
// measure then has no loudness.
bool Start_Meter(Loudness_Meter& meter, uint32_t rate, uint16_t channels, double silence_db = Default_Silence_Db,
                 bool with_range = true);
// n interleaved frames, full scale at 1.0.
bool Meter_Frames(Loudness_Meter& meter, const float* frames, size_t n);
// The figures of everything fed so far.
Sound_Measure Meter_Result(const Loudness_Meter& meter);

// How a file is read for its measure: raw little-endian 16-bit samples from
// offset at rate in channels (a MEL's samples, a MUS), or, when raw is
// false, through libsndfile as it decodes it (up to two channels as they
// are, more brought down to two, at the file's own rate).
struct Sound_Reading {
  bool raw = false;
  uint64_t offset = 0;
  uint32_t rate = 0;
  uint16_t channels = 1;
};

// The reading of path as the game plays it: a MEL (by its name or, with
// mel true, whatever it is called) at its header's rate (22050 Hz for a
// random rate) in mono, a MUS at 22050 Hz with the channels of the PLAY
// name rule, anything else decoded. False with the cause (in the words of
// the conversions, full stop included) when a MEL header cannot be read or
// states no rate that plays.
bool Game_Reading(const std::string& path, Sound_Reading& reading, std::string& cause);

// Reads and measures path in one pass through the file layer. False with
// the cause, in the conversions' words, when any step fails.
bool Measure_Sound(const std::string& path, const Sound_Reading& reading, Sound_Measure& measure,
                   std::string& cause, double silence_db = Default_Silence_Db);

// Raw little-endian PCM frames of a file for the split meter: frames of
// stored (1 or 2) channels of 16-bit samples (or 24-bit ones, sample_bytes
// 3) from offset on, of two the second alone with second_of_stereo.
struct Raw_Frames {
  std::string path;
  uint64_t offset = 0;
  uint64_t frames = 0;
  uint32_t rate = 0;
  uint16_t stored = 1;
  bool second_of_stereo = false;
  uint8_t sample_bytes = 2;
};

// Whether Measure_Split takes a sound: one long enough (a minute and more)
// that its threads pay and its figures are integrated, of one or two
// channels at a rate of 8 kHz to 384 kHz.
bool Splits(uint64_t frames, uint32_t rate, uint16_t channels);

// The figures of raw frames measured in segments on threads, each its own
// meter: those of one Loudness_Meter fed them all (loudness, true and
// sample peak, clipped samples, silence) to within the rounding of their
// sums, far below the tenths shown; no loudness range (0). The file is
// read once through the file layer, each segment's stretch by the thread
// that measures it, through one handle that all of them share; hook as the
// conversions' (started with the bytes to read, block on the calling
// thread as each further MiB is read, once for several that come
// together, and at the end; false stops: stopped set, false returned).
// threads caps the threads (0: as many as the processor runs) and sets
// the cuts (Split_Cuts). False with the cause, in the conversions' words,
// when a read fails or no thread can be started.
bool Measure_Split(const Raw_Frames& raw, const Progress_Hook& hook, Sound_Measure& measure, std::string& cause,
                   bool& stopped, unsigned threads = 0);

// The same read for a tap alone, no meter: each segment's frames from its
// first, none before it, shown to the tap as the threads read them. As fast
// as the file is read, so that what the tap makes of the frames (the
// view's picture) is there at once.
struct Split_Tap;
bool Read_Split_Frames(const Raw_Frames& raw, const Progress_Hook& hook, const Split_Tap& tap, std::string& cause,
                       bool& stopped, unsigned threads = 0);

// Where Measure_Split cuts a sound that Splits takes, in its order: the
// segments [from, to) on 100 ms steps, in groups (numbered from 0) of up
// to four of mono or two of stereo that one thread measures side by side,
// each group taken by whichever thread is free next. The first groups
// are the longest. threads as Measure_Split's. At most
// Most_Split_Segments, on at most Most_Split_Threads threads.
struct Split_Cut {
  uint64_t from = 0, to = 0;
  size_t group = 0;
};
std::vector<Split_Cut> Split_Cuts(uint64_t frames, uint32_t rate, uint16_t channels, unsigned threads = 0);
constexpr size_t Most_Split_Segments = 1024;
constexpr unsigned Most_Split_Threads = 16;

// What a tap is shown: every frame of the sound once, on the thread that
// measures its segment (numbered in the sound's order from 0, fewer than
// the tap's begin was told, its frames [from, to)), in runs in order
// within a segment, the segments of a group side by side. samples are the run's integers as stored, in frames of
// raw.stored channels (int16_t, or int32_t for 24-bit samples); floats
// the measured channels' samples, full scale 1.0 (from Read_Split_Frames,
// for 24-bit samples only: null for 16-bit ones).
struct Tapped_Run {
  size_t segment = 0;
  uint64_t from = 0, to = 0;
  uint64_t pos = 0;  // the run's first frame
  size_t n = 0;
  const void* samples = nullptr;
  const float* floats = nullptr;
};
struct Split_Tap {
  void* context = nullptr;
  // Told how many segments there are before any thread starts.
  void (*begin)(void* context, size_t segments) = nullptr;
  void (*frames)(void* context, const Tapped_Run& run) = nullptr;
};

// A meter fed in order as Loudness_Meter is, that measures on threads of
// its own beside its feeder: the sound is cut into segments of six
// seconds, each measured by a thread once it is complete (its K-weighting
// and true peak warmed up on what came before it, as Measure_Split's), to
// the figures of one Loudness_Meter fed it all, without the loudness
// range; a sound shorter than 400 ms gets its momentary figure. It holds a
// few segments at once whatever the sound's length. A rate or channel
// count the segments do not take (one or two channels, 8 to 384 kHz) is
// measured by a Loudness_Meter on the feeder's thread, and so is every
// segment when no thread can be started.
struct Stream_Meter_State;
struct Stream_Meter_Free {
  void operator()(Stream_Meter_State* state) const;
};
struct Stream_Meter {
  std::unique_ptr<Stream_Meter_State, Stream_Meter_Free> state;
};

// Sets meter up for interleaved frames of channels at rate, measured on up
// to threads threads (0: as many as the processor has, less the feeder's,
// at most 4); silence_db as Start_Meter's. False as Start_Meter's.
bool Start_Stream_Meter(Stream_Meter& meter, uint32_t rate, uint16_t channels,
                        double silence_db = Default_Silence_Db, unsigned threads = 0);
// n interleaved frames, full scale at 1.0. False when the memory for a
// segment or the library failed: the figures are lost.
bool Stream_Frames(Stream_Meter& meter, const float* frames, size_t n);
// Waits for the threads and gives the figures of everything fed. False as
// Stream_Frames. The meter is done with.
bool Stream_Result(Stream_Meter& meter, Sound_Measure& measure);

}  // namespace convert
