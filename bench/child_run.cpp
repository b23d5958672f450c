/*
 * Runs a command as a child process and measures it, and reads the CPU time of a process still
 * running. Both runners take the start time before the fork, and one shared reaping step turns the
 * wait status and the kernel's resource usage into the result. The watched runner must drain its
 * pipe to the end before it reaps, or a child with much output would block on a full pipe.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

double Since(const timespec& t0) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The nanosecond part may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2.
  return double(t.tv_sec - t0.tv_sec) + double(t.tv_nsec - t0.tv_nsec) / 1e9;
}

// The command started in cwd, its standard output to out (or /dev/null
// for -1) and its errors thrown away.
pid_t Start_Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(cwd.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (out >= 0) dup2(out, 1);
  else if (null_fd >= 0) dup2(null_fd, 1);
  if (null_fd >= 0) dup2(null_fd, 2);
  execvp(args[0], args.data());
  // _exit skips the stdio buffers copied from the parent, which exit would flush a second time.
  _exit(127);
}

// Waits for the child and fills r with its status, times and peak.
void Reap(pid_t pid, const timespec& t0, Run& r) {
  int status = 0;
  rusage usage{};
  // After a failed fork or wait, r keeps its defaults, so ok stays false.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return;
  r.seconds = Since(t0);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_kib = usage.ru_maxrss;
  r.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
  r.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

Run Run_Once(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  Run r;
  Reap(Start_Child(argv, cwd, -1), t0, r);
  return r;
}

Run Run_Watched(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  Run r;
  int fds[2];
  // Neither end stays in the child but as its standard output.
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const pid_t pid = Start_Child(argv, cwd, fds[1]);
  // While the parent held this write end open, read would never report end of file.
  close(fds[1]);
  char buffer[65536];
  bool first = true;
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got > 0 && first) {
      r.first_output = Since(t0);
      first = false;
    }
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  close(fds[0]);
  Reap(pid, t0, r);
  // A command that printed nothing counts as failed, as it has no first-output time.
  r.ok = r.ok && !first;
  return r;
}

double Cpu_Ms(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long run_ns = 0;
  if (sched >> run_ns) return double(run_ns) / 1e6;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so fields are counted from the
  // last one.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // The first field after the name is number 3, the state.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return 1000.0 * double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

