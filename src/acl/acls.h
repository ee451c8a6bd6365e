// Session users and access control.
#pragma once

inline constexpr int MAXUSERNAMELEN = 20;

struct AclUser {
  AclUser* u_next = nullptr;
  char u_name[MAXUSERNAMELEN + 1] = {};
};

extern AclUser* users;

// The user's slot in the user list, or the null slot at its end.
AclUser** FindUserPtr(const char* name);
// Adds a user (nothing when it exists); 0 or -1.
int UserAdd(const char* name, AclUser** up);
