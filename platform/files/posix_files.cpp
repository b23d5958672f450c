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
// An output is written as a file of its own beside its final name and given
// that name only when it is complete; a failed or abandoned output is
// removed, so the final name holds the old file or the finished one, never
// a part. Where the file system can (ext4, XFS, btrfs, tmpfs) the file is
// made with O_TMPFILE and has no name at all until then: a SIGKILL, a crash
// or a power cut leaves nothing. At the end it is linked straight onto a
// final name that is free, or under a temporary name and renamed onto the
// final one. Elsewhere it is made under its temporary name from the start,
// ".NAME.kd2-PID-HOST-XXXXXX", a dot name the picker never lists, with the
// maker's process id and a tag of its host. While a temporary name exists
// the exit-cleanup registry names it (through the folder's descriptor), so
// a run ended by a signal removes it too; the name is made and named there
// with every signal held. Such a name left by a run that died (its process
// is gone, on this host) is removed by the next create of the same output.
//
// Every step returns its own cause; the handle table is the only thing the
// layer shares between threads, and it holds its lock.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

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
// A file no larger than this is read whole by its first view.
constexpr size_t Whole_File_Bytes = 256 * 1024;

// A folder is known by its device, inode and time of birth, so that a new
// folder that reuses a removed one's inode is known as another.
using Folder_Key = std::tuple<uint64_t, uint64_t, int64_t, uint32_t>;

// A folder outputs are made in, open for as long as an output or the run's
// hold (Output_Folders_Held) keeps it: "" is the current directory.
struct Output_Folder {
  std::string path;  // as the outputs' paths name it
  int fd = AT_FDCWD;
  std::mutex lock;   // over the key
  bool keyed = false;
  Folder_Key key{};
  Output_Folder() = default;
  Output_Folder(const Output_Folder&) = delete;
  Output_Folder& operator=(const Output_Folder&) = delete;
  ~Output_Folder() {
    if (fd != AT_FDCWD) ::close(fd);
  }
};

// The folders a run's hold keeps, the latest last, and how many holds there
// are: none, and every output opens its folder for itself.
struct Folder_Holds {
  std::mutex lock;
  int holds = 0;
  std::vector<std::shared_ptr<Output_Folder>> folders;
};
Folder_Holds& folder_holds = *new Folder_Holds;
// A run that writes into more folders than this keeps the latest.
constexpr size_t Most_Folders_Held = 16;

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
  // The size the open's fstat found, which the first view's own check and
  // the sizes asked before any read past that view take rather than
  // asking again: a small file's header, its size and its copy all read
  // what the open found.
  bool open_size_held = false;
  uint64_t open_size = 0;
  std::unique_ptr<uint8_t[]> rbuf;  // allocated on the first pread fill
  size_t rbuf_size = 0;
  std::unique_ptr<uint8_t[]> wbuf;  // allocated on the first write
  uint64_t write_pos = 0;           // file offset of wbuf[0]
  size_t write_len = 0;             // pending bytes in wbuf
  int failed = 0;                   // the errno of a lost write: every later step but close fails
  // A created output: the folder it is made in (AT_FDCWD or the
  // descriptor `folder` keeps open), its own name there and the final one.
  bool created = false;
  std::shared_ptr<Output_Folder> folder;
  int out_dir = AT_FDCWD;
  std::string temp_name;
  std::string final_name;
  bool replaces = false;            // a file had the final name at the create
  bool unnamed = false;             // made with O_TMPFILE: temp_name is "" until a link gives it one
  bool scratch = false;             // a scratch file: read and written, no source
  Exit_Ticket ticket = No_Ticket;   // its place in the exit-cleanup registry
  std::vector<std::string> leftovers_removed;  // for the commit's report
  uint64_t written_end = 0;         // the end of the furthest write that reached the file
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
  if (!f.failed) f.written_end = std::max(f.written_end, f.write_pos + f.write_len);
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
  const bool first = !f.viewed;
  uint64_t size = f.open_size;
  if (!f.open_size_held || !first) {
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return Fail(errno);
    size = uint64_t(st.st_size);
  }
  f.open_size_held = f.open_size_held && first;
  if (size < f.read_end) {
    Unmap(f);
    f.unreadable = true;
    return Refuse(File_Refusal::Source_Changed);
  }
  // A file that claims no bytes may still give some (as those of /proc do),
  // and only a read can tell.
  f.viewed = true;
  if (!first && f.pos < size && Maps_Now() && Map_View(f, f.pos, size)) return Done;
  Unmap(f);
  // A small file comes whole in its first view, so that its header and
  // its samples are one read.
  const bool whole = first && size <= Whole_File_Bytes && f.pos == 0;
  const size_t want = whole ? std::max<size_t>(size_t(size), 1) : first ? First_View_Bytes : Buffer_Size;
  if (!f.rbuf || f.rbuf_size < want) {
    f.rbuf_size = std::max(want, Buffer_Size);
    f.rbuf = std::make_unique_for_overwrite<uint8_t[]>(f.rbuf_size);
  }
  size_t got = 0;
  if (const File_Step s = Read_Some(f.fd, f.rbuf.get(), want, f.pos, got); !s) return s;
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
  if (Open_File* f = Lookup(h)) {
    f->open_size = uint64_t(st.st_size);
    f->open_size_held = true;
  }
  return Done;
}

// Whether the kernel's protected-symlinks rule (fs.protected_symlinks)
// lets this process follow the link lstat found as `link` in the folder
// open as dir: a link in a sticky folder that anyone may write is followed
// only when the folder's owner or this process's user owns it.
File_Step May_Follow(int dir, const struct stat& link) {
  struct stat folder;
  if (::fstatat(dir, ".", &folder, 0) != 0) return Fail(errno);
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (shared && link.st_uid != folder.st_uid && link.st_uid != ::geteuid()) return Refuse(File_Refusal::Foreign_Link);
  return Done;
}

// Follows a symbolic link of the output's name to the name it points at,
// link after link, so the output replaces the target and not the link. The
// name stays as it is when it is no link or names nothing yet. The program
// follows the links itself, so it applies the kernel's rule for links in
// shared folders itself too.
File_Step Follow_Links(std::string& name) {
  for (int hops = 0;; ++hops) {
    Path_At at;
    if (!Reach(name, at)) return Fail(errno);
    struct stat st;
    if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Done : Fail(errno);
    if (!S_ISLNK(st.st_mode)) return Done;
    if (hops == 40) return Fail(ELOOP);
    {
      // The link's own folder: the last piece of at.name's path.
      const std::string folder = Folder_Of(at.name);
      const int dir = ::openat(at.dir, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) return Fail(errno);
      const File_Step may = May_Follow(dir, st);
      ::close(dir);
      if (!may) return may;
    }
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

// Eight hexadecimal digits for this host (FNV-1a of its name), so that a
// folder shared over the network never has one host judge another's
// process ids.
const std::string& Host_Tag() {
  static const std::string tag = [] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    uint32_t h = 2166136261u;
    for (const char* p = host; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return std::string(text);
  }();
  return tag;
}

constexpr const char Temp_Mark[] = ".kd2-";
// What the temporary name adds to the final one: a dot in front, the mark,
// the process id (at most 10 digits), the host tag and the random suffix,
// each after a "-".
constexpr size_t Temp_Extra = 1 + (sizeof Temp_Mark - 1) + 10 + 1 + 8 + 1 + 6;

// The part of final that a temporary name keeps, with room for the rest
// however long the final name is.
std::string Temp_Base(const std::string& final_name) { return final_name.substr(0, NAME_MAX - Temp_Extra); }

// ".BASE.kd2-", what every temporary name of final starts with. Appended
// piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) about "." + a
// string.
std::string Temp_Head(const std::string& final_name) {
  std::string head(1, '.');
  head += Temp_Base(final_name);
  head += Temp_Mark;
  return head;
}

// The output's own name beside final: ".BASE.kd2-PID-HOST-XXXXXX".
std::string Temp_Name(const std::string& final_name) {
  std::string name = Temp_Head(final_name);
  name += std::to_string(::getpid());
  name += '-';
  name += Host_Tag();
  name += '-';
  name += Temp_Suffix();
  return name;
}

// The process id that a temporary name of final_name made on this host
// carries; 0 for any other name.
pid_t Maker_Of(const std::string& name, const std::string& final_name) {
  const std::string head = Temp_Head(final_name);
  if (name.compare(0, head.size(), head) != 0) return 0;
  size_t at = head.size();
  uint64_t pid = 0;
  size_t digits = 0;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10; ++at, ++digits)
    pid = pid * 10 + uint64_t(name[at] - '0');
  if (digits == 0 || pid == 0 || pid > uint64_t(INT32_MAX)) return 0;
  std::string tail(1, '-');
  tail += Host_Tag();
  tail += '-';
  if (name.compare(at, tail.size(), tail) != 0 || name.size() != at + tail.size() + 6) return 0;
  return pid_t(pid);
}

// The temporary names in each output folder that runs which died may have
// left, read once per folder for the whole run: a batch of many outputs
// into one folder reads it once, not once per output.
struct Leftovers {
  std::mutex lock;
  std::map<Folder_Key, std::vector<std::string>> by_folder;
};
Leftovers& leftovers = *new Leftovers;

// Whether a process of that id lives (or is beyond this one's reach).
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary names of final_name in the folder open as dir that
// a run which died left there, and returns them. Only regular files of this
// user whose maker is gone count; what cannot be read or removed is left.
std::vector<std::string> Remove_Leftovers(Output_Folder& out, const std::string& final_name) {
  std::vector<std::string> removed;
  const int dir = out.fd;
  Folder_Key key;
  {
    // Asked once for as long as the folder is held open: its descriptor
    // names the same folder all along.
    std::lock_guard<std::mutex> held(out.lock);
    if (!out.keyed) {
      struct statx folder {};
      if (::statx(dir, ".", 0, STATX_INO | STATX_BTIME, &folder) != 0) return removed;
      const bool born = folder.stx_mask & STATX_BTIME;
      out.key = Folder_Key{uint64_t(folder.stx_dev_major) << 32 | folder.stx_dev_minor, folder.stx_ino,
                           born ? folder.stx_btime.tv_sec : 0, born ? folder.stx_btime.tv_nsec : 0};
      out.keyed = true;
    }
    key = out.key;
  }
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> held(leftovers.lock);
    auto found = leftovers.by_folder.find(key);
    if (found == leftovers.by_folder.end()) {
      std::vector<std::string> dead;
      const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
      if (!d && listed >= 0) ::close(listed);
      if (d) {
        // Any output's name with the mark: this output's are taken below,
        // the others' when those outputs are made.
        while (const dirent* e = ::readdir(d))
          if (e->d_name[0] == '.' && std::strstr(e->d_name, Temp_Mark)) dead.emplace_back(e->d_name);
        ::closedir(d);
      }
      found = leftovers.by_folder.emplace(key, std::move(dead)).first;
    }
    // This output's names leave the list: they are judged now, once.
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end();) {
      if (Maker_Of(*it, final_name) != 0) {
        names.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& name : names) {
    const pid_t maker = Maker_Of(name, final_name);
    struct stat st;
    if (maker == ::getpid() || Alive(maker)) continue;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) removed.push_back(name);
  }
  return removed;
}

// Whether this process reaches its descriptors through /proc: 0 not yet
// known, 1 it does, -1 it does not. Asked of the first unnamed output only:
// /proc is there for the whole run or not at all.
std::atomic<int> proc_links{0};

// The output made with O_TMPFILE in the folder open as dir, as a writable
// descriptor; -1 where the file system, the kernel or a missing /proc (its
// descriptor link is what gives the file its name at the end) rules it
// out, and the caller makes a named file instead.
int Unnamed_File(int dir) {
#ifdef O_TMPFILE
  if (proc_links.load(std::memory_order_relaxed) < 0) return -1;
  const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (proc_links.load(std::memory_order_relaxed) == 0) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat st;
    if (::stat(proc, &st) != 0) {
      const bool none = errno == ENOENT;
      ::close(fd);
      if (none) proc_links.store(-1, std::memory_order_relaxed);
      return -1;
    }
    proc_links.store(1, std::memory_order_relaxed);
  }
  return fd;
#else
  (void)dir;
  return -1;
#endif
}

// Whether linkat takes a descriptor itself (AT_EMPTY_PATH), which the
// kernel allows a process that may search every folder: 0 not yet known,
// 1 it does, -1 it does not. Asked by the first link of a run, as the
// answer holds for the whole of it.
std::atomic<int> empty_path_links{0};

// Gives the unnamed file open as fd the name `name` in dir: by its
// descriptor where the kernel allows that, which spares the walk through
// /proc, else through its link in /proc.
bool Link_Unnamed(int fd, int dir, const std::string& name) {
  if (empty_path_links.load(std::memory_order_relaxed) >= 0) {
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
      empty_path_links.store(1, std::memory_order_relaxed);
      return true;
    }
    // ENOENT is what the kernel says to a process without the right (EPERM
    // or EINVAL where the flag is not known): the link through /proc is
    // tried then, and from then on first, and gives the name's own answer
    // if that was one. Any other answer is the name's.
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    empty_path_links.store(-1, std::memory_order_relaxed);
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The folder of an output's path: the one a run's hold keeps open under
// that path, else newly opened (and kept if a hold is on). Null with errno
// set when it cannot be opened.
std::shared_ptr<Output_Folder> Open_Folder(const std::string& path) {
  {
    const std::lock_guard<std::mutex> held(folder_holds.lock);
    if (folder_holds.holds > 0)
      for (const auto& kept : folder_holds.folders)
        if (kept->path == path) return kept;
  }
  auto folder = std::make_shared<Output_Folder>();
  folder->path = path;
  if (!path.empty()) {
    int error = 0;
    {
      Path_At at;
      if (!Reach(path, at)) error = errno;
      else if ((folder->fd = ::openat(at.dir, at.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) error = errno;
    }
    if (error != 0) {
      folder->fd = AT_FDCWD;
      errno = error;
      return nullptr;
    }
  }
  const std::lock_guard<std::mutex> held(folder_holds.lock);
  if (folder_holds.holds > 0) {
    auto& kept = folder_holds.folders;
    if (kept.size() == Most_Folders_Held) kept.erase(kept.begin());
    kept.push_back(folder);
  }
  return folder;
}

// The output's folder for f and the look at its final name there: 0 with
// st filled, or the errno of the look.
int Look_At_Final(Open_File& f, const std::string& folder, bool follow, struct stat& st) {
  f.folder = Open_Folder(folder);
  if (!f.folder) return -1;
  f.out_dir = f.folder->fd;
  return ::fstatat(f.out_dir, f.final_name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

File_Step Create_With(const std::string& path, File_Handle not_same_as, File_Handle& h, bool unnamed_allowed) {
  h = No_File;
  std::string final_path = path;
  if (final_path.empty()) return Fail(ENOENT);
  auto f = std::make_unique<Open_File>();
  f->final_name = Leaf_Of(final_path);
  if (f->final_name.empty()) return Fail(EISDIR);
  // The final name is looked at once: what is no link is judged by that
  // look, and a link is followed to its target, which is judged instead.
  struct stat st;
  int looked = Look_At_Final(*f, Folder_Of(final_path), false, st);
  if (looked < 0) return Fail(errno);
  if (looked == 0 && S_ISLNK(st.st_mode)) {
    f->folder.reset();
    f->out_dir = AT_FDCWD;
    if (const File_Step s = Follow_Links(final_path); !s) return s;
    f->final_name = Leaf_Of(final_path);
    if (f->final_name.empty()) return Fail(EISDIR);
    looked = Look_At_Final(*f, Folder_Of(final_path), true, st);
    if (looked < 0) return Fail(errno);
  }
  // The final name is judged before anything is made: a folder, a file
  // that is read-only by its mode (for root too, who could write it), one
  // this process may not write, or the source itself.
  int error = 0;
  File_Refusal refusal = File_Refusal::None;
  if (looked == 0) {
    f->replaces = true;
    struct stat src;
    const Open_File* other = Lookup(not_same_as);
    if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (other && ::fstat(other->fd, &src) != 0) error = errno;
    else if (other && src.st_dev == st.st_dev && src.st_ino == st.st_ino) refusal = File_Refusal::Same_As_Source;
    else if (!S_ISREG(st.st_mode)) error = EEXIST;
    else if ((st.st_mode & 0222) == 0) error = EACCES;
    else if (::faccessat(f->out_dir, f->final_name.c_str(), W_OK, AT_EACCESS) != 0) error = errno;
  } else if (looked != ENOENT) {
    error = looked;
  }
  // A run that is ending makes no file.
  if (error == 0 && refusal == File_Refusal::None && Exit_Registry_Closed()) error = EINTR;
  if (error != 0 || refusal != File_Refusal::None) return refusal != File_Refusal::None ? Refuse(refusal) : Fail(error);
  // What died half-written under this output's temporary name goes first,
  // with the blocks it had set aside.
  f->leftovers_removed = Remove_Leftovers(*f->folder, f->final_name);
  int fd = unnamed_allowed ? Unnamed_File(f->out_dir) : -1;
  f->unnamed = fd >= 0;
  if (!f->unnamed) {
    // The registry's place is taken before the file is made, so that an
    // end by a signal on another thread while it is made waits until it is
    // named and removes it.
    f->ticket = Take_Exit_Ticket();
    if (f->ticket == No_Ticket && Exit_Registry_Closed()) error = EINTR;
    // A signal on this thread between the file's making and its naming for
    // removal would leave it behind: every signal waits until both are done.
    All_Signals_Held held;
    for (int tries = 0; error == 0 && fd < 0; ++tries) {
      f->temp_name = Temp_Name(f->final_name);
      // Plain 0666, so the umask gives a new name the mode a plain create would.
      fd = ::openat(f->out_dir, f->temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || tries == 99)) error = errno;
      // A run with every place taken has more outputs under way than the
      // command line makes; such an output is removed on every end but a
      // signal.
      if (fd >= 0) Name_Exit_File(f->ticket, f->out_dir, f->temp_name.c_str());
    }
  }
  if (fd < 0) {
    Return_Exit_Ticket(f->ticket);
    return Fail(error);
  }
  // A file that is replaced keeps its permission bits, as it would had it
  // been truncated and written in place; only a new name gets 0666 less the
  // umask.
  if (f->replaces && ::fchmod(fd, st.st_mode & 0777) != 0) {
    const int why = errno;
    ::close(fd);
    if (f->unnamed || ::unlinkat(f->out_dir, f->temp_name.c_str(), 0) == 0) Return_Exit_Ticket(f->ticket);
    return Fail(why);
  }
  f->fd = fd;
  f->created = true;
  h = Add(table, std::move(f));
  return Done;
}

File_Step Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  return Create_With(path, not_same_as, h, true);
}

File_Step Create_Named(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  return Create_With(path, not_same_as, h, false);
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
  const bool in_view = f->pos >= f->view_pos && f->pos - f->view_pos <= f->view_len &&
                       n <= f->view_len - (f->pos - f->view_pos);
  if (n >= Buffer_Size && !in_view) {
    // A large read goes straight into the caller's memory, whatever the
    // view holds: the file's bytes are the same either way.
    f->open_size_held = false;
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
    f->written_end = std::max(f->written_end, f->pos);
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
    f->written_end = std::max(f->written_end, f->pos);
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
  if (f->open_size_held) {
    bytes = f->open_size;
    return Done;
  }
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
  // An unnamed file went with its descriptor.
  if (!f.temp_name.empty() && ::unlinkat(f.out_dir, f.temp_name.c_str(), 0) != 0 && errno != ENOENT) ok = Fail(errno);
  if (ok) Return_Exit_Ticket(f.ticket);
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

// Gives a complete unnamed output a name while its descriptor is still
// open: the final name itself when that is free (at_final), else a
// temporary name beside it that the rename then moves onto it, made and
// named for removal with every signal held.
File_Step Name_Unnamed(Open_File& f, bool& at_final) {
  if (!f.replaces) {
    if (Link_Unnamed(f.fd, f.out_dir, f.final_name)) {
      at_final = true;
      return Done;
    }
    if (errno != EEXIST) return Fail(errno);
    // Made meanwhile by another: it is replaced like any file of the name.
    f.replaces = true;
  }
  f.ticket = Take_Exit_Ticket();
  if (f.ticket == No_Ticket && Exit_Registry_Closed()) return Fail(EINTR);
  All_Signals_Held held;
  for (int tries = 0;; ++tries) {
    const std::string name = Temp_Name(f.final_name);
    if (Link_Unnamed(f.fd, f.out_dir, name)) {
      f.temp_name = name;
      Name_Exit_File(f.ticket, f.out_dir, name.c_str());
      return Done;
    }
    if (errno != EEXIST || tries == 99) {
      const int why = errno;
      Return_Exit_Ticket(f.ticket);
      f.ticket = No_Ticket;
      return Fail(why);
    }
  }
}

File_Step Commit(File_Handle h, Commit_Report& report) {
  report = Commit_Report{};
  Open_File* f = Lookup(h);
  if (!f || !f->created) return Fail(EBADF);
  // The file was made empty, so its size is where its furthest write ended.
  File_Step ok = Flush(*f);
  bool at_final = false;  // the unnamed file was linked straight onto the final name
  if (ok && f->unnamed) ok = Name_Unnamed(*f, at_final);
  if (const File_Step closed = Close_Fd(*f); !closed && ok) ok = closed;
  if (!ok && at_final && ::unlinkat(f->out_dir, f->final_name.c_str(), 0) != 0) ok = Fail(errno);
  if (ok && !at_final && ::renameat(f->out_dir, f->temp_name.c_str(), f->out_dir, f->final_name.c_str()) != 0)
    ok = Fail(errno);
  if (!ok) {
    Drop_Output(h, *f);
    return ok;
  }
  report.leftovers_removed = std::move(f->leftovers_removed);
  // Renamed: the temporary name is gone, and so is the need to remove it.
  Return_Exit_Ticket(f->ticket);
  report.replaced = f->replaces;
  report.size = f->written_end;
  Remove(table, h);
  return Done;
}

File_Step Close(File_Handle h) {
  Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (f->created) return Abandon(h);
  const File_Step ok = Close_Fd(*f);
  if (f->readable && !f->scratch) open_sources.fetch_sub(1, std::memory_order_relaxed);
  Remove(table, h);
  return ok;
}

// A scratch file has no name from the start where the file system can
// (O_TMPFILE, read and written); elsewhere it is made under a temporary
// name, named for the exit cleanup, and removed at once, every signal held
// in between, so that its blocks are the descriptor's alone either way.
File_Step Scratch(File_Handle& h) {
  h = No_File;
  const char* asked = std::getenv("TMPDIR");
  const std::string folder = asked && asked[0] == '/' ? asked : "/tmp";
  if (Exit_Registry_Closed()) return Fail(EINTR);
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(errno);
    const Exit_Ticket ticket = Take_Exit_Ticket();
    int error = ticket == No_Ticket && Exit_Registry_Closed() ? EINTR : 0;
    {
      All_Signals_Held held;
      for (int tries = 0; error == 0 && fd < 0; ++tries) {
        const std::string name = Temp_Name("scratch");
        fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
          if (errno != EEXIST || tries == 99) error = errno;
          continue;
        }
        Name_Exit_File(ticket, dir, name.c_str());
        if (::unlinkat(dir, name.c_str(), 0) != 0) {
          error = errno;
          ::close(fd);
          fd = -1;
        }
      }
    }
    Return_Exit_Ticket(ticket);
    ::close(dir);
    if (fd < 0) return Fail(error);
  }
  h = Enter(fd, false);
  Open_File* f = Lookup(h);
  f->readable = true;
  f->scratch = true;
  return Done;
}

// By the position alone, straight to the descriptor: the handle's view,
// buffers and position are left as they are, so that threads may share it.
File_Step Read_At(File_Handle h, void* buf, size_t n, uint64_t pos) {
  const Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (pos > uint64_t(INT64_MAX) || n > uint64_t(INT64_MAX) - pos) return Fail(EOVERFLOW);
  size_t got = 0;
  if (const File_Step s = Read_Some(f->fd, static_cast<uint8_t*>(buf), n, pos, got); !s) return s;
  return got == n ? Done : Refuse(File_Refusal::Short_Read);
}

File_Step Write_At(File_Handle h, const void* buf, size_t n, uint64_t pos) {
  const Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (pos > uint64_t(INT64_MAX) || n > uint64_t(INT64_MAX) - pos) return Fail(EOVERFLOW);
  const int error = Write_All(f->fd, static_cast<const uint8_t*>(buf), n, pos);
  return error ? Fail(error) : Done;
}

// The file's size stays what it is; the room of the bytes goes.
File_Step Let_Go(File_Handle h, uint64_t pos, uint64_t n) {
  const Open_File* f = Lookup(h);
  if (!f) return Fail(EBADF);
  if (pos > uint64_t(INT64_MAX) || n > uint64_t(INT64_MAX) - pos) return Fail(EOVERFLOW);
  for (;;) {
    if (::fallocate(f->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(pos), off_t(n)) == 0) return Done;
    if (errno != EINTR) return Fail(errno);
  }
}

const File_Layer posix_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size, At_End,
                                Close, Commit, Abandon, Scratch, Read_At, Write_At, Let_Go,
                                Posix_Current_Dir, Posix_List_Dir};
const File_Layer posix_named_files = {Open_Read, Create_Named, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size,
                                      At_End, Close, Commit, Abandon, Scratch, Read_At, Write_At,
                                      Let_Go, Posix_Current_Dir, Posix_List_Dir};

}  // namespace

const File_Layer& Posix_Files() { return posix_files; }

Output_Folders_Held::Output_Folders_Held() {
  const std::lock_guard<std::mutex> held(folder_holds.lock);
  ++folder_holds.holds;
}

Output_Folders_Held::~Output_Folders_Held() {
  std::vector<std::shared_ptr<Output_Folder>> gone;
  const std::lock_guard<std::mutex> held(folder_holds.lock);
  if (--folder_holds.holds == 0) gone.swap(folder_holds.folders);
}

const File_Layer& Posix_Named_Files() { return posix_named_files; }

int Posix_Open_Handles() { return Open_Count(table); }

const File_Layer* files = &posix_files;

}  // namespace platform
