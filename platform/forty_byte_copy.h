// The conversions move their samples in blocks of 40 bytes, and the POSIX
// file steps copy each block out of the read view or into the write buffer.
// A copy of that size is given to memcpy as the constant 40, so it becomes
// a few inline moves rather than a call; any other size is an ordinary
// memcpy.
#pragma once
#include <cstddef>
#include <cstring>

namespace platform {

inline void Copy_Forty_Or_Any(void* to, const void* from, size_t n) {
  if (n == 40)
    std::memcpy(to, from, 40);
  else
    std::memcpy(to, from, n);
}

}  // namespace platform
