// The open files of a file layer, by handle. A handle is the index of its
// entry; the entry of a closed file is empty and taken by the next open, so
// the table grows only to the most files open at once. Each layer keeps a
// table of its own kind of open file; the functions are inline because
// every file step looks its handle up, the conversions' small blocks too.
//
// Threads that convert side by side open, look up and close their own
// handles at once, so every look at the table holds its lock. An open
// file itself is used by the one thread whose handle names it, so the
// pointer a lookup gives stays good without the lock until that thread
// closes it.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files/files.h"

namespace platform {

template <typename File>
struct Handle_Table {
  mutable std::mutex lock;
  std::vector<std::unique_ptr<File>> entries;  // empty where a file was closed
};

// The open file a handle names; null for No_File, a closed or an unknown one.
template <typename File>
File* Find(const Handle_Table<File>& t, File_Handle h) {
  if (h < 0) return nullptr;
  const std::lock_guard<std::mutex> held(t.lock);
  if (size_t(h) >= t.entries.size()) return nullptr;
  return t.entries[size_t(h)].get();
}

// Enters an open file under the first free handle.
template <typename File>
File_Handle Add(Handle_Table<File>& t, std::unique_ptr<File> f) {
  const std::lock_guard<std::mutex> held(t.lock);
  for (size_t i = 0; i < t.entries.size(); ++i) {
    if (!t.entries[i]) {
      t.entries[i] = std::move(f);
      return File_Handle(i);
    }
  }
  t.entries.push_back(std::move(f));
  return File_Handle(t.entries.size() - 1);
}

// Lets go of a handle's file; false when the handle names none. The file
// is destroyed outside the lock.
template <typename File>
bool Remove(Handle_Table<File>& t, File_Handle h) {
  std::unique_ptr<File> gone;
  {
    const std::lock_guard<std::mutex> held(t.lock);
    if (h < 0 || size_t(h) >= t.entries.size() || !t.entries[size_t(h)]) return false;
    gone = std::move(t.entries[size_t(h)]);
  }
  return true;
}

// Forgets every handle.
template <typename File>
void Clear(Handle_Table<File>& t) {
  std::vector<std::unique_ptr<File>> gone;
  const std::lock_guard<std::mutex> held(t.lock);
  gone.swap(t.entries);
}

// How many handles are open.
template <typename File>
int Open_Count(const Handle_Table<File>& t) {
  const std::lock_guard<std::mutex> held(t.lock);
  int n = 0;
  for (const auto& f : t.entries) n += f != nullptr;
  return n;
}

}  // namespace platform
