#!/bin/bash
# Runs the bash completion function on partial command lines and checks the
# candidates, with real sessions of the built program for the session names.
#   completion_test.sh PLEXER_BINARY BASH_COMPLETION_FILE [ZSH_COMPLETION_FILE]
set -u
plexer=$1 completion=$2 zcompletion=${3:-}
work=$(mktemp -d /tmp/plexer-completion.XXXXXX)
export PLEXERDIR=$work/sockets HOME=$work SHELL=/bin/sh
mkdir -m 700 "$PLEXERDIR"
# "plexer" on the command line is the build's program.
mkdir "$work/bin" && ln -s "$(realpath "$plexer")" "$work/bin/plexer"
export PATH=$work/bin:$PATH

cleanup() {
  for s in comptest other; do plexer -S "$s" -X quit >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0 checks=0
# complete LINE: the candidates for the last word of LINE, one per line.
complete_line() {
  local line=$1
  COMP_LINE=$line COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _plexer plexer "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# expect LINE WANT [NOT]: every word of WANT is a candidate, no word of NOT is.
expect() {
  local line=$1 want=$2 not=${3:-} got w
  got=$(complete_line "$line")
  checks=$((checks + 1))
  for w in $want; do
    grep -qxF -- "$w" <<<"$got" || { echo "FAIL '$line': '$w' missing from: $(echo $got)"; failures=$((failures + 1)); }
  done
  for w in $not; do
    grep -qxF -- "$w" <<<"$got" && { echo "FAIL '$line': '$w' offered: $(echo $got)"; failures=$((failures + 1)); }
  done
}

source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }

plexer -dmS comptest || { echo "FAIL: could not start a session"; exit 1; }
plexer -dmS other || { echo "FAIL: could not start a session"; exit 1; }
for _ in $(seq 100); do
  [ "$(plexer -ls | grep -c Detached)" = 2 ] && break
  sleep 0.1
done
comp=$(plexer -ls | sed -n 's/^\t\([0-9]*\.comptest\)\t.*/\1/p')
oth=$(plexer -ls | sed -n 's/^\t\([0-9]*\.other\)\t.*/\1/p')
[ -n "$comp" ] && [ -n "$oth" ] || { echo "FAIL: sessions not listed: $(plexer -ls)"; exit 1; }

# Options.
expect "plexer -l" "-l -list -ln -ls" "-a -wipe"
expect "plexer --v" "--version" "--help"
expect "plexer -dm" "-dmS"
# Session names after the options that name one.
expect "plexer -r " "$comp $oth"
expect "plexer -r ${comp%?}" "$comp" "$oth"
expect "plexer -x " "$comp $oth"
expect "plexer -d -r " "$comp $oth"
expect "plexer -S oth" "" "$comp"
expect "plexer -S ${oth%??}" "$oth" "$comp"
# Command names after -X, and not for its arguments.
expect "plexer -X sel" "select" "split"
expect "plexer -X bi" "bind bindkey" "blanker"
expect "plexer -S $comp -X wi" "width windowlist windows" "wall"
expect "plexer -X select wi" "" "width windows"
# Arguments that are not names: nothing to offer.
expect "plexer -e " "" "$comp select"

if [ -n "$zcompletion" ]; then
  checks=$((checks + 1))
  if command -v zsh >/dev/null; then
    zsh -n "$zcompletion" || { echo "FAIL: $zcompletion does not parse"; failures=$((failures + 1)); }
    grep -q ' windowlist ' "$zcompletion" || { echo "FAIL: $zcompletion lacks the command names"; failures=$((failures + 1)); }
  else
    echo "zsh not found: the zsh completion was not parsed"
  fi
fi

echo "completion: $checks cases, $failures failures"
[ "$failures" = 0 ]
