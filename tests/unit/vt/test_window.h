// A window that has only memory: made by ChangeWindowSize, no pty, no
// display.  Lines are described as text followed by a marker character:
// '+' when the line continues on the next one, '|' when it ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vt/resize.h"
#include "windows/window.h"

struct Pos {
  int x;
  int y;
  bool operator==(const Pos&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "(" << p.x << "," << p.y << ")";
}

// History slots of the window that hold a line, and blocks of the ring
// that have been made.
inline int HistLinesStored(const Window* p) {
  int n = 0;
  ForEachHistRecord(p->hist_lines, p->hist_height, [&](const mline* ml) { n += ml->image != nullptr; });
  return n;
}
inline int HistBlocksMade(const Window* p) {
  int n = 0;
  for (int b = 0; p->hist_lines && b < (p->hist_height + HIST_BLOCK - 1) / HIST_BLOCK; b++)
    n += p->hist_lines[b] != nullptr;
  return n;
}

class MemWindow {
 public:
  MemWindow(int wi, int he, int hi, int encoding = 0) : w_(std::make_unique<Window>()) {
    w_->layer.encoding = encoding;
    w_->next = windows;
    windows = w_.get();
    ok_ = ChangeWindowSize(w_.get(), wi, he, hi) == 0;
  }
  ~MemWindow() {
    FreeAltScreen(w_.get());
    ChangeWindowSize(w_.get(), 0, 0, 0);
    Unlist();
  }
  // Takes the window out of the window list, as one still being made is.
  void Unlist() {
    for (Window** pp = &windows; *pp; pp = &(*pp)->next)
      if (*pp == w_.get()) {
        *pp = w_->next;
        break;
      }
  }
  MemWindow(const MemWindow&) = delete;
  MemWindow& operator=(const MemWindow&) = delete;

  Window* get() { return w_.get(); }
  Window* operator->() { return w_.get(); }
  bool ok() const { return ok_; }
  int total() const { return w_->hist_height + w_->layer.height; }

  // Line n of the combined numbering as text plus marker.
  std::string Line(int n) {
    const mline* ml = ReadCombinedLine(w_.get(), n);
    int wi = w_->layer.width;
    std::string s(reinterpret_cast<const char*>(ml->image), static_cast<size_t>(wi));
    s += ml->image[wi] == ' ' ? '|' : ml->image[wi] == 0 ? '+' : '?';
    return s;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> v;
    for (int n = 0; n < total(); n++) v.push_back(Line(n));
    return v;
  }
  std::string Row(int y) { return Line(w_->hist_height + y); }

  // Writes the description into line n (text padded with spaces).
  void SetLine(int n, const std::string& desc) {
    mline* ml = CombinedLine(w_.get(), n);
    int wi = w_->layer.width;
    MakeBlankLine(ml->image, wi + 1);
    std::string text = desc.substr(0, desc.size() - 1);
    ASSERT_LE(text.size(), static_cast<size_t>(wi)) << desc;
    std::copy(text.begin(), text.end(), ml->image);
    ml->image[wi] = desc.back() == '+' ? 0 : ' ';
  }
  void SetLines(const std::vector<std::string>& v) {
    for (size_t n = 0; n < v.size(); n++) SetLine(static_cast<int>(n), v[n]);
  }
  void SetCursor(int x, int y) {
    w_->layer.x = x;
    w_->layer.y = y;
  }
  Pos Cursor() const { return {w_->layer.x, w_->layer.y}; }

  // Every line with its planes, for failure messages.
  std::string Dump() {
    std::string s = "size " + std::to_string(w_->layer.width) + "x" +
                    std::to_string(w_->layer.height) + " hist " +
                    std::to_string(w_->hist_height) + " cursor " +
                    std::to_string(w_->layer.x) + "," + std::to_string(w_->layer.y) + "\n";
    for (int n = 0; n < total(); n++) {
      const mline* ml = ReadCombinedLine(w_.get(), n);
      s += (n < w_->hist_height ? "h" : "s") + std::to_string(n) + " \"" + Line(n) + "\"";
      auto plane = [&](const char* name, const unsigned char* pl) {
        if (pl == null) return;
        s += std::string(" ") + name + "=";
        static const char hex[] = "0123456789abcdef";
        for (int x = 0; x <= w_->layer.width; x++) {
          s += hex[pl[x] >> 4];
          s += hex[pl[x] & 15];
          s += ' ';
        }
      };
      plane("attr", ml->attr);
      plane("font", ml->font);
      plane("color", ml->color);
      s += "\n";
    }
    return s;
  }

 private:
  std::unique_ptr<Window> w_;
  bool ok_ = false;
};
