// Kept files on POSIX file systems. A copy goes to ".NAME.kd2-XXXXXX"
// beside its final name, a dot name the picker never lists, named for the
// exit-cleanup registry from the moment it exists (the create and the
// naming are made with every signal held, so no signal falls between
// them); it gets the source's permission bits and time stamps after its
// last byte, is flushed, and is then renamed onto the final name, with
// RENAME_NOREPLACE where a copy must not replace anything. The folder is
// flushed after the rename, so the name is on disk too.
#include "platform/files/kept_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/files/exit_cleanup.h"
#include "platform/files/long_paths.h"

namespace platform {

namespace {

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The errno of the call just failed; never 0, so that a failure is never
// taken for success.
int Error() { return errno != 0 ? errno : EIO; }

// Flushes the folder that holds the names of path, so that a name made or
// changed there lasts. A file system that cannot flush a folder says
// EINVAL, and then has nothing to flush.
int Flush_Folder_Of(const std::string& path) {
  const std::string folder = Folder_Of(path);
  Path_At at;
  if (!Reach(folder.empty() ? "." : folder, at)) return Error();
  Fd dir{::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return Error();
  if (::fsync(dir.fd) != 0 && errno != EINVAL) return Error();
  return 0;
}

// A name of its own beside final_leaf, six random characters at its end;
// O_EXCL is what makes sure it is new.
std::string Temp_Leaf(const std::string& final_leaf) {
  static const char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
    for (size_t i = 0; i < sizeof random; ++i) random[i] = uint8_t(std::rand());
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about the
  // operator+ chain of the same string.
  std::string leaf = ".";
  leaf.append(final_leaf, 0, NAME_MAX - sizeof ".kd2-XXXXXX");
  leaf.append(".kd2-");
  for (uint8_t r : random) leaf.push_back(Chars[r % (sizeof Chars - 1)]);
  return leaf;
}

// Creates the copy's own file beside to, named for removal at any end:
// temp_name is its name from to_at's folder.
int Create_Temp(const Path_At& to_at, const std::string& to, std::string& temp_name, Fd& out) {
  sigset_t all, before;
  sigfillset(&all);
  for (int tries = 0; out.fd < 0; ++tries) {
    const std::string leaf = Temp_Leaf(Leaf_Of(to_at.name));
    temp_name = Folder_Of(to_at.name) + leaf;
    pthread_sigmask(SIG_BLOCK, &all, &before);
    out.fd = ::openat(to_at.dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int error = out.fd < 0 ? Error() : 0;
    if (out.fd >= 0) Remove_On_Exit((Folder_Of(to) + leaf).c_str());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (out.fd < 0 && (error != EEXIST || tries == 99)) return error;
  }
  return 0;
}

int Copy_Bytes(int from, int to) {
  constexpr size_t Block = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(Block);
  for (;;) {
    ssize_t got = ::read(from, buffer.get(), Block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error();
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.get() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Error();
      if (put == 0) return ENOSPC;
      done += put;
    }
  }
}

// The whole copy of from under the name to, replacing it only when
// may_replace is set.
int Copy_Whole(const std::string& from, const std::string& to, bool may_replace) {
  Path_At from_at, to_at;
  if (!Reach(from, from_at) || !Reach(to, to_at)) return Error();
  Fd in{::openat(from_at.dir, from_at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return Error();
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return Error();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ESPIPE;
  struct stat there;
  if (!may_replace && ::fstatat(to_at.dir, to_at.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;

  std::string temp_leaf;
  Fd out;
  if (const int error = Create_Temp(to_at, to, temp_leaf, out)) return error;
  int error = Copy_Bytes(in.fd, out.fd);
  // The stamps come after the last byte, which would set the modification
  // time anew; the flush writes no byte and changes no time.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (error == 0 && ::fchmod(out.fd, st.st_mode & 07777) != 0) error = Error();
  if (error == 0 && ::futimens(out.fd, times) != 0) error = Error();
  if (error == 0 && ::fsync(out.fd) != 0) error = Error();
  const int closed = ::close(out.fd);
  out.fd = -1;
  if (error == 0 && closed != 0) error = Error();
  if (error == 0) {
    const unsigned flags = may_replace ? 0 : RENAME_NOREPLACE;
    int renamed = ::renameat2(to_at.dir, temp_leaf.c_str(), to_at.dir, to_at.name.c_str(), flags);
    // A file system that cannot refuse to replace in the rename itself was
    // asked before the copy began.
    if (renamed != 0 && errno == EINVAL && flags != 0)
      renamed = ::renameat(to_at.dir, temp_leaf.c_str(), to_at.dir, to_at.name.c_str());
    if (renamed != 0) error = Error();
  }
  if (error != 0) {
    if (::unlinkat(to_at.dir, temp_leaf.c_str(), 0) == 0 || errno == ENOENT) Keep_On_Exit();
    return error;
  }
  Keep_On_Exit();
  return Flush_Folder_Of(to);
}

}  // namespace

int Kind_Of(const std::string& path, Path_Kind& kind) {
  kind = Path_Kind::None;
  Path_At at;
  // A name under a file names nothing, as one under a missing folder.
  if (!Reach(path, at)) return errno == ENOENT || errno == ENOTDIR ? 0 : Error();
  struct stat st;
  if (::fstatat(at.dir, at.name.c_str(), &st, 0) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : Error();
  kind = S_ISREG(st.st_mode) ? Path_Kind::File : S_ISDIR(st.st_mode) ? Path_Kind::Folder : Path_Kind::Other;
  return 0;
}

int Make_Folder(const std::string& path) {
  Path_At at;
  if (!Reach(path, at)) return Error();
  if (::mkdirat(at.dir, at.name.c_str(), 0777) == 0) return Flush_Folder_Of(path);
  if (errno != EEXIST) return Error();
  Path_Kind kind;
  if (const int error = Kind_Of(path, kind)) return error;
  return kind == Path_Kind::Folder ? 0 : ENOTDIR;
}

int Keep_Copy(const std::string& from, const std::string& to) { return Copy_Whole(from, to, false); }

int Put_Back(const std::string& kept, const std::string& to) {
  // Through a symbolic link to the file it leads to, as an output is
  // written; a link that leads nowhere is itself replaced.
  std::string target = to;
  Path_At link_at;
  struct stat st;
  if (Reach(to, link_at) && ::fstatat(link_at.dir, link_at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(to.c_str(), nullptr)) {
      target = real;
      std::free(real);
    } else if (errno != ENOENT) {
      return Error();
    }
  }
  Path_At kept_at, to_at;
  if (!Reach(kept, kept_at) || !Reach(target, to_at)) return Error();
  if (::renameat(kept_at.dir, kept_at.name.c_str(), to_at.dir, to_at.name.c_str()) == 0)
    return Flush_Folder_Of(target);
  if (errno != EXDEV) return Error();
  if (const int error = Copy_Whole(kept, target, true)) return error;
  return ::unlinkat(kept_at.dir, kept_at.name.c_str(), 0) == 0 ? 0 : Error();
}

int Remove_File(const std::string& path) {
  Path_At at;
  if (!Reach(path, at)) return Error();
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? Flush_Folder_Of(path) : Error();
}

int Remove_Empty_Folder(const std::string& path, bool& removed) {
  removed = false;
  Path_At at;
  if (!Reach(path, at)) return Error();
  if (::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) == 0) {
    removed = true;
    return 0;
  }
  return errno == ENOTEMPTY || errno == EEXIST ? 0 : Error();
}

}  // namespace platform
