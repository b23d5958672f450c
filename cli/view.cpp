/*
 * Prints sounds as a text waveform with a time axis and a table of figures. Run_View reads the
 * options into one View_Style, then takes the files in turn: Source_Of settles how a file is read,
 * Read_Whole_Wave fills a Wave_Whole, and the picture and figures are built from it as strings.
 * Band and Axis use the same column bounds (starts), so a mark on the axis stands under the sound
 * it belongs to. A file that cannot be read costs only its own output, while a failed write to out
 * ends the run.
 */
#include "cli/view.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/escape.h"
#include "cli/run.h"
#include "playback/plan_wave.h"
#include "playback/playback.h"

namespace cli {

namespace {

using convert::Column_Steps;
using convert::Wave_Picture;

// One cell of two half-cell levels in the terminal's colours: the
// waveform's envelope, its RMS, clipped and quiet stretches as on the
// screen's view (SGR colour numbers, 0 for nothing).
struct Ansi_Palette {
  int envelope, rms;
};
// Quiet has one colour for both parts, so its cells never mix two. In the other pairs the envelope
// is below 90 and the RMS above, which Unicode_Cell relies on to choose the background.
constexpr Ansi_Palette Plain{36, 96}, Clipped{31, 91}, Quiet{90, 90};

// The envelope's colours have background forms (+10); the bright ones do
// not need any.
std::string Unicode_Cell(int top, int bottom) {
  const char* full = "\u2588";
  const char* upper = "\u2580";
  const char* lower = "\u2584";
  char text[48];
  // Equal halves include two empty ones, which become a bare space without escapes.
  if (top == bottom) {
    if (top == 0) return " ";
    std::snprintf(text, sizeof text, "\x1b[%dm%s\x1b[0m", top, full);
  } else if (top == 0) {
    std::snprintf(text, sizeof text, "\x1b[%dm%s\x1b[0m", bottom, lower);
  } else if (bottom == 0) {
    std::snprintf(text, sizeof text, "\x1b[%dm%s\x1b[0m", top, upper);
  } else if (bottom < 90) {
    // Two colours share a cell as foreground and background. The half block is chosen so that the
    // darker envelope colour is the background: top 96 over bottom 36 gives "96;46" with the upper
    // block, top 36 over bottom 96 gives "96;46" with the lower one.
    std::snprintf(text, sizeof text, "\x1b[%d;%dm%s\x1b[0m", top, bottom + 10, upper);
  } else {
    std::snprintf(text, sizeof text, "\x1b[%d;%dm%s\x1b[0m", bottom, top + 10, lower);
  }
  return text;
}

// Needs k below p.columns: starts holds one bound more than there are columns, and column k runs
// from starts[k] up to, but not including, starts[k + 1].
uint64_t Column_Frames(const Wave_Picture& p, int k) { return p.starts[size_t(k) + 1] - p.starts[size_t(k)]; }

// Appends one channel's rows, top row first. The steps are worked out once per column beforehand,
// because the text is written row by row and each column is met again in every row.
void Band(std::string& out, const Wave_Picture& p, int channel, int rows, const View_Style& style) {
  // A block cell shows two levels, a plain one a single level, so the same number of rows has
  // twice the vertical resolution in block elements.
  const int levels = style.unicode ? 2 * rows : rows;
  std::vector<Column_Steps> steps(size_t(p.columns));
  for (int k = 0; k < p.columns; ++k) steps[size_t(k)] = convert::Steps_Of(p.At(k, channel), Column_Frames(p, k), levels);
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < p.columns; ++k) {
      const Column_Steps& s = steps[size_t(k)];
      if (!style.unicode) {
        // Level 0 is the lowest, so the first row printed has the highest level. Both low and high
        // belong to the drawn range.
        const int level = rows - 1 - r;
        out += level < s.low || level > s.high ? ' ' : s.quiet ? '-' : '#';
        continue;
      }
      // Quiet is tested first and wins over clipped.
      const Ansi_Palette& pal = s.quiet ? Quiet : s.clipped ? Clipped : Plain;
      auto colour = [&](int level) {
        if (level < s.low || level > s.high) return 0;
        return level >= s.rms_low && level <= s.rms_high ? pal.rms : pal.envelope;
      };
      // With 5 rows, row 0 covers levels 8 and 9 and row 4 covers levels 0 and 1.
      const int bottom_level = (rows - 1 - r) * 2;
      out += Unicode_Cell(colour(bottom_level + 1), colour(bottom_level));
    }
    out += '\n';
  }
}

// The axis with its ticks, the 870 KB mark and (plain rows) a "!" under
// every clipped column; then the labels of the ticks.
void Axis(std::string& out, const convert::Wave_Whole& w, const View_Style& style) {
  const Wave_Picture& p = w.picture;
  const int n = p.columns;
  std::vector<const char*> cells(size_t(n), style.unicode ? "\u2500" : "-");
  std::string labels(size_t(n), ' ');
  auto column_of = [&](uint64_t f) {
    for (int k = 0; k < n; ++k)
      if (f >= p.starts[size_t(k)] && f < p.starts[size_t(k) + 1]) return k;
    // A frame at or past the last bound lies outside the picture; callers leave its mark out.
    return -1;
  };
  if (w.frames > 0 && w.rate > 0) {
    const double seconds = double(w.frames) / w.rate;
    const double step = convert::Tick_Step(seconds, n, 8);
    int free_from = 0;
    for (double t = 0; t < seconds; t += step) {
      // A tick at 0.5 s of a 22050 Hz sound falls on frame 11025. Rounding can carry a late tick
      // onto the end of the sound, where no column holds it.
      const int k = column_of(uint64_t(std::llround(t * w.rate)));
      if (k < 0) continue;
      cells[size_t(k)] = style.unicode ? "\u252c" : "+";
      std::string label = convert::Tick_Label(t, step);
      label += 's';
      // A label is dropped, though its tick stays, when it would touch the one before or run past
      // the right edge. "0s" at column 0 sets free_from to 3, which keeps a blank at column 2.
      if (k >= free_from && k + int(label.size()) <= n) {
        std::copy(label.begin(), label.end(), labels.begin() + k);
        free_from = k + int(label.size()) + 1;
      }
    }
    // Later marks overwrite earlier ones: "!" replaces a tick, and the limit mark replaces both.
    // Block rows need no "!", as their clipped columns are red. All channels count here, even one
    // that got no band.
    if (!style.unicode)
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < p.channels; ++c)
          if (p.At(k, c).clipped) cells[size_t(k)] = "!";
    if (const int k = column_of(convert::Mel_Limit_Frame()); k >= 0)
      cells[size_t(k)] = style.unicode ? "\x1b[91m\u25bc\x1b[0m" : "v";
  } else {
    // Without a length or a rate there is no time scale, only its origin. The picture must still
    // have at least one column.
    labels[0] = '0';
    if (labels.size() > 1) labels[1] = 's';
  }
  for (const char* c : cells) out += c;
  out += '\n';
  while (!labels.empty() && labels.back() == ' ') labels.pop_back();
  out += labels + '\n';
}

bool Parse_Size(const std::string& text, int low, int high, int& value) {
  // Four digits at most keep v below 10000, so the sum cannot overflow. Signs and blanks are
  // refused, leading zeros are accepted, and value is left alone on failure.
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// The terminal's width when out is one, else 80.
int Terminal_Width(FILE* out) {
  winsize ws{};
  // A terminal that reports fewer than 10 columns, 0 included, is treated as if its width were
  // unknown.
  if (isatty(fileno(out)) && ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 10) return ws.ws_col;
  return 80;
}

// Block elements and colour need a terminal that draws UTF-8 and takes
// colour escapes.
bool Takes_Unicode(FILE* out) {
  if (!isatty(fileno(out))) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  // nl_langinfo answers for the locale in force, which is "C" until the environment's is taken
  // over here. This changes the character type locale of the whole process.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// How view reads path: as `play` plays a MEL, MUS or WAV, any other file
// as its decoder gives it.
bool Source_Of(const std::string& path, convert::Wave_Source& source, std::string& cause) {
  if (convert::Kind_Of(path) == convert::Sound_Kind::Unknown) {
    source = convert::Wave_Source{};
    source.path = path;
    source.read = convert::Wave_Read::Decoded;
    return true;
  }
  convert::Play_Plan plan;
  std::string why;
  if (!convert::Plan_File(path, plan, why, true)) {
    // The plan's words start with the bare name; the line gives it escaped.
    const std::string bare = convert::Shown_Name(path) + ": ";
    // rfind with position 0 tests for a prefix: "a.mel: Reason" becomes "Reason", and words
    // without the name pass unchanged.
    cause = why.rfind(bare, 0) == 0 ? why.substr(bare.size()) : why;
    return false;
  }
  source = convert::Wave_Source_Of(plan);
  return true;
}

// Fits a sentence to follow "NAME: ". "Disk full." becomes "disk full", while a first word such as
// "WAV" keeps its capitals because its second letter is one too.
std::string Without_Full_Stop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

namespace {

// The title, the bands and the axis; the figures beneath them.
std::string View_Picture_Text(const std::string& shown_name, const convert::Wave_Whole& w, const View_Style& style) {
  std::string out = shown_name + ": " + convert::Wave_Format_Text(w) + "\n";
  const Wave_Picture& p = w.picture;
  if (w.frames == 0) {
    out += "The sound holds no samples.\n";
  } else {
    // Height is shared evenly and a remainder is left unused: 10 rows give two channels 5 each and
    // three channels 3 each. With fewer rows than channels, only the first channels are drawn, one
    // row each.
    const int bands = std::max(1, std::min<int>(w.channels, style.height));
    const int rows = std::max(1, style.height / bands);
    for (int c = 0; c < bands; ++c) Band(out, p, c, rows, style);
  }
  Axis(out, w, style);
  return out;
}

std::string View_Figures_Text(const convert::Wave_Whole& w) {
  std::string out;
  for (const convert::Wave_Figure& f : convert::Wave_Figures(w)) {
    std::string label = f.label;
    // Pads or cuts each label to 10 characters so that the colons line up.
    label.resize(10, ' ');
    out += label + ": " + f.value + "\n";
  }
  return out;
}

}  // namespace

// Does no measuring itself, so the figures are those w already holds.
std::string View_Text(const std::string& shown_name, const convert::Wave_Whole& w, const View_Style& style) {
  return View_Picture_Text(shown_name, w, style) + View_Figures_Text(w);
}

namespace {

// The ranges stated here are repeated in Run_View's checks and messages, and the default height is
// View_Style's; they have to change together.
constexpr const char* View_Help =
    "Usage: kd2conv view [OPTION...] FILE...\n"
    "Shows each file's waveform and figures on standard output, as F7 does on\n"
    "the screens: a MEL or MUS as the game plays it, any other sound as decoded.\n"
    "\n"
    "Options:\n"
    "  --ascii               plain # and - rows instead of block elements\n"
    "  --width N             the picture's width in columns (10 to 1000;\n"
    "                        default: the terminal's)\n"
    "  --height N            its height in rows (1 to 200; default: 10)\n"
    "  -h, --help            this text\n"
    "  --                    every word after it is a file name\n";

}  // namespace

int Run_View(const std::vector<std::string>& args, FILE* out, FILE* err) {
  View_Style style;
  // 0 stands for "not given" and is replaced by the terminal's width once the options are read.
  style.width = 0;
  bool ascii = false;
  std::vector<std::string> files;
  auto usage = [&](const std::string& problem) {
    std::fprintf(err, "kd2conv: view: %s\nTry 'kd2conv view --help' for more information.\n", problem.c_str());
    return Exit_Usage;
  };
  bool options = true;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // A lone "-" counts as a file name. Options and files may be mixed until "--".
    if (!options || a.size() < 2 || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
    } else if (a == "-h" || a == "--help") {
      std::fputs(View_Help, out);
      return std::fflush(out) == 0 ? Exit_Done : Exit_Some_Failed;
    } else if (a == "--ascii") {
      ascii = true;
    } else if (a.rfind("--width", 0) == 0 || a.rfind("--height", 0) == 0) {
      const bool width = a[2] == 'w';
      const std::string name = width ? "--width" : "--height";
      std::string value;
      // Takes "--width=80" and "--width 80". The next word is used whatever it looks like, so
      // "--width --ascii" is refused as a bad number; a longer word such as "--widths" is an
      // unknown option.
      if (a.size() > name.size() && a[name.size()] == '=') value = a.substr(name.size() + 1);
      else if (a == name && k + 1 < args.size()) value = args[++k];
      else if (a == name) return usage("option '" + name + "' needs a value");
      else return usage("unknown option '" + Escape_Name(a) + "'");
      int v = 0;
      if (!Parse_Size(value, width ? 10 : 1, width ? 1000 : 200, v))
        return usage(name + ": '" + Escape_Name(value) + "' is not a whole number from " +
                     (width ? "10 to 1000" : "1 to 200"));
      (width ? style.width : style.height) = v;
    } else {
      return usage("unknown option '" + Escape_Name(a) + "'");
    }
  }
  if (files.empty()) return usage("no files given");
  if (style.width == 0) style.width = Terminal_Width(out);
  style.unicode = !ascii && Takes_Unicode(out);
  bool all_done = true;
  for (const std::string& path : files) {
    const std::string shown = Escape_Name(path);
    convert::Wave_Source source;
    std::string cause;
    convert::Wave_Whole whole;
    bool stopped = false;
    auto failed = [&] {
      // A cause in a library's words may name the file too.
      std::fprintf(err, "kd2conv: %s: %s\n", shown.c_str(), Escape_Name(Without_Full_Stop(cause)).c_str());
      std::fflush(err);
      all_done = false;
    };
    // Flushing after each text brings a write error out here, while errno still tells its cause. A
    // closed pipe gets no message.
    auto print = [&](const std::string& text) {
      if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0) return true;
      if (errno != EPIPE) std::fputs("kd2conv: stdout: write error\n", err);
      return false;
    };
    if (!Source_Of(path, source, cause) ||
        !convert::Read_Whole_Wave(source, style.width, true, convert::Progress_Hook{}, whole, cause, stopped)) {
      failed();
      continue;
    }
    // The picture goes out first; a long sound's figures are measured after
    // it.
    if (!print(View_Picture_Text(shown, whole, style))) return Exit_Some_Failed;
    // A failure at this point leaves the picture printed without figures, and the file counts as
    // failed.
    if (!whole.measured && !convert::Measure_Wave(source, whole, convert::Progress_Hook{}, cause, stopped)) {
      failed();
      continue;
    }
    if (!print(View_Figures_Text(whole))) return Exit_Some_Failed;
  }
  return all_done ? Exit_Done : Exit_Some_Failed;
}

}  // namespace cli
