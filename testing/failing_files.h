// A file layer for tests that wraps another and makes one chosen step fail.
// Steps are counted from 1 over every call of the sixteen file steps (open,
// create, read up to, read exactly, write, seek, reserve, size, end test,
// close, commit, abandon, scratch, read at, write at, let go); directory
// listing passes through uncounted. The failing step does nothing to any file,
// except that a failing close, commit or abandon still releases its
// handle, as every one of them must, and a created file it releases is
// abandoned. The failing step returns the errno the test asked for as its
// cause, or no cause.
//
// Steps may come from many threads at once. With `only` given, just the
// steps of files whose path ends in it are counted (and traced): its open
// or create and every step on the handle that gave, so that one
// conversion of several running side by side meets the failure.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace testbed {

struct Failing_State {
  const platform::File_Layer* inner = nullptr;
  long fail_at = 0;                      // the step that fails; 0 for none
  int error = 0;                         // the errno the failing step gives
  std::string only;                      // counted: the files whose path ends in it; empty for all
  long steps = 0;                        // steps counted so far
  std::map<platform::File_Handle, bool> open;  // opened through this layer and not yet closed: counted or not
  std::vector<std::string> trace;        // each counted step's name; the failed one ends in "!"
  uint64_t written = 0;                  // bytes of the writes that succeeded
};

// Tests read it once the steps are done.
extern Failing_State failing;

// Resets the counts and arms step fail_at (0: a run with no failure, to
// count its steps) to fail with error as its cause, counting the files
// `only` names (empty: every file). Returns the layer, to be put in
// platform::files.
const platform::File_Layer& Failing_Files(const platform::File_Layer& inner, long fail_at, int error = 0,
                                          const std::string& only = "");

}  // namespace testbed
