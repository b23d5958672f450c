// `kd2conv play [--device NAME] [--once] FILE...`: plays each file in turn
// (a MEL as the game plays it, its repeat time in a row at its rate or at
// rates drawn from its random range; with --once, once at its stored
// rate), with one progress line per file on standard error when it is a
// terminal.
#pragma once
#include <string>
#include <vector>

namespace convert {

// args are the words after "play"; --help prints play's help. Returns the exit code: 0 when every file
// was played, 1 when one could not be (its cause was written as
// "kd2conv: play: CAUSE"; the rest are still played, but no further file
// once the device itself cannot be opened), 2 for a bad command line, 130
// after Ctrl-C, which stops at once.
int Play_Command(const std::vector<std::string>& args);
// The same for files already taken from the command line, on device
// (empty: ALSA's default); once plays a MEL once at its stored rate.
int Play_Files(const std::string& device, const std::vector<std::string>& files, bool once = false);

}  // namespace convert
