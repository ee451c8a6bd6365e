#!/bin/sh
# Compiles the window terminal descriptions (terminfo/plexer.terminfo) into
# the terminfo directory given.  plexer does not need this: it finds the
# copy compiled beside its executable.  It is for a system-wide database
# (make install TERMINFODIR=...), which other hosts' programs reach too.
dir=$1
src=$(dirname "$0")/../terminfo/plexer.terminfo
if [ -z "$dir" ]; then
  echo "usage: $0 TERMINFO-DIRECTORY" >&2
  exit 2
fi
if ! command -v tic >/dev/null 2>&1; then
  echo "tic not found: the plexer terminal descriptions were not installed" >&2
  exit 1
fi
mkdir -p "$dir" && tic -x -o "$dir" "$src"
