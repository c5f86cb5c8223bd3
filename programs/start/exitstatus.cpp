/*
 * Maps a tally's result to the engine's process status; a value that matches no case also ends as
 * 1.
 */
#include "programs/start/exitstatus.h"

int TallyExitStatus(TallyResult result) {
  switch (result) {
    case TallyResult::kDone: return 0;
    case TallyResult::kBusy: return 3;
    case TallyResult::kLeftOut: return 4;
    case TallyResult::kNotSiteWide:
    case TallyResult::kBadSettings:
    case TallyResult::kNotStored:
    case TallyResult::kNoStart: return 1;
  }
  return 1;
}
