#!/bin/sh
# Checks the Debian packages the build and the tests need and installs the
# missing ones when running as root; otherwise says what to install.
# (scdoc formats the manual page; groff checks it, dpkg-dev packages, zsh
# checks its completion.)  Targets that need more name it as arguments
# (valgrind for make bench-callgrind).
set -e
PKGS="g++ cmake ninja-build make libncurses-dev libcrypt-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libutf8proc-dev lrzsz clang libclang-rt-14-dev ncurses-bin passwd python3 scdoc groff-base dpkg-dev zsh $*"
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq $missing
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them with: sudo apt-get install$missing" >&2
  exit 1
fi
