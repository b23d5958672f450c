#include "testing/failing_files.h"

namespace testbed {

Failing_State failing;

namespace {

using platform::Dir_Entry;
using platform::File_Handle;
using platform::File_Layer;
using platform::File_Step;
using platform::No_File;

// The state is shared by every thread that calls a step; the inner layer
// is called outside the lock, as it takes care of itself.
std::mutex state_lock;
using Held = std::lock_guard<std::mutex>;

bool Counts_Path(const std::string& path) {
  const std::string& only = failing.only;
  return only.empty() || (path.size() >= only.size() && path.compare(path.size() - only.size(), only.size(), only) == 0);
}

bool Counts_Handle(File_Handle h) {
  if (failing.only.empty()) return true;
  const auto it = failing.open.find(h);
  return it != failing.open.end() && it->second;
}

// Counts the step, when it counts, and tells whether it is the one to fail.
bool Fails(const char* name, bool counts) {
  if (!counts) return false;
  ++failing.steps;
  const bool fail = failing.steps == failing.fail_at;
  failing.trace.push_back(fail ? std::string(name) + "!" : std::string(name));
  return fail;
}

File_Step Failure() { return File_Step{false, platform::File_Fault{failing.error, platform::File_Refusal::None}}; }

// A step on an open handle: counted by the handle's file.
bool Fails_On(const char* name, File_Handle h, File_Step& failure) {
  const Held held(state_lock);
  const bool fail = Fails(name, Counts_Handle(h));
  if (fail) failure = Failure();
  return fail;
}

File_Step Open_Read(const std::string& path, File_Handle& h) {
  h = No_File;
  bool counts;
  {
    const Held held(state_lock);
    counts = Counts_Path(path);
    if (Fails("open_read", counts)) return Failure();
  }
  const File_Step ok = failing.inner->open_read(path, h);
  const Held held(state_lock);
  if (ok) failing.open[h] = counts;
  return ok;
}

File_Step Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  h = No_File;
  bool counts;
  {
    const Held held(state_lock);
    counts = Counts_Path(path);
    if (Fails("create", counts)) return Failure();
  }
  const File_Step ok = failing.inner->create(path, not_same_as, h);
  const Held held(state_lock);
  if (ok) failing.open[h] = counts;
  return ok;
}

File_Step Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  File_Step failure;
  if (Fails_On("read_up_to", h, failure)) return failure;
  return failing.inner->read_up_to(h, buf, n, got);
}

File_Step Read_Exact(File_Handle h, void* buf, size_t n) {
  File_Step failure;
  if (Fails_On("read_exact", h, failure)) return failure;
  return failing.inner->read_exact(h, buf, n);
}

File_Step Write(File_Handle h, const void* buf, size_t n) {
  File_Step failure;
  if (Fails_On("write", h, failure)) return failure;
  const File_Step ok = failing.inner->write(h, buf, n);
  const Held held(state_lock);
  if (ok) failing.written += n;
  return ok;
}

File_Step Seek(File_Handle h, uint64_t pos) {
  File_Step failure;
  if (Fails_On("seek", h, failure)) return failure;
  return failing.inner->seek(h, pos);
}

File_Step Reserve(File_Handle h, uint64_t bytes) {
  File_Step failure;
  if (Fails_On("reserve", h, failure)) return failure;
  return failing.inner->reserve(h, bytes);
}

File_Step Size(File_Handle h, uint64_t& bytes) {
  File_Step failure;
  if (Fails_On("size", h, failure)) return failure;
  return failing.inner->size(h, bytes);
}

File_Step At_End(File_Handle h, bool& end) {
  File_Step failure;
  if (Fails_On("at_end", h, failure)) return failure;
  return failing.inner->at_end(h, end);
}

// The handle is forgotten before the inner step lets it go, so that
// another thread's open that is given the same handle is entered anew.
void Forget(File_Handle h) {
  const Held held(state_lock);
  failing.open.erase(h);
}

// A close or abandon: the inner step runs even for the failing one, as a
// step that fails still releases the handle.
File_Step Release(const char* name, File_Step (*inner)(File_Handle), File_Handle h) {
  File_Step failure;
  const bool fail = Fails_On(name, h, failure);
  Forget(h);
  const File_Step ok = inner(h);
  return fail ? failure : ok;
}

File_Step Close(File_Handle h) { return Release("close", failing.inner->close, h); }

File_Step Commit(File_Handle h, platform::Commit_Report& report) {
  report = platform::Commit_Report{};
  File_Step failure;
  const bool fail = Fails_On("commit", h, failure);
  Forget(h);
  // The failing commit abandons the output instead; its own cause stands,
  // whatever the inner abandon gives.
  if (fail) {
    failing.inner->abandon(h);
    return failure;
  }
  return failing.inner->commit(h, report);
}

File_Step Abandon(File_Handle h) { return Release("abandon", failing.inner->abandon, h); }

// A scratch file has no path: it counts when every file does.
File_Step Scratch(File_Handle& h) {
  h = No_File;
  bool counts;
  {
    const Held held(state_lock);
    counts = failing.only.empty();
    if (Fails("scratch", counts)) return Failure();
  }
  const File_Step ok = failing.inner->scratch(h);
  const Held held(state_lock);
  if (ok) failing.open[h] = counts;
  return ok;
}

File_Step Read_At(File_Handle h, void* buf, size_t n, uint64_t pos) {
  File_Step failure;
  if (Fails_On("read_at", h, failure)) return failure;
  return failing.inner->read_at(h, buf, n, pos);
}

File_Step Write_At(File_Handle h, const void* buf, size_t n, uint64_t pos) {
  File_Step failure;
  if (Fails_On("write_at", h, failure)) return failure;
  const File_Step ok = failing.inner->write_at(h, buf, n, pos);
  const Held held(state_lock);
  if (ok) failing.written += n;
  return ok;
}

File_Step Let_Go(File_Handle h, uint64_t pos, uint64_t n) {
  File_Step failure;
  if (Fails_On("let_go", h, failure)) return failure;
  return failing.inner->let_go(h, pos, n);
}

File_Step Current_Dir(std::string& dir) { return failing.inner->current_dir(dir); }

File_Step List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries) {
  return failing.inner->list_dir(dir, entries);
}

const File_Layer failing_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size, At_End,
                                  Close, Commit, Abandon, Scratch, Read_At, Write_At, Let_Go, Current_Dir,
                                  List_Dir};

}  // namespace

const platform::File_Layer& Failing_Files(const platform::File_Layer& inner, long fail_at, int error,
                                          const std::string& only) {
  const Held held(state_lock);
  failing = Failing_State{};
  failing.inner = &inner;
  failing.fail_at = fail_at;
  failing.error = error;
  failing.only = only;
  return failing_files;
}

}  // namespace testbed
