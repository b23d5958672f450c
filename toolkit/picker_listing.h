// What the picker lists and how it names things: reading and filtering a
// directory, the sorts, mask matching, the cells a name shows as, and the
// rules that turn typed text into a name or a new listing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace toolkit {

enum class Sort_Key { Disk, Name, Extension, Size, Time };

struct Listing {
  std::string dir;   // absolute, without "." or ".." parts, ending in "/"
  std::string mask;
  // Subdirectories (".." first) then the matching files, each group in the
  // order the file system gave it.
  std::vector<platform::Dir_Entry> entries;
  size_t dir_count = 0;
  // The order shown: indices into entries, directories still ahead of files.
  std::vector<uint32_t> order;
  uint64_t file_bytes = 0;
};

// Reads dir through platform::files and keeps the subdirectories (when
// with_dirs), ".." included except at "/", then the files matching mask;
// hidden entries and "." are left out. On failure returns false and leaves
// out untouched.
bool Read_Listing(const std::string& dir, const std::string& mask, bool with_dirs, Listing& out);

// Orders each group of the listing by key; ties keep the file system's
// order. ".." stays first.
void Sort_Listing(Listing& listing, Sort_Key key, bool descending);

// Whether name matches the wildcard mask: "*" any run, "?" one character,
// letters without regard to case; a mask ending in ".*" also takes a name
// without an extension, so "*.*" matches every name. Only ASCII letters have
// a case. An empty mask is "*.*".
bool Mask_Matches(std::string_view name, std::string_view mask);

// The code page 437 cells that show a name: UTF-8 decoded, a character with
// a code page 437 glyph as that glyph, any other character, a control
// character or a byte that is not UTF-8 as "?". One cell per character.
std::string Display_Name(std::string_view name);

// The path line: the cells of dir + mask, cut at the front to room cells with
// a left pointer (code 17) in the first cell when they do not fit.
std::string Path_Line(std::string_view dir, std::string_view mask, size_t room);

// An absolute path without empty, "." or ".." parts, ending in "/".
std::string Normal_Dir(std::string_view absolute);
// The directory above dir ("/" for "/").
std::string Parent_Dir(const std::string& dir);

// What a text typed in an entry box asks for.
struct Typed_Request {
  enum Kind { Nothing, Name, New_Listing } kind = Nothing;
  std::string name;  // Name: the name to return
  // New_Listing: the directory and mask to list. Name: the directory the
  // name stands for, should it be one.
  std::string dir;
  std::string mask;
};
// A typed name: text without "/" is relative to the listing directory, text
// with "/" stands as typed (relative names are then relative to start_dir,
// the process's current directory). Text ending in "/" lists that directory
// with "*.*"; text holding "*" or "?" lists its directory part with the rest
// as the mask; anything else is a name, which the picker lists with its mask
// instead of returning when it is a directory.
Typed_Request Resolve_Typed_Name(std::string_view text, const std::string& listing_dir,
                                 const std::string& start_dir);
// A typed directory, after the same rules; a last part holding "*" or "?" is
// the new mask, otherwise the mask stays.
Typed_Request Resolve_Typed_Dir(std::string_view text, const std::string& listing_dir,
                                const std::string& start_dir, const std::string& mask);

}  // namespace toolkit
