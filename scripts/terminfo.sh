#!/bin/sh
# Compiles the window terminal descriptions (terminfo/plexer.terminfo) into
# the given terminfo directory, or, without an argument, into the user's own
# (~/.terminfo) when an entry is missing there and in the system database.
# Programs in windows need them: this system's terminal library does not
# read TERMCAP from the environment.
dir=$1
src=$(dirname "$0")/../terminfo/plexer.terminfo
[ -f "$src" ] || exit 0
if ! command -v tic >/dev/null 2>&1; then
  echo "tic not found: the plexer terminal descriptions were not installed" >&2
  exit 1
fi
if [ -z "$dir" ]; then
  dir=$HOME/.terminfo
  missing=0
  for name in $(sed -n 's/^\([^ #	][^|,]*\)|.*/\1/p' "$src"); do
    infocmp -x "$name" >/dev/null 2>&1 || missing=1
  done
  [ "$missing" = 1 ] || exit 0
fi
mkdir -p "$dir" && tic -x -o "$dir" "$src"
