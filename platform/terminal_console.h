// The real console: the user's terminal through ncursesw.
#pragma once
#include <string>
#include "platform/console.h"

namespace platform {

// Prepares the terminal console without drawing anything: standard input and
// output must be a terminal and TERM must name a usable terminal. On failure
// returns false with one line for the user in why; nothing has changed then.
bool Terminal_Start(std::string& why);

// The console behind Terminal_Start. Its first switch to mode 3 takes the
// terminal into the full-screen view; every way out of the process (the
// switch back, Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) gives the terminal back.
const Console& Terminal_Console();

}  // namespace platform
