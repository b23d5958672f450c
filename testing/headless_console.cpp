/*
 * Stands in for a real console through a table of functions that all work on one global state,
 * headless. Install_Headless resets that state and must come first; the program then calls in
 * through platform::console, and the test reads the state afterwards. Read_Key takes entries off
 * the script until one is a key, running watch rounds for the negative ones on the way. Nothing
 * here sleeps: the clock moves on only in Wait_Us and Poll_Break.
 */
#include "testing/headless_console.h"

#include <utility>

#include "platform/console/cp437.h"
#include "platform/console/key_codes.h"
#include "platform/files/utf8.h"

namespace testbed {

Headless_State headless;

namespace {

using platform::Grid;

void Record(Frame_Kind kind, long us) {
  // The frame copies headless.shown, so callers set that first.
  if (headless.record) headless.frames.push_back(Frame{kind, us, headless.shown});
}

int Start_Mode() { return headless.start_mode; }

void Set_Mode(int mode) {
  headless.mode = mode;
  headless.mode_switches.push_back(mode);
}

void Present(const Grid& grid) {
  headless.shown = grid;
  Record(Frame_Kind::Show, 0);
}

// A play-out that never ends is a fault of the player, not a long sound.
constexpr int Most_Rounds = 1000000;

void Watch_Round(const Grid& grid) {
  pollfd none[platform::Max_Watch_Descriptors];
  int timeout = -1;
  const int n = headless.watch->descriptors(none, platform::Max_Watch_Descriptors, timeout);
  // No descriptor is really polled: ready sees them all without events, as after a timeout.
  for (int k = 0; k < n; ++k) none[k].revents = 0;
  ++headless.watch_rounds;
  headless.watch->ready(none, n);
  headless.shown = grid;
  Record(Frame_Kind::Show, 0);
}

// The key frame is the grid as the key found it, after any watch rounds.
int Read_Key(const Grid& grid) {
  // A character that was never fetched must not be handed over for a later key.
  headless.text.clear();
  // The grid as the key wait first showed it, before a round changes it.
  if (!headless.keys.empty() && headless.keys.front() < 0) {
    headless.shown = grid;
    Record(Frame_Kind::Show, 0);
  }
  for (;;) {
    // An empty script records a key frame too, so the screen it ran out on is kept before the
    // throw.
    if (headless.keys.empty() || headless.keys.front() >= 0) {
      headless.shown = grid;
      Record(Frame_Kind::Key, 0);
    }
    if (headless.keys.empty()) throw Script_Ended();
    const int key = headless.keys.front();
    headless.keys.pop_front();
    if (key == Period) {
      if (headless.watch) Watch_Round(grid);
    } else if (key == Play_Out) {
      // The pointer is read afresh each round, as the loop ends once Set_Watch has stored null.
      for (int k = 0; headless.watch; ++k) {
        if (k == Most_Rounds) throw std::runtime_error("headless console: the watch never ended");
        Watch_Round(grid);
      }
    } else if (key >= Typed_Char_Base) {
      // For U+00E9 the entry is 0x10000E9; taking off the base leaves 0xE9, whose UTF-8 bytes wait
      // for Typed_Text.
      headless.text = platform::Utf8(char32_t(key - Typed_Char_Base));
      return platform::key_code::Text;
    } else {
      return key;
    }
  }
}

std::string Typed_Text() { return std::exchange(headless.text, std::string()); }

void Wait_Us(const Grid& grid, long us) {
  headless.shown = grid;
  headless.waited_us += us;
  headless.now_us += us;
  Record(Frame_Kind::Wait, us);
}

// Rows are searched one by one, so a text that runs over two rows is not found.
bool Shows(const platform::Grid& grid, const std::string& text) {
  for (const auto& row : grid.cells) {
    std::string glyphs;
    for (const platform::Cell& cell : row) glyphs += char(cell.ch);
    if (glyphs.find(text) != std::string::npos) return true;
  }
  return false;
}

bool Poll_Break(const platform::Grid& grid) {
  headless.now_us += headless.poll_us;
  if (!headless.esc_when_shown.empty() && Shows(grid, headless.esc_when_shown)) {
    headless.esc_when_shown.clear();
    ++headless.break_polls;
    return true;
  }
  // The count is raised before the comparison: with esc_at_poll 3, the third call returns true.
  return ++headless.break_polls == headless.esc_at_poll;
}

long long Now_Us() { return headless.now_us; }

void Beep() { ++headless.beeps; }

void Clear() { ++headless.clears; }

void Set_Watch(const platform::Watch* w) { headless.watch = w; }

const platform::Console headless_console = {Start_Mode, Set_Mode, Present,   Read_Key, Typed_Text, Wait_Us,
                                            Poll_Break, Beep,     Clear,     Set_Watch, Now_Us};

}  // namespace

void Install_Headless(std::vector<int> keys, int start_mode) {
  // This also puts record, poll_us and the ESC settings back to their defaults, so a test sets
  // them after this call.
  headless = Headless_State{};
  headless.keys.assign(keys.begin(), keys.end());
  headless.start_mode = start_mode;
  headless.mode = start_mode;
  platform::console = &headless_console;
}

std::vector<int> Typed(std::string_view utf8) {
  std::vector<int> keys;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t n = platform::Utf8_Decode(utf8, i, c);
    if (n == 0) throw std::invalid_argument("headless console: text to type is not UTF-8");
    keys.push_back(c < 0x80 ? int(c) : Typed_Char(c));
    i += n;
  }
  return keys;
}

std::vector<platform::Grid> Key_Frames() {
  std::vector<platform::Grid> out;
  for (const Frame& f : headless.frames)
    if (f.kind == Frame_Kind::Key) out.push_back(f.grid);
  return out;
}

}  // namespace testbed
