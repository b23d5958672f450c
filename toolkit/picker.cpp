#include "toolkit/picker.h"

#include <ctime>
#include <new>

#include "platform/files/files.h"
#include "toolkit/glyphs.h"
#include "toolkit/keys.h"
#include "toolkit/picker_boxes.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"

namespace toolkit {

Picker_Settings Picker;

Picker_Window Window_For(const Picker_Settings& s, bool long_listing) {
  Picker_Window w{};
  w.columns = long_listing ? 1 : (s.name_columns >= 1 && s.name_columns <= 5 ? s.name_columns : 5);
  w.cell_width = long_listing ? 53 : 14;
  const int width = w.columns * w.cell_width + 1;
  w.rows = s.list_rows >= 1 && s.list_rows <= 23 ? s.list_rows : 8;

  int left = s.left_col;
  if (left == 0 || left > 80) {
    left = (81 - width) / 2;
  } else if (left + width > 80) {
    left = 80 - width;
  }
  int top = s.top_row;
  if (top == 0 || top + w.rows + 1 > 25) top = 5;
  // Only 23 rows of names fit below row 5's neighbours; keep the frame on
  // the screen rather than drawing its bottom off it.
  if (top + w.rows + 1 > 25) top = 25 - w.rows - 1;
  w.info = s.info_lines && top + 4 + w.rows + 1 <= 25;

  w.left = left;
  w.right = left + width;
  w.top = top;
  w.list_top = top + 1 + (w.info ? 4 : 0);
  w.bottom = w.list_top + w.rows;
  return w;
}

namespace {

// One call of the picker. The screen under the window is kept in `under`
// for the whole call: every frame is drawn afresh over it, so a change of
// window size leaves nothing behind and only the cells that really change
// differ from the frame before.
struct Picker_Run {
  const Picker_Settings& s;
  std::string start_dir;  // the process's current directory, read once
  Listing list;
  // A POSIX file system gives its entries in an order that means nothing to
  // a person, so the list starts in name order; Alt-D still gives the file
  // system's own.
  Sort_Key sort = Sort_Key::Name;
  bool descending = false;
  // The bottom border names the sort only once the user has chosen one.
  bool sort_chosen = false;
  bool long_view = false;
  Picker_Window win{};
  size_t current = 0;    // position of the highlight in list.order
  size_t first_row = 0;  // the row of names at the top of the list
  platform::Grid under;
};

std::string Fit(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A name cut to room cells ends in a guillemet so that it is not taken for the
// whole name.
std::string Name_Cells(const platform::Dir_Entry& e, size_t room) {
  std::string cells = Display_Name(e.name);
  if (e.is_dir) cells += '/';
  if (cells.size() > room) {
    cells.resize(room > 0 ? room - 1 : 0);
    if (room > 0) cells += char(Right_Guillemet);
  }
  return cells;
}

std::string Short_Cell(const platform::Dir_Entry& e, int width) {
  return Pad(' ' + Name_Cells(e, size_t(width - 2)), size_t(width));
}

// " name  size date time ", the size column widening into the name's room
// for a size of more than 11 digits.
std::string Long_Cell(const platform::Dir_Entry& e, int width) {
  std::string size = e.is_dir ? "<DIR>" : std::to_string(e.size);
  if (size.size() < 11) size.insert(0, 11 - size.size(), ' ');
  char stamp[32] = "?\?\?\?-?\?-?\? ?\?:?\?";
  const time_t t = time_t(e.mtime);
  tm local{};
  if (localtime_r(&t, &local) != nullptr) {
    char buf[64];
    if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) == 16) {
      for (int k = 0; k < 16; ++k) stamp[k] = buf[k];
    }
  }
  const std::string right = size + ' ' + stamp + ' ';
  const int room = width - 2 - int(right.size());
  std::string cell = ' ' + Pad(Name_Cells(e, size_t(room > 1 ? room : 1)), size_t(room > 1 ? room : 1)) + ' ' + right;
  return Fit(cell, size_t(width));
}

size_t Count(const Picker_Run& run) { return run.list.order.size(); }

void Keep_Visible(Picker_Run& run) {
  const size_t cols = size_t(run.win.columns), rows = size_t(run.win.rows);
  const size_t n = Count(run);
  if (run.current >= n) run.current = n == 0 ? 0 : n - 1;
  const size_t total_rows = (n + cols - 1) / cols;
  const size_t row = run.current / cols;
  if (row < run.first_row) run.first_row = row;
  if (row >= run.first_row + rows) run.first_row = row - rows + 1;
  const size_t last_first = total_rows > rows ? total_rows - rows : 0;
  if (run.first_row > last_first) run.first_row = last_first;
}

void Move(Picker_Run& run, int key) {
  const size_t n = Count(run);
  if (n == 0) return;
  const size_t cols = size_t(run.win.columns);
  const size_t page = cols * size_t(run.win.rows);
  size_t i = run.current;
  switch (key) {
    case Key_Up: case Key_Mouse_Up:
      if (i >= cols) i -= cols;
      break;
    case Key_Down: case Key_Mouse_Down:
      if (i + cols < n) {
        i += cols;
      } else if (i / cols < (n - 1) / cols) {
        i = n - 1;  // the row below is shorter
      }
      break;
    case Key_Left: case Key_Mouse_Left:
      if (i > 0) --i;
      break;
    case Key_Right: case Key_Mouse_Right:
      if (i + 1 < n) ++i;
      break;
    case Key_Home: i = 0; break;
    case Key_End: i = n - 1; break;
    case Key_PgUp: i = i >= page ? i - page : i % cols; break;
    case Key_PgDn: i = i + page < n ? i + page : n - 1; break;
    default: break;
  }
  run.current = i;
  Keep_Visible(run);
}

const char* Sort_Label(Sort_Key key, bool descending) {
  switch (key) {
    case Sort_Key::Disk: return descending ? " reversed " : "";
    case Sort_Key::Name: return descending ? " by name, reversed " : " by name ";
    case Sort_Key::Extension: return descending ? " by extension, reversed " : " by extension ";
    case Sort_Key::Size: return descending ? " by size, reversed " : " by size ";
    case Sort_Key::Time: return descending ? " by date, reversed " : " by date ";
  }
  return "";
}

void Draw(Picker_Run& run) {
  const Picker_Settings& s = run.s;
  const Picker_Window& w = run.win;
  Screen = run.under;
  Hide_Cursor();

  Draw_Frame(w.left, w.top, w.right, w.bottom, s.frame_fg, s.frame_bg, s.frame_style);
  const int interior = w.right - w.left - 1;
  if (w.right - w.left - 3 > 0)
    Write_At(w.left + 2, w.top, s.frame_fg, s.frame_bg, Path_Line(run.list.dir, run.list.mask, size_t(w.right - w.left - 3)));

  if (w.info) {
    size_t dirs = 0;
    for (size_t k = 0; k < run.list.dir_count; ++k)
      if (run.list.entries[k].name != "..") ++dirs;
    const size_t files = run.list.entries.size() - run.list.dir_count;
    const std::string lines[3] = {
        ' ' + std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(dirs) +
            (dirs == 1 ? " directory" : " directories"),
        ' ' + std::to_string(run.list.file_bytes) + " bytes in files",
        " Enter:Choose  Esc:Leave  Space:Listing",
    };
    for (int k = 0; k < 3; ++k) Write_At(w.left + 1, w.top + 1 + k, s.frame_fg, s.frame_bg, Fit(lines[k], size_t(interior)));
    // The rule under the lines meets the sides with a junction that fits
    // their line.
    const uint8_t side = Screen.cells[w.top + 4 - 1][w.left - 1].ch;
    Fill_Box(w.left, w.top + 4, w.right, w.top + 4, s.frame_fg, s.frame_bg, Single_Horizontal);
    if (side == Single_Vertical || side == Double_Vertical) {
      Fill_Box(w.left, w.top + 4, w.left, w.top + 4, s.frame_fg, s.frame_bg, side == Single_Vertical ? Single_Tee_Right : Tee_Right_Double_Vertical);
      Fill_Box(w.right, w.top + 4, w.right, w.top + 4, s.frame_fg, s.frame_bg, side == Single_Vertical ? Single_Tee_Left : Tee_Left_Double_Vertical);
    } else {
      Fill_Box(w.left, w.top + 4, w.left, w.top + 4, s.frame_fg, s.frame_bg, side);
      Fill_Box(w.right, w.top + 4, w.right, w.top + 4, s.frame_fg, s.frame_bg, side);
    }
  }

  Fill_Box(w.left + 1, w.list_top, w.right - 1, w.list_top + w.rows - 1, s.file_fg, s.list_bg, ' ');
  const size_t n = Count(run);
  if (n == 0) {
    Write_At(w.left + 1, w.list_top, s.file_fg, s.list_bg, Fit(" No files ... ", size_t(interior)));
  }
  const size_t cols = size_t(w.columns);
  for (int r = 0; r < w.rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      const size_t i = (run.first_row + size_t(r)) * cols + c;
      if (i >= n) break;
      const platform::Dir_Entry& e = run.list.entries[run.list.order[i]];
      int fg = e.is_dir ? s.dir_fg : s.file_fg, bg = s.list_bg;
      if (i == run.current) fg = s.highlight_fg, bg = s.highlight_bg;
      const std::string cell = run.long_view ? Long_Cell(e, w.cell_width) : Short_Cell(e, w.cell_width);
      Write_At(w.left + 1 + int(c) * w.cell_width, w.list_top + r, fg, bg, cell);
    }
  }

  // Arrows on the right border say that names lie above or below the list.
  const bool above = run.first_row > 0;
  const bool below = (run.first_row + size_t(w.rows)) * cols < n;
  if (w.rows == 1 && above && below) {
    Write_At(w.right, w.list_top, s.frame_fg, s.frame_bg, Glyph_Text(Up_Down_Arrow));
  } else {
    if (above) Write_At(w.right, w.list_top, s.frame_fg, s.frame_bg, Glyph_Text(Up_Pointer));
    if (below) Write_At(w.right, w.list_top + w.rows - 1, s.frame_fg, s.frame_bg, Glyph_Text(Down_Pointer));
  }

  const std::string hint = " F1:Keys ";
  const std::string label = run.sort_chosen ? Sort_Label(run.sort, run.descending) : "";
  if (w.right - w.left - 3 >= int(hint.size())) Write_At(w.left + 2, w.bottom, s.frame_fg, s.frame_bg, hint);
  if (!label.empty() && w.left + 2 + int(hint.size()) + 1 + int(label.size()) <= w.right - 1)
    Write_At(w.right - 1 - int(label.size()), w.bottom, s.frame_fg, s.frame_bg, label);
}

// The last part of dir, which is the entry to highlight after going up.
std::string Last_Part(const std::string& dir) {
  if (dir.size() < 2) return std::string();
  const size_t slash = dir.rfind('/', dir.size() - 2);
  return dir.substr(slash + 1, dir.size() - slash - 2);
}

void Highlight_Name(Picker_Run& run, const std::string& name, bool is_dir) {
  for (size_t i = 0; i < run.list.order.size(); ++i) {
    const auto& e = run.list.entries[run.list.order[i]];
    if (e.is_dir == is_dir && e.name == name) {
      run.current = i;
      break;
    }
  }
}

// Makes l the listing shown, in the sort in use, highlighting the named
// directory when it is there.
void Adopt(Picker_Run& run, Listing&& l, const std::string& highlight_dir = std::string()) {
  run.list = std::move(l);
  Sort_Listing(run.list, run.sort, run.descending);
  run.current = 0;
  run.first_row = 0;
  if (!highlight_dir.empty()) Highlight_Name(run, highlight_dir, true);
  Keep_Visible(run);
}

// Lists dir with mask; when it cannot be read, beeps and keeps the listing.
bool Relist(Picker_Run& run, const std::string& dir, const std::string& mask,
            const std::string& highlight_dir = std::string()) {
  Listing l;
  if (!Read_Listing(dir, mask, run.s.list_dirs, l)) {
    Beep();
    return false;
  }
  Adopt(run, std::move(l), highlight_dir);
  return true;
}

void Resort(Picker_Run& run) {
  run.sort_chosen = true;
  if (Count(run) == 0) {
    Sort_Listing(run.list, run.sort, run.descending);
    return;
  }
  const uint32_t keep = run.list.order[run.current];
  Sort_Listing(run.list, run.sort, run.descending);
  for (size_t i = 0; i < run.list.order.size(); ++i)
    if (run.list.order[i] == keep) run.current = i;
  Keep_Visible(run);
}

Entry_Box_Place Entry_Place(const Picker_Run& run) {
  const Picker_Window& w = run.win;
  return Entry_Box_Place{w.left, w.right, w.list_top + w.rows / 2, run.s.frame_fg, run.s.frame_bg,
                         run.s.title_fg, run.s.frame_style};
}

void Go_Up(Picker_Run& run) {
  if (run.list.dir == "/") {
    Beep();
    return;
  }
  Relist(run, Parent_Dir(run.list.dir), run.list.mask, Last_Part(run.list.dir));
}

// What came of a name typed in an entry box.
enum class Typed { Nothing, Chosen, Listed };

// The entry box for a typed name, starting with text. ESC or an empty entry
// gives Nothing; a name gives Chosen with the name in name; a mask or a path
// gives Listed after listing it (a listing that cannot be read beeps and
// keeps the one there was).
Typed Ask_Typed_Name(Picker_Run& run, std::string_view title, std::string text, std::string& name) {
  if (!Entry_Box(Entry_Place(run), title, text) || text.empty()) return Typed::Nothing;
  const Typed_Request r = Resolve_Typed_Name(text, run.list.dir, run.start_dir);
  if (r.kind == Typed_Request::Name) {
    // A directory is no source: the user who types its name wants to go
    // there, and keeps the mask in use. Whether it is one, the listing says:
    // a name that cannot be listed is returned as typed, as ever.
    Listing l;
    if (Read_Listing(r.dir, run.list.mask, run.s.list_dirs, l)) {
      Adopt(run, std::move(l));
      return Typed::Listed;
    }
    name = r.name;
    return Typed::Chosen;
  }
  Relist(run, r.dir, r.mask);
  return Typed::Listed;
}

std::string Run_Picker(Picker_Run& run, const std::string& mask, int16_t& status) {
  const Picker_Settings& s = run.s;
  run.long_view = s.start_long;
  run.win = Window_For(s, run.long_view);
  if (!Read_Listing(run.start_dir, mask, s.list_dirs, run.list)) {
    // Nothing to keep on screen yet: the empty listing asks for a name.
    Beep();
    run.list = Listing{};
    run.list.dir = run.start_dir;
    run.list.mask = mask;
  }
  Sort_Listing(run.list, run.sort, run.descending);

  for (;;) {
    if (Count(run) == 0) {
      Draw(run);
      std::string name;
      const Typed typed = Ask_Typed_Name(run, "  No files  - enter filename  ", std::string(), name);
      if (typed == Typed::Nothing) {
        status = Pick_Nothing_Typed;
        return std::string();
      }
      if (typed == Typed::Chosen) {
        status = Pick_Chosen;
        return name;
      }
      continue;
    }

    Draw(run);
    const int key = Read_Key();
    switch (key) {
      case Key_Up: case Key_Down: case Key_Left: case Key_Right:
      case Key_Home: case Key_End: case Key_PgUp: case Key_PgDn:
      case Key_Mouse_Up: case Key_Mouse_Down: case Key_Mouse_Left: case Key_Mouse_Right:
        Move(run, key);
        break;
      case Key_Enter: case Key_Mouse_Left_Button: {
        const platform::Dir_Entry& e = run.list.entries[run.list.order[run.current]];
        if (!e.is_dir) {
          status = Pick_Chosen;
          return run.list.dir + e.name;
        }
        if (e.name == "..") {
          Go_Up(run);
        } else {
          Relist(run, run.list.dir + e.name + "/", run.list.mask);
        }
        break;
      }
      case Key_Esc: case Key_Mouse_Right_Button:
        if (s.esc_leaves) {
          status = Pick_Escaped;
          return std::string();
        }
        break;
      case ' ': case Key_Alt_Z:
        run.long_view = !run.long_view;
        run.win = Window_For(s, run.long_view);
        Keep_Visible(run);
        break;
      case Key_Alt_N: run.sort = Sort_Key::Name; Resort(run); break;
      case Key_Alt_E: run.sort = Sort_Key::Extension; Resort(run); break;
      case Key_Alt_S: run.sort = Sort_Key::Size; Resort(run); break;
      case Key_Alt_T: run.sort = Sort_Key::Time; Resort(run); break;
      case Key_Alt_D: run.sort = Sort_Key::Disk; Resort(run); break;
      case Key_Alt_O: run.descending = !run.descending; Resort(run); break;
      case Key_Alt_B: Go_Up(run); break;
      case Key_Alt_C: {
        std::string text = run.list.dir;
        if (!Entry_Box(Entry_Place(run), "  Enter directory (or Esc)  ", text) || text.empty()) break;
        const Typed_Request r = Resolve_Typed_Dir(text, run.list.dir, run.start_dir, run.list.mask);
        Listing l;
        // A directory that cannot be read, or in which nothing matches,
        // is not worth leaving the listing for.
        if (!Read_Listing(r.dir, r.mask, s.list_dirs, l) || l.entries.empty()) {
          Beep();
          break;
        }
        Adopt(run, std::move(l));
        break;
      }
      case Key_F1:
        Keys_Box(s.frame_fg, s.frame_bg, s.title_fg);
        break;
      default: {
        // A printable key, or a character beyond ASCII, starts a typed name.
        const std::string first =
            key == Key_Text ? Typed_Text() : key > ' ' && key < 127 ? std::string(1, char(key)) : std::string();
        if (!first.empty() && s.allow_typing) {
          std::string name;
          if (Ask_Typed_Name(run, "  Enter filename (or Esc)  ", first, name) == Typed::Chosen) {
            status = Pick_Chosen;
            return name;
          }
        }
        break;
      }
    }
  }
}

}  // namespace

std::string Pick_File(std::string_view mask, int16_t& status, platform::File_Fault* start_fault) {
  std::string start;
  const platform::File_Step looked = platform::files->current_dir(start);
  if (!looked || start.empty() || start[0] != '/') {
    status = Pick_No_Current_Dir;
    if (start_fault) *start_fault = looked.fault;
    return std::string();
  }
  const platform::Grid under = Screen;
  try {
    Picker_Run run{Picker, Normal_Dir(start), {}, Sort_Key::Name, false, false, false, {}, 0, 0, under};
    std::string name = Run_Picker(run, std::string(mask.substr(0, 80)), status);
    Screen = under;
    return name;
  } catch (const std::bad_alloc&) {
    Screen = under;
    status = Pick_No_Memory;
    return std::string();
  }
}

}  // namespace toolkit
