// The client-server record: always 3136 bytes, native byte order.
#pragma once

#include <cstddef>

inline constexpr int MESSAGE_MAGIC = 0x6d736701;  // "msg" and revision 1

inline constexpr int MESSAGE_CREATE = 0;
inline constexpr int MESSAGE_ERROR = 1;
inline constexpr int MESSAGE_ATTACH = 2;
inline constexpr int MESSAGE_CONT = 3;
inline constexpr int MESSAGE_DETACH = 4;
inline constexpr int MESSAGE_POWDETACH = 5;
inline constexpr int MESSAGE_WINCH = 6;
inline constexpr int MESSAGE_HANGUP = 7;
inline constexpr int MESSAGE_COMMAND = 8;
// Server to an attacher of another account, which the server may not
// signal: the signal it would have sent (0: attached, signals come here).
inline constexpr int MESSAGE_SIGNAL = 9;

inline constexpr int MAXPATHLEN_MSG = 1024;
inline constexpr int MAXLOGINLEN_MSG = 20;
inline constexpr int MAXTERMLEN_MSG = 32;
inline constexpr int MAXARGS_MSG = 63;

struct Message {
  int magic;
  int type;
  char tty[MAXPATHLEN_MSG];
  union {
    struct {
      int login;
      int all_caps;
      int flow;
      int history;
      int argc;
      char args[MAXPATHLEN_MSG];  // argc strings, then the title
      char dir[MAXPATHLEN_MSG];
      char term[MAXTERMLEN_MSG + 1];
    } create;
    struct {
      char text[2048];
    } message;
    struct {
      char user[MAXLOGINLEN_MSG + 1];
      int pid;
      int adapt;
      int lines;
      int columns;
      char preselect[20];
      int esc;
      int meta_esc;
      char term[MAXTERMLEN_MSG + 1];
      int encoding;  // 0 none, else the encoding number plus 1
    } attach;
    struct {
      char user[MAXLOGINLEN_MSG + 1];
      int pid;
    } detach;  // also the hang-up payload
    struct {
      char user[MAXLOGINLEN_MSG + 1];
      int argc;
      char args[MAXPATHLEN_MSG];
      int pid;
      char preselect[20];
    } command;
  } m;
};

// The layout is a wire format shared by every client and server.
static_assert(sizeof(Message) == 3136);
static_assert(offsetof(Message, type) == 4);
static_assert(offsetof(Message, tty) == 8);
static_assert(offsetof(Message, m.create.login) == 1032);
static_assert(offsetof(Message, m.create.all_caps) == 1036);
static_assert(offsetof(Message, m.create.flow) == 1040);
static_assert(offsetof(Message, m.create.history) == 1044);
static_assert(offsetof(Message, m.create.argc) == 1048);
static_assert(offsetof(Message, m.create.args) == 1052);
static_assert(offsetof(Message, m.create.dir) == 2076);
static_assert(offsetof(Message, m.create.term) == 3100);
static_assert(offsetof(Message, m.message.text) == 1032);
static_assert(offsetof(Message, m.attach.user) == 1032);
static_assert(offsetof(Message, m.attach.pid) == 1056);
static_assert(offsetof(Message, m.attach.adapt) == 1060);
static_assert(offsetof(Message, m.attach.lines) == 1064);
static_assert(offsetof(Message, m.attach.columns) == 1068);
static_assert(offsetof(Message, m.attach.preselect) == 1072);
static_assert(offsetof(Message, m.attach.esc) == 1092);
static_assert(offsetof(Message, m.attach.meta_esc) == 1096);
static_assert(offsetof(Message, m.attach.term) == 1100);
static_assert(offsetof(Message, m.attach.encoding) == 1136);
static_assert(offsetof(Message, m.detach.pid) == 1056);
static_assert(offsetof(Message, m.command.user) == 1032);
static_assert(offsetof(Message, m.command.argc) == 1056);
static_assert(offsetof(Message, m.command.args) == 1060);
static_assert(offsetof(Message, m.command.pid) == 2084);
static_assert(offsetof(Message, m.command.preselect) == 2088);

// Writes all 3136 bytes, continuing after partial and interrupted writes.
// -1 when a write fails or writes nothing.
int WriteMessage(int fd, const Message* msg);

struct NewWindow;

// Packs words one after another as NUL-terminated strings into an args
// field; every string must end before byte limit.  Returns the number of
// bytes used, or -1 when a word does not fit or there are more than 63
// (a record never goes out with words missing).
int PackArgs(char* args, size_t limit, char* const* words, int nwords);

// The records the senders write, built without sending; -1 (after a
// message) when the words do not fit.
int MakeCreateMsg(Message* m, const NewWindow* nwin);
int MakeCmdMessage(Message* m, char* const* words, int nwords);

// Writes a record on a connection to the server and waits until the
// server has read it (it closes the connection after our end of file).
// passfd, when not -1, travels with the record.  0, or -1 with errno.
// A record the server wrote back before closing lands in answer when one
// is given (its magic stays 0 when none came whole).
int SendMessageConfirmed(int fd, const Message* m, int passfd, Message* answer = nullptr);

// The server's answer to a command record: a MESSAGE_ERROR record whose
// text holds the messages of a command that was refused or failed.  No
// answer means the command ran without failing.
void MakeAnswerMsg(Message* m, const char* text);
// The exit status of a command sender after the answer (or none): 0, or 1
// after writing the answer's text to standard error.
int AnswerStatus(const Message* answer);
// A signal for an attacher: over its connection conn when it has one (the
// connection is closed then), else by kill.
void SignalAttacher(int pid, int conn, int sig);
void MakeSignalMsg(Message* m, int sig);
// The signal of a MESSAGE_SIGNAL record, -1 for any other record.
int SignalOfMsg(const Message* m);
// How long a sender waits for the server to take its record.
extern int MsgConfirmMs;

// The senders.  SendCreateMsg and SendCmdMessage exit with status 1 when
// no server takes the record; SendCmdMessage returns the exit status of
// the command (AnswerStatus); SendErrorMsg returns -1 quietly.
int SendCreateMsg(const char* sty, const NewWindow* nwin);
int SendCmdMessage(const char* sty, const char* match, char* const* words, int nwords);
int SendErrorMsg(const char* tty, const char* text);
