// The file steps on POSIX files, buffered so that the conversions' 40-byte
// reads and writes are memory copies and not system calls.
//
// Each handle keeps a read buffer (a window of the file at read_pos) and a
// write buffer (bytes not yet on disk, meant for write_pos onwards), and its
// own logical position. All transfers are pread/pwrite at explicit offsets,
// so the kernel's file offset never matters. Pending writes reach the disk
// when the write buffer is full, at seek, size and close, and before any
// read; a failure of that flush is the failure of the step that caused it.
// The bytes that end up on disk are those of unbuffered writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/posix_dirs.h"

namespace platform {

namespace {

// 256 KiB per buffer. Measured on 512 MiB in the page cache, a 40-byte copy
// took about 0.8 s with 64 KiB, 0.7 s with 256 KiB or 1 MiB, 1.2 s with
// 16 KiB; past 256 KiB the gain is lost in the noise while the memory grows.
// A conversion fills one read buffer (source) and one write buffer (output).
constexpr size_t Buffer_Size = 256 * 1024;

struct Open_File {
  int fd = -1;
  uint64_t pos = 0;                 // the logical position of the next read or write
  std::unique_ptr<uint8_t[]> rbuf;  // allocated on the first read
  uint64_t read_pos = 0;            // file offset of rbuf[0]
  size_t read_len = 0;              // valid bytes in rbuf
  std::unique_ptr<uint8_t[]> wbuf;  // allocated on the first write
  uint64_t write_pos = 0;           // file offset of wbuf[0]
  size_t write_len = 0;             // pending bytes in wbuf
  bool failed = false;              // a write was lost: every later step but close fails
};

// Slots are reused; a handle is its slot's index.
std::vector<std::unique_ptr<Open_File>> table;

Open_File* Lookup(File_Handle h) {
  if (h < 0 || size_t(h) >= table.size()) return nullptr;
  return table[size_t(h)].get();
}

File_Handle Enter(int fd) {
  auto f = std::make_unique<Open_File>();
  f->fd = fd;
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) {
      table[i] = std::move(f);
      return File_Handle(i);
    }
  }
  table.push_back(std::move(f));
  return File_Handle(table.size() - 1);
}

bool Write_All(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return true;
}

// Reads up to n bytes at `at`; fewer only at the end of the file.
bool Read_Some(int fd, uint8_t* p, size_t n, uint64_t at, size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += size_t(r);
  }
  return true;
}

// The write buffer's bytes go to disk. On failure they are dropped, and the
// handle is marked so that no later step pretends the file is whole.
bool Flush(Open_File& f) {
  if (f.failed) return false;
  if (f.write_len == 0) return true;
  const bool ok = Write_All(f.fd, f.wbuf.get(), f.write_len, f.write_pos);
  f.write_len = 0;
  if (!ok) f.failed = true;
  return ok;
}

bool Is_Regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool Open_Read(const std::string& path, File_Handle& h) {
  h = No_File;
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are
  // accepted, since a device or FIFO has no size and no end to test.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  if (!Is_Regular(fd)) {
    ::close(fd);
    return false;
  }
  h = Enter(fd);
  return true;
}

bool Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  h = No_File;
  // Opened without O_TRUNC: the file may turn out to be the source, and it
  // is truncated only once the guard has cleared it. A directory, a
  // read-only file or a FIFO without a reader fails here, untouched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    if (const Open_File* other = Lookup(not_same_as)) {
      struct stat src;
      ok = ::fstat(other->fd, &src) == 0 && !(src.st_dev == st.st_dev && src.st_ino == st.st_ino);
    }
  }
  if (ok) ok = ::ftruncate(fd, 0) == 0;
  if (!ok) {
    ::close(fd);
    return false;
  }
  h = Enter(fd);
  return true;
}

bool Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  Open_File* f = Lookup(h);
  if (!f) return false;
  // The common case of a conversion's block: all of it already in the buffer.
  if (f->write_len == 0 && !f->failed && f->pos >= f->read_pos && f->pos - f->read_pos + n <= f->read_len) {
    std::memcpy(buf, f->rbuf.get() + (f->pos - f->read_pos), n);
    f->pos += n;
    got = n;
    return true;
  }
  if (!Flush(*f)) return false;
  auto* out = static_cast<uint8_t*>(buf);
  while (got < n) {
    if (f->pos >= f->read_pos && f->pos < f->read_pos + f->read_len) {
      const size_t at = size_t(f->pos - f->read_pos);
      const size_t take = std::min(n - got, f->read_len - at);
      std::memcpy(out + got, f->rbuf.get() + at, take);
      got += take;
      f->pos += take;
      continue;
    }
    if (n - got >= Buffer_Size) {
      // A large read goes straight into the caller's memory.
      size_t direct = 0;
      if (!Read_Some(f->fd, out + got, n - got, f->pos, direct)) return false;
      got += direct;
      f->pos += direct;
      return true;
    }
    if (!f->rbuf) f->rbuf = std::make_unique<uint8_t[]>(Buffer_Size);
    f->read_pos = f->pos;
    f->read_len = 0;
    if (!Read_Some(f->fd, f->rbuf.get(), Buffer_Size, f->pos, f->read_len)) return false;
    if (f->read_len == 0) break;
  }
  return true;
}

bool Read_Exact(File_Handle h, void* buf, size_t n) {
  size_t got = 0;
  return Read_Up_To(h, buf, n, got) && got == n;
}

bool Write(File_Handle h, const void* buf, size_t n) {
  Open_File* f = Lookup(h);
  if (!f || f->failed) return false;
  const auto* in = static_cast<const uint8_t*>(buf);
  // The common case of a conversion's block: it joins the pending bytes.
  if (f->write_len > 0 && f->pos == f->write_pos + f->write_len && f->write_len + n <= Buffer_Size) {
    std::memcpy(f->wbuf.get() + f->write_len, in, n);
    f->write_len += n;
    f->pos += n;
    return true;
  }
  // What the read buffer holds may be overwritten now.
  f->read_len = 0;
  if (f->write_len > 0 && f->pos != f->write_pos + f->write_len && !Flush(*f)) return false;
  if (f->write_len + n > Buffer_Size && !Flush(*f)) return false;
  if (n >= Buffer_Size) {
    if (!Write_All(f->fd, in, n, f->pos)) {
      f->failed = true;
      return false;
    }
    f->pos += n;
    return true;
  }
  if (!f->wbuf) f->wbuf = std::make_unique<uint8_t[]>(Buffer_Size);
  if (f->write_len == 0) f->write_pos = f->pos;
  std::memcpy(f->wbuf.get() + f->write_len, in, n);
  f->write_len += n;
  f->pos += n;
  return true;
}

bool Seek(File_Handle h, uint64_t pos) {
  Open_File* f = Lookup(h);
  if (!f || !Flush(*f)) return false;
  // Positions beyond what off_t holds cannot be reached by pread/pwrite.
  if (pos > uint64_t(INT64_MAX)) return false;
  f->pos = pos;
  return true;
}

bool Size(File_Handle h, uint64_t& bytes) {
  Open_File* f = Lookup(h);
  if (!f || !Flush(*f)) return false;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return false;
  bytes = uint64_t(st.st_size);
  return true;
}

bool At_End(File_Handle h, bool& end) {
  Open_File* f = Lookup(h);
  if (!f || !Flush(*f)) return false;
  if (f->pos >= f->read_pos && f->pos < f->read_pos + f->read_len) {
    end = false;
    return true;
  }
  // The answer for the buffer's end comes from filling it: a read of nothing
  // means the position is at or past the size, and the bytes read serve the
  // next read, so the test costs no system call of its own.
  if (!f->rbuf) f->rbuf = std::make_unique<uint8_t[]>(Buffer_Size);
  f->read_pos = f->pos;
  f->read_len = 0;
  if (!Read_Some(f->fd, f->rbuf.get(), Buffer_Size, f->pos, f->read_len)) return false;
  end = f->read_len == 0;
  return true;
}

bool Close(File_Handle h) {
  Open_File* f = Lookup(h);
  if (!f) return false;
  bool ok = Flush(*f);
  // close() releases the descriptor even when it reports an error, so it is
  // never retried.
  if (::close(f->fd) != 0) ok = false;
  table[size_t(h)].reset();
  return ok;
}

const File_Layer posix_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Size,
                                At_End, Close, Posix_Current_Dir, Posix_List_Dir};

}  // namespace

const File_Layer& Posix_Files() { return posix_files; }

const File_Layer* files = &posix_files;

}  // namespace platform
