// The figures a site-wide tally left, as rows to compare.
#pragma once

#include <map>
#include <string>

#include "sitewide/siteresult.h"

namespace vtest {

// Every row of the site-wide result files of the kind's table in dir
// (ending in '/'): "file period row" -> its first count, the totals file's
// rows of "Full" included.
std::map<std::string, long> SiteWideRows(const AdminFileTable& table, const std::string& dir);

}  // namespace vtest
