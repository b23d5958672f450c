/*
 * Formats and draws a one-line progress bar, redrawn in place. Start_Bar resets the state and
 * takes the start time; the caller then updates the counts in bar.now, and Tick_Bar decides by the
 * clock whether to draw them through Progress_Line. Clear_Bar erases a drawn line and leaves the
 * counts and start time alone, so a later tick can draw again.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

// Short runs show no bar at all; after that a tenth of a second between
// drawings keeps the line readable and its cost nil.
constexpr double First_Drawing = 0.3;
constexpr double Between_Drawings = 0.1;
constexpr int Fallback_Width = 80;

std::string Mib(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1024.0 * 1024.0));
  return text;
}

int Terminal_Width(FILE* stream) {
  winsize ws{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return Fallback_Width;
}

}  // namespace

double Now_Seconds() {
  timespec t{};
  // Monotonic, so setting the system clock cannot bend the elapsed times.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string Progress_Line(const Progress& p, int width) {
  std::string figures = std::to_string(p.files_done) + "/" + std::to_string(p.files_total) + " files  " +
                        Mib(p.bytes_done) + "/" + Mib(p.bytes_total) + " MiB";
  // The average over the whole run; the threshold also keeps the division away from zero.
  if (p.seconds >= 0.5) figures += "  " + Mib(uint64_t(double(p.bytes_done) / p.seconds)) + " MiB/s";
  // The last column stays free, so that no terminal wraps the line.
  const int room = width - 1 - int(figures.size()) - 2;
  constexpr int Narrowest_Bar = 10;
  if (room < Narrowest_Bar + 2) return figures.substr(0, size_t(std::max(width - 1, 0)));
  // With 37 characters of figures at width 80, room is 40 and inside 38; a part of 0.3 then fills
  // 11 cells.
  const int inside = std::min(room - 2, 40);
  const double part = p.bytes_total > 0 ? double(p.bytes_done) / double(p.bytes_total)
                      : p.files_total > 0 ? double(p.files_done) / double(p.files_total)
                                          : 0.0;
  // The count may pass a total measured earlier; unclamped, inside - filled would go negative and
  // wrap as a size_t.
  const int filled = std::clamp(int(part * inside), 0, inside);
  std::string line = "[";
  line.append(size_t(filled), '#');
  line.append(size_t(inside - filled), '.');
  line += "]  ";
  line += figures;
  return line;
}

void Start_Bar(Progress_Bar& bar, FILE* stream, bool quiet, size_t files_total, uint64_t bytes_total) {
  bar = Progress_Bar{};
  bar.stream = stream;
  bar.enabled = !quiet && isatty(fileno(stream));
  bar.now.files_total = files_total;
  bar.now.bytes_total = bytes_total;
  bar.started = Now_Seconds();
}

void Tick_Bar(Progress_Bar& bar) {
  if (!bar.enabled) return;
  const double t = Now_Seconds();
  const double elapsed = t - bar.started;
  if (!bar.shown && elapsed < First_Drawing) return;
  if (bar.shown && t - bar.last_drawn < Between_Drawings) return;
  Progress p = bar.now;
  p.seconds = elapsed;
  std::string line = "\r";
  line += Progress_Line(p, Terminal_Width(bar.stream));
  // Clears what a longer earlier drawing left to the right.
  line += "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), bar.stream);
  std::fflush(bar.stream);
  bar.shown = true;
  bar.last_drawn = t;
}

void Clear_Bar(Progress_Bar& bar) {
  if (!bar.shown) return;
  std::fputs("\r\x1b[K", bar.stream);
  std::fflush(bar.stream);
  bar.shown = false;
  // The next drawing may come at once.
  bar.last_drawn = -1;
}

}  // namespace cli
