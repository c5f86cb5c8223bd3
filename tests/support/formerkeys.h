// Store files as the store wrote them before a unique index whose key ends
// in a long padded text (the texts of the id tables, the addresses of the
// host names file) held its keys without their trailing padding: for the
// tests that such files are still read.
#pragma once

#include <string>

namespace vtest {

// Rewrites the index environment of a store file ("<base>.idx") so: each
// key of such an index whole, in LMDB's own bytewise order, and the
// definition the index was built with noted without that form. Returns how
// many indexes it rewrote, or -1 when the file could not be rewritten.
int WriteTextKeysWhole(const std::string& idxPath);

// The same for every index environment of a directory; the indexes
// rewritten in all, or -1.
int WriteTextKeysWholeIn(const std::string& dir);

}  // namespace vtest
