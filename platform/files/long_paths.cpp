#include "platform/files/long_paths.h"

#include <climits>
#include <unistd.h>

#include <cerrno>

namespace platform {

Path_At::~Path_At() {
  if (dir != AT_FDCWD) ::close(dir);
}

bool Reach(const std::string& path, Path_At& at) {
  if (at.dir != AT_FDCWD) ::close(at.dir);
  at.dir = AT_FDCWD;
  at.name = path;
  // Each piece is cut at a "/" so that it stays under PATH_MAX; the first
  // piece of an absolute path starts at the root whatever the descriptor.
  while (at.name.size() >= PATH_MAX) {
    const size_t cut = at.name.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos || cut == 0) {
      errno = ENAMETOOLONG;
      return false;
    }
    const int next = ::openat(at.dir, at.name.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return false;
    if (at.dir != AT_FDCWD) ::close(at.dir);
    at.dir = next;
    at.name.erase(0, cut + 1);
  }
  // assign(1, '.') rather than = ".": GCC 12 at -O2 warns falsely
  // (-Wrestrict) about the literal's assignment.
  if (at.name.empty()) at.name.assign(1, '.');
  return true;
}

std::string Folder_Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Leaf_Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
