#include "testing/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files/handle_table.h"

namespace testbed {

Memory_Store store;

namespace {

using platform::Dir_Entry;
using platform::File_Handle;
using platform::File_Layer;
using platform::No_File;

// No test or fuzz input needs more; a seek far out followed by a write must
// fail rather than exhaust memory.
constexpr uint64_t Max_File_Size = uint64_t(1) << 30;

// A created file keeps its bytes here until it is committed, so the name
// holds what it had before until then.
struct Open_File {
  std::string name;
  uint64_t pos = 0;
  bool writable = false;
  bool replaces = false;
  std::vector<uint8_t> bytes;
};

// Never destroyed, as the POSIX layer's: readings may close their files as
// the program ends.
platform::Handle_Table<Open_File>& table = *new platform::Handle_Table<Open_File>;
// Every step holds it for its whole length: the store's vectors are shared
// by all the handles, and conversions on other threads commit into it.
std::mutex store_lock;
using Held = std::lock_guard<std::mutex>;

Open_File* Lookup(File_Handle h) { return Find(table, h); }

File_Handle Enter(const std::string& name, bool writable) {
  return Add(table, std::make_unique<Open_File>(Open_File{name, 0, writable, false, {}}));
}

// Failures here name no cause, as a test double's do unless a test asks.
constexpr platform::File_Step Fail() { return platform::File_Step{false, {}}; }
constexpr platform::File_Step Done = platform::Step_Done();

std::vector<uint8_t>* Data(Open_File& f) {
  if (f.writable) return &f.bytes;
  auto it = store.files.find(f.name);
  return it == store.files.end() ? nullptr : &it->second;
}

platform::File_Step Open_Read(const std::string& path, File_Handle& h) {
  const Held held(store_lock);
  h = No_File;
  const std::string k = Memory_Key(path);
  if (!store.files.count(k)) return Fail();
  h = Enter(k, false);
  return Done;
}

platform::File_Step Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  const Held held(store_lock);
  h = No_File;
  const std::string k = Memory_Key(path);
  if (k.empty() || store.dirs.count(k) || store.read_only.count(k)) return Fail();
  if (const Open_File* other = Lookup(not_same_as); other && other->name == k) return Fail();
  h = Enter(k, true);
  Lookup(h)->replaces = store.files.count(k) != 0;
  return Done;
}

platform::File_Step Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  const Held held(store_lock);
  got = 0;
  Open_File* f = Lookup(h);
  if (!f) return Fail();
  const std::vector<uint8_t>* d = Data(*f);
  if (!d) return Fail();
  if (f->pos < d->size()) {
    got = size_t(std::min<uint64_t>(n, d->size() - f->pos));
    std::memcpy(buf, d->data() + f->pos, got);
    f->pos += got;
  }
  return Done;
}

platform::File_Step Read_Exact(File_Handle h, void* buf, size_t n) {
  size_t got = 0;
  if (const platform::File_Step s = Read_Up_To(h, buf, n, got); !s) return s;
  if (got == n) return Done;
  return platform::Step_Refused(platform::File_Refusal::Short_Read);
}

platform::File_Step Write(File_Handle h, const void* buf, size_t n) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  std::vector<uint8_t>* d = Data(*f);
  if (!d || f->pos + n > Max_File_Size) return Fail();
  if (d->size() < f->pos + n) d->resize(size_t(f->pos + n));
  if (n > 0) std::memcpy(d->data() + f->pos, buf, n);
  f->pos += n;
  return Done;
}

platform::File_Step Seek(File_Handle h, uint64_t pos) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  if (!f) return Fail();
  f->pos = pos;
  return Done;
}

// Memory has no blocks to set aside; a created file may take the bytes.
platform::File_Step Reserve(File_Handle h, uint64_t bytes) {
  const Held held(store_lock);
  const Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  if (bytes > Max_File_Size) return platform::Step_Failed(EFBIG);
  return Done;
}

platform::File_Step Size(File_Handle h, uint64_t& bytes) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  const std::vector<uint8_t>* d = f ? Data(*f) : nullptr;
  if (!d) return Fail();
  bytes = d->size();
  return Done;
}

platform::File_Step At_End(File_Handle h, bool& end) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  const std::vector<uint8_t>* d = f ? Data(*f) : nullptr;
  if (!d) return Fail();
  end = f->pos >= d->size();
  return Done;
}

platform::File_Step Close(File_Handle h) {
  const Held held(store_lock);
  return Remove(table, h) ? Done : Fail();
}

platform::File_Step Commit(File_Handle h, platform::Commit_Report& report) {
  const Held held(store_lock);
  report = platform::Commit_Report{};
  Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  report.replaced = f->replaces;
  report.size = f->bytes.size();
  store.files[f->name] = std::move(f->bytes);
  Remove(table, h);
  return Done;
}

platform::File_Step Abandon(File_Handle h) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  Remove(table, h);
  return Done;
}

// A scratch file is a created file that is never committed.
platform::File_Step Scratch(File_Handle& h) {
  const Held held(store_lock);
  h = Enter("", true);
  return Done;
}

platform::File_Step Read_At(File_Handle h, void* buf, size_t n, uint64_t pos) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  const std::vector<uint8_t>* d = f ? Data(*f) : nullptr;
  if (!d) return Fail();
  if (pos > d->size() || n > d->size() - pos) return platform::Step_Refused(platform::File_Refusal::Short_Read);
  if (n > 0) std::memcpy(buf, d->data() + pos, n);
  return Done;
}

platform::File_Step Write_At(File_Handle h, const void* buf, size_t n, uint64_t pos) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  std::vector<uint8_t>* d = Data(*f);
  if (!d || pos > Max_File_Size || n > Max_File_Size - pos) return Fail();
  if (d->size() < pos + n) d->resize(size_t(pos + n));
  if (n > 0) std::memcpy(d->data() + pos, buf, n);
  return Done;
}

// The bytes read as zeros after, as where the file system gives the room back.
platform::File_Step Let_Go(File_Handle h, uint64_t pos, uint64_t n) {
  const Held held(store_lock);
  Open_File* f = Lookup(h);
  if (!f || !f->writable) return Fail();
  std::vector<uint8_t>& d = f->bytes;
  if (pos < d.size()) std::fill(d.begin() + long(pos), d.begin() + long(pos + std::min<uint64_t>(n, d.size() - pos)), 0);
  return Done;
}

platform::File_Step Current_Dir(std::string& dir) {
  // assign(1, '/') rather than = "/": GCC 12 at -O2 warns falsely (-Wrestrict)
  // about the literal's assignment.
  dir.assign(1, '/');
  return Done;
}

platform::File_Step List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries) {
  const Held held(store_lock);
  entries.clear();
  std::string prefix = Memory_Key(dir);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  if (!prefix.empty() && !store.dirs.count(prefix.substr(0, prefix.size() - 1))) return Fail();
  auto add = [&](const std::string& name, bool is_dir, uint64_t size) {
    if (name.compare(0, prefix.size(), prefix) != 0) return;
    const std::string rest = name.substr(prefix.size());
    if (rest.empty() || rest.find('/') != std::string::npos) return;
    entries.push_back(Dir_Entry{rest, is_dir, rest[0] == '.', size, 0});
  };
  if (!prefix.empty()) entries.push_back(Dir_Entry{"..", true, false, 0, 0});
  for (const auto& d : store.dirs) add(d, true, 0);
  for (const auto& [name, bytes] : store.files) add(name, false, bytes.size());
  return Done;
}

const File_Layer memory_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size, At_End,
                                 Close, Commit, Abandon, Scratch, Read_At, Write_At, Let_Go, Current_Dir,
                                 List_Dir};

}  // namespace

std::string Memory_Key(const std::string& path) {
  size_t i = 0;
  for (;;) {
    if (path.compare(i, 2, "./") == 0) {
      i += 2;
    } else if (i < path.size() && path[i] == '/') {
      ++i;
    } else {
      break;
    }
  }
  return path.substr(i);
}

void Reset_Memory_Files() {
  const Held held(store_lock);
  store = Memory_Store{};
  Clear(table);
}

int Open_Memory_Handles() { return Open_Count(table); }

const platform::File_Layer& Memory_Files() { return memory_files; }

}  // namespace testbed
