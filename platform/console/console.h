// The console seam: everything that shows the grid or reads the keyboard goes
// through the one Console in use. The ncursesw console runs the real
// program; the headless console runs the tests. Nothing above this layer
// knows which one it has.
#pragma once
#include <poll.h>

#include <string>

#include "platform/console/grid.h"

namespace platform {

// Something that runs beside the key wait, sound playback for one: while it
// is watched, read_key also waits on its descriptors and calls it back when
// they are ready or its timeout has passed, then shows the grid again (the
// call back may have drawn), and goes on waiting for the key.
struct Watch {
  // Fills at most max descriptors and returns their count; may set
  // timeout_ms (it comes in as -1, no timeout) to be called back after that
  // long even when no descriptor is ready.
  int (*descriptors)(pollfd* fds, int max, int& timeout_ms);
  // The descriptors as the wait left them (revents set; all 0 after a
  // timeout). It may end the watch.
  void (*ready)(pollfd* fds, int count);
};
constexpr int Max_Watch_Descriptors = 8;

// The "video mode" of the PC maps onto the terminal's own state: mode 3 is
// the program's full-screen 80 x 25 view, Mode_Shell the terminal as the
// user's shell had it before the start.
constexpr int Mode_Text_80x25 = 3;
constexpr int Mode_Shell = 7;
// The start mode of a console that has no screen to start: the do-nothing
// console's.
constexpr int Mode_None = -1;

struct Console {
  // The mode found when the console started.
  int (*start_mode)();
  // Switch mode; every switch clears the screen. Switching to any mode but 3
  // gives the terminal back as it was at the start.
  void (*set_mode)(int mode);
  // Each of the next three first brings the grid to the screen; only cells
  // that differ from what the screen holds need be sent.
  // Show the grid now (the wait box before a conversion starts).
  void (*present)(const Grid& grid);
  // Block until one key arrives; returns its code 0..255 (keys of the
  // keyboard table, pointer codes 128..133). Ctrl-C never comes back from
  // here: the console restores the terminal, writes "^C" and ends the
  // process with code 255.
  int (*read_key)(const Grid& grid);
  // When the last read_key returned key_code::Text: the character typed
  // beyond ASCII, as its UTF-8 bytes, handed over once; else "". Key waits
  // that take no text never ask, and the next read_key forgets it.
  std::string (*typed_text)();
  // Sleep this many microseconds.
  void (*wait_us)(const Grid& grid, long us);
  // Called now and then while a conversion copies, with the wait box on the
  // grid; returns at once. Whatever was typed since is dropped (the user
  // sees only the wait box), except Ctrl-C, which ends the process as in
  // read_key, and ESC, which makes it return true: the copy is to stop. A
  // resize or a continue after a stop redraws the grid here.
  bool (*poll_break)(const Grid& grid);
  // The bell.
  void (*beep)();
  // Blank the screen itself.
  void (*clear)();
  // Starts watching w beside every key wait (replacing what was watched),
  // or, with nullptr, stops. The watch must outlive its watching.
  void (*set_watch)(const Watch* w);
  // A clock that only goes forward, in microseconds from any start: how
  // long a copy has run.
  long long (*now_us)();
};

// The console in use; set once at start (the terminal) or by a test. Until
// then it is the do-nothing console, never null.
extern const Console* console;

// A console with no screen and no keyboard: its start reports Mode_None, every
// key read returns ESC (so each loop that waits for ESC ends), no text is
// ever typed, and everything else does nothing.
const Console& Null_Console();

}  // namespace platform
