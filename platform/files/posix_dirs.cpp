#include "platform/files/posix_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/long_paths.h"

namespace platform {

namespace {

constexpr File_Step Fail(int error) { return Step_Failed(error); }

}  // namespace

File_Step Posix_Current_Dir(std::string& dir) {
  // The C library finds the name of a folder deeper than PATH_MAX too, by
  // climbing its parents, when the kernel's own answer is too long.
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) break;
    if (errno != ERANGE) return Fail(errno);
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  // Older C libraries hand back "(unreachable)/..." for a directory outside
  // the process's root instead of failing; such a name opens nothing.
  if (buf.empty() || buf[0] != '/') return Fail(ENOENT);
  if (buf.back() != '/') buf += '/';
  dir = std::move(buf);
  return Step_Done();
}

namespace {

// Closes the directory stream on every way out of the listing.
struct Dir_Stream {
  DIR* d = nullptr;
  ~Dir_Stream() {
    if (d) ::closedir(d);
  }
};

bool Same_File(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

File_Step Posix_List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries) {
  Path_At at;
  if (!Reach(dir, at)) return Fail(errno);
  const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  Dir_Stream stream;
  stream.d = ::fdopendir(fd);
  if (!stream.d) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  // A directory that is its own parent is a root: it has no ".." to offer.
  struct stat self {}, parent {};
  if (::fstat(fd, &self) != 0) return Fail(errno);
  const bool is_root = ::fstatat(fd, "..", &parent, 0) == 0 && Same_File(self, parent);

  std::vector<Dir_Entry> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(stream.d);
    if (!e) {
      if (errno != 0) return Fail(errno);
      break;
    }
    const std::string name = e->d_name;
    if (name == ".") continue;
    if (name == ".." && is_root) continue;

    Dir_Entry entry;
    entry.name = name;
    entry.hidden = name[0] == '.' && name != "..";
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, 0) == 0 ||
        ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // A symbolic link counts as what it points at; a dangling one as a
      // file, which then fails to open like any other unreadable name.
      // Pipes, sockets and devices are this system's "system files": they
      // hold no sound, and opening a pipe would block the program.
      if (S_ISDIR(st.st_mode)) {
        entry.is_dir = true;
      } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        continue;
      }
      entry.size = uint64_t(st.st_size);
      entry.mtime = int64_t(st.st_mtim.tv_sec);
    } else if (errno == ENOENT) {
      continue;  // removed between the read and the look at it
    } else {
      // Names readable but not searchable (read without execute permission):
      // the kind the directory itself recorded is all there is.
      if (e->d_type == DT_DIR) {
        entry.is_dir = true;
      } else if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
        continue;
      }
    }
    out.push_back(std::move(entry));
  }
  entries = std::move(out);
  return Step_Done();
}

}  // namespace platform
