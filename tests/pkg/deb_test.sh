#!/bin/sh
# Builds the Debian package of a build tree, unpacks it into a scratch root
# (dpkg-deb -x: no root rights, no system database touched) and runs the
# packaged program from there: its version, and a session whose window must
# find the packaged terminal descriptions beside the packaged executable.
#   deb_test.sh BUILD VERSION
# Exit status 77: skipped (no dpkg-deb).
set -u
build=$1 version=$2
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIPPED: dpkg-deb not found, the Debian package was not built or checked"
  exit 77
fi
work=$(mktemp -d /tmp/plexer-deb.XXXXXX)
root=$work/root
session=
cleanup() {
  [ -n "$session" ] && PLEXERDIR=$work/sockets "$root/usr/bin/plexer" -S "$session" -X quit >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package in $work/out"
[ "$(dpkg-deb -f "$deb" Package)" = plexer ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

for f in usr/bin/plexer usr/share/man/man1/plexer.1 usr/share/plexer/terminfo/p/plexer \
         usr/share/plexer/terminfo/p/plexer-bce usr/share/bash-completion/completions/plexer \
         usr/share/zsh/vendor-completions/_plexer usr/share/doc/plexer/plexerrc.sample \
         usr/share/doc/plexer/LICENSE; do
  [ -e "$root/$f" ] || fail "$f not in the package: $(dpkg-deb -c "$deb" | awk '{print $6}' | tr '\n' ' ')"
done
# Nothing outside /usr.
outside=$(cd "$root" && find . ! -type d ! -path './usr/*')
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The version string comes from the project version: 1.2.3 shows as 1.02.03.
want=$(echo "$version" | awk -F. '{ printf "%d.%02d.%02d", $1, $2, $3 }')
out=$("$root/usr/bin/plexer" -v)
case $out in
  "Plexer version $want "*) ;;
  *) fail "plexer -v printed '$out', expected version $want" ;;
esac

# A detached session of the packaged program: its window reports TERM and
# TERMINFO_DIRS and whether the terminal library finds that TERM.
mkdir -m 700 "$work/sockets"
report=$work/report
HOME=$work SHELL=/bin/sh PLEXERDIR=$work/sockets TERMINFO_DIRS=/nonexistent/terminfo \
  "$root/usr/bin/plexer" -dmS debtest sh -c \
  'echo "$TERM $TERMINFO_DIRS" > "$0.tmp"; infocmp -x "$TERM" >/dev/null 2>&1 && echo found >> "$0.tmp"; mv "$0.tmp" "$0"; sleep 60' \
  "$report" || fail "the packaged program could not start a session"
session=debtest
i=0
while [ ! -s "$report" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$report" ] || fail "the window of the packaged program reported nothing"
dirs=$(realpath "$root/usr/share/plexer/terminfo")
set -- $(head -n 1 "$report")
[ "${1:-}" = plexer ] || fail "window TERM '${1:-}', expected plexer"
[ "${2:-}" = "$dirs:/nonexistent/terminfo" ] || fail "window TERMINFO_DIRS '${2:-}', expected $dirs:/nonexistent/terminfo"
grep -qx found "$report" || fail "the window's terminal library does not find TERM=$1"
echo "deb: $(basename "$deb") unpacks and runs: $out"
