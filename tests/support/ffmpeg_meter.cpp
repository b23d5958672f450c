/*
 * Measures a sound file by running ffmpeg's loudness filter with its output discarded, then reads
 * three figures from the summary on stderr. The result counts as ok only when ffmpeg exits with 0
 * and each figure was found.
 */
#include "support/ffmpeg_meter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "support/program_runs.h"

namespace testing_support {

Ffmpeg_Figures Ffmpeg_Measure(const std::string& path, int raw_rate, int raw_channels, int skip) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-nostats"};
  // ffmpeg applies input options to the next -i, so these must go in before it.
  if (raw_rate) {
    args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(raw_rate), "-ac", std::to_string(raw_channels)});
    if (skip) args.insert(args.end(), {"-skip_initial_bytes", std::to_string(skip)});
  }
  args.insert(args.end(), {"-i", path, "-af", "ebur128=peak=sample+true", "-f", "null", "-"});
  const Program_Run run = Run_Program("/usr/bin/ffmpeg", args, ".");
  Ffmpeg_Figures f;
  // Without a summary rfind gives npos, which min cuts to the length, leaving no lines to read.
  std::istringstream lines(run.err.substr(std::min(run.err.size(), run.err.rfind("Summary:"))));
  std::string line, section;
  int found = 0;
  while (std::getline(lines, line)) {
    // The heading is remembered because both peak sections label their value "Peak:".
    if (line.find("Integrated loudness") != std::string::npos) section = "I";
    if (line.find("Sample peak") != std::string::npos) section = "S";
    if (line.find("True peak") != std::string::npos) section = "T";
    double v = 0;
    if (section == "I" && std::sscanf(line.c_str(), " I: %lf", &v) == 1) f.lufs = v, ++found;
    if (section == "S" && std::sscanf(line.c_str(), " Peak: %lf", &v) == 1) f.sample_peak = v, ++found;
    if (section == "T" && std::sscanf(line.c_str(), " Peak: %lf", &v) == 1) f.true_peak = v, ++found;
  }
  f.ok = run.status == 0 && found == 3;
  return f;
}

}  // namespace testing_support
