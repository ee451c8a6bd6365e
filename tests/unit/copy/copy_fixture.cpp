/*
 * Builds a window straight from lines of text, feeds keys to copy mode on it and reads back the
 * cursor record and the paste buffer. MakeMemWindow has to come first, since Open and Mark work on
 * the win_ it sets. Open points flayer at the window and starts copy mode, Type sends keys to
 * whichever layer flayer then names, and TearDown takes layers and window apart.
 */
#include "copy_fixture.h"

#include <cstring>

#include "commands/input.h"
#include "display/layer.h"
#include "vt/resize.h"
#include "windows/winlayer.h"

void CopyTest::SetUp() {
  ResetSettings();
  CmdTest::SetUp();
}

void CopyTest::TearDown() {
  if (win_) {
    KillLayerChain(win_->saved_layer);
    EXPECT_EQ(win_->blocked, 0) << "the window is still held back";
    ChangeWindowSize(win_, 0, 0, 0);
    windows = nullptr;
    delete win_;
    win_ = nullptr;
  }
  UserFreeCopyBuffer(&owner);
  CmdTest::TearDown();
  ResetSettings();
}

Window* CopyTest::MakeMemWindow(int wi, int he, int hist, const std::vector<MemLine>& lines, int x, int y,
                                int encoding) {
  auto* w = new Window;
  w->layer.funcs = &WinLf;
  w->layer.data = w;
  w->layer.bottom = &w->layer;
  w->layer.encoding = encoding;
  w->saved_layer = &w->layer;
  w->next = windows;
  windows = w;
  EXPECT_EQ(ChangeWindowSize(w, wi, he, hist), 0);
  for (size_t n = 0; n < lines.size() && static_cast<int>(n) < hist + he; n++) {
    mline* ml = CombinedLine(w, static_cast<int>(n));
    std::memset(ml->image, ' ', static_cast<size_t>(wi));
    const std::string& t = lines[n].text;
    std::memcpy(ml->image, t.data(), std::min(t.size(), static_cast<size_t>(wi)));
    // The cell after the last column holds the wrap mark: 0 if the line continues, a blank if it
    // ends.
    ml->image[wi] = lines[n].wraps ? 0 : ' ';
  }
  w->layer.x = x;
  w->layer.y = y;
  win_ = w;
  fore = w;
  flayer = &w->layer;
  return w;
}

void CopyTest::Open() {
  flayer = &win_->layer;
  fore = win_;
  MarkRoutine();
}

std::string CopyTest::Type(const std::string& keys) {
  return Messages([&] {
    std::string b = keys;
    char* p = b.data();
    // Process moves p and len on; keys left when copy mode and its prompts are gone are dropped.
    int len = static_cast<int>(b.size());
    while (len > 0 && flayer && (InMark() || InInput())) flayer->funcs->Process(&p, &len);
  });
}

MarkData* CopyTest::Mark() const {
  for (Layer* l = win_->saved_layer; l && l != &win_->layer; l = l->next)
    if (l->funcs == &MarkLf && l->data) return static_cast<MarkData*>(l->data);
  return nullptr;
}

std::string CopyTest::Buffer() const {
  const PasteRegister& b = owner.copybuffer;
  return b.buf ? std::string(b.buf, static_cast<size_t>(b.len)) : std::string();
}
