// The threads of the test process, for tests that a piece of work leaves
// none of its own running.
#pragma once

namespace testing_support {

// The threads the process runs now, as /proc/self/task lists them.
int Thread_Count();

// The thread count once it has come down to want, or what it still is
// after two seconds. A joined thread has finished its work, but the kernel
// lists it until it has reaped it, a moment later: a test that reads the
// count at once sees that moment now and then.
int Thread_Count_Down_To(int want);

}  // namespace testing_support
