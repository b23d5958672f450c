#include "screens/screen_rules.h"

#include "convert/records.h"
#include "frame/message_boxes.h"
#include "platform/files/files.h"
#include "screens/screen_records.h"
#include "toolkit/screen.h"

namespace convert {

Written_Output Written;
Stopped_Output Stopped;
size_t Leftovers_Removed = 0;

namespace {

// The wait box of the copy under way: when it went up and what its bar
// last showed.
struct Wait_State {
  long long started_us = 0;
  long long drawn_us = 0;
  bool drawn = false;
  int cells = -1;
  std::string figures;
};

Wait_State wait_state;

void Show_Wait_Box(void* context, uint64_t) {
  frame::Wait_Box(1);
  Wait_State& w = *static_cast<Wait_State*>(context);
  w = Wait_State{};
  w.started_us = toolkit::Now_Us();
}

// The bar is drawn again when it has changed and a redraw interval has
// passed, or at the end; what reaches the terminal is then a few cells, a
// few times a second, whatever the copy's speed.
bool Look_At_Keys(void* context, uint64_t done, uint64_t total) {
  if (toolkit::Poll_Break()) return false;
  Wait_State& w = *static_cast<Wait_State*>(context);
  const long long now = toolkit::Now_Us();
  if (now - w.started_us < Progress_After_Us) return true;
  if (w.drawn && now - w.drawn_us < Progress_Redraw_Us && done < total) return true;
  const int cells = frame::Wait_Bar_Filled(done, total);
  const std::string figures = std::to_string(done >> 20) + "/" + std::to_string(total);
  if (w.drawn && cells == w.cells && figures == w.figures) return true;
  frame::Wait_Progress(done, total);
  w.drawn = true;
  w.drawn_us = now;
  w.cells = cells;
  w.figures = figures;
  return true;
}

const Progress_Hook screen_hook = {Show_Wait_Box, Look_At_Keys, &wait_state, true};

// Whether a file has the name now: after a stop, the one that had it before.
bool Name_Taken(const std::string& path) {
  platform::File_Handle h = platform::No_File;
  if (!platform::files->open_read(path, h)) return false;
  platform::files->close(h);
  return true;
}

bool Go_On_Unless_Esc(void*, uint64_t, uint64_t) { return !toolkit::Poll_Break(); }

const Progress_Hook pre_read_hook = {nullptr, Go_On_Unless_Esc, nullptr, false};

}  // namespace

const Progress_Hook& Screen_Hook() { return screen_hook; }

const Progress_Hook& Pre_Read_Hook() { return pre_read_hook; }

void Show_Result(const Conversion_Result& r) {
  Written = r.ok ? r.written : Written_Output{};
  Stopped = Stopped_Output{};
  Leftovers_Removed = r.leftovers_removed.size();
  if (r.ok) return;
  if (r.stopped) {
    // ESC asked for it: nothing is wrong, and the line after the screen
    // says what is left.
    Stopped.stopped = true;
    Stopped.name = r.path.substr(r.path.rfind('/') + 1);
    Stopped.kept = !r.path.empty() && Name_Taken(r.path);
    return;
  }
  frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

std::string Result_Text(const Written_Output& w, size_t leftovers, size_t width) {
  const std::string line = Written_Text(w);
  if (leftovers == 0) return line;
  const std::string removed = leftovers == 1 ? "removed an earlier run's unfinished output"
                                             : "removed earlier runs' unfinished outputs";
  if (line.size() + 2 + removed.size() <= width) return line + "; " + removed;
  return (w.replaced ? "Replaced " : "Wrote ") + w.name + "; " + removed;
}

std::string Stopped_Text(const Stopped_Output& s) {
  if (!s.kept || s.name.empty()) return "Stopped: nothing written";
  return "Stopped: nothing written, " + s.name + " kept";
}

}  // namespace convert
