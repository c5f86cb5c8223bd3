// Which records of a traffic generator's model a walk of a category gives,
// as the databases of every kind walk them: "Full" gives them all, a
// category of up to ten characters those whose category begins with it.
// And a visit dropped from a model with its views, as the databases of
// every kind drop them.
#pragma once

#include <set>
#include <string>

namespace trafficmodel {

inline bool InCategory(const std::string& value, const std::string& category) {
  return category == "Full" || (category.size() <= 10 && value.compare(0, category.size(), category) == 0);
}

// The ids of the records (a map of id to record) whose field lies in the
// category.
template <class Map>
std::multiset<long> IdsIn(const Map& records, const std::string& category,
                          std::string Map::mapped_type::*field) {
  std::multiset<long> out;
  for (const auto& [id, r] : records)
    if (InCategory(r.*field, category)) out.insert(id);
  return out;
}

// The ids of the visits that a walk yields after those that begin in the
// category: those whose last view lies in it (none of "Full", and none
// whose last view lies in their first category, which they keep empty).
template <class Map>
std::multiset<long> IdsEndingIn(const Map& visits, const std::string& category,
                                std::string Map::mapped_type::*lastCategory) {
  std::multiset<long> out;
  if (category == "Full") return out;
  for (const auto& [id, v] : visits)
    if (!(v.*lastCategory).empty() && InCategory(v.*lastCategory, category)) out.insert(id);
  return out;
}

// Drops the visit id (of a map of id to visit, each listing the ids of its
// views in its field views) and its views (of a map of id to view).
template <class Visits, class Views, class List>
void DropWithViews(Visits& visits, Views& views, List Visits::mapped_type::*listed, long id) {
  auto it = visits.find(id);
  if (it == visits.end()) return;
  for (long v : it->second.*listed) views.erase(v);
  visits.erase(it);
}

}  // namespace trafficmodel
