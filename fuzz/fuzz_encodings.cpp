// Window output decoded in each encoding: the first byte chooses the
// encoding, the second the width; the rest is program output.  The memory
// keeps its shape, recoding it to UTF-8 and back (for drawing and for a
// switch of encoding) never leaves a line, and the same bytes as a paste
// recode within the length measured first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/misc.h"
#include "core/settings.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Setup {
  Setup() {
    std::free(plexerencodings);
    plexerencodings = SaveStr(FUZZ_ENCODINGS_DIR);
    InitBuiltinTabs();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  int e = data[0] % NUM_ENCODINGS;
  int wi = 2 + data[1] % 40, he = 3;
  const char* text = reinterpret_cast<const char*>(data + 2);
  int n = static_cast<int>(size - 2);

  auto w = std::make_unique<Window>();
  w->layer.encoding = e;
  w->next = windows;
  windows = w.get();
  if (ChangeWindowSize(w.get(), wi, he, 2) == 0) {
    ResetWindow(w.get());
    WriteString(w.get(), text, n);
    Check(w->layer.x >= 0 && w->layer.x <= wi && w->layer.y >= 0 && w->layer.y < he);
    for (int y = 0; y < he; y++) {
      const mline* ml = &w->lines[y];
      const mline* r = recode_mline(ml, wi, e, e == UTF8 ? 0 : UTF8);
      Check(r && r->image && r->font && r->attr && r->color);
    }
    int back = e == UTF8 ? ENC_EUCJP : UTF8;
    WinSwitchEncoding(w.get(), back);
    WinSwitchEncoding(w.get(), e);
    Check(w->layer.encoding == e);
    for (int y = 0; y < he; y++) Check(w->lines[y].image && w->lines[y].font);
    FreeAltScreen(w.get());
    ChangeWindowSize(w.get(), 0, 0, 0);
  }
  std::free(w->hstatus);
  windows = w->next;

  const char* b = text;
  for (int to : {UTF8, e, ENC_SJIS}) {
    int len = RecodeBuf(b, n, e, to, nullptr);
    Check(len >= 0);
    std::vector<char> out(static_cast<size_t>(len) + 1);
    Check(RecodeBuf(b, n, e, to, out.data()) == len);
  }
  return 0;
}
