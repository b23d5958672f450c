#include "testing/failing_files.h"

namespace platform::failing {

State state;

namespace {

// Counts the step and tells whether it is the one to fail.
bool Fails(const char* name) {
  ++state.steps;
  const bool fail = state.steps == state.fail_at;
  state.trace.push_back(fail ? std::string(name) + "!" : std::string(name));
  return fail;
}

bool Open_Read(const std::string& path, File_Handle& h) {
  h = No_File;
  if (Fails("open_read")) return false;
  const bool ok = state.inner->open_read(path, h);
  if (ok) state.open.insert(h);
  return ok;
}

bool Create(const std::string& path, File_Handle not_same_as, File_Handle& h) {
  h = No_File;
  if (Fails("create")) return false;
  const bool ok = state.inner->create(path, not_same_as, h);
  if (ok) state.open.insert(h);
  return ok;
}

bool Read_Up_To(File_Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  if (Fails("read_up_to")) return false;
  return state.inner->read_up_to(h, buf, n, got);
}

bool Read_Exact(File_Handle h, void* buf, size_t n) {
  if (Fails("read_exact")) return false;
  return state.inner->read_exact(h, buf, n);
}

bool Write(File_Handle h, const void* buf, size_t n) {
  if (Fails("write")) return false;
  const bool ok = state.inner->write(h, buf, n);
  if (ok) state.written += n;
  return ok;
}

bool Seek(File_Handle h, uint64_t pos) {
  if (Fails("seek")) return false;
  return state.inner->seek(h, pos);
}

bool Size(File_Handle h, uint64_t& bytes) {
  if (Fails("size")) return false;
  return state.inner->size(h, bytes);
}

bool At_End(File_Handle h, bool& end) {
  if (Fails("at_end")) return false;
  return state.inner->at_end(h, end);
}

bool Close(File_Handle h) {
  const bool fail = Fails("close");
  // The inner close runs even for the failing step: a close that fails
  // still releases the handle.
  const bool ok = state.inner->close(h);
  state.open.erase(h);
  return ok && !fail;
}

bool Current_Dir(std::string& dir) { return state.inner->current_dir(dir); }

bool List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries) {
  return state.inner->list_dir(dir, entries);
}

const File_Layer failing_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Size,
                                  At_End, Close, Current_Dir, List_Dir};

}  // namespace

const File_Layer& Failing_Files(const File_Layer& inner, long fail_at) {
  state = State{};
  state.inner = &inner;
  state.fail_at = fail_at;
  return failing_files;
}

}  // namespace platform::failing
