// Session sockets: the per-user socket directory, socket names, the
// server's listening socket whose permission bits show the session state,
// client connections, and listing, matching and wiping sessions.
#pragma once

#include <cstddef>

#include "link/sockio.h"

// Socket permission bits.
inline constexpr int SOCK_BITS_BASE = 0600;      // always set
inline constexpr int SOCK_BITS_ATTACHED = 0100;  // a display is attached
inline constexpr int SOCK_BITS_MULTI = 0001;     // multiuser mode
// While multiuser mode is on others may connect (the server then decides
// by the kernel's word who they are); not part of the listed state.
inline constexpr int SOCK_BITS_REACH = 0002;
// The socket directory: owner only, or open for listing and reaching
// sockets while a session in it is in multiuser mode.
inline constexpr int SOCK_DIR_PRIVATE = 0700;
inline constexpr int SOCK_DIR_SHARED = 0755;

// Listing states besides the permission bits.
inline constexpr int SOCK_DEAD = -1;
inline constexpr int SOCK_REMOVED = -2;
inline constexpr int SOCK_PRIVATE = -4;

// Chooses, creates and checks the socket directory into SockPath and sets
// SockName up behind it.  Every problem is fatal.  Run with the
// file-creation mask 0.
void SelectSockDir();
// Creates or checks the base directory that holds every user's socket
// directory ("/tmp/plexers" or "/tmp/uplexers"); fatal when unfit.
void CheckSockBaseDir(const char* base);

// A session name that would leave the socket directory as a path
// component: it contains "/" or "..".
bool BadSessionName(const char* name);

// The socket name of a server with pid: "%d.%s" with the session name
// when one was given, else "%d.%s.%s" with the terminal (without "/dev/")
// and HostName; every "/" becomes "-".  -1 when it does not fit.
int MakeSockName(char* buf, size_t size, int pid);
// SockPath becomes the directory, "/" and name; -1 (SockPath unchanged)
// when that does not fit.
int SetSockName(const char* name);
// Cuts SockPath back to the directory.
void ClearSockName();

// The bits the socket shows now: displays attached, multiuser mode.
int SockModeBits();

// Server side: the listening socket on SockPath (non-blocking), or fatal.
int MakeServerSocket();
// Client side: a connection to SockPath, or -1 (reported when report is set).
int MakeClientSocket(int report);
// Sets the socket's bits from the current state and touches its times,
// and the directory's from the sessions in it (SockDirFit).
void chsock();
void SockDirFit();
// Recreates a removed socket; 1 on success, else 0.
int RecoverSocket();

// Whether a socket name is selected by a match string: a match that does
// not start with a digit 1-9 skips the name's pid and ".", a match not
// starting with "tty" skips a "tty" there; then the name must begin with it.
bool SockNameMatches(const char* match, const char* name);

// Lists the socket directory (see the listing texts in socket.cpp).  The
// first suitable session's connection is returned through out when asked
// for, with SockPath naming it.  count: entries not wiped; others: live
// sessions that were not suitable.  Returns the number of suitable ones.
int FindSocket(int* out, int* count, int* others, const char* match);

// Connections of the running server: its accept event is the session
// socket's read event.
extern SockServer serv_sock;
