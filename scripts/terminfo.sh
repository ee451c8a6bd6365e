#!/bin/sh
# Installs the window terminal descriptions (when the project ships them)
# into the given terminfo directory, default the user's own.
dir=${1:-$HOME/.terminfo}
src=$(dirname "$0")/../terminfo/plexer.terminfo
[ -f "$src" ] || exit 0
command -v tic >/dev/null 2>&1 || exit 0
if [ -z "$1" ] && infocmp plexer >/dev/null 2>&1; then exit 0; fi
mkdir -p "$dir" && tic -x -o "$dir" "$src"
