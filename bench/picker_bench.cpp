// The picker benchmark: the time from the call to the first frame on a
// directory of 10,000 files and 100 subdirectories, and the time of one
// highlight move with the number of cells it changes (only those reach the
// terminal).
//
//   kd2_picker_bench [WORKDIR]   (default: a fresh directory under /tmp)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "shell/select_source.h"
#include "toolkit/keys.h"
#include "toolkit/picker.h"
#include "toolkit/screen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A console that stamps the time of every key read and keeps the grid it
// was shown, then answers from a script.
struct Run {
  std::vector<int> keys;
  size_t next = 0;
  std::vector<Clock::time_point> reads;
  std::vector<platform::Grid> grids;
  bool keep_grids = false;
};
Run run;

int Start_Mode() { return platform::Mode_Text_80x25; }
void Set_Mode(int) {}
void Present(const platform::Grid&) {}
int Read_Key(const platform::Grid& grid) {
  run.reads.push_back(Clock::now());
  if (run.keep_grids) run.grids.push_back(grid);
  return run.next < run.keys.size() ? run.keys[run.next++] : toolkit::Key_Esc;
}
std::string Typed_Text() { return std::string(); }
void Wait_Us(const platform::Grid&, long) {}
bool Poll_Break(const platform::Grid&) { return false; }
void Beep() {}
void Clear() {}
void Set_Watch(const platform::Watch*) {}
long long Now_Us() { return 0; }
const platform::Console bench_console = {Start_Mode, Set_Mode, Present, Read_Key, Typed_Text, Wait_Us, Poll_Break, Beep,
                                           Clear,   Set_Watch, Now_Us};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Changed_Cells(const platform::Grid& a, const platform::Grid& b) {
  int n = 0;
  for (int r = 0; r < platform::Screen_Rows; ++r)
    for (int c = 0; c < platform::Screen_Cols; ++c) n += a.cells[r][c] == b.cells[r][c] ? 0 : 1;
  return n;
}

void Percentiles(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-44s best %8.3f ms  median %8.3f ms  worst %8.3f ms  (%zu runs)\n", what, v.front(),
              v[v.size() / 2], v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  if (argc > 1) {
    dir = fs::path(argv[1]) / "picker";
  } else {
    std::string tmpl = (fs::temp_directory_path() / "kd2-picker-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
  }
  fs::create_directories(dir);
  for (int i = 0; i < 100; ++i) fs::create_directories(dir / ("dir" + std::to_string(i)));
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(dir / ("sound" + std::to_string(i) + ".wav")) << "x";
  }
  if (chdir(dir.c_str()) != 0) return 1;
  platform::console = &bench_console;

  // Open to the first frame, then ESC.
  std::vector<double> open_ms;
  for (int i = 0; i < 30; ++i) {
    run = Run{};
    toolkit::Reset_Screen();
    shell::Setup_Picker();
    int16_t status = -1;
    const auto t0 = Clock::now();
    toolkit::Pick_File("*.WAV", status);
    open_ms.push_back(Ms(run.reads.at(0) - t0));
  }

  // Highlight moves: Right through the list, which also scrolls it a row
  // every third move, then Down a row at a time.
  run = Run{};
  run.keep_grids = true;
  for (int i = 0; i < 600; ++i) run.keys.push_back(toolkit::Key_Right);
  for (int i = 0; i < 600; ++i) run.keys.push_back(toolkit::Key_Down);
  // Room for every stamp and grid up front, so that no reallocation falls
  // inside a measured move.
  run.reads.reserve(run.keys.size() + 2);
  run.grids.reserve(run.keys.size() + 2);
  toolkit::Reset_Screen();
  shell::Setup_Picker();
  int16_t status = -1;
  toolkit::Pick_File("*.WAV", status);
  std::vector<double> move_ms;
  int in_page_cells = -1, scroll_cells = -1;
  for (size_t k = 1; k + 1 < run.reads.size(); ++k) {
    move_ms.push_back(Ms(run.reads[k] - run.reads[k - 1]));
    const int changed = Changed_Cells(run.grids[k - 1], run.grids[k]);
    if (k == 1) in_page_cells = changed;
    if (k == 39) scroll_cells = changed;  // the first move past the last row shown
  }

  std::printf("picker on %s: 10000 files, 100 subdirectories\n", dir.c_str());
  Percentiles("open to the first frame", open_ms);
  Percentiles("one highlight move", move_ms);
  std::printf("cells changed by a move within the page: %d; by a move that scrolls a row: %d\n", in_page_cells,
              scroll_cells);

  if (argc <= 1) {
    std::error_code ec;
    if (chdir("/") == 0) fs::remove_all(dir, ec);
  }
  return 0;
}
