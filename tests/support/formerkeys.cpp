/*
 * Turns indexes whose keys are stored trimmed back into ones with keys padded to full length. The
 * "meta" database holds a definition for each index under "sig:" and its name, and a ":trimmed"
 * ending marks those to change. For each, the entries are read out, padded, sorted and put back,
 * and the definition is stored without the mark. One transaction covers a whole file, so a failure
 * leaves that file as it was.
 */
#include "support/formerkeys.h"

#include <lmdb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace vtest {

namespace {

const std::string kMark = ":trimmed";

// The key length and padding byte of the index a definition describes:
// "v1:length:dup:nullKey:empty:recordLength:var" then offset, length and
// mode of each segment. A key padded by a segment of mode 14 ends in
// blanks, any other in the index's empty byte.
bool keyOfDefinition(const std::string& sig, size_t* length, char* pad) {
  // The "v1" is read off first, so n[0] is the length and n[3] the empty byte. Six numbers precede
  // the segments and each segment adds three, so one segment makes the least count, 9.
  std::vector<long> n;
  std::stringstream in(sig);
  std::string part;
  std::getline(in, part, ':');
  while (std::getline(in, part, ':')) n.push_back(std::strtol(part.c_str(), nullptr, 10));
  if (n.size() < 9 || (n.size() - 6) % 3 != 0) return false;
  *length = size_t(n[0]);
  *pad = n.back() == 14 ? ' ' : char(n[3]);
  return true;
}

int rewrite(MDB_txn* t, MDB_dbi meta) {
  // The marked definitions are gathered before anything is changed, so the cursor never walks meta
  // while it is being rewritten.
  std::vector<std::pair<std::string, std::string>> sigs;
  MDB_cursor* c;
  if (mdb_cursor_open(t, meta, &c) != 0) return -1;
  MDB_val k, v;
  for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
    std::string key(static_cast<char*>(k.mv_data), k.mv_size), sig(static_cast<char*>(v.mv_data), v.mv_size);
    if (key.rfind("sig:", 0) == 0 && sig.size() > kMark.size() && sig.substr(sig.size() - kMark.size()) == kMark)
      sigs.emplace_back(key, sig.substr(0, sig.size() - kMark.size()));
  }
  mdb_cursor_close(c);
  for (auto& [key, sig] : sigs) {
    size_t length = 0;
    char pad = ' ';
    MDB_dbi dbi;
    // Skipping the four characters of "sig:" leaves the name of the index's own database.
    if (!keyOfDefinition(sig, &length, &pad) || mdb_dbi_open(t, key.c_str() + 4, 0, &dbi) != 0) return -1;
    std::vector<std::pair<std::string, std::string>> entries;
    if (mdb_cursor_open(t, dbi, &c) != 0) return -1;
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      std::string whole(static_cast<char*>(k.mv_data), k.mv_size);
      // With length 6 and a blank as padding, "abc" becomes "abc" and three blanks.
      whole.resize(length, pad);
      entries.emplace_back(whole, std::string(static_cast<char*>(v.mv_data), v.mv_size));
    }
    mdb_cursor_close(c);
    // The 0 empties the database but keeps it and its handle for the puts below.
    if (mdb_drop(t, dbi, 0) != 0) return -1;
    // MDB_APPEND refuses a key that is out of order, and padding can change the order: "ab" sorts
    // before "ab" plus byte 1, but "ab" plus a blank sorts after it.
    std::sort(entries.begin(), entries.end());
    for (auto& [whole, value] : entries) {
      MDB_val ek{whole.size(), whole.data()}, ev{value.size(), value.data()};
      if (mdb_put(t, dbi, &ek, &ev, MDB_APPEND) != 0) return -1;
    }
    MDB_val sk{key.size(), key.data()}, sv{sig.size(), sig.data()};
    if (mdb_put(t, meta, &sk, &sv, 0) != 0) return -1;
  }
  return int(sigs.size());
}

}  // namespace

int WriteTextKeysWhole(const std::string& idxPath) {
  MDB_env* env = nullptr;
  if (mdb_env_create(&env) != 0) return -1;
  // Named databases can be opened only if their number is set before the environment is opened.
  mdb_env_set_maxdbs(env, 128);
  mdb_env_set_mapsize(env, size_t(1) << 30);
  MDB_txn* t = nullptr;
  MDB_dbi meta;
  int count = -1;
  if (mdb_env_open(env, idxPath.c_str(), MDB_NOSUBDIR, 0644) == 0 && mdb_txn_begin(env, nullptr, 0, &t) == 0) {
    if (mdb_dbi_open(t, "meta", 0, &meta) == 0) count = rewrite(t, meta);
    // A commit frees the transaction even when it fails, so only a failed rewrite is aborted.
    if (count >= 0 && mdb_txn_commit(t) != 0) count = -1;
    else if (count < 0) mdb_txn_abort(t);
  }
  mdb_env_close(env);
  return count;
}

int WriteTextKeysWholeIn(const std::string& dir) {
  int total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".idx") continue;
    int n = WriteTextKeysWhole(e.path().string());
    // The first failure ends the walk; files already done stay rewritten, since each has its own
    // transaction.
    if (n < 0) return -1;
    total += n;
  }
  return ec ? -1 : total;
}

}  // namespace vtest
