// The damage a careless disk or person does to a file, for tests of what
// the programs then do: cut to half, cut to nothing, its head overwritten
// with noise, the whole of it noise, or deleted.
#pragma once

#include <map>
#include <string>

namespace vtest {

enum class Damage { kCutToHalf, kCutToNothing, kHeadOverwritten, kNoise, kDeleted };

// Each kind of damage with its name, in the order above.
struct NamedDamage {
  const char* name;
  Damage damage;
};
extern const NamedDamage kDamages[5];

// Damages the file at path (the noise is the same every time); false when
// that could not be done.
bool Harm(const std::string& path, Damage damage);

// Every regular file below dir (a saved state's directory too) by its path
// under dir, with its bytes: what a reader must leave as it found it. The
// store's lock companions ("-lock") are left aside: every reader of a file
// registers in them, as it must.
std::map<std::string, std::string> FilesBelow(const std::string& dir);

}  // namespace vtest
