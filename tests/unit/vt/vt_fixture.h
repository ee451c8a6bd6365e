// A memory-only window for emulator tests: ChangeWindowSize + ResetWindow,
// no pty, no display.  Feed() runs bytes through WriteString; the readers
// give rows as text (UTF-8 in UTF-8 windows) and cells.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "core/settings.h"
#include "test_window.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "windows/window.h"

class VtWindow {
 public:
  // title as given at creation: text before a '|' is the prompt pattern.
  VtWindow(int wi, int he, int hi = 0, int encoding = 0, std::string_view title = "")
      : mem_(wi, he, hi, encoding) {
    Window* w = mem_.get();
    ResetWindow(w);
    std::string t(title.substr(0, MAXSTR - 1));
    memcpy(w->title_buf, t.data(), t.size());
    w->title = w->title_tail = w->title_buf;
    if (size_t bar = t.rfind('|'); bar != std::string::npos) {
      w->title_buf[bar] = 0;
      w->title = w->title_buf + bar + 1;
      w->title_tail = w->title + strlen(w->title);
    }
  }

  ~VtWindow() {
    free(mem_.get()->hstatus);
    mem_.get()->hstatus = nullptr;
  }
  VtWindow(const VtWindow&) = delete;
  VtWindow& operator=(const VtWindow&) = delete;

  Window* get() { return mem_.get(); }
  Window* operator->() { return mem_.get(); }
  MemWindow& mem() { return mem_; }
  bool ok() const { return mem_.ok(); }

  void Feed(std::string_view bytes) { WriteString(get(), bytes.data(), static_cast<int>(bytes.size())); }

  // The character code of cell x of a line: font and image in UTF-8 windows.
  int Char(const mline* ml, int x) {
    if (get()->layer.encoding == UTF8) return CellCode(CellAt(ml, x));
    return ml->image[x];
  }
  std::string LineText(const mline* ml) {
    int wi = get()->layer.width;
    if (get()->layer.encoding != UTF8)
      return std::string(reinterpret_cast<const char*>(ml->image), static_cast<size_t>(wi));
    std::string s;
    for (int x = 0; x < wi; x++) {
      if (ml->image[x] == 0xff && ml->font[x] == 0xff) continue;  // right half
      char b[64];
      int n = ToUtf8_comb(nullptr, Char(ml, x)) <= 64 ? ToUtf8_comb(b, Char(ml, x)) : 0;
      s.append(b, static_cast<size_t>(n));
    }
    return s;
  }
  std::string Row(int y) { return LineText(&get()->lines[y]); }
  std::string HistLine(int n) { return LineText(ReadCombinedLine(get(), n)); }
  Pos Cursor() const { return mem_.Cursor(); }
  std::string Reply() const {
    return std::string(mem_.get()->input_buf, static_cast<size_t>(mem_.get()->input_len));
  }
  std::string Dump() { return mem_.Dump(); }

 private:
  mutable MemWindow mem_;
};

// Parser and emulator settings back to their defaults.
inline void ResetVtGlobals() {
  use_altscreen = 0;
  visual_bell = 0;
  printcmd = nullptr;
  curr = nullptr;
}
