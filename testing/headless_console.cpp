#include "testing/headless_console.h"

namespace testbed {

Headless_State headless;

namespace {

using platform::Grid;

void Record(Frame_Kind kind, long us) {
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

int Read_Key(const Grid& grid) {
  headless.shown = grid;
  Record(Frame_Kind::Key, 0);
  if (headless.keys.empty()) throw Script_Ended();
  const int key = headless.keys.front();
  headless.keys.pop_front();
  return key;
}

void Wait_Us(const Grid& grid, long us) {
  headless.shown = grid;
  headless.waited_us += us;
  Record(Frame_Kind::Wait, us);
}

void Poll_Break(const platform::Grid&) { ++headless.break_polls; }

void Beep() { ++headless.beeps; }

void Clear() { ++headless.clears; }

const platform::Console headless_console = {Start_Mode, Set_Mode, Present,   Read_Key,
                                            Wait_Us,    Poll_Break, Beep, Clear};

}  // namespace

void Install_Headless(std::vector<int> keys, int start_mode) {
  headless = Headless_State{};
  headless.keys.assign(keys.begin(), keys.end());
  headless.start_mode = start_mode;
  headless.mode = start_mode;
  platform::console = &headless_console;
}

std::vector<platform::Grid> Key_Frames() {
  std::vector<platform::Grid> out;
  for (const Frame& f : headless.frames)
    if (f.kind == Frame_Kind::Key) out.push_back(f.grid);
  return out;
}

}  // namespace testbed
