// Test displays: a display on a terminal type of the system's database,
// with its output captured from the buffer or read from a pseudo-terminal
// and rendered by libvterm.
#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <functional>
#include <string>
#include <vector>

#include "core/sched.h"
#include "display/display.h"
#include "display/layer.h"

struct pollfd;
struct timespec;

// A clock the test moves: VirtualClock reads test_now and NoWait never
// blocks (install them with SetSchedClock/SetSchedWait); AdvanceClock moves
// test_now forward by ms, firing every timer that falls due on the way.
extern EvTime test_now;
EvTime VirtualClock();
int NoWait(pollfd*, unsigned long, const timespec*);
void AdvanceClock(int ms);

// A layer that shows fixed text and redraws or rewrites it on request.
struct TextModel {
  std::vector<std::string> rows;
  int rewrites = 0;
  int redisplays = 0;
};
extern const LayerFuncs TextLf;

// The last display current when the test began, for the layer functions.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A display of the given type and size with capability overrides; fd is
  // its terminal (-1: none, output stays in the buffer).  Fails the test
  // when the capabilities cannot be read.
  Display* Make(const char* term, const char* incap = nullptr, int w = 80, int h = 24, int fd = -1);
  // The pending output, removed from the buffer.
  std::string Take();
  // Shows the model in the display's only canvas.
  void ShowText(TextModel* m);

  Layer text_layer_;
};

// Printable form of output bytes for failure messages.
std::string Visible(const std::string& s);

// A pseudo-terminal whose reading side is rendered by libvterm.
class VtScreen {
 public:
  VtScreen(int cols, int rows);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  int slave_fd() const { return slave_; }
  int master_fd() const { return master_; }
  // Hands the slave over (the display closes it).
  int ReleaseSlave() {
    int fd = slave_;
    slave_ = -1;
    return fd;
  }
  // Reads until the received bytes end with marker or the deadline passed.
  bool ReadUntil(const std::string& marker, int timeout_ms = 5000);
  // Reads until cond() holds for the rendered screen or the deadline passed.
  bool WaitFor(const std::function<bool()>& cond, int timeout_ms = 5000);
  std::string Row(int y) const;
  VTermScreenCell Cell(int x, int y) const;
  VTermPos Cursor() const;
  const std::string& Received() const { return received_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }

 protected:
  int master_ = -1;
  int slave_ = -1;
  int cols_, rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string received_;
};
