// Child processes of a benchmark: one command run in a folder, its output
// thrown away, timed from fork to exit; the CPU time of a process that runs.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct Run {
  bool ok = false;      // exited with 0
  double seconds = 0;   // wall time
  double user = 0;
  double system = 0;
  long peak_kib = 0;    // peak resident memory
  double first_output = 0;  // from fork to the first byte on standard output (Run_Watched)
};

Run Run_Once(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// Run_Once with standard output read through a pipe, which notes when its
// first byte comes: for a command that prints a picture before it is done.
Run Run_Watched(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// The CPU time the process has had so far, in milliseconds: the scheduler's
// own count in nanoseconds where the kernel keeps it, else utime + stime in
// clock ticks; -1 when it cannot be read.
double Cpu_Ms(pid_t pid);
