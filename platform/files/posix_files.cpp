// The file steps on POSIX files. The conversions move their samples in
// large blocks, which go straight between the caller's memory and the file
// (one pread or pwrite each); the small steps around them (headers, the
// chunk walk, the data size written at the end, the reads of the decoder)
// are buffered so that they are memory copies and not system calls.
//
// Each handle keeps a read view (bytes of the file from view_pos on) and a
// write buffer (bytes not yet on disk, meant for write_pos onwards), and its
// own logical position. A source's small reads are served from a read-only
// mapping of a window of the file (platform/files/mapped_window.h), so their bytes
// are copied once, from the page cache straight into the caller's memory;
// where a file cannot be mapped the view is a buffer filled by pread. A read
// of a buffer or more goes by pread alone: measured on 512 MiB, a pread of
// each block costs less than mapping its window and copying out of it
// (0.103 s against 0.135 s). All transfers use explicit offsets, so the
// kernel's file offset never matters. Pending writes reach the disk when
// the write buffer is full, at seek, size and close, before any read and
// before a large write; a failure of that flush is the failure of the step
// that caused it. The bytes that end up on disk are those of unbuffered
// writes.
//
// A read step whose copy touched a page that another process cut away
// fails, and so does every later read of that source. A source found
// shorter than what was already read from it fails the same way at the next
// window move or end test, because the tail of a partly cut page reads as
// zeros without any fault.
//
// An output is written under a name of its own beside its final name,
// ".NAME.kd2-XXXXXX", a dot name the picker never lists, and renamed onto
// the final name only when it is complete and closed without error; a
// failed or abandoned output is removed, so the final name holds the old
// file or the finished one, never a part. Until then the exit-cleanup
// registry names it, so a run ended by a signal removes it too.
//
// Every step returns its own cause; the handle table is the only thing the
// layer shares between threads, and it holds its lock.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/files/files.h"
#include "platform/files/exit_cleanup.h"
#include "platform/files/handle_table.h"
#include "platform/files/long_paths.h"
#include "platform/files/mapped_window.h"
#include "platform/files/posix_dirs.h"

namespace platform {

namespace {

// The two ways a step fails, and the way it succeeds.
constexpr File_Step Fail(int error) { return Step_Failed(error); }
constexpr File_Step Refuse(File_Refusal why) { return Step_Refused(why); }
constexpr File_Step Done = Step_Done();

// The write buffer and the pread fallback's read buffer, and the size from
// which a read or write goes straight through. The conversions' blocks are
// larger, so what is buffered is the small steps' bytes alone: headers of
// 24 or 44 bytes, 4-byte sizes, the decoder's reads.
constexpr size_t Buffer_Size = 64 * 1024;
// A handle's first view is this much read into its buffer, not mapped: the
// headers and the chunk walk of nearly every source lie in it, and one
// small pread costs far less than a window's mmap, its pages set up and its
// munmap, which a batch of small files paid twice per file.
constexpr size_t First_View_Bytes = 4096;

struct Open_File {
  int fd = -1;
  bool readable = false;
  uint64_t pos = 0;                 // the logical position of the next read or write
  // The read view: view_len bytes of the file from view_pos on, in the
  // mapped window or in rbuf. Bytes read from it count only if the window
  // has not faulted after the copy (a window that maps nothing never does).
  // A handle never has a view and pending writes at once: a write drops the
  // view, and a view is made only after a flush.
  const uint8_t* view = nullptr;
  uint64_t view_pos = 0;
  size_t view_len = 0;
  uint64_t read_end = 0;            // the furthest position any read reached
  Mapped_Window window;             // this handle's mapping, if any
  bool no_map = false;              // mapping failed once: pread from then on
  bool viewed = false;              // a view was made: the next is mapped
  bool unreadable = false;          // the source changed under a read: no read succeeds again
  std::unique_ptr<uint8_t[]> rbuf;  // allocated on the first pread fill
  std::unique_ptr<uint8_t[]> wbuf;  // allocated on the first write
  uint64_t write_pos = 0;           // file offset of wbuf[0]
  size_t write_len = 0;             // pending bytes in wbuf
  int failed = 0;                   // the errno of a lost write: every later step but close fails
  // A created output: the folder it is made in (AT_FDCWD or a descriptor
  // of this handle's), its own name there and the final one.
  bool created = false;
  int out_dir = AT_FDCWD;
  std::string temp_name;
  std::string final_name;
  bool replaces = false;            // a file had the final name at the create
  Exit_Ticket ticket = No_Ticket;   // its place in the exit-cleanup registry
};

// Never destroyed: a reading that ends as the program does (a sound playing
// at Ctrl-C) closes its file from a destructor that may run after this
// file's own.
Handle_Table<Open_File>& table = *new Handle_Table<Open_File>;

Open_File* Lookup(File_Handle h) { return Find(table, h); }

// Sources open now. A window is mapped only while one is: every munmap
// makes the kernel flush the mapping from the cache of every processor
// that runs a thread of the process, so with sources read side by side the
// windows cost more than the copy they save. Measured on 16 fits of 64 MiB
// on 15 threads: 0.52 s mapped, 0.24 s read.
std::atomic<int> open_sources{0};

bool Maps_Now() { return open_sources.load(std::memory_order_relaxed) <= 1; }

File_Handle Enter(int fd, bool readable) {
  auto f = std::make_unique<Open_File>();
  f->fd = fd;
  f->readable = readable;
  if (readable) open_sources.fetch_add(1, std::memory_order_relaxed);
  return Add(table, std::move(f));
}

// The view goes, and the mapping behind it if there is one.
void Unmap(Open_File& f) {
  f.view = nullptr;
  f.view_len = 0;
  Unmap_Window(f.window);
}

// 0, or the errno of the write that failed.
int Write_All(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    // A write that takes nothing and names no error: the device is full.
    if (w == 0) return ENOSPC;
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return 0;
}

// 0, or the errno of the write that failed: the n bytes at p written at
// `at`, then the m bytes at q right after them, in one system call when the
// file takes them all at once (a header held back and the first block
// behind it).
int Write_Two(int fd, const uint8_t* p, size_t n, const uint8_t* q, size_t m, uint64_t at) {
  iovec pieces[2] = {{const_cast<uint8_t*>(p), n}, {const_cast<uint8_t*>(q), m}};
  ssize_t w;
  do w = ::pwritev(fd, pieces, 2, off_t(at));
  while (w < 0 && errno == EINTR);
  if (w < 0) return errno;
  if (w == 0) return ENOSPC;
  // The rest, if the file took less, piece by piece.
  const size_t done = size_t(w);
  const size_t first_done = std::min(done, n);
  if (const int e = Write_All(fd, p + first_done, n - first_done, at + first_done)) return e;
  const size_t second_done = done - first_done;
  return Write_All(fd, q + second_done, m - second_done, at + n + second_done);
}

// Reads up to n bytes at `at`; fewer only at the end of the file.
File_Step Read_Some(int fd, uint8_t* p, size_t n, uint64_t at, size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(errno);
    if (r == 0) break;
    got += size_t(r);
  }
  return Done;
}

// The write buffer's bytes go to disk. On failure they are dropped, and the
// handle is marked so that no later step pretends the file is whole.
File_Step Flush(Open_File& f) {
  if (f.failed) return Fail(f.failed);
  if (f.write_len == 0) return Done;
  f.failed = Write_All(f.fd, f.wbuf.get(), f.write_len, f.write_pos);
  f.write_len = 0;
  return f.failed ? Fail(f.failed) : Done;
}

// A window of the file from the page holding `pos`, mapped for the bytes
// the file has now. False when the file cannot be mapped (the caller reads
// instead); nothing is left mapped then.
bool Map_View(Open_File& f, uint64_t pos, uint64_t size) {
  Unmap(f);
  if (f.no_map) return false;
  if (!Map_Window(f.window, f.fd, pos)) {
    f.no_map = true;
    return false;
  }
  // Pages past the end are mapped too (the length is always the window's),
  // but never read: the view stops at the size.
  const uint64_t from = f.window.from;
  f.view = f.window.bytes + (pos - from);
  f.view_pos = pos;
  f.view_len = size_t(std::min<uint64_t>(from + Window_Size, size) - pos);
  return true;
}

// A new view from the logical position on; an empty one at the end. Fails
// when the file is now shorter than what was read from it.
File_Step Refill(Open_File& f) {
  if (f.unreadable) return Refuse(File_Refusal::Source_Changed);
  if (!f.readable) return Fail(EBADF);
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return Fail(errno);
  const uint64_t size = uint64_t(st.st_size);
  if (size < f.read_end) {
    Unmap(f);
    f.unreadable = true;
    return Refuse(File_Refusal::Source_Changed);
  }
  // A file that claims no bytes may still give some (as those of /proc do),
  // and only a read can tell.
  const bool first = !f.viewed;
  f.viewed = true;
  if (!first && f.pos < size && Maps_Now() && Map_View(f, f.pos, size)) return Done;
  Unmap(f);
  if (!f.rbuf) f.rbuf = std::make_unique_for_overwrite<uint8_t[]>(Buffer_Size);
  size_t got = 0;
  if (const File_Step s = Read_Some(f.fd, f.rbuf.get(), first ? First_View_Bytes : Buffer_Size, f.pos, got); !s) return s;
  f.view = f.rbuf.get();
  f.view_pos = f.pos;
  f.view_len = got;
  return Done;
}

// Checks the copy just made out of the view: a page that went missing
// under it makes the read, and every later one, fail.
[[gnu::noinline]] File_Step Drop_Faulted_View(Open_File& f) {
  Unmap(f);
  f.unreadable = true;
  return Refuse(File_Refusal::Source_Changed);
}

File_Step Copy_Held(Open_File& f) { return Window_Faulted(f.window) ? Drop_Faulted_View(f) : Done; }

File_Step Open_Read(const std::string& path, File_Handle& h) {
  h = No_File;
  Path_At at;
  if (!Reach(path, at)) return Fail(errno);
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are
  // accepted, since a device or FIFO has no size and no end to test.
  const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(errno);
  struct stat st;
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ESPIPE : 0;
  if (error != 0) {
    ::close(fd);
    return Fail(error);
  }
  h = Enter(fd, true);
  return Done;
}

// Follows a symbolic link of the output's name to the name it points at,
// link after link, so the output replaces the target and not the link. The
// name stays as it is when it is no link or names nothing yet.
File_Step Follow_Links(std::string& name) {
  for (int hops = 0;; ++hops) {
    Path_At at;
    if (!Reach(name, at)) return Fail(errno);
    struct stat st;
    if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Done : Fail(errno);
    if (!S_ISLNK(st.st_mode)) return Done;
    if (hops == 40) return Fail(ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(at.dir, at.name.c_str(), target.data(), target.size());
    if (n < 0) return Fail(errno);
    target.resize(size_t(n));
    name = target[0] == '/' ? target : Folder_Of(name) + target;
  }
}

// Six characters that make the output's own name unlikely to be taken; the
// create's O_EXCL is what guarantees it is new.
std::string Temp_Suffix() {
  static const char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
    static std::atomic<unsigned> counter{0};
    const uint64_t mix = uint64_t(::getpid()) * 2654435761u + uint64_t(++counter) * 40503u + uint64_t(::time(nullptr));
    for (size_t i = 0; i < sizeof random; ++i) random[i] = uint8_t(mix >> (8 * i));
  }
  std::string out;
  for (uint8_t r : random) out += Chars[r % (sizeof Chars - 1)];
  return out;
}

// The output's own name beside final: the final name after a dot, with room
// left for the suffix however long the final name is.
std::string Temp_Name(const std::string& final_name) {
  constexpr size_t Extra = sizeof ".kd2-XXXXXX";  // the dot in front counts as the string's end
  const std::string base = final_name.substr(0, NAME_MAX - Extra);
  return "." + base + ".kd2-" + Temp_Suffix();
}

File_Step Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  h = No_File;
  std::string final_path = path;
  if (final_path.empty()) return Fail(ENOENT);
  if (const File_Step s = Follow_Links(final_path); !s) return s;
  const std::string folder = Folder_Of(final_path);
  auto f = std::make_unique<Open_File>();
  f->final_name = Leaf_Of(final_path);
  if (f->final_name.empty()) return Fail(EISDIR);
  if (!folder.empty()) {
    Path_At at;
    if (!Reach(folder, at)) return Fail(errno);
    f->out_dir = ::openat(at.dir, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f->out_dir < 0) {
      f->out_dir = AT_FDCWD;
      return Fail(errno);
    }
  }
  // The final name is judged before anything is made: a folder, a file
  // that is read-only by its mode (for root too, who could write it), one
  // this process may not write, or the source itself.
  struct stat st;
  int error = 0;
  File_Refusal refusal = File_Refusal::None;
  if (::fstatat(f->out_dir, f->final_name.c_str(), &st, 0) == 0) {
    f->replaces = true;
    struct stat src;
    const Open_File* other = Lookup(not_same_as);
    if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (other && ::fstat(other->fd, &src) != 0) error = errno;
    else if (other && src.st_dev == st.st_dev && src.st_ino == st.st_ino) refusal = File_Refusal::Same_As_Source;
    else if (!S_ISREG(st.st_mode)) error = EEXIST;
    else if ((st.st_mode & 0222) == 0) error = EACCES;
    else if (::faccessat(f->out_dir, f->final_name.c_str(), W_OK, AT_EACCESS) != 0) error = errno;
  } else if (errno != ENOENT) {
    error = errno;
  }
  // The registry's place is taken before the file is made, so that an end
  // by a signal while it is made waits until it is named and removes it.
  if (error == 0 && refusal == File_Refusal::None) {
    f->ticket = Take_Exit_Ticket();
    if (f->ticket == No_Ticket && Exit_Registry_Closed()) error = EINTR;
  }
  int fd = -1;
  // A signal between the file's making and its naming for removal would
  // leave it behind: every signal waits until both are done.
  All_Signals_Held held;
  for (int tries = 0; error == 0 && refusal == File_Refusal::None && fd < 0; ++tries) {
    f->temp_name = Temp_Name(f->final_name);
    // Plain 0666, so the umask gives a new name the mode a plain create would.
    fd = ::openat(f->out_dir, f->temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || tries == 99)) error = errno;
    // A name too long for the registry is one only a folder deeper than a
    // path can be holds, and a run with every place taken has more outputs
    // under way than the command line makes; such an output is removed on
    // every end but a signal.
    if (fd >= 0) Name_Exit_File(f->ticket, (folder + f->temp_name).c_str());
  }
  if (fd < 0) {
    Return_Exit_Ticket(f->ticket);
    if (f->out_dir != AT_FDCWD) ::close(f->out_dir);
    return refusal != File_Refusal::None ? Refuse(refusal) : Fail(error);
  }
  // A file that is replaced keeps its permission bits, as it would had it
  // been truncated and written in place; only a new name gets 0666 less the
  // umask.
  if (f->replaces && ::fchmod(fd, st.st_mode & 0777) != 0) {
    const int why = errno;
    ::close(fd);
    if (::unlinkat(f->out_dir, f->temp_name.c_str(), 0) == 0) Return_Exit_Ticket(f->ticket);
    if (f->out_dir != AT_FDCWD) ::close(f->out_dir);
    return Fail(why);
  }
  f->fd = fd;
  f->created = true;
  h = Add(table, std::move(f));
  return Done;
}

// Everything but a block that lies in view: kept out of line, so that the
// common case below is a few instructions without a frame to set up.
// Everything but a small read that lies in view: kept out of line, so that
// the common case below is a few instructions without a frame to set up.
[[gnu::noinline]] File_Step Read_Slow(Open_File* f, void* buf, size_t n, size_t& got) {
  if (!f) return Fail(EBADF);
  if (f->unreadable) return Refuse(File_Refusal::Source_Changed);
  if (!f->readable) return Fail(EBADF);
  if (const File_Step s = Flush(*f); !s) return s;
  auto* out = static_cast<uint8_t*>(buf);
  if (n >= Buffer_Size) {
    // A large read goes straight into the caller's memory, whatever the
    // view holds: the file's bytes are the same either way.
    if (const File_Step s = Read_Some(f->fd, out, n, f->pos, got); !s) return s;
    f->pos += got;
    // Only bytes that arrived count: a read from past the end reached nothing.
    if (got > 0) f->read_end = std::max(f->read_end, f->pos);
    return Done;
  }
  while (got < n) {
    if (f->pos >= f->view_pos && f->pos < f->view_pos + f->view_len) {
      const size_t from = size_t(f->pos - f->view_pos);
      const size_t take = std::min(n - got, f->view_len - from);
      std::memcpy(out + got, f->view + from, take);
      if (const File_Step s = Copy_Held(*f); !s) return s;
      got += take;
      f->pos += take;
      f->read_end = std::max(f->read_end, f->pos);
      continue;
    }
    if (const File_Step s = Refill(*f); !s) return s;
    if (f->view_len == 0) break;
  }
  return Done;
}

File_Step Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  Open_File* f = Lookup(h);
  // The common case of a small read: all of it already in view. An empty
  // read takes the slow road (n - 1 wraps), as the view may be no memory.
  // (A position before the view wraps `at` past any view.)
  if (f && n < Buffer_Size) {
    const uint64_t at = f->pos - f->view_pos;
    if (at < f->view_len && n - 1 < f->view_len - at) {
      std::memcpy(buf, f->view + at, n);
      if (const File_Step s = Copy_Held(*f); !s) return s;
      f->pos += n;
      f->read_end = std::max(f->read_end, f->pos);
      got = n;
      return Done;
    }
  }
  return Read_Slow(f, buf, n, got);
}

File_Step Read_Exact(File_Handle h, void* buf, size_t n) {
  size_t got = 0;
  if (const File_Step s = Read_Up_To(h, buf, n, got); !s) return s;
  return got == n ? Done : Refuse(File_Refusal::Short_Read);
}

[[gnu::noinline]] File_Step Write_Slow(Open_File* f, const uint8_t* in, size_t n) {
  if (!f) return Fail(EBADF);
  if (f->failed) return Fail(f->failed);
  // What the read view holds may be overwritten now.
  Unmap(*f);
  if (f->write_len > 0 && f->pos != f->write_pos + f->write_len) {
    if (const File_Step s = Flush(*f); !s) return s;
  }
  if (n >= Buffer_Size && f->write_len > 0) {
    // A large write right after the pending bytes takes them along.
    f->failed = Write_Two(f->fd, f->wbuf.get(), f->write_len, in, n, f->write_pos);
    f->write_len = 0;
    if (f->failed) return Fail(f->failed);
    f->pos += n;
    return Done;
  }
  if (f->write_len + n > Buffer_Size) {
    if (const File_Step s = Flush(*f); !s) return s;
  }
  if (n >= Buffer_Size) {
    // A large write goes straight from the caller's memory, after what was
    // pending before it.
    f->failed = Write_All(f->fd, in, n, f->pos);
    if (f->failed) return Fail(f->failed);
    f->pos += n;
    return Done;
  }
  if (!f->wbuf) f->wbuf = std::make_unique_for_overwrite<uint8_t[]>(Buffer_Size);
  if (f->write_len == 0) f->write_pos = f->pos;
  std::memcpy(f->wbuf.get() + f->write_len, in, n);
  f->write_len += n;
  f->pos += n;
  return Done;
}

File_Step Write(File_Handle h, const void* buf, size_t n) {
  Open_File* f = Lookup(h);
  const auto* in = static_cast<const uint8_t*>(buf);
  // The common case of a small write: it joins the pending bytes. (A
  // handle with pending bytes has not failed: a failed flush drops them.)
  if (f && f->write_len > 0 && f->pos == f->write_pos + f->write_len && n <= Buffer_Size - f->write_len) {
    std::memcpy(f->wbuf.get() + f->write_len, in, n);
    f->write_len += n;
    f->pos += n;
    return Done;
  }
  return Write_Slow(f, in, n);
}

File_Step Seek(File_Handle h, uint64_t pos) {
  Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (const File_Step s = Flush(*f); !s) return s;
  // Positions beyond what off_t holds cannot be reached by pread/pwrite.
  if (pos > uint64_t(INT64_MAX)) return Fail(EOVERFLOW);
  f->pos = pos;
  return Done;
}

File_Step Reserve(File_Handle h, uint64_t bytes) {
  Open_File* f = Lookup(h);
  if (!f || !f->created) return Fail(EBADF);
  if (f->failed) return Fail(f->failed);
  if (bytes == 0) return Done;
  if (bytes > uint64_t(INT64_MAX)) return Fail(EFBIG);
  // FALLOC_FL_KEEP_SIZE: the size stays what the writes make it, so a file
  // cut short by a failure never shows blocks it did not fill.
  for (;;) {
    if (::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0) return Done;
    if (errno != EINTR) return Fail(errno);
  }
}

File_Step Size(File_Handle h, uint64_t& bytes) {
  Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (const File_Step s = Flush(*f); !s) return s;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return Fail(errno);
  bytes = uint64_t(st.st_size);
  return Done;
}

[[gnu::noinline]] File_Step At_End_Slow(Open_File* f, bool& end) {
  if (!f) return Fail(EBADF);
  if (f->unreadable) return Refuse(File_Refusal::Source_Changed);
  if (const File_Step s = Flush(*f); !s) return s;
  // The answer for the view's end comes from the next view: an empty one
  // means the position is at or past the size, and a full one serves the
  // next read, so the test costs no system call of its own.
  if (const File_Step s = Refill(*f); !s) return s;
  end = f->view_len == 0;
  return Done;
}

File_Step At_End(File_Handle h, bool& end) {
  Open_File* f = Lookup(h);
  if (f && f->pos - f->view_pos < f->view_len) {
    end = false;
    return Done;
  }
  return At_End_Slow(f, end);
}

// Flushes and closes the descriptor; the entry stays for the caller.
File_Step Close_Fd(Open_File& f) {
  File_Step ok = Flush(f);
  Unmap(f);
  // close() releases the descriptor even when it reports an error, so it is
  // never retried.
  if (::close(f.fd) != 0 && ok) ok = Fail(errno);
  f.fd = -1;
  return ok;
}

// Removes a created output's own file and lets go of its handle. The
// registry forgets the name only once the file is gone.
File_Step Drop_Output(File_Handle h, Open_File& f) {
  File_Step ok = Done;
  if (::unlinkat(f.out_dir, f.temp_name.c_str(), 0) != 0 && errno != ENOENT) ok = Fail(errno);
  if (ok) Return_Exit_Ticket(f.ticket);
  if (f.out_dir != AT_FDCWD) ::close(f.out_dir);
  Remove(table, h);
  return ok;
}

File_Step Abandon(File_Handle h) {
  Open_File* f = Lookup(h);
  if (!f || !f->created) return Fail(EBADF);
  // The output is dropped whatever its close says; the first failure is the
  // one returned.
  const File_Step closed = Close_Fd(*f);
  const File_Step removed = Drop_Output(h, *f);
  return !closed ? closed : removed;
}

File_Step Commit(File_Handle h, Commit_Report& report) {
  report = Commit_Report{};
  Open_File* f = Lookup(h);
  if (!f || !f->created) return Fail(EBADF);
  struct stat st {};
  File_Step ok = Flush(*f);
  if (ok && ::fstat(f->fd, &st) != 0) ok = Fail(errno);
  if (const File_Step closed = Close_Fd(*f); !closed && ok) ok = closed;
  if (ok && ::renameat(f->out_dir, f->temp_name.c_str(), f->out_dir, f->final_name.c_str()) != 0) ok = Fail(errno);
  if (!ok) {
    Drop_Output(h, *f);
    return ok;
  }
  // Renamed: the temporary name is gone, and so is the need to remove it.
  Return_Exit_Ticket(f->ticket);
  report.replaced = f->replaces;
  report.size = uint64_t(st.st_size);
  if (f->out_dir != AT_FDCWD) ::close(f->out_dir);
  Remove(table, h);
  return Done;
}

File_Step Close(File_Handle h) {
  Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (f->created) return Abandon(h);
  const File_Step ok = Close_Fd(*f);
  if (f->readable) open_sources.fetch_sub(1, std::memory_order_relaxed);
  Remove(table, h);
  return ok;
}

const File_Layer posix_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size, At_End,
                                Close, Commit, Abandon, Posix_Current_Dir, Posix_List_Dir};

}  // namespace

const File_Layer& Posix_Files() { return posix_files; }

int Posix_Open_Handles() { return Open_Count(table); }

const File_Layer* files = &posix_files;

}  // namespace platform
