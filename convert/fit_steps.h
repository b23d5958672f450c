// What a fit does beyond rate, width and channels, settled by one first
// pass over what the fit gives (fit.h, measured by loudness.h): a gain to
// a loudness or a sample peak that stops short of -1 dBTP, the silence at
// both ends left out, and for a MEL the highest rate of the size ladder at
// which it fits in the 870 KB the game plays. Where a gain or a trim is
// asked, the pass is the fit itself at unity gain: its floats go to a
// scratch file while a meter measures them on threads beside it, and the
// fit proper applies what it found to them there, so the source is decoded
// and resampled once; a pass that gets no scratch file (no room in the
// scratch folder) measures the same samples and the fit decodes again, to
// the same bytes. A --fit-size alone needs the length only: its pass
// resamples with the fast recipe and keeps nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "convert/fit.h"
#include "convert/loudness.h"

namespace convert {

enum class Level_Rule : uint8_t { As_It_Is, Loudness, Peak };

// The fit's options as the command line or the screens' fit box give them.
struct Fit_Options {
  Level_Rule level = Level_Rule::As_It_Is;
  double level_target = 0;  // LUFS for Loudness, dBFS of the sample peak for Peak
  // Where a Loudness target was measured (--loudness-like, the box's `like
  // NAME`): the name shown in the line that says what was done, and whether
  // the output replaces that very file ("like the old DOOR1.MEL").
  std::string like_name;
  bool like_is_output = false;
  // Trim the silence below this many dBFS (of the mix) at both ends.
  std::optional<double> trim_db;
  // MEL: lower the rate from the one asked down Size_Ladder to the highest
  // at which the MEL fits in Largest_Played_Mel.
  bool fit_size = false;
  // Whether the first pass's output is kept for the fit proper to write
  // from; a plan that is only played (playback decodes again) keeps none.
  bool keep_pass = true;

  bool Any() const { return level != Level_Rule::As_It_Is || trim_db || fit_size; }
};

// The bounds of the options, as the command line checks them.
inline constexpr double Lowest_Loudness = -70.0, Highest_Loudness = 0.0;
inline constexpr double Lowest_Peak = -120.0, Highest_Peak = 0.0;
inline constexpr double Lowest_Trim = -120.0, Highest_Trim = 0.0;
// No gain takes the result's true peak above this.
inline constexpr double True_Peak_Ceiling = -1.0;
// Kept before the first and after the last frame of sound, so that no
// attack or release is cut.
inline constexpr double Trim_Margin_Sec = 0.010;
// The rates --fit-size steps down through, below the one asked.
inline constexpr uint32_t Size_Ladder[] = {22050, 16000, 11025, 8000};

struct Fit_Steps {
  bool ok = false;
  std::string cause;       // when not ok, in at most Fit_Cause_Width characters
  bool measured = false;   // a first pass ran: before holds its figures
  Sound_Measure before;    // what the fit gives before the gain and the trim
  double gain_db = 0;
  // How far the ceiling left the result below the target (LU for a
  // loudness, dB for a peak); 0 when the target was reached.
  double short_by = 0;
  uint32_t rate = 0;       // the rate the fit will write at
  bool rate_lowered = false;
  uint64_t trimmed_start = 0, trimmed_end = 0;  // frames left out, at rate
  uint64_t frames = 0;     // frames the fit will give, at rate
  Sound_Measure after;     // the figures the result will have (loudness, peaks)
};

// A first pass's output kept for the fit proper (Fit_Target::scratch): the
// fit's frames as floats before the gain and the dither, in a scratch file
// of the file layer that goes when the last target holding it does.
struct Fit_Scratch {
  const platform::File_Layer* layer = nullptr;
  platform::File_Handle file = platform::No_File;
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint64_t frames = 0;
  uint64_t source_frames = 0;  // the source's frames it was made of
  bool dithered = false;       // the fit at unity gain dithers
  // A fit proper read it, letting go of each block's room once read: a fit
  // of a target that holds it decodes again.
  bool spent = false;
  Fit_Scratch() = default;
  Fit_Scratch(const Fit_Scratch&) = delete;
  Fit_Scratch& operator=(const Fit_Scratch&) = delete;
  ~Fit_Scratch();
};

// Fit's way for a target with a scratch not spent: its kept frames read
// from the scratch file (which is spent then), the gain applied, dithered
// and brought to 16 bits as Fit does, to the sink as Fit hands them (the
// source opened for the output's same-file guard and closed, nothing
// decoded); pace with the source frames the frames stand for.
Fit_Result Fit_From_Scratch(const std::string& source, const Fit_Target& target, const Fit_Sink& sink);

// Settles target's gain, kept frames and (fit_size) rate for options. A
// refusal (a silent source with a level or a trim asked, a MEL that does not
// fit even at the ladder's lowest rate, any cause of the fit) leaves target
// as it was.
Fit_Steps Plan_Fit_Steps(const std::string& source, const Fit_Options& options, Fit_Target& target);

// The loudness of path as the game plays it (loudness.h's Game_Reading),
// for --loudness-like. False with the cause (with its full stop) when it
// cannot be read or is silent.
bool Loudness_Like(const std::string& path, double& lufs, std::string& cause);

// "-1.0 dBTP reached: 2.3 LU quieter than asked"; "" when the target was met.
std::string Ceiling_Warning(const Fit_Steps& steps, const Fit_Options& options);
// What the steps did, for the written line: "-18.3 LUFS like the old
// DOOR1.MEL, 0.42 sec of silence trimmed, 16000 Hz to fit 870 KB"; "" for
// none.
std::string Steps_Note(const Fit_Steps& steps, const Fit_Options& options);

// The highest rate, asked first and then the ladder below it, at which a MEL
// of frames_at_asked frames at asked fits in Largest_Played_Mel; 0 when
// none does.
uint32_t Size_Ladder_Rate(uint32_t asked, uint64_t frames_at_asked);
// The frames a fit at rate gives of frames at from_rate, rounded up so that
// a size check on it is never too kind.
uint64_t Frames_At(uint64_t frames, uint32_t from_rate, uint32_t rate);

}  // namespace convert
