// Every way the program is ended from outside, by Ctrl-C or by the terminal
// going away removes the unfinished output the exit-cleanup registry names,
// at a key read and in the middle of a copy alike. The probe runs the real
// terminal console on a pseudo-terminal of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

struct Probe {
  pid_t pid = -1;
  int master = -1;
  std::string output;
};

Probe Start_Probe(const std::string& file, const char* mode) {
  Probe p;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  p.pid = forkpty(&p.master, nullptr, nullptr, &ws);
  if (p.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(EXIT_PROBE_PATH, EXIT_PROBE_PATH, file.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  return p;
}

// Reads the probe's output until it holds text; false after ten seconds or
// when the probe has ended first.
bool Read_Until(Probe& p, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (p.output.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{p.master, POLLIN, 0};
    if (poll(&fd, 1, int(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(p.master, buf, sizeof buf);
    if (n <= 0) return false;
    p.output.append(buf, size_t(n));
  }
  return true;
}

// The exit code, once the probe has ended; its output is drained meanwhile
// so that it never blocks on a full terminal.
int Exit_Code(Probe& p) {
  if (p.master >= 0) {
    Read_Until(p, "\x01never\x01");
    close(p.master);
  }
  int status = 0;
  waitpid(p.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Exit_Cleanup, Every_End_Removes_The_Named_File) {
  constexpr int Hang_Up = -1;  // the terminal's other side closes
  struct End {
    const char* what;
    const char* mode;
    int how;  // 0: Ctrl-C typed; a signal; Hang_Up
    int exit_code;
  };
  const End ends[] = {
      {"Ctrl-C at a key read", "read", 0, 255},
      {"Ctrl-C during a copy", "copy", 0, 255},
      {"SIGTERM at a key read", "read", SIGTERM, 128 + SIGTERM},
      {"SIGINT during a copy", "copy", SIGINT, 128 + SIGINT},
      {"SIGUSR1 during a copy", "copy", SIGUSR1, 128 + SIGUSR1},
      {"SIGXCPU during a copy", "copy", SIGXCPU, 128 + SIGXCPU},
      {"hang-up at a key read", "read", Hang_Up, 128 + SIGHUP},
      {"hang-up during a copy", "copy", Hang_Up, 128 + SIGHUP},
  };
  term_test::Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    const std::string file = t.root + "PARTIAL.TMP";
    t.File("PARTIAL.TMP", "half a conversion");
    t.File("OTHER.WAV", "left alone");
    Probe p = Start_Probe(file, e.mode);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(Read_Until(p, "READY")) << p.output;
    if (e.how == 0) {
      // Keys before it are dropped during a copy and kept at a key read;
      // Ctrl-C acts either way.
      ASSERT_EQ(write(p.master, "ab\003", 3), 3);
    } else if (e.how == Hang_Up) {
      close(p.master);
      p.master = -1;
    } else {
      kill(p.pid, e.how);
    }
    EXPECT_EQ(Exit_Code(p), e.exit_code);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(t.root + "OTHER.WAV"));
  }
}

}  // namespace
