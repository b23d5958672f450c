/*
 * Lets libsndfile read through the file layer: its callbacks share one Source_Io, passed as user.
 * Seeks and reads report through Source_Did, which keeps a failure there; length and position come
 * from its fields.
 */
#include "convert/sndfile_source.h"

#include <cstdio>

namespace convert {

namespace {

sf_count_t Io_Length(void* user) { return sf_count_t(static_cast<Source_Io*>(user)->size); }

sf_count_t Io_Seek(sf_count_t offset, int whence, void* user) {
  Source_Io& io = *static_cast<Source_Io*>(user);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(io.pos) : int64_t(io.size);
  // Tested before the sum is formed: base 10 with offset INT64_MAX would overflow, so it is
  // refused.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  const uint64_t to = uint64_t(base + offset);
  if (!Source_Did(io, platform::files->seek(io.handle, to))) return -1;
  io.pos = to;
  return sf_count_t(to);
}

sf_count_t Io_Read(void* ptr, sf_count_t count, void* user) {
  Source_Io& io = *static_cast<Source_Io*>(user);
  if (count <= 0 || io.failed) return 0;
  auto* bytes = static_cast<uint8_t*>(ptr);
  size_t total = 0;
  while (total < size_t(count)) {
    size_t got = 0;
    if (!Source_Did(io, platform::files->read_up_to(io.handle, bytes + total, size_t(count) - total, got))) break;
    if (got == 0) break;
    total += got;
  }
  // Bytes that arrived before a failed step still count, keeping pos in line with the returned
  // total.
  io.pos += total;
  return sf_count_t(total);
}

sf_count_t Io_Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Io_Tell(void* user) { return sf_count_t(static_cast<Source_Io*>(user)->pos); }

}  // namespace

bool Source_Did(Source_Io& io, const platform::File_Step& step) {
  if (step) return true;
  io.failed = true;
  io.fault = step.fault;
  return false;
}

// The order must match SF_VIRTUAL_IO's members: length, seek, read, write, tell.
SF_VIRTUAL_IO Source_Io_Calls() { return SF_VIRTUAL_IO{Io_Length, Io_Seek, Io_Read, Io_Write, Io_Tell}; }

}  // namespace convert
