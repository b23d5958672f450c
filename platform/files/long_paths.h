// Names of any length for the *at system calls. A folder nested deeper
// than PATH_MAX bytes has a name the kernel will not take whole; it is
// reached a piece at a time instead, each piece opened from the one before,
// so such a folder lists and converts like any other.
#pragma once
#include <fcntl.h>

#include <string>

namespace platform {

// A directory descriptor and a name relative to it that together name a
// path. The descriptor is AT_FDCWD for a path the kernel takes whole, and
// otherwise one of the path's folders, closed when this goes.
struct Path_At {
  int dir = AT_FDCWD;
  std::string name;
  Path_At() = default;
  Path_At(const Path_At&) = delete;
  Path_At& operator=(const Path_At&) = delete;
  ~Path_At();
};

// Fills at for path. False, with errno set, when a folder on the way
// cannot be opened or a single name is too long.
bool Reach(const std::string& path, Path_At& at);

// The folder part of a path, up to and including its last "/" ("" for a
// name without one), and the name after it.
std::string Folder_Of(const std::string& path);
std::string Leaf_Of(const std::string& path);

}  // namespace platform
