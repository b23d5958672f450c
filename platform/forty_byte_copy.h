// The conversions move their samples in blocks of 40 bytes, and the POSIX
// file steps copy each block out of the read view or into the write buffer.
// A copy of that size is given to memcpy as the constant 40, so it becomes
// a few inline moves rather than a call; any other size is an ordinary
// memcpy. Forced inline: as a mere inline function GCC 12 lays out the
// callers' common case as a taken branch, which the copy written out in
// place did not have.
#pragma once
#include <cstddef>
#include <cstring>

namespace platform {

[[gnu::always_inline]] inline void Copy_Forty_Or_Any(void* to, const void* from, size_t n) {
  if (n == 40)
    std::memcpy(to, from, 40);
  else
    std::memcpy(to, from, n);
}

}  // namespace platform
