// Key dispatch and the commands.
#pragma once

struct AclUser;

// Sets a user's command and literal-command characters, or the session's
// defaults when no user is given (-1 = unset).
void SetEscape(AclUser* user, int esc, int metaesc);
