// The su and password dialogues.
#pragma once

struct AclUser;
struct Window;

inline constexpr int MAXSUNAME = 23;
inline constexpr int MAXSUPASS = 129;
// The password dialogue takes what the line input can hold.
inline constexpr int MAXNEWPASS = 100;

// Starts a su dialogue for the display's user (the place up), with the
// user name when one is known.
void InputSu(Window* w, AclUser** up, const char* name);
// The dialogue's step: each answer fills what is still missing.
void su_fin(char* buf, int len, char* data);
// The two steps of the password dialogue.
void pass1(char* buf, int len, char* data);
void pass2(char* buf, int len, char* data);
