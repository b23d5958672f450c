// The console of the tests: keys come from a script, waits pass at once and
// every screen the user would have seen is recorded.
#pragma once
#include <deque>
#include <stdexcept>
#include <vector>
#include "platform/console.h"

namespace testbed {

enum class Frame_Kind { Key, Wait, Show };

// One moment at which the grid reached the screen: a key read (the grid the
// user saw while the program waited), a timed wait, or an explicit showing.
struct Frame {
  Frame_Kind kind;
  long us;     // the wait's length in microseconds; 0 for the others
  platform::Grid grid;
};

// Thrown by a key read when the script has no key left: a test that forgot
// its last ESC fails instead of hanging.
struct Script_Ended : std::runtime_error {
  Script_Ended() : std::runtime_error("headless console: key script ran out") {}
};

struct Headless_State {
  std::deque<int> keys;
  std::vector<Frame> frames;
  bool record = true;                    // off for benchmarks and the fuzzer
  int mode = platform::Mode_Text_80x25;  // the mode reported at start, then the current one
  int start_mode = platform::Mode_Text_80x25;
  std::vector<int> mode_switches;
  int beeps = 0;
  int clears = 0;
  long long waited_us = 0;
  int break_polls = 0;                   // calls of poll_break
  platform::Grid shown;                  // the last grid presented
};

extern Headless_State headless;

// Resets the state, sets the script and makes the headless console the one in use.
void Install_Headless(std::vector<int> keys, int start_mode = platform::Mode_Text_80x25);

// The frames recorded at key reads, in order.
std::vector<platform::Grid> Key_Frames();

}  // namespace testbed
