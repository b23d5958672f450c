#include "platform/files/exit_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// A signal handler may read these at any moment: the name is changed only
// while g_armed is 0, and the fences keep the compiler from moving the
// stores across that flag.
char g_path[PATH_MAX];
volatile sig_atomic_t g_armed = 0;

}  // namespace

bool Remove_On_Exit(const char* path) {
  g_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof g_path) return false;
  std::memcpy(g_path, path, n + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_armed = 1;
  return true;
}

void Keep_On_Exit() { g_armed = 0; }

bool Run_Exit_Cleanup() {
  if (!g_armed) return true;
  g_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int saved = errno;
  const bool gone = unlink(g_path) == 0 || errno == ENOENT;
  errno = saved;
  return gone;
}

}  // namespace platform
