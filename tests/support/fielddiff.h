// The fields in which a generator's model and a record read back from a
// database differ, as text a failed check prints.
#pragma once

#include <string>
#include <vector>

#include "traffic/visitrecord.h"

namespace trafficmodel {

// Collects the fields that differ as "name=model db value; ".
class FieldDiff {
 public:
  void Num(const char* name, long model, long db) {
    if (model != db) out += std::string(name) + "=" + std::to_string(model) + " db " + std::to_string(db) + "; ";
  }
  void Text(const char* name, const std::string& model, const char* db) {
    if (model != db) out += std::string(name) + "='" + model + "' db '" + db + "'; ";
  }
  std::string out;
};

// The fields that a visit of every kind keeps, read through the kind's
// description of its records, against a model visit (id, firstDate ...
// lastCategory, duration) and the ids of its views, oldest first.
template <class ModelVisit, class Visit, class View>
void DiffVisitFields(FieldDiff& d, const ModelVisit& m, const std::vector<long>& views, const Visit& r,
                     const VisitRecordFields<Visit, View>& f) {
  d.Num("id", m.id, r.*f.id);
  d.Num("views", static_cast<long>(views.size()), r.*f.count);
  d.Num("lastView", views.empty() ? -1L : views.back(), r.*f.lastView);
  d.Num("firstDate", m.firstDate, r.*f.firstDate);
  d.Num("firstTime", m.firstTime, r.*f.firstTime);
  d.Num("firstDow", m.firstDow, r.*f.firstDOW);
  d.Text("firstCategory", m.firstCategory, r.*f.firstCategory);
  d.Num("lastDate", m.lastDate, r.*f.lastDate);
  d.Num("lastTime", m.lastTime, r.*f.lastTime);
  d.Num("lastDow", m.lastDow, r.*f.lastDOW);
  d.Text("lastCategory", m.lastCategory, r.*f.lastCategory);
  d.Num("duration", m.duration, r.*f.duration);
}

// The same of a view (id, date, time, dow, category, prev) of the visit.
template <class ModelView, class Visit, class View>
void DiffViewFields(FieldDiff& d, const ModelView& m, long visit, const View& r,
                    const VisitRecordFields<Visit, View>& f) {
  d.Num("id", m.id, r.*f.viewID);
  d.Num("visit", visit, r.*f.visitID);
  d.Num("date", m.date, r.*f.date);
  d.Num("time", m.time, r.*f.time);
  d.Num("dow", m.dow, r.*f.dayOfWeek);
  d.Text("category", m.category, r.*f.category);
  d.Num("prev", m.prev, r.*f.prevView);
}

}  // namespace trafficmodel
