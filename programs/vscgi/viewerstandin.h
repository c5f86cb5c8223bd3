// A stand-in for the report viewer vscgi, which is not part of this package:
// enough of it to edit and update a report of any kind, and to view and
// export a site-wide report. It reads "vscgi.cfg" of the current directory
// (install directory, report name), finds the report's kind from its
// settings file and passes "base=options" requests to that kind's options
// handler, "update" and "status" to the update shared by every kind
// (runs/reportupdate.h), and the "drilldown" and "export" requests of a
// site-wide report to its pages; every other request gets a short page
// saying that the viewer is not part of this package, with the way back to
// the report and to the administration.
#pragma once

// Serves one request from the environment; returns the process status.
int VSCgiStandInMain();
