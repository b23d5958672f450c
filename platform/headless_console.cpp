/*
 * Stands in for a screen and keyboard, entirely in memory. Install resets the shared state, loads
 * the scripted keys and points console at the table here. Calls through that table then update
 * state, and Key_Frames returns the screens recorded at key reads.
 */
#include "platform/headless_console.h"

namespace platform::headless {

State state;

namespace {

void Record(Frame_Kind kind, long us) {
  // The frame takes its grid from state.shown, so callers set that first.
  if (state.record) state.frames.push_back(Frame{kind, us, state.shown});
}

int Start_Mode() { return state.start_mode; }

void Set_Mode(int mode) {
  state.mode = mode;
  state.mode_switches.push_back(mode);
}

void Present(const Grid& grid) {
  state.shown = grid;
  Record(Frame_Kind::Show, 0);
}

int Read_Key(const Grid& grid) {
  state.shown = grid;
  Record(Frame_Kind::Key, 0);
  // Tested after recording, so the screen on which the script ran out is kept too.
  if (state.keys.empty()) throw Script_Ended();
  const int key = state.keys.front();
  state.keys.pop_front();
  return key;
}

void Wait_Us(const Grid& grid, long us) {
  state.shown = grid;
  // Nothing sleeps: waits of 50 and 70 just add 120 here.
  state.waited_us += us;
  Record(Frame_Kind::Wait, us);
}

// A copy's look at the keyboard is only counted: it shows nothing new.
void Poll_Break(const Grid&) { ++state.break_polls; }

void Beep() { ++state.beeps; }

void Clear() { ++state.clears; }

const Console headless_console = {Start_Mode, Set_Mode, Present, Read_Key, Wait_Us, Poll_Break, Beep, Clear};

}  // namespace

void Install(std::vector<int> keys, int start_mode) {
  state = State{};
  state.keys.assign(keys.begin(), keys.end());
  state.start_mode = start_mode;
  state.mode = start_mode;
  console = &headless_console;
}

std::vector<Grid> Key_Frames() {
  std::vector<Grid> out;
  for (const Frame& f : state.frames)
    if (f.kind == Frame_Kind::Key) out.push_back(f.grid);
  return out;
}

}  // namespace platform::headless

namespace platform {
const Console* console = nullptr;
}
