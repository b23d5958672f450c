/*
 * Waits in poll() on a player's descriptors and on a pipe written by the SIGINT handler, so Ctrl-C
 * arrives as one more readable descriptor. Each round of Wait_Playing asks done(), collects
 * descriptors, polls and calls watch.ready. The old handler is restored on the way out.
 */
#include "platform/sound/audio_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

int g_interrupt[2] = {-1, -1};

void On_Interrupt(int) {
  // write may change errno under the code the signal interrupted.
  const int e = errno;
  const char c = 'i';
  [[maybe_unused]] ssize_t r = write(g_interrupt[1], &c, 1);
  errno = e;
}

}  // namespace

bool Wait_Playing(const Watch& watch, bool (*done)()) {
  if (g_interrupt[0] < 0 && pipe2(g_interrupt, O_NONBLOCK | O_CLOEXEC) != 0) g_interrupt[0] = g_interrupt[1] = -1;
  struct sigaction mine {};
  mine.sa_handler = On_Interrupt;
  sigemptyset(&mine.sa_mask);
  struct sigaction old {};
  sigaction(SIGINT, &mine, &old);
  bool interrupted = false;
  while (!done()) {
    pollfd fds[1 + Max_Watch_Descriptors] = {{g_interrupt[0], POLLIN, 0}};
    int timeout = -1;
    const int n = std::clamp(watch.descriptors(fds + 1, Max_Watch_Descriptors, timeout), 0, Max_Watch_Descriptors);
    const int r = poll(fds, nfds_t(1 + n), timeout);
    // After a signal breaks poll, revents is not usable; the handler's byte waits in the pipe for
    // the next round.
    if (r < 0) continue;
    if (fds[0].revents & POLLIN) {
      char buf[16];
      // Empties the pipe, which outlives this call, so these presses cannot end a later wait.
      while (read(g_interrupt[0], buf, sizeof buf) > 0) {
      }
      interrupted = true;
      break;
    }
    watch.ready(fds + 1, n);
  }
  sigaction(SIGINT, &old, nullptr);
  return !interrupted;
}

bool Stderr_Is_Terminal() { return isatty(STDERR_FILENO) == 1; }

bool Write_Stderr(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t w = write(STDERR_FILENO, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= size_t(w);
  }
  return true;
}

}  // namespace platform
