// The real console: the user's terminal through ncursesw.
#pragma once
#include <string>
#include "platform/console/console.h"

namespace platform {

// Prepares the terminal console without drawing anything: standard input and
// output must be a terminal and TERM must name a usable terminal. On failure
// returns false with one line for the user in why; nothing has changed then.
bool Terminal_Start(std::string& why);

// The console behind Terminal_Start. Its first switch to mode 3 takes the
// terminal into the full-screen view; every way out of the process (the
// switch back, Ctrl-C, the terminal closing, SIGTERM, SIGHUP, SIGQUIT,
// SIGINT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU) gives the terminal
// back, the last ones with exit code 128 + the signal's number. SIGXFSZ is
// ignored: a write past the file size limit fails as a file step.
const Console& Terminal_Console();

}  // namespace platform
