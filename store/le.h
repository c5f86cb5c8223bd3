// Fixed-width little-endian fields of stored records. Records on disk are
// explicit byte layouts, never memory images of structs, so that nothing
// depends on the size of long or on the machine's byte order.
#pragma once

#include <cstdint>
#include <cstring>

inline int32_t leGet32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}
inline uint32_t leGetU32(const void* p) { return static_cast<uint32_t>(leGet32(p)); }
inline int16_t leGet16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}
inline void lePut32(void* p, int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(u);
  b[1] = static_cast<unsigned char>(u >> 8);
  b[2] = static_cast<unsigned char>(u >> 16);
  b[3] = static_cast<unsigned char>(u >> 24);
}
inline void lePut16(void* p, int v) {
  uint16_t u = static_cast<uint16_t>(v);
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(u);
  b[1] = static_cast<unsigned char>(u >> 8);
}
// Copies a text into a fixed-width field: cut to width-1 characters and
// NUL-padded, so the field always ends in NUL.
inline void putText(void* p, size_t width, const char* text) {
  char* d = static_cast<char*>(p);
  std::memset(d, 0, width);
  if (!text || width == 0) return;
  size_t n = strnlen(text, width - 1);
  std::memcpy(d, text, n);
}
// Reads a fixed-width text field into dest (destSize bytes), always NUL-ended.
inline void getText(char* dest, size_t destSize, const void* p, size_t width) {
  if (destSize == 0) return;
  const char* s = static_cast<const char*>(p);
  size_t n = strnlen(s, width);
  if (n >= destSize) n = destSize - 1;
  std::memcpy(dest, s, n);
  dest[n] = 0;
}
