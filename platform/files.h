// The file seam. Every file step of a pre-read or a conversion, and every
// directory read of the picker, goes through the one File_Layer in use: the
// POSIX layer in the program, a failing or memory-backed layer in tests and
// the fuzzer. Every step reports success or failure; none throws.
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

struct File_Layer {
  // Open an existing file for reading only.
  bool (*open_read)(const std::string& path, File_Handle& h);
  // Create a file, replacing one of the same name. Fails, and leaves that
  // file untouched, when it is the same file (by identity) as not_same_as,
  // so an output can never empty its own source.
  bool (*create)(const std::string& path, File_Handle not_same_as, File_Handle& h);
  // Read up to n bytes; got is how many arrived (0 at the end is no failure).
  bool (*read_up_to)(File_Handle h, void* buf, size_t n, size_t& got);
  // Read exactly n bytes; fewer is a failure.
  bool (*read_exact)(File_Handle h, void* buf, size_t n);
  // Write n bytes; fewer is a failure.
  bool (*write)(File_Handle h, const void* buf, size_t n);
  // Move to a byte position.
  bool (*seek)(File_Handle h, uint64_t pos);
  // The file's size in bytes.
  bool (*size)(File_Handle h, uint64_t& bytes);
  // Position at or past the size.
  bool (*at_end)(File_Handle h, bool& end);
  // Close; buffered writes still pending fail here at the latest. The handle
  // is released even when the close fails.
  bool (*close)(File_Handle h);

  // The current directory, ending in "/".
  bool (*current_dir)(std::string& dir);
  // The entries of a directory, "." left out, in the file system's order.
  bool (*list_dir)(const std::string& dir, std::vector<Dir_Entry>& entries);
};

// The layer in use; the POSIX one unless a test put another in its place.
extern const File_Layer* files;

const File_Layer& Posix_Files();

}  // namespace platform
