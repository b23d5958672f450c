/*
 * Moves bytes through descriptors 0 and 1 with raw system calls, retrying reads and writes that a
 * signal interrupts and turning other errors into a failed step. Spooling loops over the same read
 * step, writes each block to a fresh temporary file, and registers that file for exit cleanup
 * before any data goes in. Failures after that point go through the same removal as a caller's
 * own.
 */
#include "platform/files/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/exit_cleanup.h"

namespace platform {

File_Step Read_Stdin(void* buf, size_t n, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t r = ::read(STDIN_FILENO, buf, n);
    if (r >= 0) {
      got = size_t(r);
      return Step_Done();
    }
    if (errno != EINTR) return Step_Failed(errno);
  }
}

File_Step Write_Stdout(const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Step_Failed(errno);
    }
    p += w;
    n -= size_t(w);
  }
  return Step_Done();
}

bool Stdout_Is_Terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void Widen_Stdin_Pipe() {
#ifdef F_SETPIPE_SZ
  ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
}

File_Step Spool_Stdin(std::string& path) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kd2conv-stdin-XXXXXX";
  // mkstemp overwrites the X's in place, so it needs a writable, terminated copy; the final name
  // is read back from it.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) return Step_Failed(errno);
  path = buf.data();
  Remove_On_Exit(path.c_str());
  std::vector<uint8_t> block(1 << 20);
  for (;;) {
    size_t got = 0;
    File_Step step = Read_Stdin(block.data(), block.size(), got);
    if (step && got == 0) break;
    // A short write advances at and the rest goes out next round; a failed read skips this loop.
    for (size_t at = 0; step && at < got;) {
      const ssize_t w = ::write(fd, block.data() + at, got - at);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) step = Step_Failed(errno);
      else at += size_t(w);
    }
    if (!step) {
      ::close(fd);
      Remove_Spool(path);
      return step;
    }
  }
  // close can still report a write error, so success waits for it.
  if (::close(fd) != 0) {
    const File_Step step = Step_Failed(errno);
    Remove_Spool(path);
    return step;
  }
  return Step_Done();
}

void Remove_Spool(const std::string& path) {
  ::unlink(path.c_str());
  Keep_On_Exit();
}

}  // namespace platform
