// Windows shown through canvases on displays whose terminals are libvterm
// screens: what each terminal shows inside each region must equal the
// window's memory.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>
#include <vector>

#include "unit/display/fixture.h"
#include "windows/window.h"

// A pseudo-terminal whose master side feeds a libvterm screen; Pump moves
// a display's pending output through it without ever blocking.
class TermScreen : public VtScreen {
 public:
  using VtScreen::VtScreen;

  // Sends everything d has pending and waits until the terminal has it.
  bool Pump(Display* d);
  size_t bytes() const { return bytes_; }

 private:
  std::string tail_;
  size_t bytes_ = 0;
  unsigned serial_ = 0;
};

// A window with memory and its own layer, no program.
struct TestWin {
  Window* w = nullptr;
  TestWin(int wi, int he, int hist, int number, const char* title, int encoding = 0);
  ~TestWin();
  TestWin(const TestWin&) = delete;
  TestWin& operator=(const TestWin&) = delete;
  void Feed(const std::string& bytes) const;
};

// A window's rows as they were when copied, every plane its own.
class ScreenCopy {
 public:
  explicit ScreenCopy(const Window* w);
  const mline* lines() const { return rows_.data(); }

 private:
  std::vector<std::vector<unsigned char>> planes_;
  std::vector<std::vector<uint32_t>> colorx_;
  std::vector<mline> rows_;
};

class FanoutTest : public DisplayTest {
 protected:
  void TearDown() override;

  // A display on its own terminal; it becomes current.
  Display* AddDisplay(int cols, int rows, const char* term = "xterm-256color", const char* incap = "");
  TermScreen* Term(Display* d);
  void Show(Display* d, Canvas* cv, Window* w);
  // Runs the per-pass cursor rule and pumps every display.
  void Settle();
  // Every canvas of every display that shows w agrees with w's memory, and
  // the cursor of focused canvases is where the layer's cursor is.  With
  // lines given the canvases must show those rows instead (the cursor is
  // not looked at).
  void ExpectConsistent(Window* w, const std::string& context, const mline* lines = nullptr);

  std::vector<std::unique_ptr<TermScreen>> terms_;
  std::vector<Display*> disps_;
};
