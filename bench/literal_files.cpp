#include "bench/literal_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

namespace {

// A step's outcome, with the errno of the call that failed it.
platform::File_Step Result(bool ok) { return ok ? platform::Step_Done() : platform::Step_Failed(errno); }

platform::File_Step Open_Read(const std::string& path, platform::File_Handle& h) {
  h = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return Result(h >= 0);
}

platform::File_Step Create(const std::string& path, platform::File_Handle not_same_as, platform::File_Handle& h) {
  h = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (h < 0) return Result(false);
  struct stat out {}, src {};
  if (not_same_as >= 0 && ::fstat(h, &out) == 0 && ::fstat(not_same_as, &src) == 0 &&
      out.st_dev == src.st_dev && out.st_ino == src.st_ino) {
    ::close(h);
    h = platform::No_File;
    return Result(false);
  }
  return Result(::ftruncate(h, 0) == 0);
}

platform::File_Step Read_Up_To(platform::File_Handle h, void* buf, size_t n, size_t& got) {
  const ssize_t r = ::read(h, buf, n);
  got = r > 0 ? size_t(r) : 0;
  return Result(r >= 0);
}

platform::File_Step Read_Exact(platform::File_Handle h, void* buf, size_t n) {
  return Result(::read(h, buf, n) == ssize_t(n));
}

platform::File_Step Write(platform::File_Handle h, const void* buf, size_t n) {
  return Result(::write(h, buf, n) == ssize_t(n));
}

platform::File_Step Seek(platform::File_Handle h, uint64_t pos) { return Result(::lseek(h, off_t(pos), SEEK_SET) == off_t(pos)); }

// The blocks are set aside as the POSIX layer does; a file system that
// cannot is no failure here (the benchmark times finished runs only).
platform::File_Step Reserve(platform::File_Handle h, uint64_t bytes) {
  if (bytes > 0) (void)::fallocate(h, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
  return Result(true);
}

platform::File_Step Size(platform::File_Handle h, uint64_t& bytes) {
  struct stat st {};
  if (::fstat(h, &st) != 0) return Result(false);
  bytes = uint64_t(st.st_size);
  return Result(true);
}

platform::File_Step At_End(platform::File_Handle h, bool& end) {
  const off_t pos = ::lseek(h, 0, SEEK_CUR);
  struct stat st {};
  if (pos < 0 || ::fstat(h, &st) != 0) return Result(false);
  end = pos >= st.st_size;
  return Result(true);
}

platform::File_Step Close(platform::File_Handle h) { return Result(::close(h) == 0); }

// The output is written in place under its own name, so its commit is its
// close, and an abandoned one stays as far as it got: the benchmark only
// times finished runs.
platform::File_Step Commit(platform::File_Handle h, platform::Commit_Report& report) {
  struct stat st {};
  const bool sized = ::fstat(h, &st) == 0;
  report = platform::Commit_Report{false, uint64_t(st.st_size)};
  return Result(Close(h) && sized);
}

}  // namespace

const platform::File_Layer& Literal_Files() {
  static const platform::File_Layer layer = [] {
    platform::File_Layer l = platform::Posix_Files();
    l.open_read = Open_Read;
    l.create = Create;
    l.read_up_to = Read_Up_To;
    l.read_exact = Read_Exact;
    l.write = Write;
    l.seek = Seek;
    l.reserve = Reserve;
    l.size = Size;
    l.at_end = At_End;
    l.close = Close;
    l.commit = Commit;
    l.abandon = Close;
    return l;
  }();
  return layer;
}

}  // namespace bench
