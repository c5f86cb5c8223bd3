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

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build-release >/dev/null
cmake --build build-release -j "$JOBS"

# A free port on 127.0.0.1.
port=${PORT:-8080}
for _ in $(seq 1 50); do
  if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then break; fi
  port=$((port + 1))
done

install_dir=$root/demo/
base_url=http://127.0.0.1:$port
mkdir -p "$install_dir"data/admin "$install_dir"html "$install_dir"cgi-bin/admin "$install_dir"logs

# Installation data: the language file and the domain table.
build-release/mklang "$install_dir"data english data/lang/en/*.txt
build-release/mkdomains "$install_dir"data data/domains.txt

# The main configuration, one value a line.
cat > "$install_dir"Vistrel.cfg <<CFG
Vistrel demo
0
english
2
1
1
0
10
32
0
1
$install_dir
${install_dir}html/
$base_url/vistrel/
${install_dir}cgi-bin/
$base_url/cgi-bin/
/
cgi
1
CFG

# Templates beside the configuration, static pages in the HTML directory.
cp data/templates/*.html "$install_dir"
cp data/html/*.html "$install_dir"html/

# The programs: vsadmin with its vscgi.cfg (install directory, report
# name), and the link redirector.
install -m 0755 build-release/vsadmin "$install_dir"cgi-bin/admin/vsadmin.cgi
printf '%s\nadmin\n' "$install_dir" > "$install_dir"cgi-bin/admin/vscgi.cfg
install -m 0755 build-release/vslinktrack "$install_dir"cgi-bin/vslinktrack

admin_url=$base_url/cgi-bin/admin/vsadmin.cgi
cat > "$install_dir"html/index.html <<HTML
<HTML>
<HEAD><TITLE>Vistrel demo</TITLE></HEAD>
<BODY BGCOLOR="#FFFFFF">
<H2>Vistrel demo</H2>
<UL>
<LI><A HREF="$admin_url?base=site">Site page: every report</A>
<LI><A HREF="$admin_url?base=new">Create a report</A>
<LI><A HREF="$admin_url?base=options">Default settings of new reports</A>
<LI><A HREF="$base_url/cgi-bin/vslinktrack?$base_url/vistrel/hlpindex.html">A tracked link</A> (it lands in demo/logs/access.log)
</UL>
</BODY>
</HTML>
HTML

sed -e "s#@ROOT@#$install_dir#g" -e "s#@PORT@#$port#g" scripts/lighttpd.conf.in > "$install_dir"logs/lighttpd.conf
lighttpd -tt -f "$install_dir"logs/lighttpd.conf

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
