#include "commands/process.h"

#include "core/plexer.h"

// Before the key tables exist only the two default values are stored.
void SetEscape(AclUser* user, int esc, int metaesc) {
  if (user) return;
  DefaultEsc = esc;
  DefaultMetaEsc = metaesc;
}
