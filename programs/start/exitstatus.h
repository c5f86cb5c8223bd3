// The exit status of the engine for how its work ended.
#pragma once

#include "sitewide/sitetally.h"

// 0 done, 3 another tally holds the report, 4 done with members left out,
// 1 any other failure.
int TallyExitStatus(TallyResult result);
