/*
 * Moves records between an in-memory structure and their stored bytes by walking the layout's
 * field table. Encoding and decoding mirror each other: numbers pass through a long, and text
 * trades its terminating NUL for padding. The same table yields the schema and locates single
 * numbers for scans. No state is kept between calls, and the caller supplies buffers that fit the
 * layout.
 */
#include "store/recordcodec.h"

#include <cstring>

#include "store/le.h"

void EncodeRecord(const RecordLayout& layout, const void* record, unsigned char* out) {
  const char* base = static_cast<const char*>(record);
  for (int i = 0; i < layout.count; ++i) {
    const RecordField& f = layout.fields[i];
    unsigned char* d = out + f.offset;
    switch (f.kind) {
      case FieldKind::Int32: {
        long v;
        std::memcpy(&v, base + f.member, sizeof v);
        lePut32(d, v);
        break;
      }
      case FieldKind::Int16: {
        long v;
        std::memcpy(&v, base + f.member, sizeof v);
        lePut16(d, static_cast<int>(v));
        break;
      }
      case FieldKind::Text: {
        // The in-memory array is one longer than the stored width; copy up to
        // the first NUL and pad with NULs.
        const char* s = base + f.member;
        size_t n = strnlen(s, f.width);
        std::memcpy(d, s, n);
        // With width 8, "abc" gives n = 3 and five NULs; text filling the width is stored without
        // any NUL.
        std::memset(d + n, 0, f.width - n);
        break;
      }
      case FieldKind::Zero:
        std::memset(d, 0, f.width);
        break;
    }
  }
}

void DecodeRecord(const RecordLayout& layout, const unsigned char* in, void* record) {
  char* base = static_cast<char*>(record);
  for (int i = 0; i < layout.count; ++i) {
    const RecordField& f = layout.fields[i];
    const unsigned char* s = in + f.offset;
    switch (f.kind) {
      case FieldKind::Int32: {
        long v = leGet32(s);
        std::memcpy(base + f.member, &v, sizeof v);
        break;
      }
      case FieldKind::Int16: {
        long v = leGet16(s);
        std::memcpy(base + f.member, &v, sizeof v);
        break;
      }
      case FieldKind::Text: {
        char* d = base + f.member;
        size_t n = strnlen(reinterpret_cast<const char*>(s), f.width);
        std::memcpy(d, s, n);
        // At full width n equals f.width, so this lands in the array's extra byte.
        d[n] = 0;
        break;
      }
      case FieldKind::Zero:
        break;
    }
  }
}

// Padding gets an entry too, as DODA_FSTRING, so schema positions match FieldNumber.
int MakeSchema(const RecordLayout& layout, DODA* out, int max) {
  int n = 0;
  for (int i = 0; i < layout.count && n < max; ++i) {
    const RecordField& f = layout.fields[i];
    uint16_t type = DODA_FSTRING;
    if (f.kind == FieldKind::Int32) type = DODA_INT32;
    if (f.kind == FieldKind::Int16) type = DODA_INT16;
    out[n++] = DODA{f.name, type, f.width};
  }
  return n;
}

StoredNumber::StoredNumber(const RecordLayout& layout, size_t member) {
  for (int i = 0; i < layout.count; ++i) {
    const RecordField& f = layout.fields[i];
    // The kind test matters because padding carries member 0, which would otherwise match a number
    // at the structure's start.
    if (f.member != member || (f.kind != FieldKind::Int32 && f.kind != FieldKind::Int16)) continue;
    offset_ = f.offset;
    wide_ = f.kind == FieldKind::Int32;
    return;
  }
}
