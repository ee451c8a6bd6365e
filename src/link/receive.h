// The server's side of the message protocol: each record from the session
// socket is checked against the sender the kernel names and handled.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "link/sockio.h"

struct Message;

// The session socket's record handler (serv_sock).
void ReceiveMsg(SockRecord* rec, void* data);

// 0 when the process exists and may be signalled.
int CheckPid(pid_t pid);

// The handlers of the record types that act beyond the socket.  The
// records were checked: every string field ends inside it, argc is in
// range, and pids are the sender's own.
void ExecCreate(Message* m);
// 0 when the command ran (it may still have failed: see RemoteAnswer),
// -1 when it was refused before running.
int DoCommandMsg(Message* m);
void FinishAttach(Message* m);

// Collects what a remote command reports while it lives and, when the
// command was refused or failed, writes the answer record on the sender's
// connection (conn, -1: nowhere) as it ends.
class RemoteAnswer {
 public:
  explicit RemoteAnswer(int conn);
  ~RemoteAnswer();
  RemoteAnswer(const RemoteAnswer&) = delete;
  RemoteAnswer& operator=(const RemoteAnswer&) = delete;
  void Refused() { refused_ = true; }
  bool Failed() const;
  // The messages so far, one per line.
  const std::string& Text() const;

 private:
  int conn_;
  bool refused_ = false;
  int failures_at_start_;
  void (*saved_)(int, const char*);
};

// Splits an args field into at most 63 strings; the number, or -1 when argc
// is out of range or a string runs past the field.
int SplitArgs(const char* args, size_t size, int argc, char** words, int* lens);

// Whether every string field of the record ends inside its field.
bool MessageTerminated(const Message* m);

// Hangs the display up as soon as its attacher ends, however it ends: a
// terminal whose attacher was killed is not the session's any more.
struct Display;
void WatchAttacher(Display* d);

// The window options of a create request; strings point into m.  -1 when
// its word count does not fit its words.
struct NewWindow;
int CreateOptions(Message* m, NewWindow* nwin, char** argv);
