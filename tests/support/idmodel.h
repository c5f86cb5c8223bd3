// The ground truth of one string-to-id table of a traffic database, for the
// traffic generators' models: ids from 1 in order of first sight, texts
// keyed by their first keyLength characters blank-padded (so trailing
// blanks do not count), and the text a lookup gives back (cut to the key).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace trafficmodel {

class IdTableModel {
 public:
  explicit IdTableModel(int keyLength = 0) : keyLength_(keyLength) {}
  // The id a text must get (0 for the empty text), assigning the next one
  // on first sight.
  long Id(const std::string& text);
  // The text the database gives back for an id ("" for 0 or an unknown id).
  std::string Text(long id) const;
  // The key under which a text is stored.
  std::string KeyOf(const std::string& text) const;
  long Last() const { return static_cast<long>(texts_.size()); }

 private:
  int keyLength_;
  std::vector<std::string> texts_;
  std::map<std::string, long> byKey_;
};

}  // namespace trafficmodel
