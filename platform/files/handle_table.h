// The open files of a file layer, by handle. A handle is the index of its
// entry; the entry of a closed file is empty and taken by the next open, so
// the table grows only to the most files open at once. Each layer keeps a
// table of its own kind of open file; the functions are inline because
// every file step looks its handle up, the conversions' small blocks too.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/files/files.h"

namespace platform {

template <typename File>
struct Handle_Table {
  std::vector<std::unique_ptr<File>> entries;  // empty where a file was closed
};

// The open file a handle names; null for No_File, a closed or an unknown one.
template <typename File>
File* Find(const Handle_Table<File>& t, File_Handle h) {
  if (h < 0 || size_t(h) >= t.entries.size()) return nullptr;
  return t.entries[size_t(h)].get();
}

// Enters an open file under the first free handle.
template <typename File>
File_Handle Add(Handle_Table<File>& t, std::unique_ptr<File> f) {
  for (size_t i = 0; i < t.entries.size(); ++i) {
    if (!t.entries[i]) {
      t.entries[i] = std::move(f);
      return File_Handle(i);
    }
  }
  t.entries.push_back(std::move(f));
  return File_Handle(t.entries.size() - 1);
}

// Lets go of a handle's file; false when the handle names none.
template <typename File>
bool Remove(Handle_Table<File>& t, File_Handle h) {
  if (!Find(t, h)) return false;
  t.entries[size_t(h)].reset();
  return true;
}

// How many handles are open.
template <typename File>
int Open_Count(const Handle_Table<File>& t) {
  int n = 0;
  for (const auto& f : t.entries) n += f != nullptr;
  return n;
}

}  // namespace platform
