/*
 * Starts a program in a child process, feeds and drains its pipes together, and reports its output
 * and how it ended. Both public runners go through Run, which differs only in where stdin comes
 * from and whether stdout is a terminal. The last two functions look at another running process
 * from outside, through the names in a directory and the links under /proc.
 */
#include "support/program_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

namespace testing_support {

namespace {

// A null input means stdin from /dev/null, while an empty string means a pipe that ends at once. A
// negative close_out_after reads stdout to its end. If the set-up fails the run comes back with
// status -1 and signal 0.
Program_Run Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                long close_out_after, const std::string* input, bool out_terminal) {
  Program_Run run;
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
  if (input && pipe(in_pipe) != 0) return run;
  int terminal = -1;
  std::string terminal_name;
  if (out_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return run;
    // Copied, because ptsname returns a buffer that a later call may overwrite.
    terminal_name = ptsname(terminal);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: what a shell would set up, and the program.
    if (input) {
      dup2(in_pipe[0], STDIN_FILENO);
      close(in_pipe[0]);
      // If the child kept this write end open, the program would never see the end of its input.
      close(in_pipe[1]);
    } else {
      const int null_in = open("/dev/null", O_RDONLY);
      dup2(null_in, STDIN_FILENO);
    }
    dup2(out_pipe[1], STDOUT_FILENO);
    if (out_terminal) {
      const int slave = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      dup2(slave, STDOUT_FILENO);
    }
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // An ignored signal stays ignored across execv, and the parent ignores SIGPIPE once it has fed
    // a pipe. The default is put back so that the program meets a closed stdout as it would under
    // a shell.
    signal(SIGPIPE, SIG_DFL);
    // _exit skips the exit handlers and buffered output the child inherited from the test.
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent's copies of the write ends must go, or the reads below would never reach the end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in_fd = -1;
  size_t fed = 0;
  if (input) {
    close(in_pipe[0]);
    in_fd = in_pipe[1];
    // A reader that stops early must not stop the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a large input could hang: the program may itself be waiting for its full
    // output pipe to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    // Checked before polling, so empty input is closed straight away and the program sees its end.
    if (in_fd >= 0 && fed == input->size()) {
      close(in_fd);
      in_fd = -1;
      continue;
    }
    // poll skips entries whose descriptor is negative, so closed ends can stay in the array.
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // After a failed poll, such as one interrupted by a signal, revents says nothing, so the loop
    // asks again.
    if (poll(fds, 3, -1) < 0) continue;
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in_fd, input->data() + fed, input->size() - fed);
      if (n > 0) fed += size_t(n);
      else if (n < 0 && errno != EAGAIN) fed = input->size();  // the reader went away
    }
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? out_fd : err_fd;
      // Tests for any event and not just POLLIN, as a hang-up may come alone and the read must
      // then find the end.
      if (fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        close(fd);
        fd = -1;
        continue;
      }
      std::string& to = k == 0 ? run.out : run.err;
      to.append(buf, size_t(n));
      // With a limit of 10 and a first read of 4096 bytes, out is cut to 10 and the pipe closed.
      if (k == 0 && close_out_after >= 0 && long(run.out.size()) >= close_out_after) {
        run.out.resize(size_t(close_out_after));
        close(fd);
        fd = -1;
      }
    }
  }
  int wstatus = 0;
  // Waits only after the pipes are drained, since a program blocked on a full pipe would never
  // exit.
  waitpid(pid, &wstatus, 0);
  if (terminal >= 0) close(terminal);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  return run;
}

}  // namespace

Program_Run Run_Program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        long close_out_after) {
  return Run(program, args, dir, close_out_after, nullptr, false);
}

Program_Run Run_Piped(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& input, long close_out_after, bool out_terminal) {
  return Run(program, args, dir, close_out_after, &input, out_terminal);
}

size_t Outputs_Being_Written(int pid, const std::string& dir) {
  size_t n = 0;
  for (const std::string& name : List(dir)) n += name[0] == '.' && name.find(".kd2-") != std::string::npos;
  std::error_code e;
  // With an error code a process that has gone gives an empty range and does not throw.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), e).string();
    // rfind from position 0 tests only the start of the target. A descriptor closed meanwhile
    // reads as an empty path and adds 0.
    n += target.rfind(dir + "/#", 0) == 0 && target.find(" (deleted)") != std::string::npos;
  }
  return n;
}

// Unlike the count above, this stops at the first sign of an output, and the caller chooses the
// prefix of the temporary name.
bool Writing_Output(int pid, const std::string& dir, const std::string& temp_prefix) {
  for (const std::string& name : List(dir))
    if (name.rfind(temp_prefix, 0) == 0) return true;
  std::error_code e;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
    // An O_TMPFILE file shows as "DIR/#INODE (deleted)".
    const std::string target = std::filesystem::read_symlink(fd.path(), e).string();
    if (target.rfind(dir + "/#", 0) == 0 && target.find(" (deleted)") != std::string::npos) return true;
  }
  return false;
}

}  // namespace testing_support
