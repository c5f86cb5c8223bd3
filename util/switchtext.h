// Sets of on/off switches (the report and resolve masks of the traffic
// kinds) named by a table of the class's int members in text order. A mask
// is kept as a text of one character per switch: '1' is on, anything else
// (and a text that ends early) off.
#pragma once

#include <cstddef>
#include <cstdio>

template <class M, size_t N>
void SetSwitches(M& m, int M::* const (&order)[N], int value) {
  for (auto s : order) m.*s = value;
}

// All off, then each switch whose character is '1' on; characters beyond
// the N-th are ignored.
template <class M, size_t N>
void LoadSwitches(M& m, int M::* const (&order)[N], const char* text) {
  SetSwitches(m, order, 0);
  if (!text) return;
  for (size_t i = 0; i < N && text[i]; ++i)
    if (text[i] == '1') m.*order[i] = 1;
}

// The switch values as decimal numbers in text order with nothing between
// them; returns the number of characters written (N for 0/1 switches, and
// text then needs N + 1 characters).
template <class M, size_t N>
int SaveSwitches(const M& m, int M::* const (&order)[N], char* text) {
  char* p = text;
  *p = 0;
  for (auto s : order) p += std::sprintf(p, "%d", m.*s);
  return static_cast<int>(p - text);
}
