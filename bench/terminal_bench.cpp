// How fast kd2conv shows its screen and how little it sends: the program
// runs in a pseudo-terminal of 80 x 25 and every byte it writes is counted.
//
//   terminal_bench [runs]
//
// Reports the time from the start of the process to its first complete
// frame (the output that arrives before the program falls quiet to wait for
// a key), the bytes of that frame, the bytes sent for the keys that open and
// close the help page and the About box, and the CPU time the program uses
// while it waits at the menu.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Output counts as finished once nothing more arrives for this long. Well
// above the program's 50 ms ESC wait.
constexpr int Quiet_Ms = 250;

struct Child {
  pid_t pid = -1;
  int master = -1;
  Clock::time_point started;
};

Child Start() {
  Child c;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.started = Clock::now();
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    execl(KD2CONV_PATH, KD2CONV_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (c.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  return c;
}

struct Burst {
  size_t bytes = 0;
  double last_byte_ms = 0;  // after the process start
  bool ended = false;       // the program closed the terminal
};

// Reads until the program is quiet for Quiet_Ms (or has ended).
Burst Read_Burst(const Child& c) {
  Burst b;
  char buf[65536];
  for (;;) {
    pollfd p{c.master, POLLIN, 0};
    const int r = poll(&p, 1, Quiet_Ms);
    if (r == 0) return b;
    const ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) {
      b.ended = true;
      return b;
    }
    b.bytes += size_t(n);
    b.last_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - c.started).count();
  }
}

void Send(const Child& c, const char* bytes) {
  if (write(c.master, bytes, std::strlen(bytes)) < 0) std::perror("write");
}


int Finish(Child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf("kd2conv: %s\n", KD2CONV_PATH);

  std::vector<double> first_frame_ms;
  size_t first_frame_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    Child c = Start();
    const Burst b = Read_Burst(c);
    first_frame_ms.push_back(b.last_byte_ms);
    first_frame_bytes = b.bytes;
    kill(c.pid, SIGTERM);
    while (!Read_Burst(c).ended) {
    }
    Finish(c);
  }
  std::sort(first_frame_ms.begin(), first_frame_ms.end());
  std::printf("start to first complete frame: median %.2f ms, best %.2f ms, worst %.2f ms (%d runs)\n",
              first_frame_ms[first_frame_ms.size() / 2], first_frame_ms.front(), first_frame_ms.back(), runs);
  std::printf("bytes of the first frame:      %zu\n", first_frame_bytes);

  Child c = Start();
  Read_Burst(c);
  struct Step {
    const char* what;
    const char* keys;
  };
  const Step steps[] = {
      {"F5 (help page opens)", "\033[15~"},
      {"ESC (help page closes)", "\033"},
      {"F6 (About box opens)", "\033[17~"},
      {"ESC (About box closes)", "\033"},
      {"F9 (ignored at the menu)", "\033[20~"},
  };
  for (const Step& s : steps) {
    Send(c, s.keys);
    std::printf("bytes for %-26s %zu\n", s.what, Read_Burst(c).bytes);
  }

  const double cpu_before = Cpu_Ms(c.pid);
  const auto idle_from = Clock::now();
  pollfd p{c.master, POLLIN, 0};
  const int r = poll(&p, 1, 1000);
  const double idle_ms = std::chrono::duration<double, std::milli>(Clock::now() - idle_from).count();
  std::printf("CPU while idle at the menu:    %.1f ms in %.0f ms (%s)\n", Cpu_Ms(c.pid) - cpu_before, idle_ms,
              r == 0 ? "no output" : "the program wrote meanwhile");

  Send(c, "\033");
  const auto wipe_from = Clock::now();
  size_t wipe_bytes = 0;
  for (;;) {
    const Burst b = Read_Burst(c);
    wipe_bytes += b.bytes;
    if (b.ended) break;
  }
  const double wipe_ms = std::chrono::duration<double, std::milli>(Clock::now() - wipe_from).count();
  const int code = Finish(c);
  std::printf("ESC at the menu: closing wipe and exit in %.0f ms, %zu bytes, exit code %d\n", wipe_ms, wipe_bytes,
              code);
  return 0;
}
