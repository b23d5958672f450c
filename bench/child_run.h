// One command run as a child process for a benchmark: in a folder, its
// output thrown away, timed from fork to exit.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct Run {
  bool ok = false;      // exited with 0
  double seconds = 0;   // wall time
  double user = 0;
  double system = 0;
  long peak_kib = 0;    // peak resident memory
};

Run Run_Once(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
