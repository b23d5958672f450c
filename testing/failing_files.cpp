#include "testing/failing_files.h"

namespace testbed {

Failing_State failing;

namespace {

using platform::Dir_Entry;
using platform::File_Handle;
using platform::File_Layer;
using platform::No_File;

// Counts the step and tells whether it is the one to fail.
bool Fails(const char* name) {
  ++failing.steps;
  const bool fail = failing.steps == failing.fail_at;
  failing.trace.push_back(fail ? std::string(name) + "!" : std::string(name));
  if (fail) platform::Last_Fault = platform::File_Fault{failing.error, platform::File_Refusal::None};
  return fail;
}

bool Open_Read(const std::string& path, File_Handle& h) {
  h = No_File;
  if (Fails("open_read")) return false;
  const bool ok = failing.inner->open_read(path, h);
  if (ok) failing.open.insert(h);
  return ok;
}

bool Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  h = No_File;
  if (Fails("create")) return false;
  const bool ok = failing.inner->create(path, not_same_as, h);
  if (ok) failing.open.insert(h);
  return ok;
}

bool Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  if (Fails("read_up_to")) return false;
  return failing.inner->read_up_to(h, buf, n, got);
}

bool Read_Exact(File_Handle h, void* buf, size_t n) {
  if (Fails("read_exact")) return false;
  return failing.inner->read_exact(h, buf, n);
}

bool Write(File_Handle h, const void* buf, size_t n) {
  if (Fails("write")) return false;
  const bool ok = failing.inner->write(h, buf, n);
  if (ok) failing.written += n;
  return ok;
}

bool Seek(File_Handle h, uint64_t pos) {
  if (Fails("seek")) return false;
  return failing.inner->seek(h, pos);
}

bool Reserve(File_Handle h, uint64_t bytes) {
  if (Fails("reserve")) return false;
  return failing.inner->reserve(h, bytes);
}

bool Size(File_Handle h, uint64_t& bytes) {
  if (Fails("size")) return false;
  return failing.inner->size(h, bytes);
}

bool At_End(File_Handle h, bool& end) {
  if (Fails("at_end")) return false;
  return failing.inner->at_end(h, end);
}

bool Close(File_Handle h) {
  const bool fail = Fails("close");
  // The inner close runs even for the failing step: a close that fails
  // still releases the handle.
  const platform::File_Fault fault = platform::Last_Fault;
  const bool ok = failing.inner->close(h);
  if (fail) platform::Last_Fault = fault;
  failing.open.erase(h);
  return ok && !fail;
}

bool Commit(File_Handle h, platform::Commit_Report& report) {
  report = platform::Commit_Report{};
  const bool fail = Fails("commit");
  bool ok = false;
  if (fail) {
    // The inner abandon keeps the recorded cause, whatever it reports.
    const platform::File_Fault fault = platform::Last_Fault;
    failing.inner->abandon(h);
    platform::Last_Fault = fault;
  } else {
    ok = failing.inner->commit(h, report);
  }
  failing.open.erase(h);
  return ok;
}

bool Abandon(File_Handle h) {
  const bool fail = Fails("abandon");
  const platform::File_Fault fault = platform::Last_Fault;
  const bool ok = failing.inner->abandon(h);
  if (fail) platform::Last_Fault = fault;
  failing.open.erase(h);
  return ok && !fail;
}

bool Current_Dir(std::string& dir) { return failing.inner->current_dir(dir); }

bool List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries) {
  return failing.inner->list_dir(dir, entries);
}

const File_Layer failing_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Reserve, Size, At_End,
                                  Close, Commit, Abandon, Current_Dir, List_Dir};

}  // namespace

const platform::File_Layer& Failing_Files(const platform::File_Layer& inner, long fail_at, int error) {
  failing = Failing_State{};
  failing.inner = &inner;
  failing.fail_at = fail_at;
  failing.error = error;
  return failing_files;
}

}  // namespace testbed
