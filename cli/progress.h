// The progress bar of a long run on the command line: one line on stderr,
// redrawn in place, only when stderr is a terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct Progress {
  size_t files_done = 0;
  size_t files_total = 0;
  uint64_t bytes_done = 0;   // of all sources, the one under way included
  uint64_t bytes_total = 0;
  double seconds = 0;        // since the run began
};

// The bar's text for a terminal width columns wide, without any control
// characters: "[#####.....]  3/10 files  12.0/40.0 MiB  85.2 MiB/s". The
// rate is left out until some time has passed; the bar is left out when
// the width leaves no room for it.
std::string Progress_Line(const Progress& p, int width);

// A run's bar on stream: nothing at all unless enabled; then the first
// drawing waits until the run has lasted long enough to be worth one, and
// later ones come no more often than a terminal can show.
struct Progress_Bar {
  FILE* stream = nullptr;
  bool enabled = false;
  bool shown = false;
  double started = 0;
  double last_drawn = -1;
  Progress now;
};

// Starts a bar on stream for files_total files of bytes_total bytes; it is
// enabled when stream is a terminal and quiet is not set.
void Start_Bar(Progress_Bar& bar, FILE* stream, bool quiet, size_t files_total, uint64_t bytes_total);
// Draws the bar for what it now holds, when it is time to.
void Tick_Bar(Progress_Bar& bar);
// Takes the bar's line away, before any other line is written to the
// terminal, and at the end.
void Clear_Bar(Progress_Bar& bar);

// The run's clock, in seconds from an arbitrary start.
double Now_Seconds();

}  // namespace cli
