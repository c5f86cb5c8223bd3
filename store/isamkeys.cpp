// The schema of a file and the key forms of its records.
#include "store/isamcore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace isamcore {

// ---------------------------------------------------------------- schema

std::vector<uint8_t> packDoda(const DODA* fields, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const char* name = fields[i].name ? fields[i].name : "";
    size_t n = strlen(name);
    out.push_back(uint8_t(fields[i].type));
    out.push_back(uint8_t(fields[i].type >> 8));
    out.push_back(uint8_t(fields[i].length));
    out.push_back(uint8_t(fields[i].length >> 8));
    out.insert(out.end(), name, name + n);
    out.push_back(0);
  }
  return out;
}

// Field places: fixed-width fields one after another from offset 0; in a
// variable-length file, the string fields that begin at or after the end of
// the fixed part are the NUL-ended fields that follow it, in order.
std::vector<FieldLoc> locateDoda(const std::vector<uint8_t>& raw, bool var, int recLen) {
  std::vector<FieldLoc> out;
  size_t p = 0;
  int off = 0, varIndex = 0;
  while (p + 4 <= raw.size()) {
    FieldLoc f;
    f.type = uint16_t(raw[p] | (raw[p + 1] << 8));
    f.length = uint16_t(raw[p + 2] | (raw[p + 3] << 8));
    p += 4;
    while (p < raw.size() && raw[p]) ++p;
    ++p;
    if (f.type == DODA_INT32 && f.length == 0) f.length = 4;
    if (f.type == DODA_INT16 && f.length == 0) f.length = 2;
    if (var && off >= recLen && f.type == DODA_VSTRING) {
      f.offset = -1;
      f.varIndex = varIndex++;
    } else {
      f.offset = off;
      off += f.length;
    }
    out.push_back(f);
  }
  return out;
}

// ---------------------------------------------------------------- key forms

// The n-th NUL-ended field after the fixed part: [begin, end) in rec.
void varField(const uint8_t* rec, size_t len, size_t fixedLen, int n, size_t* b, size_t* e) {
  size_t p = std::min(fixedLen, len);
  for (int i = 0; i < n && p < len; ++i) {
    while (p < len && rec[p]) ++p;
    if (p < len) ++p;
  }
  size_t q = p;
  while (q < len && rec[q]) ++q;
  *b = p;
  *e = q;
}

void fillCut(uint8_t* out, int L, const uint8_t* src, size_t n, uint8_t pad) {
  size_t m = std::min(size_t(L), n);
  if (m) memcpy(out, src, m);
  if (size_t(L) > m) memset(out + m, pad, size_t(L) - m);
}

void reverseInto(uint8_t* out, int L, const uint8_t* src, size_t n) {
  // little-endian integer of n bytes into a big-endian field of L bytes
  memset(out, 0, size_t(L));
  for (size_t i = 0; i < n && i < size_t(L); ++i) out[L - 1 - i] = src[i];
}

bool isIntType(uint16_t t) { return t == DODA_INT32 || t == DODA_INT16; }

// Turns an entry of an index between its key form and the form the tree
// holds it in (the same step both ways).
void flipEntry(const Index& ix, uint8_t* entry) {
  if (ix.reversed) std::reverse(entry, entry + 4);
}

// The bytes of a key's first S that the tree holds: all of them, or for an
// index that trims its padding (pad >= 0) those before the trailing run of
// pad, but at least one, since LMDB takes no empty key.
size_t heldSize(const uint8_t* key, int S, int pad) {
  size_t n = size_t(S);
  if (pad < 0) return n;
  uint8_t p = uint8_t(pad);
  uint64_t padWord;
  memset(&padWord, p, sizeof padWord);
  for (uint64_t w; n > 8; n -= 8) {
    memcpy(&w, key + n - 8, sizeof w);
    if (w != padWord) break;
  }
  while (n > 1 && key[n - 1] == p) --n;
  return n;
}

// The LMDB key of an entry of index ix (its key form's first S bytes).
MDB_val heldKey(const Index& ix, const uint8_t* entry) {
  return MDB_val{heldSize(entry, ix.S, ix.trimPad), const_cast<uint8_t*>(entry)};
}

// Appends a key as the tree holds it to out, padded again to S bytes.
void appendHeldKey(Bytes* out, const MDB_val& k, int S, int pad) {
  out->append(static_cast<const char*>(k.mv_data), k.mv_size);
  if (pad >= 0 && k.mv_size < size_t(S)) out->append(size_t(S) - k.mv_size, char(pad));
}

// The order of the keys of an index that trims its trailing blanks: the
// bytewise order of the padded keys, the bytes a shorter key lacks read as
// blanks (so that "ab\t" comes before "ab", and "ab!" after it).
int compareBlankTrimmed(const MDB_val* a, const MDB_val* b) {
  size_t n = std::min(a->mv_size, b->mv_size);
  if (n >= 8) {
    // Most keys of a tree differ in their first eight bytes: compared as
    // big-endian numbers, without a call.
    uint64_t x, y;
    memcpy(&x, a->mv_data, 8);
    memcpy(&y, b->mv_data, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  int c = memcmp(a->mv_data, b->mv_data, n);
  if (c != 0 || a->mv_size == b->mv_size) return c;
  bool aLonger = a->mv_size > n;
  const uint8_t* rest = static_cast<const uint8_t*>(aLonger ? a->mv_data : b->mv_data);
  size_t end = aLonger ? a->mv_size : b->mv_size;
  for (size_t i = n; i < end; ++i)
    if (rest[i] != ' ') return (rest[i] > ' ') == aLonger ? 1 : -1;
  return 0;
}

// Builds the key form (ix.K bytes) of a record. Returns false when the key is
// a null key the index does not hold.
bool keyOfRecord(const OpenFile& f, const Index& ix, const uint8_t* rec, size_t len, uint8_t* out) {
  int p = 0;
  for (const KeySegment& s : ix.segs) {
    int L = s.length;
    uint8_t* o = out + p;
    int mode = s.mode & ~SEG_DESCENDING;
    size_t off = size_t(s.offset < 0 ? 0 : s.offset);
    size_t avail = off < len ? len - off : 0;
    switch (mode) {
      case SEG_UNSIGNED:
        reverseInto(o, L, rec + std::min(off, len), std::min(avail, size_t(L)));
        break;
      case SEG_UPPER:
        fillCut(o, L, rec + std::min(off, len), avail, ix.empty);
        for (int i = 0; i < L && size_t(i) < avail; ++i)
          if (o[i] >= 'a' && o[i] <= 'z') o[i] = uint8_t(o[i] - 32);
        break;
      case SEG_VARFIELD: {
        size_t b, e;
        varField(rec, len, f.recLen, s.offset > 0 ? s.offset - 1 : 0, &b, &e);
        fillCut(o, L, rec + b, e - b, ix.empty);
        break;
      }
      case SEG_SCHEMA:
      case SEG_SCHEMA_PAD: {
        size_t b = 0, e = 0;
        uint16_t type = 0;
        if (s.offset >= 0 && size_t(s.offset) < f.doda.size()) {
          const FieldLoc& fl = f.doda[size_t(s.offset)];
          type = fl.type;
          if (fl.offset >= 0) {
            b = std::min(size_t(fl.offset), len);
            e = std::min(size_t(fl.offset) + fl.length, len);
          } else {
            varField(rec, len, f.recLen, fl.varIndex, &b, &e);
          }
        }
        if (mode == SEG_SCHEMA && isIntType(type)) {
          reverseInto(o, L, rec + b, e - b);
        } else if (mode == SEG_SCHEMA_PAD) {
          const uint8_t* z = static_cast<const uint8_t*>(memchr(rec + b, 0, e - b));
          fillCut(o, L, rec + b, z ? size_t(z - (rec + b)) : e - b, ' ');
        } else {
          fillCut(o, L, rec + b, e - b, ix.empty);
        }
        break;
      }
      default:
        fillCut(o, L, rec + std::min(off, len), avail, ix.empty);
        break;
    }
    p += L;
  }
  if (p < ix.K) memset(out + p, ix.empty, size_t(ix.K - p));
  bool null = ix.nullKey;
  for (int i = 0; null && i < ix.K; ++i)
    if (out[i] != ix.empty) null = false;
  p = 0;
  for (const KeySegment& s : ix.segs) {
    if (s.mode & SEG_DESCENDING)
      for (int i = 0; i < s.length; ++i) out[p + i] = uint8_t(~out[p + i]);
    p += s.length;
  }
  return !null;
}

}  // namespace isamcore
