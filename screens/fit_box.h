// F9 on the WAV to MUS and WAV to MEL screens: a small box over the
// converter screen in which the fit's further steps are chosen before it
// writes: the loudness (as it is, like the sound the output replaces, or a
// LUFS value), the silence trimmed at both ends, and for a MEL that would
// be larger than the game plays, the rate that brings it under 870 KB. F10
// in the box fits and writes, ESC gives the screen back as it was, Shift-F8
// plays what F10 would write.
#pragma once
#include <cstdint>
#include <string>

#include "convert/fit.h"
#include "convert/fit_steps.h"
#include "playback/playback.h"

namespace convert {

enum class Box_Loudness : uint8_t { As_It_Is, Like_Old, Value };

// What the box shows and the user chose; the screens' record of the box
// last opened, read by the fit that F10 in it runs.
struct Fit_Box_Settings {
  Fit_Kind kind = Fit_Kind::Mus;
  Box_Loudness loudness = Box_Loudness::As_It_Is;
  std::string lufs_text = "-18";  // the LUFS value as typed
  // The output's name when a file of that name is in the current directory
  // and has a loudness: the sound being replaced, measured as the game
  // plays it when the box opened, before anything is written.
  std::string like_name;
  double like_lufs = 0;
  std::string like_cause;  // why an existing output offers no loudness
  bool trim = false;
  // MEL: the rate the form asks for, and whether the result at that rate
  // is larger than the game plays; then ladder_rate is what --fit-size
  // takes (0: even the lowest rate does not fit) and lower says whether the
  // user keeps it.
  uint32_t asked_rate = 0;
  bool over_size = false;
  uint32_t ladder_rate = 0;
  bool lower = false;
};
extern Fit_Box_Settings Fit_Box;

// Opens the box over the screen for a fit of Source_Name to kind (a MEL
// at Mel_Rate_For_Fit()). True when F10 closed it, Fit_Box holding the
// choice; false after ESC, the screen given back cell for cell and nothing
// written. A source the fit refuses gets no box: true at once, so that the
// fit itself shows the cause. Either way the box is gone on return.
bool Run_Fit_Box(Fit_Kind kind);

// The fit's options as Fit_Box gives them.
Fit_Options Fit_Box_Options();

// Shift-F8 in the box: what F10 would write with the box's settings.
bool Plan_Fit_Box(Play_Plan& plan, std::string& why);

// The box's texts, for its tests.
inline constexpr const char* Fit_Box_Title = " Fit for the game ";
inline constexpr const char* Fit_Box_Keys = " ESC:Back  F10:Fit  Shift-F8:Play ";
inline constexpr const char* Lufs_Range_Message = "Loudness must be -70 to 0 LUFS - press any key & correct";

}  // namespace convert
