// The input encoding is settled by the first byte that only one of the
// candidates allows; until then a short look-ahead holds the characters
// that EUC-JP and Shift-JIS share. 7-bit text passes unchanged.
#include "util/sjis.h"

namespace {

constexpr int kHoldSize = 32;
constexpr int kEsc = 0x1B;

struct HoldEntry {
  int c2;  // 0 for a single-byte character
  int c1;
};

void sk_s_oconv(int c2, int c1);
void sk_s_iconv(int c2, int c1);

// Module state, reset by every conversion.
void (*sk_iconv)(int, int) = sk_s_oconv;
int sk_estab_f = 0;
int sk_k_shift = 0;
HoldEntry sk_hold_buf[kHoldSize];
int sk_hold_count = 0;
const unsigned char* gpInBegin = nullptr;
const unsigned char* gpInEnd = nullptr;
unsigned char* gpOutBegin = nullptr;
unsigned char* gpOutEnd = nullptr;

int sk_nops(int c) { return c & 0x7F; }

void Put(int c) { *gpOutEnd++ = static_cast<unsigned char>(c & 0xFF); }

// Writes a JIS X 0208 code pair as Shift-JIS, or the single byte c1.
void sk_s_oconv(int c2, int c1) {
  if (c2 == 0) {
    Put(sk_nops(c1));
    return;
  }
  c2 = sk_nops(c2);
  c1 = sk_nops(c1);
  Put(((c2 - 1) >> 1) + (c2 <= 0x5E ? 0x71 : 0xB1));
  if (c2 & 1) {
    Put(c1 <= 0x5F ? c1 + 0x1F : c1 + 0x20);
  } else {
    Put(c1 + 0x7E);
  }
}

// Turns a Shift-JIS pair into its JIS code pair and writes it.
void sk_s_iconv(int c2, int c1) {
  if (c2 != 0) {
    c2 = c2 <= 0x9F ? 2 * c2 - 0xE1 : 2 * c2 - 0x161;
    if (c1 <= 0x9E) {
      c1 = c1 > 0x7F ? c1 - 0x20 : c1 - 0x1F;
    } else {
      c1 -= 0x7E;
      c2 += 1;
    }
  }
  sk_s_oconv(c2, c1);
}

void SettleOnShiftJIS() {
  sk_estab_f = 1;
  sk_iconv = sk_s_iconv;
}

void SettleOnEUC() { sk_estab_f = 1; }

// A byte with the high bit set as a first byte: 0x80-0x9F only Shift-JIS
// starts with, 0xA0-0xDF only EUC-JP (in Shift-JIS these are single-byte
// katakana, which this conversion does not keep), 0xE0 on both.
void SettleByFirstByte(int c) {
  if (sk_estab_f) return;
  if (c <= 0x9F) {
    SettleOnShiftJIS();
  } else if (c <= 0xDF) {
    SettleOnEUC();
  }
}

int sk_push_hold_buf(int c2, int c1) {
  if (sk_hold_count >= kHoldSize) return 0;
  sk_hold_buf[sk_hold_count].c2 = c2;
  sk_hold_buf[sk_hold_count].c1 = c1;
  return ++sk_hold_count;
}

// Look-ahead for a pair that may be EUC-JP or Shift-JIS. Returns 1 when it
// reached the end of the input.
int sk_h_conv(int c2, int c1) {
  sk_hold_count = 0;
  sk_push_hold_buf(c2, c1);
  int pending = -1;
  int ended = 0;
  for (;;) {
    int c = *gpInEnd;
    if (c == 0) {
      ended = 1;
      break;
    }
    ++gpInEnd;
    if (pending < 0) {
      if (c < 0x80) {
        sk_push_hold_buf(0, c);
      } else {
        SettleByFirstByte(c);
        pending = c;
        continue;
      }
    } else {
      if (c < 0x80) {
        pending = -1;
        continue;
      }
      if (!sk_estab_f && c <= 0xA0) SettleOnShiftJIS();
      sk_push_hold_buf(pending, c);
      pending = -1;
    }
    if (sk_hold_count >= kHoldSize || sk_estab_f) break;
  }
  if (!sk_estab_f) SettleOnEUC();
  for (int i = 0; i < sk_hold_count; ++i) sk_iconv(sk_hold_buf[i].c2, sk_hold_buf[i].c1);
  sk_hold_count = 0;
  return ended;
}

}  // namespace

void ConvertToSJIS(char* out, const char* in) {
  gpInBegin = gpInEnd = reinterpret_cast<const unsigned char*>(in);
  gpOutBegin = gpOutEnd = reinterpret_cast<unsigned char*>(out);
  sk_iconv = sk_s_oconv;
  sk_estab_f = 0;
  sk_k_shift = 0;
  int pending = -1;

  for (;;) {
    int x = *gpInEnd;
    if (x == 0) break;
    ++gpInEnd;

    if (pending >= 0) {
      int p = pending;
      pending = -1;
      if (p & 0x80) {
        if (!sk_estab_f) {
          if (x > 0xA0) {
            if (sk_h_conv(p, x)) break;
          } else if (x >= 0x40) {
            SettleOnShiftJIS();
            sk_iconv(p, x);
          }
          // A second byte below 0x40 is impossible: both bytes go.
        } else if (x >= 0x40) {
          sk_iconv(p, x);
        }
      } else if (x >= 0x21 && x <= 0x7E) {
        sk_iconv(p, x);
      }
      continue;
    }

    if (x & 0x80) {
      SettleByFirstByte(x);
      pending = x;
      continue;
    }

    if (x >= 0x21 && x <= 0x7E) {
      if (sk_k_shift) {
        pending = x;
      } else {
        sk_s_oconv(0, x);
      }
    } else if (x == kEsc) {
      int n = *gpInEnd;
      if (n == 0) {
        sk_s_oconv(0, kEsc);
        break;
      }
      ++gpInEnd;
      if (n == '$' || n == '(') {
        // The byte after names the character set; an escape sequence cut
        // off by the end of the text is written as it stands.
        if (*gpInEnd == 0) {
          sk_s_oconv(0, kEsc);
          sk_s_oconv(0, n);
          break;
        }
        ++gpInEnd;
        sk_k_shift = n == '$';
      } else {
        sk_s_oconv(0, kEsc);
        sk_s_oconv(0, n);
      }
    } else {
      sk_s_oconv(0, x);
    }
  }
  *gpOutEnd = 0;
}
