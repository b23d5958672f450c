// The file seam. Every file step of a pre-read or a conversion, and every
// directory read of the picker, goes through the one File_Layer in use: the
// POSIX layer in the program, a failing or memory-backed layer in tests and
// the fuzzer. Every step reports success or failure, and why, in what it
// returns; none throws and none leaves a record behind it, so any number of
// threads may call a layer at once, each with handles of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A handle names one open file of the layer; No_File is none.
using File_Handle = int;
constexpr File_Handle No_File = -1;

struct Dir_Entry {
  std::string name;      // bytes as the file system gave them
  bool is_dir = false;
  bool hidden = false;   // the name starts with "."
  uint64_t size = 0;
  int64_t mtime = 0;     // seconds since the epoch, local time applied by the viewer
};

// Why a step failed, as the layer that failed it recorded: the errno of the
// system call that failed, or one of the layer's own refusals.
enum class File_Refusal : uint8_t {
  None,
  Same_As_Source,  // create: the output would be the source itself
  Short_Read,      // read_exact: fewer bytes than asked arrived
  Source_Changed,  // a read: the file shrank or changed under the reader
  Foreign_Link,    // create: the output's name is a link the kernel's rule for shared folders would not follow
};

struct File_Fault {
  int error = 0;  // 0 when the failure was no system call's
  File_Refusal refusal = File_Refusal::None;
};

// What a step did: done, or failed with its cause (all zero when the layer
// knows none). The cause goes with the step that failed, so a caller keeps
// it before any close that follows.
struct File_Step {
  bool ok = true;
  File_Fault fault{};
  explicit constexpr operator bool() const { return ok; }
};
// A step done, and a step failed for a system call's errno or one of the
// layer's own refusals.
constexpr File_Step Step_Done() { return File_Step{}; }
constexpr File_Step Step_Failed(int error) { return File_Step{false, File_Fault{error, File_Refusal::None}}; }
constexpr File_Step Step_Refused(File_Refusal why) { return File_Step{false, File_Fault{0, why}}; }

// What a committed output was: whether a file had its name before, and its
// size in bytes.
struct Commit_Report {
  bool replaced = false;
  uint64_t size = 0;
  // The unfinished outputs of earlier runs that died (killed, crashed, cut
  // off by a power failure) which the create removed from the output's
  // folder: their names there.
  std::vector<std::string> leftovers_removed{};
};

// A handle is used by one thread at a time (read_at, write_at and let_go
// aside); different handles may be used by different threads at once.
struct File_Layer {
  // Open an existing file for reading only.
  File_Step (*open_read)(const std::string& path, File_Handle& h);
  // Create an output named path. Its bytes go to a new file of its own until
  // commit gives it the final name, so a file that has the name now stays
  // whole until the output is complete. Fails at once, touching nothing,
  // when the name is a directory, an existing file without a write bit, or
  // the same file (by identity) as not_same_as, so an output can never
  // empty its own source. A symbolic link of that name is written through:
  // the output replaces its target, unless the link lies in a sticky
  // folder that anyone may write (/tmp) and is owned neither by the folder's
  // owner nor by this process's user, which the kernel's protected-symlinks
  // rule would not follow either (Foreign_Link).
  File_Step (*create)(const std::string& path, File_Handle not_same_as, File_Handle& h);
  // Read up to n bytes; got is how many arrived (0 at the end is no failure).
  File_Step (*read_up_to)(File_Handle h, void* buf, size_t n, size_t& got);
  // Read exactly n bytes; fewer is a failure.
  File_Step (*read_exact)(File_Handle h, void* buf, size_t n);
  // Write n bytes; fewer is a failure.
  File_Step (*write)(File_Handle h, const void* buf, size_t n);
  // Move to a byte position.
  File_Step (*seek)(File_Handle h, uint64_t pos);
  // Set aside the disk blocks of a created file's first `bytes` bytes
  // without changing its size, so that the writes that fill them find the
  // room taken and a full disk shows before any of them. Fails with
  // EOPNOTSUPP or ENOSYS where the file system cannot; blocks set aside
  // go with the file when it is abandoned.
  File_Step (*reserve)(File_Handle h, uint64_t bytes);
  // The file's size in bytes.
  File_Step (*size)(File_Handle h, uint64_t& bytes);
  // Position at or past the size.
  File_Step (*at_end)(File_Handle h, bool& end);
  // Close; buffered writes still pending fail here at the latest. The handle
  // is released even when the close fails. A created file that is closed
  // instead of committed is abandoned.
  File_Step (*close)(File_Handle h);
  // Closes a created file and gives it its final name. When any of that
  // fails the file is removed and the name keeps what it had. The handle is
  // released either way.
  File_Step (*commit)(File_Handle h, Commit_Report& report);
  // Closes a created file and removes it; the final name keeps what it had.
  // The handle is released even when the removal fails.
  File_Step (*abandon)(File_Handle h);
  // A file of the program's own, read and written through h, that no other
  // process sees and that goes when h is closed (or the run ends any way
  // at all): for bytes too many to hold in memory that are read back once.
  // Made in $TMPDIR (a path from "/"), else /tmp.
  File_Step (*scratch)(File_Handle& h);
  // Read exactly n bytes from byte position pos, or write n bytes there
  // (fewer is a failure either way), by the position alone: the handle's
  // own position and buffers are neither used nor moved, so these are for
  // a handle no other step reads or writes (a scratch file, or a source
  // read by position alone). Unlike every other step, many threads may
  // call them at once on one handle, each on bytes of its own.
  File_Step (*read_at)(File_Handle h, void* buf, size_t n, uint64_t pos);
  File_Step (*write_at)(File_Handle h, const void* buf, size_t n, uint64_t pos);
  // The n bytes from pos of a scratch file will not be read again: their
  // room goes back to the system now rather than at the close, and they
  // read as zeros after. Fails with EOPNOTSUPP where the file system
  // cannot; the bytes are then kept until the close. Many threads may call
  // it at once on one handle, as read_at.
  File_Step (*let_go)(File_Handle h, uint64_t pos, uint64_t n);

  // The current directory, ending in "/".
  File_Step (*current_dir)(std::string& dir);
  // The entries of a directory, "." left out, in the file system's order.
  File_Step (*list_dir)(const std::string& dir, std::vector<Dir_Entry>& entries);
};

// The layer in use; the POSIX one unless a test put another in its place.
extern const File_Layer* files;

const File_Layer& Posix_Files();
// The same layer as file systems without O_TMPFILE have it: every output
// is made under its temporary name from the start.
const File_Layer& Posix_Named_Files();
// How many handles of the POSIX layer are open now.
int Posix_Open_Handles();

// While one lives, the POSIX layer opens the folder of its outputs once
// for every output made in it under the same folder path, and asks what
// it is once: a batch of many small outputs into one folder pays for its
// folder once, not once an output. The outputs go into the folder the path
// named when the first of them was made, so a run that holds folders must
// not change its current directory meanwhile. Holds may nest and come
// from any thread; the folders are let go when the last one ends.
struct Output_Folders_Held {
  Output_Folders_Held();
  ~Output_Folders_Held();
  Output_Folders_Held(const Output_Folders_Held&) = delete;
  Output_Folders_Held& operator=(const Output_Folders_Held&) = delete;
};

}  // namespace platform
