// `kd2conv view [--ascii] [--width N] [--height N] FILE...`: the waveform
// and figures of the F7 view printed to standard output, one picture a
// file, at the terminal's width (80 when it is no terminal).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "convert/waveform.h"

namespace cli {

struct View_Style {
  int width = 80;       // columns of the picture
  int height = 10;      // rows of the waveform, all channels' bands together
  bool unicode = false; // block elements and colour, else plain # and - rows
};

// The picture of whole under its title line, then its time axis and
// figures; every line ends in "\n".
std::string View_Text(const std::string& shown_name, const convert::Wave_Whole& whole, const View_Style& style);

// args are the words after "view". Returns the exit status: 0 when every
// file was shown, 1 when one could not be read (its cause on err as
// "kd2conv: NAME: cause"), 2 for a usage error.
int Run_View(const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace cli
