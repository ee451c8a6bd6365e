#!/bin/sh
# Root takes other start-up branches, so the end-to-end tests run plexer as
# an ordinary user, and a second one for sessions shared between accounts;
# when running as root, make sure both exist.
[ "$(id -u)" = 0 ] || exit 0
for u in plexertest plexertest2; do
  id "$u" >/dev/null 2>&1 && continue
  useradd -M -d /nonexistent -s /bin/sh "$u" 2>/dev/null || id "$u" >/dev/null 2>&1 || exit 1
done
