#include "support/damage.h"

#include <unistd.h>

#include <random>

#include "support/tempdir.h"

namespace vtest {

const NamedDamage kDamages[5] = {{"cut to half", Damage::kCutToHalf},
                                 {"cut to nothing", Damage::kCutToNothing},
                                 {"head overwritten", Damage::kHeadOverwritten},
                                 {"noise", Damage::kNoise},
                                 {"deleted", Damage::kDeleted}};

bool Harm(const std::string& path, Damage damage) {
  std::string bytes = ReadFile(path);
  std::mt19937 rng(7);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  switch (damage) {
    case Damage::kCutToHalf:
      return truncate(path.c_str(), off_t(bytes.size() / 2)) == 0;
    case Damage::kCutToNothing:
      return truncate(path.c_str(), 0) == 0;
    case Damage::kHeadOverwritten:
      return bytes.size() > 8192 && WriteFile(path, noise(8192) + bytes.substr(8192));
    case Damage::kNoise:
      return WriteFile(path, noise(bytes.size()));
    case Damage::kDeleted:
      return unlink(path.c_str()) == 0;
  }
  return false;
}

}  // namespace vtest
