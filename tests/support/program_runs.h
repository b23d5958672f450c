// Running the built program as a user would: its arguments, its working
// directory, what it wrote to stdout and stderr and how it ended.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

struct Program_Run {
  int status = -1;   // the exit status, when it exited
  int signal = 0;    // the signal that ended it, when one did
  std::string out;
  std::string err;
};

// Runs program with args in dir, stdin from /dev/null, and waits for it.
// With close_out_after set, stdout is closed once that many bytes have
// been read from it, as `| head -c N` would.
Program_Run Run_Program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        long close_out_after = -1);

// The same with stdin a pipe that carries input and then ends, as `cat
// FILE | kd2conv ...` gives it; stdout a terminal of its own (a
// pseudo-terminal, whose output is thrown away) when out_terminal is set.
Program_Run Run_Piped(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& input, long close_out_after = -1, bool out_terminal = false);
// Whether process pid is writing an output into dir (absolute, no "/" at
// its end): a temporary name starting with temp_prefix is there, or the
// process has a file of dir open that has no name (made with O_TMPFILE).
bool Writing_Output(int pid, const std::string& dir, const std::string& temp_prefix);
// How many outputs process pid is writing into dir now: temporary names
// (".NAME.kd2-...") there and files of dir it has open without a name.
size_t Outputs_Being_Written(int pid, const std::string& dir);

}  // namespace testing_support
