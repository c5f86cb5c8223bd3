// The traditional DES-based password hash: a zero block encrypted 25 times
// with the password as the key, the salt perturbing the expansion step.
//
// Bits are numbered as in the DES tables: bit 1 is the most significant bit
// of a block held in an unsigned integer of the block's width.
#include "util/crypt.h"

#include <crypt.h>

#include <initializer_list>

#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

const uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

const uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                      10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                      63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                      14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                      26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                      51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// out bit i (1..count) of a count-bit result = in bit table[i-1] of an
// inWidth-bit value.
uint64_t Permute(uint64_t in, int inWidth, const uint8_t* table, int count) {
  uint64_t out = 0;
  for (int i = 0; i < count; ++i) {
    out = (out << 1) | ((in >> (inWidth - table[i])) & 1);
  }
  return out;
}

// The S-boxes followed by the permutation P, one table per box, so that a
// round needs eight look-ups and no bit loop after the expansion.
struct SPTables {
  uint32_t sp[8][64];
  uint8_t finalPermutation[64];
  SPTables() {
    for (int box = 0; box < 8; ++box) {
      for (int six = 0; six < 64; ++six) {
        int row = ((six >> 4) & 2) | (six & 1);
        int col = (six >> 1) & 0xF;
        uint64_t value = static_cast<uint64_t>(kSBoxes[box][row * 16 + col]) << (28 - 4 * box);
        sp[box][six] = static_cast<uint32_t>(Permute(value, 32, kPermutation, 32));
      }
    }
    // The final permutation undoes the initial one.
    for (int i = 0; i < 64; ++i) finalPermutation[kInitialPermutation[i] - 1] = static_cast<uint8_t>(i + 1);
  }
};

const SPTables& Tables() {
  static const SPTables tables;
  return tables;
}

int SaltValue(char c) {
  const char* p = std::strchr(kAlphabet, c);
  // Characters outside the alphabet (never passed by this system) count as 0.
  return (c != 0 && p) ? static_cast<int>(p - kAlphabet) : 0;
}

void KeySchedule(uint64_t key, uint64_t subkeys[16]) {
  uint64_t cd = Permute(key, 64, kPermutedChoice1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0xFFFFFFF;
  uint32_t d = static_cast<uint32_t>(cd) & 0xFFFFFFF;
  for (int round = 0; round < 16; ++round) {
    int s = kKeyShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0xFFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0xFFFFFFF;
    subkeys[round] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPermutedChoice2, 48);
  }
}

// The round function with the salt: salt bit k swaps expansion bits k+1 and
// k+25 (bit k of the 12-bit salt, counted from its low end).
uint32_t Feistel(uint32_t r, uint64_t subkey, uint64_t saltMask, const SPTables& t) {
  uint64_t e = Permute(r, 32, kExpansion, 48);
  uint64_t swap = ((e >> 24) ^ e) & saltMask;
  e ^= swap | (swap << 24);
  e ^= subkey;
  uint32_t out = 0;
  for (int box = 0; box < 8; ++box) out |= t.sp[box][(e >> (42 - 6 * box)) & 0x3F];
  return out;
}

}  // namespace

char* desCrypt(char* out, const char* password, const char* salt) {
  const SPTables& t = Tables();
  if (!password) password = "";
  if (!salt) salt = "";
  char s0 = salt[0] ? salt[0] : 'A';
  char s1 = salt[0] && salt[1] ? salt[1] : 'A';

  int saltBits = SaltValue(s0) | (SaltValue(s1) << 6);
  uint64_t saltMask = 0;
  for (int k = 0; k < 12; ++k) {
    if (saltBits & (1 << k)) saltMask |= uint64_t{1} << (23 - k);
  }

  uint64_t key = 0;
  size_t n = 0;
  for (; n < 8 && password[n]; ++n) key = (key << 8) | static_cast<uint8_t>(static_cast<uint8_t>(password[n]) << 1);
  for (; n < 8; ++n) key <<= 8;
  uint64_t subkeys[16];
  KeySchedule(key, subkeys);

  uint64_t block = 0;
  for (int pass = 0; pass < 25; ++pass) {
    block = Permute(block, 64, kInitialPermutation, 64);
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    for (int round = 0; round < 16; ++round) {
      uint32_t next = l ^ Feistel(r, subkeys[round], saltMask, t);
      l = r;
      r = next;
    }
    block = Permute((static_cast<uint64_t>(r) << 32) | l, 64, t.finalPermutation, 64);
  }
  // The key schedule is derived from the password: do not leave it behind.
  volatile uint64_t* wipe = subkeys;
  for (int i = 0; i < 16; ++i) wipe[i] = 0;
  *static_cast<volatile uint64_t*>(&key) = 0;

  out[0] = s0;
  out[1] = s1;
  for (int g = 0; g < 10; ++g) out[2 + g] = kAlphabet[(block >> (58 - 6 * g)) & 0x3F];
  out[12] = kAlphabet[(block & 0xF) << 2];
  out[13] = 0;
  return out;
}

char* ZarnCrypt(const char* password, const char* salt) {
  static char* result = nullptr;
  if (!result) result = new char[30]();
  return desCrypt(result, password, salt);
}

int bHashesEqual(const char* a, const char* b) {
  if (!a || !b) return 0;
  size_t la = std::strlen(a), lb = std::strlen(b);
  // Compare over the longer length so that every differing byte costs the
  // same; a length difference alone also makes them unequal.
  size_t n = la > lb ? la : lb;
  unsigned diff = static_cast<unsigned>(la ^ lb);
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
    unsigned cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
    diff |= ca ^ cb;
  }
  return diff == 0;
}

namespace {

// crypt_r's work area is large: it lives on the heap, wiped after use.
struct CryptArea {
  CryptArea() : data(new crypt_data()) {}
  ~CryptArea() {
    explicit_bzero(data, sizeof *data);
    delete data;
  }
  crypt_data* data;
};

}  // namespace

int bMakePasswordHash(char* out, size_t size, const char* password) {
  if (size) out[0] = 0;
  // The salt's random bytes come from the system (no rbytes given).
  for (const char* prefix : {"$y$", "$6$"}) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) continue;
    CryptArea area;
    const char* hash = crypt_r(password, setting, area.data);
    // A failed crypt_r answers a text beginning with '*'.
    if (!hash || hash[0] != '$' || std::strlen(hash) >= size) continue;
    std::memcpy(out, hash, std::strlen(hash) + 1);
    return 1;
  }
  return 0;
}

int bIsLegacyPasswordHash(const char* stored) { return stored && stored[0] && stored[0] != '$'; }

int bLegacyHashTookWhole(const char* typed) {
  size_t n = 0;
  for (; typed[n]; ++n)
    if (n >= 8 || static_cast<unsigned char>(typed[n]) >= 0x80) return 0;
  return 1;
}

int bPasswordMatches(const char* typed, const char* stored) {
  if (!typed || !stored || !stored[0]) return 0;
  if (bIsLegacyPasswordHash(stored)) {
    // Our own DES with the hash's own salt, as it was made.
    char hash[14];
    desCrypt(hash, typed, stored);
    int same = bHashesEqual(hash, stored);
    explicit_bzero(hash, sizeof hash);
    return same;
  }
  CryptArea area;
  const char* hash = crypt_r(typed, stored, area.data);
  return hash && hash[0] == '$' && bHashesEqual(hash, stored);
}
