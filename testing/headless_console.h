// The console of the tests: keys come from a script, waits pass at once and
// every screen the user would have seen is recorded.
#pragma once
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include "platform/console/console.h"

namespace testbed {

enum class Frame_Kind { Key, Wait, Show };

// One moment at which the grid reached the screen: a key read (the grid the
// user saw while the program waited), a timed wait, or an explicit showing.
struct Frame {
  Frame_Kind kind;
  long us;     // the wait's length in microseconds; 0 for the others
  platform::Grid grid;
};

// Script entries that are no keys. Period: whatever is watched beside the
// key wait is called back once, as if its device had room for a period.
// Play_Out: it is called back until it stops watching.
constexpr int Period = -1;
constexpr int Play_Out = -2;

// Thrown by a key read when the script has no key left: a test that forgot
// its last ESC fails instead of hanging.
struct Script_Ended : std::runtime_error {
  Script_Ended() : std::runtime_error("headless console: key script ran out") {}
};

// A script entry that types one character beyond ASCII, as a UTF-8 terminal
// would: the key read returns key_code::Text and typed_text hands over the
// character's bytes. Key codes stay below this.
constexpr int Typed_Char_Base = 0x1000000;
constexpr int Typed_Char(char32_t c) { return Typed_Char_Base + int(c); }

// The script entries that type utf8: ASCII as its key codes, every other
// character by Typed_Char. Bytes that are no UTF-8 cannot be typed, and
// throw std::invalid_argument.
std::vector<int> Typed(std::string_view utf8);

struct Headless_State {
  std::deque<int> keys;
  std::string text;                      // the character of the last Typed_Char read
  std::vector<Frame> frames;
  bool record = true;                    // off for benchmarks and the fuzzer
  int mode = platform::Mode_Text_80x25;  // the mode reported at start, then the current one
  int start_mode = platform::Mode_Text_80x25;
  std::vector<int> mode_switches;
  int beeps = 0;
  int clears = 0;
  long long waited_us = 0;
  int break_polls = 0;                   // calls of poll_break
  // ESC is typed for the poll_break call of this number (from 1); 0: never.
  int esc_at_poll = 0;
  // ESC is typed for the first poll_break whose grid shows this text on a
  // row, once; empty: never.
  std::string esc_when_shown;
  // The clock: it moves on by each wait's length and by poll_us at each
  // poll_break, so that a copy of N MiB lasts N x poll_us.
  long long now_us = 0;
  long long poll_us = 0;
  platform::Grid shown;                  // the last grid presented
  const platform::Watch* watch = nullptr;  // what runs beside the key wait
  int watch_rounds = 0;                  // call backs made
};

extern Headless_State headless;

// Resets the state, sets the script and makes the headless console the one in use.
void Install_Headless(std::vector<int> keys, int start_mode = platform::Mode_Text_80x25);

// The frames recorded at key reads, in order.
std::vector<platform::Grid> Key_Frames();

}  // namespace testbed
