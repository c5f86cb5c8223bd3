// What the query tests of every kind share in their oracles: one row of a
// query's result as the oracle tallies it (a kind's visits, or sessions,
// and its views, or downloads, with the dates of the latest of each and the
// query's two extra counts), the comparison of the oracle's rows with the
// database's, and the oracle's own date arithmetic. Each kind's test keeps
// the matching and tallying of its own records.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"

namespace vtest {

struct OracleRow {
  long visits = 0, lastVisitDate = 0, lastVisitTime = 0, views = 0, lastViewDate = 0, lastViewTime = 0,
       extra = 0, extra2 = 0;
  bool operator==(const OracleRow&) const = default;
};

// Rows by the query's key: one id, a pair of ids, or a list of them.
template <class Key>
using OracleRows = std::map<Key, OracleRow>;

inline std::string KeyText(long k) { return std::to_string(k); }
inline std::string KeyText(const std::pair<long, long>& k) {
  return std::to_string(k.first) + " " + std::to_string(k.second);
}
inline std::string KeyText(const std::vector<long>& k) {
  std::string s;
  for (long x : k) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

// The first dozen rows, one a line.
template <class Key>
std::string ShowRows(const OracleRows<Key>& rows) {
  std::string s;
  int n = 0;
  for (const auto& [k, r] : rows) {
    if (++n > 12) break;
    s += "  [" + KeyText(k) + "] visits " + std::to_string(r.visits) + " " + std::to_string(r.lastVisitDate) + "/" +
         std::to_string(r.lastVisitTime) + " views " + std::to_string(r.views) + " " +
         std::to_string(r.lastViewDate) + "/" + std::to_string(r.lastViewTime) + " extra " +
         std::to_string(r.extra) + " extra2 " + std::to_string(r.extra2) + "\n";
  }
  return s;
}

// The rows in which the two sets differ, from each side; "" when they agree.
template <class Key>
std::string DiffRows(const OracleRows<Key>& want, const OracleRows<Key>& got) {
  OracleRows<Key> onlyWant, onlyGot;
  for (const auto& [k, r] : want) {
    auto it = got.find(k);
    if (it == got.end() || !(it->second == r)) onlyWant[k] = r;
  }
  for (const auto& [k, r] : got) {
    auto it = want.find(k);
    if (it == want.end() || !(it->second == r)) onlyGot[k] = r;
  }
  if (onlyWant.empty() && onlyGot.empty()) return "";
  return "expected:\n" + ShowRows(onlyWant) + "database:\n" + ShowRows(onlyGot);
}

// Moves (d, t) on to (nd, nt) when that is later.
inline void Later(long& d, long& t, long nd, long nt) {
  if (nd > d || (nd == d && nt > t)) d = nd, t = nt;
}

// Seconds from one day and time to another.
inline long Seconds(long d1, long t1, long d2, long t2) { return (d2 - d1) * 86400 + t2 - t1; }

// The category that stands for the whole database.
inline bool IsFull(const std::string& category) { return category == "Full"; }

}  // namespace vtest
