// The command line's progress bar on a terminal: a long run draws it on
// stderr in place, and takes it away before each line it writes and at the
// end. (With stderr not a terminal there is none: the headless tests match
// stderr exactly.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

constexpr int Small_Files = 10000;

TEST(Command_Line_Terminal, ALongRunShowsItsProgressBarAndTakesItAway) {
  term_test::Temp_Tree tree;
  ASSERT_FALSE(tree.root.empty());
  // Sparse sources, made at once, and many small ones: whatever the
  // build's speed, the run spends its time on the files themselves and so
  // outlasts the wait before the bar's first drawing.
  std::vector<std::string> names = {"A.MUS", "B.MUS", "C.MUS", "D.MUS"};
  for (int k = 0; k < Small_Files; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d.MUS", k);
    names.push_back(name);
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const int fd = open((tree.root + names[k]).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, k < 4 ? off_t(64) << 20 : off_t(1024)), 0);
    close(fd);
  }
  std::vector<char*> argv = {const_cast<char*>(KD2CONV_PATH), const_cast<char*>("mus2wav")};
  for (std::string& n : names) argv.push_back(n.data());
  argv.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 100;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(tree.root.c_str()) != 0) _exit(126);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(KD2CONV_PATH, argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string seen;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) break;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended
    seen.append(buf, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The terminal turns each "\n" into "\r\n".
  const size_t bar = seen.find("\r[#");
  ASSERT_NE(bar, std::string::npos) << seen.substr(0, 2000);
  EXPECT_NE(seen.find("/" + std::to_string(names.size()) + " files", bar), std::string::npos)
      << seen.substr(bar, 400);
  EXPECT_NE(seen.find(" MiB", bar), std::string::npos) << seen.substr(bar, 400);
  // Every result line starts at the left margin on a line of its own.
  for (size_t at = seen.find("Wrote "); at != std::string::npos; at = seen.find("Wrote ", at + 1))
    EXPECT_TRUE(at == 0 || seen[at - 1] == '\n' || seen.compare(at - 4, 4, "\r\x1b[K") == 0)
        << seen.substr(at < 200 ? 0 : at - 200, 400);
  // The last thing drawn after the bar takes it away.
  const size_t last_bar = seen.rfind("\r[");
  EXPECT_NE(seen.find("\r\x1b[K", last_bar), std::string::npos) << seen.substr(last_bar);
  for (const char* name : {"A.WAV", "B.WAV", "C.WAV", "D.WAV"})
    EXPECT_EQ(access((tree.root + name).c_str(), F_OK), 0) << name;
}

}  // namespace
