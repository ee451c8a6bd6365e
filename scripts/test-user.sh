#!/bin/sh
# Root takes other start-up branches, so the end-to-end tests run plexer as
# an ordinary user; when running as root, make sure that user exists.
[ "$(id -u)" = 0 ] || exit 0
id plexertest >/dev/null 2>&1 && exit 0
useradd -M -d /nonexistent -s /bin/sh plexertest 2>/dev/null || id plexertest >/dev/null 2>&1
