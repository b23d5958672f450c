#include "screens/sound_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "convert/waveform.h"
#include "frame/message_boxes.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "playback/plan_wave.h"
#include "playback/playback.h"
#include "screens/screen_rules.h"
#include "toolkit/glyphs.h"
#include "toolkit/keys.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;
using namespace toolkit::glyphs;

namespace {

// The view's place on the screen: the waveform over the 78 columns inside
// the frame, its time axis, the cursor's line and the figures.
constexpr int First_Column = 2;
constexpr int Columns = 78;
constexpr int Title_Row = 2;
constexpr int Wave_Top = 3;
constexpr int Wave_Rows = 14;
constexpr int Axis_Row = Wave_Top + Wave_Rows;
constexpr int Labels_Row = Axis_Row + 1;
constexpr int Cursor_Row = Labels_Row + 1;
constexpr int Figures_Row = Cursor_Row + 1;

// The waveform's colours: the stretch the samples reach in cyan, their RMS
// within it brighter, red where a sample sits at full scale, dark grey
// where the whole stretch stays below Quiet_Dbfs. The envelope's colours
// are low ones, so that they can stand behind a half-block as background.
constexpr int Wave_Background = Black;
constexpr int Cursor_Background = Light_Grey;
struct Palette {
  int envelope, rms;
};
constexpr Palette Plain{Cyan, Light_Cyan}, Clipped{Red, Light_Red}, Quiet{Dark_Grey, Dark_Grey};

constexpr unsigned char Full_Block = 219, Lower_Half = 220, Upper_Half = 223, Axis_Tick = 194;

// What the view shows, kept for F8's plan from the cursor.
struct View {
  Play_Plan plan;
  Wave_Source source;
  bool measuring = false;  // the picture is up, its figures not yet
  Wave_Whole whole;
  Wave_Picture shown;
  uint64_t per_column = 0;  // 0: the whole sound; else a power of two
  uint64_t cursor = 0;      // the frame the cursor stands on
  std::string name;
  std::string title;
};

View V;

void Put(int col, int row, unsigned char ch, int fg, int bg) {
  platform::Cell& c = toolkit::Screen.cells[row - 1][col - 1];
  c.ch = ch;
  c.attr = uint8_t(fg + 16 * bg);
}

// One cell of two half-cell levels, each -1 (nothing) or a colour.
void Put_Halves(int col, int row, int top, int bottom, int background) {
  if (top == bottom) {
    if (top < 0) Put(col, row, ' ', White, background);
    else Put(col, row, Full_Block, top, background);
  } else if (top < 0) {
    Put(col, row, Lower_Half, bottom, background);
  } else if (bottom < 0) {
    Put(col, row, Upper_Half, top, background);
  } else if (bottom < 8) {
    Put(col, row, Upper_Half, top, bottom);
  } else {
    Put(col, row, Lower_Half, bottom, top);
  }
}

uint64_t Column_Frames(const Wave_Picture& p, int k) { return p.starts[size_t(k) + 1] - p.starts[size_t(k)]; }

// The column the cursor stands in: the one whose stretch holds it, else
// the last with frames.
int Cursor_Column(const Wave_Picture& p, uint64_t cursor) {
  int last = 0;
  for (int k = 0; k < p.columns; ++k) {
    if (Column_Frames(p, k) == 0) continue;
    if (cursor >= p.starts[size_t(k)] && cursor < p.starts[size_t(k) + 1]) return k;
    last = k;
  }
  return last;
}

void Draw_Band(const Wave_Picture& p, int channel, int top, int rows, int cursor_column) {
  const int levels = 2 * rows;
  for (int k = 0; k < p.columns && k < Columns; ++k) {
    const Column_Steps s = Steps_Of(p.At(k, channel), Column_Frames(p, k), levels);
    const Palette& pal = s.quiet ? Quiet : s.clipped ? Clipped : Plain;
    const int background = k == cursor_column ? Cursor_Background : Wave_Background;
    auto colour = [&](int level) {
      if (level < s.low || level > s.high) return -1;
      return level >= s.rms_low && level <= s.rms_high ? pal.rms : pal.envelope;
    };
    for (int r = 0; r < rows; ++r) {
      const int bottom_level = (rows - 1 - r) * 2;
      Put_Halves(First_Column + k, top + r, colour(bottom_level + 1), colour(bottom_level), background);
    }
  }
}

std::string Db_Text(double linear) {
  const double db = Level_Dbfs(linear);
  if (!std::isfinite(db)) return "-inf";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

std::string Seconds(uint64_t frame, uint32_t rate, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, rate ? double(frame) / rate : 0.0);
  return text;
}

// "At 0.523 s: -6.0 dBFS peak, -9.0 dBFS RMS", one pair a channel.
std::string Cursor_Text(const Wave_Picture& p, int k, uint32_t rate, uint64_t cursor) {
  std::string text = "At " + Seconds(cursor, rate, 3) + " s:";
  const uint64_t n = Column_Frames(p, k);
  for (int c = 0; c < p.channels; ++c) {
    const Wave_Level& l = p.At(k, c);
    if (p.channels == 2) text += c == 0 ? " L" : ",  R";
    else if (p.channels > 2) {
      text += c ? ",  " : " ";
      text += std::to_string(c + 1);
      text += ':';
    }
    text += " peak ";
    text += Db_Text(Peak_Of(l));
    if (p.channels <= 2) {
      text += ", RMS ";
      text += Db_Text(n ? std::sqrt(l.energy / double(n)) : 0);
    }
    text += " dBFS";
  }
  // Inside the frame, whatever the channels.
  if (text.size() > 76) text.resize(76);
  return text;
}

void Draw_Axis(const Wave_Whole& w, const Wave_Picture& p, int cursor_column) {
  toolkit::Fill_Box(First_Column, Axis_Row, First_Column + Columns - 1, Axis_Row, White, Blue, Single_Horizontal);
  toolkit::Fill_Box(First_Column, Labels_Row, First_Column + Columns - 1, Labels_Row, White, Blue, ' ');
  if (w.frames == 0 || w.rate == 0) {
    toolkit::Write_At(First_Column, Labels_Row, White, Blue, "0s");
    return;
  }
  // The column whose stretch holds frame f, or -1.
  auto column_of = [&](uint64_t f) {
    for (int k = 0; k < p.columns; ++k)
      if (f >= p.starts[size_t(k)] && f < p.starts[size_t(k) + 1]) return k;
    return -1;
  };
  const double from = double(p.from) / w.rate, to = double(p.to) / w.rate;
  const double step = Tick_Step(to - from, Columns, 8);
  int free_from = First_Column;
  for (double t = std::max(0.0, std::ceil(from / step - 1e-9)) * step; t < to; t += step) {
    const int k = column_of(uint64_t(std::llround(t * w.rate)));
    if (k < 0) continue;
    Put(First_Column + k, Axis_Row, Axis_Tick, White, Blue);
    const std::string label = Tick_Label(t, step) + "s";
    const int col = First_Column + k;
    if (col >= free_from && col + int(label.size()) <= First_Column + Columns) {
      toolkit::Write_At(col, Labels_Row, White, Blue, label);
      free_from = col + int(label.size()) + 1;
    }
  }
  if (const int k = column_of(Mel_Limit_Frame()); k >= 0) Put(First_Column + k, Axis_Row, Down_Pointer, Light_Red, Blue);
  Put(First_Column + cursor_column, Axis_Row, Up_Pointer, Yellow, Blue);
}

void Draw_Figures(const Wave_Whole& w) {
  std::vector<Wave_Figure> figures = Wave_Figures(w);
  // A long sound's meter runs after its picture is up: until it is done
  // its figures say so; the size needs no meter.
  if (V.measuring)
    for (Wave_Figure& f : figures)
      if (std::string(f.label) != "As a MEL") f.value = "measuring...";
  // The three short ones side by side, then a row each for the long.
  const int at[][2] = {{3, Figures_Row},     {28, Figures_Row},     {53, Figures_Row},
                       {3, Figures_Row + 1}, {3, Figures_Row + 2}, {3, Figures_Row + 3}};
  const size_t order[] = {0, 1, 3, 2, 4, 5};  // peak, true peak, clipped, loudness, silence, size
  for (size_t k = 0; k < figures.size() && k < std::size(at); ++k) {
    const Wave_Figure& f = figures[order[k]];
    std::string label = f.label;
    label.resize(10, ' ');
    const int col = at[k][0], row = at[k][1];
    std::string value = f.value;
    const int room = 79 - (col + int(label.size()) + 2);
    if (int(value.size()) > room) value.resize(size_t(std::max(room, 0)));
    toolkit::Write_At(col, row, White, Blue, label + ": ");
    toolkit::Write_At(col + int(label.size()) + 2, row, Yellow, Blue, value);
  }
}

std::string Zoom_Text() {
  if (V.per_column == 0) return "whole sound";
  return std::to_string(V.per_column) + (V.per_column == 1 ? " sample a column" : " samples a column");
}

// The frame and row 24, where F8's line goes, once; the rest at every key.
void Draw_Frame() {
  toolkit::Draw_Box(1, 1, 80, 25, White, Blue, 2);
  toolkit::Write_Centred(1, White, Blue, V.title);
  toolkit::Write_Centred(25, White, Blue, " ESC:Return  F8:Play  +/-:Zoom  Home/End ");
}

void Draw_View() {
  const Wave_Whole& w = V.whole;
  const Wave_Picture& p = V.shown;
  toolkit::Fill_Box(2, Title_Row, 79, frame::Status_Row - 1, White, Blue, ' ');
  toolkit::Write_At(3, Title_Row, Yellow, Blue, V.name + ": " + Wave_Format_Text(w));
  const std::string range = Seconds(p.from, w.rate, 3) + "-" + Seconds(p.to, w.rate, 3) + " s, " + Zoom_Text();
  toolkit::Write_At(79 - int(range.size()), Title_Row, White, Blue, range);
  toolkit::Fill_Box(First_Column, Wave_Top, First_Column + Columns - 1, Wave_Top + Wave_Rows - 1, White,
                    Wave_Background, ' ');
  const int cursor_column = Cursor_Column(p, V.cursor);
  if (w.frames == 0) {
    toolkit::Write_Centred(Wave_Top + Wave_Rows / 2 - 1, White, Wave_Background, "The sound holds no samples.");
  } else {
    const int bands = std::min<int>(w.channels, Wave_Rows);
    const int rows = Wave_Rows / bands;
    for (int c = 0; c < bands; ++c) Draw_Band(p, c, Wave_Top + c * rows, rows, cursor_column);
    toolkit::Write_At(3, Cursor_Row, White, Blue, Cursor_Text(p, cursor_column, w.rate, V.cursor));
  }
  Draw_Axis(w, p, cursor_column);
  Draw_Figures(w);
}

uint64_t Align_Down(uint64_t v, uint64_t step) { return v / step * step; }

// The stretch around the cursor at the zoom in use, read; false with the
// cause when the read fails.
bool Show_Around_Cursor(std::string& cause) {
  if (V.per_column == 0) {
    V.shown = V.whole.picture;
    V.cursor = V.shown.starts[size_t(Cursor_Column(V.shown, V.cursor))];
    return true;
  }
  const uint64_t pc = V.per_column, span = pc * Columns;
  V.cursor = Align_Down(V.cursor, pc);
  uint64_t from = V.shown.from;
  if (V.shown.columns == 0 || V.cursor < from || V.cursor >= from + span || from % pc != 0) {
    from = V.cursor > (Columns / 2) * pc ? V.cursor - (Columns / 2) * pc : 0;
    from = Align_Down(from, pc);
  }
  const uint64_t end = (V.whole.frames + pc - 1) / pc * pc;
  if (from + span > end) from = end > span ? end - span : 0;
  if (from == V.shown.from && V.shown.columns == Columns && V.shown.to - V.shown.from <= span &&
      V.shown.starts.size() > 1 && V.shown.starts[1] - V.shown.starts[0] == pc)
    return true;
  return Read_Wave_Stretch(V.source, V.whole, from, pc, Columns, V.shown, cause);
}

void Move_Cursor(int key) {
  const uint64_t frames = V.whole.frames;
  if (frames == 0) return;
  const Wave_Picture& p = V.shown;
  const int k = Cursor_Column(p, V.cursor);
  if (key == toolkit::Key_Home) {
    V.cursor = 0;
  } else if (key == toolkit::Key_End) {
    V.cursor = frames - 1;
  } else if (V.per_column == 0) {
    int to = k;
    if (key == toolkit::Key_Right) {
      for (int j = k + 1; j < p.columns; ++j)
        if (Column_Frames(p, j) > 0) { to = j; break; }
    } else {
      for (int j = k - 1; j >= 0; --j)
        if (Column_Frames(p, j) > 0) { to = j; break; }
    }
    V.cursor = p.starts[size_t(to)];
  } else if (key == toolkit::Key_Right) {
    if (V.cursor + V.per_column < frames) V.cursor += V.per_column;
  } else if (V.cursor >= V.per_column) {
    V.cursor -= V.per_column;
  }
}

void Zoom(int key) {
  const uint64_t frames = V.whole.frames;
  if (key == '+' || key == '=') {
    if (V.per_column == 1) return;
    if (V.per_column == 0) {
      if (frames <= Columns) return;
      uint64_t pc = 1;
      while (pc * 2 * Columns < frames) pc *= 2;
      V.per_column = pc;
    } else {
      V.per_column /= 2;
    }
  } else if (V.per_column != 0) {
    V.per_column = V.per_column * 2 * Columns >= frames ? 0 : V.per_column * 2;
  }
  V.shown.columns = 0;  // a new zoom reads afresh
}

// F8 in the view: the plan of the view, from the cursor on, once (a MEL's
// rounds are the game's way of playing it from its start).
bool Plan_From_Cursor(Play_Plan& plan, std::string& why) {
  plan = V.plan;
  plan.round_rates.clear();
  plan.random_rate = false;
  plan.frames = V.whole.frames;
  const uint64_t skip = std::min(V.cursor, plan.frames);
  if (plan.fit) {
    plan.fit_target.keep_from += skip;
  } else if (plan.decode) {
    why = "this sound plays only from its start";
    return skip == 0;
  } else {
    const uint64_t frame_bytes = plan.second_of_stereo ? 4 : uint64_t(plan.channels) * 2;
    plan.offset += skip * frame_bytes;
    if (plan.bytes != UINT64_MAX) plan.bytes -= std::min(plan.bytes, skip * frame_bytes);
  }
  plan.frames -= skip;
  return true;
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

void Run_View() {
  std::string cause;
  for (;;) {
    Draw_View();
    const int key = toolkit::Read_Key();
    if (key == toolkit::Key_Esc) return;
    if (key == toolkit::Key_F8) {
      Toggle_Playback(Plan_From_Cursor);
      continue;
    }
    if (key == toolkit::Key_Left || key == toolkit::Key_Right || key == toolkit::Key_Home ||
        key == toolkit::Key_End) {
      Move_Cursor(key);
    } else if (key == '+' || key == '=' || key == '-') {
      Zoom(key);
    } else {
      continue;
    }
    if (!Show_Around_Cursor(cause)) {
      End_Playback();
      frame::Io_Error_Box(cause);
      return;
    }
  }
}

}  // namespace

void Sound_View(Plan_Maker make, const char* title) {
  End_Playback();
  Play_Plan plan;
  std::string why;
  if (!make || !make(plan, why)) {
    if (make) frame::Show_Status_Line(Capitalised(why));
    return;
  }
  toolkit::Store_Screen(frame::Sound_View_Slot);
  toolkit::Hide_Cursor();
  V = View{};
  V.plan = plan;
  V.source = Wave_Source_Of(plan);
  V.name = toolkit::Display_Name(Shown_Name(plan.path));
  V.title = title;
  bool stopped = false;
  std::string cause;
  if (!Read_Whole_Wave(V.source, Columns, true, Screen_Hook(), V.whole, cause, stopped)) {
    // The wait box goes before the error box comes.
    toolkit::Recall_Screen(frame::Sound_View_Slot);
    if (!stopped) frame::Io_Error_Box(cause);
    V = View{};
    return;
  }
  V.shown = V.whole.picture;
  if (!V.whole.measured) {
    // A long sound measured apart: the picture at once, the wait box over
    // it (ESC stops as before), then the figures.
    V.measuring = true;
    Draw_Frame();
    Draw_View();
    const bool measured = Measure_Wave(V.source, V.whole, Screen_Hook(), cause, stopped);
    V.measuring = false;
    if (!measured) {
      toolkit::Recall_Screen(frame::Sound_View_Slot);
      if (!stopped) frame::Io_Error_Box(cause);
      V = View{};
      return;
    }
  }
  Draw_Frame();
  Run_View();
  End_Playback();
  toolkit::Recall_Screen(frame::Sound_View_Slot);
  V = View{};
}

}  // namespace convert
