// What the four converter screens share around their conversions: the hook
// that shows the wait box, its progress and lets the console look at the
// keyboard, and what a screen makes of a conversion's result.
#pragma once
#include <string>

#include "convert/conversions.h"

namespace convert {

// What the last conversion run from a screen wrote, for the row-24 line the
// menu shows after it.
extern Written_Output Written;

// A conversion run from a screen that ESC stopped: nothing was written, and
// a file that had the output's name kept it.
struct Stopped_Output {
  bool stopped = false;
  std::string name;   // the output's name (no folder)
  bool kept = false;  // a file has that name: the one it had before
};
extern Stopped_Output Stopped;
// The row-24 line after a stop: "Stopped: nothing written, NAME kept", or
// "Stopped: nothing written" when no file had the name.
std::string Stopped_Text(const Stopped_Output& s);

// How many unfinished outputs of earlier runs that died the last conversion
// run from a screen removed before it made its own (on a file system where
// outputs have a name from the start), for the row-24 line to say so.
extern size_t Leftovers_Removed;
// The row-24 line after a conversion that wrote its output: Written_Text,
// and when it removed leftovers "; removed an earlier run's unfinished
// output", or where both do not fit in width, the output's name and that.
std::string Result_Text(const Written_Output& w, size_t leftovers, size_t width);

// The screens' hook: the wait box (English) when the copy starts, and after
// each MiB and at the end a look at the keyboard (Ctrl-C ends the program,
// ESC asks the copy to stop, a redraw after a stop) and, once the copy has
// run for Progress_After_Us, its progress in the box (frame::Wait_Progress),
// drawn again at most every Progress_Redraw_Us and at the end. It asks for
// the exact total.
const Progress_Hook& Screen_Hook();
constexpr long long Progress_After_Us = 300000;
constexpr long long Progress_Redraw_Us = 50000;
// The hook of a pre-read's long chunk walk: a look at the keyboard about
// every 20 ms, where ESC stops the pre-read (and Ctrl-C ends the program).
const Progress_Hook& Pre_Read_Hook();

// The failure rule as the user meets it: when r failed, the I/O error box
// with its cause and Open_Failed set; when ESC stopped it, no box, and
// Stopped says so. Written takes what was written.
void Show_Result(const Conversion_Result& r);

}  // namespace convert
