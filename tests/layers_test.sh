#!/usr/bin/env bash
# The layers of the shared code: a file of a layer reaches the headers of its
# own layer and of the layers beneath it, and a header of a layer above it
# (or beside it) does not even compile. Each row names a layer, a header the
# layer may include and one it may not; a one-line file including each is
# compiled with the include root the build gives that layer.
#
#   tests/layers_test.sh CXX LAYER_ROOT
set -uo pipefail
cxx=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=(
  "vs_util      util/escape.h               store/isam.h"
  "vs_store     store/isam.h                install/vsr.h"
  "vs_cgi       cgi/cgi.h                   install/config.h"
  "vs_install   install/config.h            traffic/trafficdb.h"
  "vs_logs      logs/logfile.h              options/pages.h"
  "vs_logs      logs/logfile.h              cgi/cgi.h"
  "vs_traffic   traffic/trafficdb.h         options/optionkit.h"
  "vs_options   options/optionkit.h         web/db/webdb.h"
  "vs_options   options/optionkind.h        traffic/trafficdb.h"
  "vs_webdb     web/db/webdb.h              web/options/websettings.h"
  "vs_webdb     traffic/chainquery.h        proxy/proxydb.h"
  "vs_web       web/options/websettings.h   runs/runstate.h"
  "vs_proxy     proxy/proxydb.h             ftp/ftpdb.h"
  "vs_ftp       ftp/ftpdb.h                 web/db/webdb.h"
  "vs_runs      runs/runstate.h             web/db/webdb.h"
  "vs_sitewide  sitewide/sitetally.h        analysis/ingest.h"
  "vs_sitewide  runs/reportupdate.h         admin/admin.h"
  "vs_analysis  analysis/ingest.h           sitewide/sitetally.h"
  "vs_analysis  runs/reportlock.h           admin/kindroles.h"
  "vs_admin     admin/admin.h               programs/vsadmin/frontdoor.h"
  "vs_admin     sitewide/sitepages.h        programs/vscgi/viewerstandin.h"
  "vs_admin     runs/runbackup.h            programs/vscgi/viewerstandin.h"
)

compiles() {  # layer header
  printf '#include "%s"\n' "$2" > "$work/probe.cpp"
  "$cxx" -std=c++20 -fsyntax-only -I "$root/$1" "$work/probe.cpp" 2>"$work/err"
}

failed=0
for row in "${rows[@]}"; do
  read -r layer allowed refused <<<"$row"
  if [ ! -d "$root/$layer" ]; then
    echo "FAIL: no include root for $layer"; failed=1; continue
  fi
  if ! compiles "$layer" "$allowed"; then
    echo "FAIL: $layer cannot include $allowed:"; cat "$work/err"; failed=1
  fi
  # The refused header exists, so a failure can only be the layer's reach.
  if ! compiles vs_programs "$refused"; then
    echo "FAIL: $refused does not compile even from the top"; cat "$work/err"; failed=1
  elif compiles "$layer" "$refused"; then
    echo "FAIL: $layer includes $refused, a header of a layer above or beside it"; failed=1
  else
    echo "ok: $layer reaches $allowed, not $refused"
  fi
done
exit $failed
