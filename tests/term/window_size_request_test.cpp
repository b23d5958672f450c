// tmux does not follow the window-size request, so what the program sends
// is read here from a pseudo-terminal of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

namespace {

// One program on its own pseudo-terminal. output gathers everything read since the start, so a
// later search also sees what arrived earlier.
struct Pty_Run {
  pid_t pid = -1;
  int master = -1;
  std::string output;
};

// The size is set before the program runs, so its first look at the terminal sees it. Only the
// child changes its environment. If execl fails, _exit leaves without running the test process's
// exit handlers; if the fork fails, pid is -1 for the caller to check.
Pty_Run Start(int cols, int rows) {
  Pty_Run run;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  run.pid = forkpty(&run.master, nullptr, nullptr, &ws);
  if (run.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(KD2CONV_PATH, KD2CONV_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  return run;
}

// Reads until the output holds text, the program ends, or ten seconds pass.
bool Read_Until(Pty_Run& run, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (run.output.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{run.master, POLLIN, 0};
    // Only the time left is waited for, so many small pieces cannot stretch the ten seconds.
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(run.master, buf, sizeof buf);
    // On Linux, reading the master fails once the program's side is closed, so an error counts as
    // the end just as 0 does.
    if (n <= 0) return run.output.find(text) != std::string::npos;
    run.output.append(buf, size_t(n));
  }
  return true;
}

// Gives the exit code, or -1 if a signal ended the program. Output is drained before waitpid
// because a program blocked writing to a full terminal buffer would never exit.
int Finish(Pty_Run& run) {
  Read_Until(run, "\x01never\x01");  // drain to the end
  int status = 0;
  waitpid(run.pid, &status, 0);
  close(run.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Window_Size_Request, Asked_For_80_x_25_And_The_Old_Size_Back) {
  struct Size_Case {
    int cols, rows;
    const char* request;  // nullptr: none may be sent
    const char* back;
  };
  // The sequences put rows before columns. Each dimension is raised only if too small: 70 x 40
  // asks for 40 rows and 80 columns, then goes back to 40 and 70.
  const Size_Case cases[] = {
      {80, 24, "\033[8;25;80t", "\033[8;24;80t"},
      {120, 20, "\033[8;25;120t", "\033[8;20;120t"},
      {70, 40, "\033[8;40;80t", "\033[8;40;70t"},
      {80, 25, nullptr, nullptr},
  };
  for (const Size_Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    Pty_Run run = Start(c.cols, c.rows);
    ASSERT_GT(run.pid, 0);
    const bool shown = Read_Until(run, c.request ? "needs at least 80 x 25" : "F6 : About.");
    EXPECT_TRUE(shown);
    ASSERT_EQ(write(run.master, "\003", 1), 1);  // Ctrl-C
    EXPECT_EQ(Finish(run), 255);
    // The old size is searched for after the request, so the order of the two counts as well.
    const size_t request = c.request ? run.output.find(c.request) : std::string::npos;
    if (c.request) {
      EXPECT_NE(request, std::string::npos);
      EXPECT_NE(run.output.find(c.back, request + 1), std::string::npos);
    } else {
      EXPECT_FALSE(std::regex_search(run.output, std::regex("\x1b\\[8;[0-9]+;[0-9]+t")));
    }
  }
}

}  // namespace
