#!/bin/sh
# install BUILD PREFIX [TERMINFODIR] | uninstall BUILD PREFIX [TERMINFODIR]
#
# Installs what the build's install rules name under $DESTDIR$PREFIX, and
# nothing elsewhere; only a TERMINFODIR also compiles the terminal
# descriptions into that database (under $DESTDIR too).  Uninstalling removes
# exactly the files an install with the same PREFIX writes: they are listed
# by installing into a scratch directory inside the build.
set -e
action=$1 build=$2 prefix=$3 tidir=$4
here=$(dirname "$0")
if [ -z "$action" ] || [ -z "$build" ] || [ -z "$prefix" ]; then
  echo "usage: $0 install|uninstall BUILD PREFIX [TERMINFODIR]" >&2
  exit 2
fi
case $prefix in
  /*) ;;
  *) echo "PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac

# The entry names of the terminal descriptions, as tic files them.
entries() {
  sed -n 's/^\([^ #	][^|,]*\)|.*/\1/p' "$here/../terminfo/plexer.terminfo"
}

case $action in
  install)
    DESTDIR=$DESTDIR cmake --install "$build" --prefix "$prefix"
    if [ -n "$tidir" ]; then
      sh "$here/terminfo.sh" "$DESTDIR$tidir"
    fi
    ;;
  uninstall)
    stage=$build/uninstall-list
    rm -rf "$stage"
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
    (cd "$stage" && find . ! -type d) | sed 's|^\.||' | while read -r f; do
      if [ -e "$DESTDIR$f" ] || [ -L "$DESTDIR$f" ]; then
        echo "-- Removing: $DESTDIR$f"
        rm -f "$DESTDIR$f"
      fi
    done
    rm -rf "$stage"
    # The directories that are plexer's own go when empty.
    for d in "$DESTDIR$prefix/share/plexer" "$DESTDIR$prefix/share/doc/plexer"; do
      [ -d "$d" ] && find "$d" -depth -type d -empty -delete
    done
    if [ -n "$tidir" ]; then
      for name in $(entries); do
        first=$(printf %s "$name" | cut -c1)
        hex=$(printf %x "'$first")
        rm -f "$DESTDIR$tidir/$first/$name" "$DESTDIR$tidir/$hex/$name"
      done
    fi
    ;;
  *)
    echo "usage: $0 install|uninstall BUILD PREFIX [TERMINFODIR]" >&2
    exit 2
    ;;
esac
