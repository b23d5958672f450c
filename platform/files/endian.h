// Little-endian integer cells for records kept in memory with exactly their
// file layout. The accessors do the byte order, so a record is read and
// written in one transfer on any host.
#pragma once
#include <cstdint>

namespace platform {

struct Le_U16 { uint8_t b[2]; };
struct Le_U32 { uint8_t b[4]; };
struct Le_I32 { uint8_t b[4]; };

inline uint16_t Get(const Le_U16& v) { return uint16_t(v.b[0] | (v.b[1] << 8)); }
inline uint32_t Get(const Le_U32& v) {
  return uint32_t(v.b[0]) | uint32_t(v.b[1]) << 8 | uint32_t(v.b[2]) << 16 | uint32_t(v.b[3]) << 24;
}
inline int32_t Get(const Le_I32& v) { return int32_t(Get(Le_U32{{v.b[0], v.b[1], v.b[2], v.b[3]}})); }
inline void Set(Le_U16& v, uint16_t x) { v.b[0] = uint8_t(x); v.b[1] = uint8_t(x >> 8); }
inline void Set(Le_U32& v, uint32_t x) {
  v.b[0] = uint8_t(x); v.b[1] = uint8_t(x >> 8); v.b[2] = uint8_t(x >> 16); v.b[3] = uint8_t(x >> 24);
}
inline void Set(Le_I32& v, int32_t x) {
  const uint32_t u = uint32_t(x);
  v.b[0] = uint8_t(u); v.b[1] = uint8_t(u >> 8); v.b[2] = uint8_t(u >> 16); v.b[3] = uint8_t(u >> 24);
}

}  // namespace platform
