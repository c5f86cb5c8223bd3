// How a traffic kind's visit (session) and view (download) records keep the
// fields that every kind has: each kind describes its two records once,
// beside them, and the analysis that writes them, the chain tallies, the
// tally rows and the filters that read them all take that description.
#pragma once

#include "util/dates.h"

// The class of a data member pointer's type.
template <class T>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
};

template <class Visit, class View>
struct VisitRecordFields {
  // The visit.
  long Visit::*id;
  long Visit::*count;     // its views
  long Visit::*lastView;  // its newest view, whose chain runs back through prevView
  long Visit::*firstDate;
  long Visit::*firstTime;
  long Visit::*firstDOW;
  char (Visit::*firstCategory)[11];
  long Visit::*lastDate;
  long Visit::*lastTime;
  long Visit::*lastDOW;
  char (Visit::*lastCategory)[11];  // empty while the visit lies in its first category
  long Visit::*duration;
  // A view.
  long View::*viewID;
  long View::*visitID;   // the visit it belongs to
  long View::*prevView;  // the visit's older view, -1 for its first
  long View::*date;
  long View::*time;
  long View::*dayOfWeek;
  char (View::*category)[11];
  long View::*aborted;    // null where views keep no delivery times
  long View::*timeTaken;  // (only the delivery tallies read them)
};

// The fields of a kind whose visits name their moments after their views
// (Views, LastViewID, FirstViewDate ... LastViewCategory, Duration) and
// whose views chain by ViewID and PrevViewID, each with its Date, Time,
// DayOfWeek and Category: what it names its own way is given.
template <class Visit, class View>
constexpr VisitRecordFields<Visit, View> ViewNamedRecordFields(long Visit::*id, long View::*visitID,
                                                               long View::*aborted, long View::*timeTaken) {
  return {
      .id = id,
      .count = &Visit::Views,
      .lastView = &Visit::LastViewID,
      .firstDate = &Visit::FirstViewDate,
      .firstTime = &Visit::FirstViewTime,
      .firstDOW = &Visit::FirstViewDOW,
      .firstCategory = &Visit::FirstViewCategory,
      .lastDate = &Visit::LastViewDate,
      .lastTime = &Visit::LastViewTime,
      .lastDOW = &Visit::LastViewDOW,
      .lastCategory = &Visit::LastViewCategory,
      .duration = &Visit::Duration,
      .viewID = &View::ViewID,
      .visitID = visitID,
      .prevView = &View::PrevViewID,
      .date = &View::Date,
      .time = &View::Time,
      .dayOfWeek = &View::DayOfWeek,
      .category = &View::Category,
      .aborted = aborted,
      .timeTaken = timeTaken,
  };
}

// The seconds from a visit's first view to its last.
template <class Visit, class View>
long VisitSeconds(const VisitRecordFields<Visit, View>& f, const Visit& v) {
  return lGetDateDifference(v.*f.firstDate, v.*f.firstTime, v.*f.lastDate, v.*f.lastTime);
}

// What a kind's totals call its views and visits.
template <class T>
struct TotalsFields {
  long T::*views;
  long T::*visits;
};
