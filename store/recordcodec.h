// Stored records as explicit byte layouts. A record kind is described once,
// by a table of fields (name, kind, offset and width on disk, and where the
// value lives in the in-memory structure); the same table encodes and
// decodes the record and yields the record schema stored with the file.
// Layout tables are checked at compile time: fields follow each other
// without overlap or hole (holes are explicit zero fields) and end exactly
// at the record length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/isam.h"
#include "store/le.h"

enum class FieldKind : uint8_t {
  Int32,  // 4-byte little-endian signed; in memory a long
  Int16,  // 2-byte little-endian signed; in memory a long
  Text,   // fixed width, NUL-padded; in memory a char array one longer
  Zero,   // padding, written as zero bytes, not kept in memory
};

struct RecordField {
  const char* name;
  FieldKind kind;
  uint16_t offset;  // on disk
  uint16_t width;   // on disk
  uint16_t member;  // offsetof in the in-memory structure (unused for Zero)
};

struct RecordLayout {
  const RecordField* fields;
  int count;
  uint16_t length;  // record length on disk (fixed part for variable-length files)
};

// True when the fields tile [0, length) exactly, in order.
constexpr bool LayoutIsSound(const RecordField* f, int n, int length) {
  int at = 0;
  for (int i = 0; i < n; ++i) {
    if (f[i].offset != at) return false;
    if (f[i].kind == FieldKind::Int32 && f[i].width != 4) return false;
    if (f[i].kind == FieldKind::Int16 && f[i].width != 2) return false;
    if (f[i].width == 0) return false;
    at += f[i].width;
  }
  return at == length;
}
// Offset on disk of the named field, or -1.
constexpr int FieldOffset(const RecordField* f, int n, const char* name) {
  for (int i = 0; i < n; ++i) {
    const char* a = f[i].name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == 0 && *b == 0) return f[i].offset;
  }
  return -1;
}
// Index in the schema (field number) of the named field, or -1.
constexpr int FieldNumber(const RecordField* f, int n, const char* name) {
  for (int i = 0; i < n; ++i) {
    const char* a = f[i].name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == 0 && *b == 0) return i;
  }
  return -1;
}

// Writes the in-memory record into out (layout.length bytes).
void EncodeRecord(const RecordLayout& layout, const void* record, unsigned char* out);
// Reads out a stored record into the in-memory structure; text fields get
// their terminating NUL. Padding is not kept.
void DecodeRecord(const RecordLayout& layout, const unsigned char* in, void* record);
// The record schema of the layout; returns the field count (at most max).
int MakeSchema(const RecordLayout& layout, DODA* out, int max);

// One number field of a layout read straight from a stored record, for a
// scan that needs a few fields of every record: decoding each record whole
// would cost far more than the fields it wants.
class StoredNumber {
 public:
  // The field held at member (its offsetof in the in-memory structure of
  // a layout that has one); found() is false when no number field of the
  // layout is held there.
  StoredNumber(const RecordLayout& layout, size_t member);
  bool found() const { return offset_ >= 0; }
  long operator()(const unsigned char* in) const {
    return wide_ ? leGet32(in + offset_) : leGet16(in + offset_);
  }

 private:
  int offset_ = -1;
  bool wide_ = true;
};

#define VS_FIELD_I32(T, name, off) \
  RecordField { #name, FieldKind::Int32, off, 4, static_cast<uint16_t>(offsetof(T, name)) }
#define VS_FIELD_I16(T, name, off) \
  RecordField { #name, FieldKind::Int16, off, 2, static_cast<uint16_t>(offsetof(T, name)) }
#define VS_FIELD_TXT(T, name, off, w) \
  RecordField { #name, FieldKind::Text, off, w, static_cast<uint16_t>(offsetof(T, name)) }
#define VS_FIELD_PAD(off, w) \
  RecordField { "_Pad", FieldKind::Zero, off, w, 0 }
// Fields of records that are only ever built byte by byte (no in-memory
// structure): they describe the layout and the schema.
#define VS_SCHEMA_I32(name, off) RecordField { name, FieldKind::Int32, off, 4, 0 }
#define VS_SCHEMA_I16(name, off) RecordField { name, FieldKind::Int16, off, 2, 0 }
#define VS_SCHEMA_TXT(name, off, w) RecordField { name, FieldKind::Text, off, w, 0 }
