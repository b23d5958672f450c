/*
 * Counts the entries of /proc/self/task, and can poll that count each millisecond against a
 * steady-clock deadline.
 */
#include "support/threads.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace testing_support {

int Thread_Count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  // Stays 0 when the directory cannot be opened, which ends a wait for any non-negative count at
  // once.
  return n;
}

int Thread_Count_Down_To(int want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int n = Thread_Count();
  while (n > want && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = Thread_Count();
  }
  return n;
}

}  // namespace testing_support
