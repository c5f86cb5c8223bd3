/*
 * Gives ids by padded key, while byKey_ and texts_ grow together so that a text's index is its id
 * minus one.
 */
#include "idmodel.h"

namespace trafficmodel {

std::string IdTableModel::KeyOf(const std::string& text) const {
  std::string k = text.substr(0, static_cast<size_t>(keyLength_));
  k.resize(static_cast<size_t>(keyLength_), ' ');
  return k;
}

long IdTableModel::Id(const std::string& text) {
  if (text.empty()) return 0;
  auto [it, added] = byKey_.emplace(KeyOf(text), Last() + 1);
  // Later texts with the same key add nothing, so Text returns the first spelling.
  if (added) texts_.push_back(text.substr(0, static_cast<size_t>(keyLength_)));
  return it->second;
}

std::string IdTableModel::Text(long id) const {
  if (id <= 0 || id > Last()) return "";
  return texts_[static_cast<size_t>(id - 1)];
}

}  // namespace trafficmodel
