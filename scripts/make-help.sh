#!/usr/bin/env bash
# Writes the help pages of the administration and option pages from their
# source (data/help/pages.txt) into an HTML directory.
#
#   scripts/make-help.sh SOURCE HTML_DIR
#
# The source holds one entry per page: a line "@ name ..." with the names of
# the pages that show it (the same help serves the same page of several
# report kinds), the title on the next line, then paragraphs separated by
# blank lines; a line beginning "* " is an item of a list. Lines beginning
# with '#' are comments. The text is the page's own markup.
#
# Text that several pages share is written once: a line "= name" begins a
# shared part (no page of its own; its text follows as a page's would), and a
# line "+ name" in a page puts the shared part there. A part is shared after
# it is written.
#
# The help index (hlpindex.html, already in HTML_DIR) gets a list of every
# page written, by title, before its end.
set -euo pipefail
source=$1
out=$2
awk -v out="$out" '
function flush_para() {
  if (para != "") { body = body "<P>" para "</P>\n"; para = "" }
}
function flush_list() {
  if (list != "") { body = body "<UL>\n" list "</UL>\n"; list = "" }
}
function flush_page(   i, f) {
  flush_para(); flush_list()
  if (part != "") { shared[part] = body; part = ""; body = ""; return }
  if (names == "") return
  n = split(names, all, " ")
  for (i = 1; i <= n; i++) {
    f = out "/" all[i] ".html"
    printf "<HTML>\n<HEAD>\n<TITLE>Vistrel help: %s</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n<H2>%s</H2>\n%s", title, title, body > f
    printf "<P><A HREF=\"hlpindex.html\">Vistrel help</A></P>\n</BODY>\n</HTML>\n" > f
    close(f)
  }
  printf "<LI><A HREF=\"%s.html\">%s</A>\n", all[1], title > (out "/.hlpindex-list")
  names = ""; title = ""; body = ""
}
/^#/ { next }
/^@ / { flush_page(); names = substr($0, 3); wantTitle = 1; next }
/^= / { flush_page(); part = substr($0, 3); next }
/^\+ / {
  flush_para(); flush_list()
  if (!(substr($0, 3) in shared)) { print "make-help.sh: no shared part " substr($0, 3) > "/dev/stderr"; failed = 1 }
  body = body shared[substr($0, 3)]; next
}
wantTitle { title = $0; wantTitle = 0; next }
/^\* / { flush_para(); list = list "<LI>" substr($0, 3) "\n"; next }
/^[ \t]*$/ { flush_para(); flush_list(); next }
{ flush_list(); para = (para == "" ? $0 : para "\n" $0) }
END { flush_page(); close(out "/.hlpindex-list"); exit failed }
' "$source"
# The list goes into the index, replacing one written by an earlier run.
index=$out/hlpindex.html
list=$out/.hlpindex-list
if [ -e "$index" ] && [ -e "$list" ]; then
  awk -v list="$list" '
    /<!-- help pages -->/ { skip = 1; next }
    /<!-- end of help pages -->/ { skip = 0; next }
    skip { next }
    /<\/BODY>/ {
      print "<!-- help pages -->"
      print "<H3>Help pages</H3>"
      print "<UL>"
      print "<LI><A HREF=\"hlpreport.html\">The site page</A>"
      print "<LI><A HREF=\"hlpadmin.html\">Default settings</A>"
      print "<LI><A HREF=\"hlparchive.html\">Archived reports</A>"
      while ((getline line < list) > 0) print line
      print "</UL>"
      print "<!-- end of help pages -->"
    }
    { print }
  ' "$index" > "$index.new"
  mv "$index.new" "$index"
fi
rm -f "$list"
