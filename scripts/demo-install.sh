#!/usr/bin/env bash
# Lays out a Vistrel install directory served under a base address: the
# installation data, the main configuration, templates and static pages,
# vsadmin, vslinktrack, the default settings, the viewer and engine
# stand-ins that report creation copies and runs, the administration
# frameset, a sample web report, an index page of links and the lighttpd
# configuration. The demo and the browser tests both start from it.
#
#   scripts/demo-install.sh INSTALL_DIR BASE_URL BUILD_DIR
#
# INSTALL_DIR ends with '/'; BASE_URL is like http://127.0.0.1:8080.
set -euo pipefail
install_dir=$1
base_url=$2
build=$3
src=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$install_dir"data/admin "$install_dir"html "$install_dir"cgi-bin/admin "$install_dir"logs

# Installation data: the language file and the domain table.
"$build"/mklang "$install_dir"data english "$src"/data/lang/en/*.txt
"$build"/mkdomains "$install_dir"data "$src"/data/domains.txt

# The main configuration, one value a line (the fourth to sixth: a 24-hour
# clock, dates as month/day/year and pages in UTF-8, as the default settings
# of new reports below).
cat > "$install_dir"Vistrel.cfg <<CFG
Vistrel demo
0
english
2
1
5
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
cp "$src"/data/templates/*.html "$install_dir"
cp "$src"/data/html/* "$install_dir"html/
bash "$src"/scripts/make-help.sh "$src"/data/help/pages.txt "$install_dir"html
# The graph applet's two archives (placeholders) and the script that draws
# the graph pages of site-wide reports in browsers without applets.
mkdir -p "$install_dir"html/java
cp "$src"/data/java/zarngraph.zip "$src"/data/java/zarngraph.cab "$src"/data/java/zarngraph.js "$install_dir"html/java/

# The programs: vsadmin with its vscgi.cfg (install directory, report
# name), and the link redirector, under the name with the CGI extension that
# the settings pages give for it.
install -m 0755 "$build"/vsadmin "$install_dir"cgi-bin/admin/vsadmin.cgi
printf '%s\nadmin\n' "$install_dir" > "$install_dir"cgi-bin/admin/vscgi.cfg
install -m 0755 "$build"/vslinktrack "$install_dir"cgi-bin/vslinktrack.cgi

# What creating a report needs in the install directory: the report viewer
# (each new report gets its own copy) and the analysis engine, here the
# stand-ins of both.
install -m 0755 "$build"/vscgi "$install_dir"vscgi.cgi
install -m 0755 "$build"/vistrel_standin "$install_dir"vistrel

# The install's secret, made now (readable by its owner only, who must be
# the user the web server runs the programs as): our pages key the tokens of
# their forms with it, and vsadmin and the viewers take a change only with
# such a token. Scripts mint one with vstoken, as admin_post does below.
install -m 0755 "$build"/vstoken "$install_dir"vstoken
"$install_dir"vstoken "$install_dir" admin >/dev/null
# Posts a form to vsadmin as its own pages would: the body with a token.
admin_post() {
  local body="$1&vstoken=$("$install_dir"vstoken "$install_dir" admin)"
  (cd "$install_dir"cgi-bin/admin && REQUEST_METHOD=POST CONTENT_LENGTH=${#body} ./vsadmin.cgi <<<"$body" >/dev/null)
}

# The default settings of new reports of every kind, and a sample web
# report made from them, whose settings are edited through its own copy of
# the viewer stand-in.
for kind in web proxy ftp oweb oproxy oftp; do
  if [ -e "$src"/data/templates/$kind.cfg ]; then
    cp "$src"/data/templates/$kind.cfg "$install_dir"data/admin/$kind.cfg
  fi
done
# The demo's defaults, site-wide ones too, share one locale with the main
# configuration: a 24-hour clock, and pages in UTF-8, so that titles in any
# script show as typed. They are saved through vsadmin's own locale form.
for kind in 1 2 3 101 102 103; do
  admin_post "base=options&action=save&type=locale&admin=1&defaults=$kind&LocaleTime=2&LocaleDate=1&LocaleAltDate=1&LocaleCharSet=5"
done
sample=sample
if [ ! -e "$install_dir"html/$sample/index.html ]; then
  # Created as a person would through the administration: listed on the site
  # page, with its directories, its viewer and its first page.
  admin_post "base=create&report=$sample&type=1"
  [ -e "$install_dir"html/$sample/index.html ] || { echo "the sample report was not created" >&2; exit 1; }
  # It reads no log: its title says so where the reports are listed.
  "$build"/addlogs -title "Sample web report, no logs" "$install_dir"data/$sample/$sample.cfg
else
  install -m 0755 "$build"/vscgi "$install_dir"cgi-bin/$sample/vscgi.cgi
fi

# Sample reports of each kind, created through vsadmin as a person would
# and analysed by the engine stand-in: the web report reads a bundled
# sample log and the demo server's own access log, the proxy and FTP
# reports a sample log of their kind. All three sample logs are written by
# our own generator. A second install only analyses what the logs gained.
mkdir -p "$install_dir"logs/samples
for kind in web proxy ftp; do
  "$build"/mksamplelog $kind "$install_dir"logs/samples/$kind.log
done
touch "$install_dir"logs/access.log
# Each gets a title of its own, which the site page and the site-wide
# tables show.
demo_report() {  # name type title [log...]
  local name=$1 type=$2 title=$3
  shift 3
  if [ ! -d "$install_dir"data/$name ]; then
    admin_post "base=create&report=$name&type=$type"
    "$build"/addlogs -title "$title" "$install_dir"data/$name/$name.cfg ${1:+0} "$@"
  fi
  "$install_dir"vistrel $name -update -quiet -dir "$install_dir"
}
demo_report webdemo 1 "Demo web site" "$install_dir"logs/samples/web.log "$install_dir"logs/access.log
demo_report proxydemo 2 "Demo proxy" "$install_dir"logs/samples/proxy.log
demo_report ftpdemo 3 "Demo FTP server" "$install_dir"logs/samples/ftp.log
# Site-wide reports of each kind over the sample reports: vsadmin's creation
# tallies them before their titles are set, so they are tallied again, as on
# a second install.
demo_report siteweb 101 "All web reports"
demo_report siteproxy 102 "All proxy reports"
demo_report siteftp 103 "All FTP reports"

# The administration window: a frameset whose body is the site page.
mkdir -p "$install_dir"html/admin
"$build"/mkadminframes "$install_dir" "$install_dir"html/admin

admin_url=$base_url/cgi-bin/admin/vsadmin.cgi
# The start page's ways into the administration and the sample report's
# settings open in their windows, under the top bar with Help and the way
# back: copies of the administration frameset and of the sample report's
# frameset with another body.
framed() {  # frameset copy, new body address (escaped for HTML)
  local from=$1 to=$2 body=$3
  sed -e "s#SRC=\"[^\"]*\" NAME=\"rptBody\"#SRC=\"$body\" NAME=\"rptBody\"#" "$from" > "$to"
}
framed "$install_dir"html/admin/index.html "$install_dir"html/admin/new.html "$admin_url?base=new"
framed "$install_dir"html/admin/index.html "$install_dir"html/admin/defaults.html "$admin_url?base=options"
framed "$install_dir"html/admin/index.html "$install_dir"html/admin/defaultsweb.html \
  "$admin_url?base=options\&amp;action=edit\&amp;admin=1\&amp;defaults=1"
framed "$install_dir"html/$sample/index.html "$install_dir"html/$sample/settings.html \
  "$base_url/cgi-bin/$sample/vscgi.cgi?base=options\&amp;action=edit"
cat > "$install_dir"html/index.html <<HTML
<HTML>
<HEAD><TITLE>Vistrel demo</TITLE></HEAD>
<BODY BGCOLOR="#FFFFFF">
<H2>Vistrel demo</H2>
<UL>
<LI><A HREF="$base_url/vistrel/admin/">Administration</A>
<LI><A HREF="$base_url/vistrel/admin/">Site page: every report</A>
<LI><A HREF="$base_url/vistrel/admin/new.html">Create a report</A>
<LI><A HREF="$base_url/vistrel/admin/defaults.html">Default settings of new reports</A>
<LI><A HREF="$base_url/vistrel/admin/defaultsweb.html">Default settings of new web reports</A>
<LI><A HREF="$base_url/vistrel/$sample/settings.html">Settings of the sample web report</A>
<LI>Sample reports analysed from logs: <A HREF="$base_url/vistrel/webdemo/">webdemo</A> (web),
<A HREF="$base_url/vistrel/proxydemo/">proxydemo</A> (proxy), <A HREF="$base_url/vistrel/ftpdemo/">ftpdemo</A> (FTP)
<LI>Site-wide reports over them, with ranked pages, graphs and exports:
<A HREF="$base_url/vistrel/siteweb/">siteweb</A> (all web reports),
<A HREF="$base_url/vistrel/siteproxy/">siteproxy</A> (all proxy reports),
<A HREF="$base_url/vistrel/siteftp/">siteftp</A> (all FTP reports)
<LI><A HREF="$base_url/cgi-bin/vslinktrack.cgi?$base_url/vistrel/hlpindex.html">A tracked link</A> (it lands in demo/logs/access.log)
</UL>
</BODY>
</HTML>
HTML

sed -e "s#@ROOT@#$install_dir#g" -e "s#@PORT@#${base_url##*:}#g" "$src"/scripts/lighttpd.conf.in \
  > "$install_dir"logs/lighttpd.conf
lighttpd -tt -f "$install_dir"logs/lighttpd.conf
