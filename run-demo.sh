#!/usr/bin/env bash
# Builds Vistrel, lays out a demo install directory (demo/ in this
# repository) and serves it with lighttpd on the loopback address only.
# Open the address it prints in a browser; Ctrl-C stops the server.
#
#   ./run-demo.sh            (port 8080, or the next free one)
#   PORT=9000 ./run-demo.sh
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

bash scripts/setup.sh

# Only the programs and tools the demo installs (those scripts/demo-install.sh
# takes from the build directory), not the tests, benchmarks and fuzz
# targets: ./run-tests.sh builds those.
JOBS=${JOBS:-$(nproc)}
targets=$(grep -o '"$build"/[A-Za-z0-9_]*' scripts/demo-install.sh | sed 's|.*/||' | sort -u)
cmake -S . -B build-release >/dev/null
# shellcheck disable=SC2086
cmake --build build-release -j "$JOBS" --target $targets

# A free port on 127.0.0.1.
port=${PORT:-8080}
for _ in $(seq 1 50); do
  if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then break; fi
  port=$((port + 1))
done

install_dir=$root/demo/
base_url=http://127.0.0.1:$port
admin_url=$base_url/cgi-bin/admin/vsadmin.cgi
bash scripts/demo-install.sh "$install_dir" "$base_url" build-release

lighttpd -D -f "$install_dir"logs/lighttpd.conf &
server=$!
stop() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  echo
  echo "Demo server stopped."
  exit 0
}
trap stop INT TERM

echo
echo "Demo install directory: $install_dir"
echo "Open in a browser:      $base_url/vistrel/"
echo "Administration:         $admin_url?base=site"
echo "(listening on 127.0.0.1 only; Ctrl-C stops the server)"
wait "$server"
