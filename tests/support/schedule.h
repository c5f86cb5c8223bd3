// The timetable of the traffic generators: when each client (visitor,
// host) makes a request within a run of days. Clients come a few times a
// day each, now and then pause longer than the session threshold (so the
// same client starts a new session), and the first of each day starts just
// before midnight; a long-running client comes at a fixed pace aligned to
// absolute time, so its session goes on across runs.
#pragma once

namespace trafficmodel {

struct ScheduleShape {
  int maxRequests;   // 1 to this many requests per client per day
  long minGap;       // seconds between requests: minGap + 0..gapRange-1
  long gapRange;
  int pauseOneIn;    // one gap in this many is a pause past the threshold ...
  long pauseExtra;   // ... of threshold + pauseExtra + 0..pauseRange-1 seconds
  long pauseRange;
  long lateStart;    // the day's first client starts lateStart + 0..299 seconds before midnight
};

// Calls at(seconds from the first day's midnight, client) for every request
// of the run, day by day: choose() gives each of the day's perDay clients
// (-1 to skip one). Requests past the run's end are not made.
template <class Rng, class Choose, class At>
void ScheduleDays(Rng& rng, int days, int perDay, long threshold, const ScheduleShape& shape, Choose choose,
                  At at) {
  const long span = static_cast<long>(days) * 86400;
  for (int day = 0; day < days; ++day) {
    for (int n = 0; n < perDay; ++n) {
      int client = choose();
      if (client < 0) continue;
      long start = day * 86400L + static_cast<long>(rng() % 86400);
      if (n == 0) start = day * 86400L + 86400 - shape.lateStart - static_cast<long>(rng() % 300);
      int count = static_cast<int>(rng() % static_cast<unsigned>(shape.maxRequests)) + 1;
      long s = start;
      for (int k = 0; k < count && s < span; ++k) {
        at(s, client);
        s += shape.minGap + static_cast<long>(rng() % static_cast<unsigned long>(shape.gapRange));
        if (rng() % static_cast<unsigned>(shape.pauseOneIn) == 0)
          s += threshold + shape.pauseExtra + static_cast<long>(rng() % static_cast<unsigned long>(shape.pauseRange));
      }
    }
  }
}

// A request every pace seconds of absolute time within the run.
template <class At>
void ScheduleSteady(long startDay, int days, long pace, int client, At at) {
  const long span = static_cast<long>(days) * 86400;
  long base = startDay * 86400L;
  for (long s = (pace - base % pace) % pace; s < span; s += pace) at(s, client);
}

}  // namespace trafficmodel
