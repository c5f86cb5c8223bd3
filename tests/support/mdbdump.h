// An LMDB environment as LMDB's own dump program reads it: an oracle for
// what a file holds that does not go through the store.
#pragma once

#include <string>

namespace vtest {

// Each named database's keys and values in the tree's order, followed by
// the dump program's exit status ("status N"). The store's notes of how the
// file was written (the commits' count, the clean mark, the highest keys a
// writer saw) say nothing of what it holds and are left out, so that two
// files written differently with the same contents dump alike.
std::string DumpEnvironment(const std::string& env);

}  // namespace vtest
