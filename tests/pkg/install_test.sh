#!/bin/sh
# make install and make uninstall with DESTDIR: every file goes under
# $DESTDIR$PREFIX (and, only when TERMINFODIR is given, into that database
# under $DESTDIR), and uninstall takes away exactly what install wrote.
#   install_test.sh SOURCE BUILD
set -u
src=$1 build=$2
work=$(mktemp -d /tmp/plexer-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The Makefile's own recipe, without the build step it runs first (the tests
# run on a finished build).
run() { (cd "$src" && DESTDIR=$1 sh scripts/install.sh "$2" "$build" "$3" "${4:-}") >"$work/log" 2>&1 || { cat "$work/log"; fail "$2 $3 ${4:-}"; }; }
files() { (cd "$1" && find . ! -type d | sort); }

# Without TERMINFODIR nothing lands outside the prefix.
root=$work/a
mkdir -p "$root/opt/px/share/doc/other" && echo keep > "$root/opt/px/share/doc/other/keep"
run "$root" install /opt/px
outside=$(files "$root" | grep -v '^\./opt/px/')
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
for f in bin/plexer share/man/man1/plexer.1 share/plexer/terminfo/p/plexer \
         share/bash-completion/completions/plexer share/zsh/site-functions/_plexer \
         share/doc/plexer/plexerrc.sample share/doc/plexer/LICENSE; do
  [ -e "$root/opt/px/$f" ] || fail "$f not installed: $(files "$root")"
done
# The installed program finds its terminal descriptions, and tells its version.
"$root/opt/px/bin/plexer" -v | grep -q '^Plexer version ' || fail "installed plexer -v"
run "$root" uninstall /opt/px
left=$(files "$root")
[ "$left" = "./opt/px/share/doc/other/keep" ] || fail "uninstall left or took: $left"
[ ! -d "$root/opt/px/share/plexer" ] || fail "uninstall left share/plexer"

# With TERMINFODIR the entries also go into that database, and come out again.
root=$work/b
run "$root" install /usr/local /usr/share/terminfo
for name in plexer plexer-bce plexer.xterm-256color; do
  [ -f "$root/usr/share/terminfo/p/$name" ] || fail "$name not compiled into TERMINFODIR: $(files "$root/usr/share")"
done
outside=$(files "$root" | grep -v -e '^\./usr/local/' -e '^\./usr/share/terminfo/')
[ -z "$outside" ] || fail "installed outside prefix and TERMINFODIR: $outside"
run "$root" uninstall /usr/local /usr/share/terminfo
left=$(files "$root")
[ -z "$left" ] || fail "uninstall with TERMINFODIR left: $left"
echo "install: DESTDIR, PREFIX and TERMINFODIR kept; uninstall removed all it installed"
