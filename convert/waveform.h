// The picture of a sound: for each column of a view the lowest and highest
// sample of its stretch, their energy and how many sat at full scale, one
// set per channel. One streaming pass over the source in the copies' 1 MiB
// blocks gives the whole sound's columns, a finer summary that later views
// are cut from and, when asked, the meter's figures (loudness.h); a view of
// a stretch too short for the summary re-reads only that stretch. Memory is
// the same whatever the source's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversions.h"
#include "convert/fit.h"
#include "convert/loudness.h"

namespace convert {

// Where the samples come from: raw 16-bit little-endian frames as stored
// (a MEL's or a MUS's samples, a WAV's data chunk), the source as its
// decoder gives it, or what a fit makes of it.
enum class Wave_Read : uint8_t { Raw, Decoded, Fitted };

struct Wave_Source {
  std::string path;
  Wave_Read read = Wave_Read::Raw;
  // Raw: the bytes [offset, offset + bytes) cut at the file's end, in
  // frames of channels (of two stored ones, the second alone, with
  // second_of_stereo), at rate; a partial frame at the end is left out.
  // Samples of sample_bytes: 2 (16-bit), or 3 (24-bit PCM, never with
  // second_of_stereo), full scale 1.0 either way.
  uint64_t offset = 0;
  uint64_t bytes = UINT64_MAX;
  uint32_t rate = 0;
  uint16_t channels = 1;
  bool second_of_stereo = false;
  uint8_t sample_bytes = 2;
  // Fitted: the fit's target (its kind Decoded for a plain decode).
  Fit_Target target;
};

// One channel's samples over one stretch, full scale 1.0. A stretch with
// no frames has low > high.
struct Wave_Level {
  float low = 1, high = -1;
  double energy = 0;     // the sum of the squares
  uint32_t clipped = 0;  // samples at full scale or beyond
};

// Columns over frames [from, to) of the sound: column k holds the frames
// [starts[k], starts[k + 1]), none when the two are equal.
struct Wave_Picture {
  uint16_t channels = 0;
  uint64_t from = 0, to = 0;
  int columns = 0;
  std::vector<uint64_t> starts;    // columns + 1 of them
  std::vector<Wave_Level> levels;  // [column * channels + channel]
  const Wave_Level& At(int column, int channel) const { return levels[size_t(column) * channels + size_t(channel)]; }
};

// The whole sound, as the one pass found it.
struct Wave_Whole {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint64_t frames = 0;
  // The whole sound over the columns asked, each column a run of whole
  // stretches of the summary.
  Wave_Picture picture;
  uint64_t bucket_frames = 1;       // a power of two
  std::vector<Wave_Level> buckets;  // [bucket * channels + channel]
  bool measured = false;
  Sound_Measure measure;            // when measured; no loudness range, which no view shows
};

// The summary holds at most this many stretches: 768 KiB for stereo, and
// a view of fewer than 78 of them reads its stretch of the file again.
constexpr uint64_t Most_Wave_Buckets = 16384;

// The one pass: hook.started once the source is open (total its bytes when
// known, else 0), hook.block after each further MiB read (false stops the
// pass: stopped set, false returned), measure feeding the meter too. A
// long raw source (Measured_Apart) has its picture read on the split
// meter's threads (loudness.h, Read_Split_Frames) as fast as the file is
// read, with or without measure, and is left unmeasured: its figures come
// from Measure_Wave once the picture is up.
// False with the cause (the conversions' words, full stop included) when a
// step fails.
bool Read_Whole_Wave(const Wave_Source& source, int columns, bool measure, const Progress_Hook& hook,
                     Wave_Whole& whole, std::string& cause, bool& stopped);

// Whether the figures of a sound come from the split meter's threads
// rather than one meter in the picture's pass: a long raw source, whose
// meter runs on threads in segments (loudness.h, Measure_Split) in a
// fraction of the time one pass takes.
bool Measured_Apart(const Wave_Source& source, const Wave_Whole& whole);

// The meter's figures of a sound whose picture is in whole (read without
// measure), into whole (measured set): on threads where Measured_Apart,
// else in one more pass of the meter alone. hook, stopped and the cause as
// for Read_Whole_Wave.
bool Measure_Wave(const Wave_Source& source, Wave_Whole& whole, const Progress_Hook& hook, std::string& cause,
                  bool& stopped);

// The columns of frames [from, from + columns x per_column) of the sound,
// cut at its end. per_column is a power of two: where it is a whole number
// of the summary's stretches they come from memory, otherwise the stretch
// alone is read again.
bool Read_Wave_Stretch(const Wave_Source& source, const Wave_Whole& whole, uint64_t from, uint64_t per_column,
                       int columns, Wave_Picture& picture, std::string& cause);

// The raw reading of a 24-bit PCM WAV of one or two channels that its
// decoder reads as rate, channels and frames: the data chunk's frames as
// stored, which are the decoder's floats exactly. False (source left as it
// was) for any other file, any doubt or a failed read: the decoder then
// reads it.
bool Wide_Pcm_Source(const std::string& path, uint32_t rate, uint16_t channels, uint64_t frames,
                     Wave_Source& source);

// A level in dBFS (full scale 0), -inf for 0.
double Level_Dbfs(double linear);
// The larger magnitude of a stretch, 0 for none.
double Peak_Of(const Wave_Level& level);

}  // namespace convert

namespace convert {

// ---- What the screen and the command line draw from a picture alike.

// The half-cell level, 0 (bottom) to levels - 1 (top), that a sample of v
// (full scale 1.0) falls in; beyond full scale it is the edge's.
int Level_Step(float v, int levels);

// A column's drawing in one band of levels half-cells: the steps the
// samples reach (envelope_low..envelope_high) and those their RMS reaches
// within them; a column without frames has none (low > high).
struct Column_Steps {
  int low = 1, high = 0;
  int rms_low = 1, rms_high = 0;
  bool clipped = false;
  bool quiet = false;  // the peak is below Quiet_Dbfs
};
constexpr double Quiet_Dbfs = -60.0;
Column_Steps Steps_Of(const Wave_Level& level, uint64_t frames, int levels);

// The seconds between two labelled ticks of a time axis of seconds over
// columns, so that labels stand at least min_gap columns apart: 1, 2 or 5
// times a power of ten.
double Tick_Step(double seconds, int columns, int min_gap);
// A tick's label with as many decimals as the step needs: "0", "1.5", "0.25".
std::string Tick_Label(double t, double step);

// The first frame of a MEL's samples that lies beyond the 870 KB the game
// plays.
uint64_t Mel_Limit_Frame();

// The figures beneath a picture, label and value, in the order shown.
struct Wave_Figure {
  const char* label;
  std::string value;
};
std::vector<Wave_Figure> Wave_Figures(const Wave_Whole& whole);

// "DOOR1.MEL: 22050 Hz mono, 1.24 sec" style: the rate, the channels and
// the length.
std::string Wave_Format_Text(const Wave_Whole& whole);

}  // namespace convert
