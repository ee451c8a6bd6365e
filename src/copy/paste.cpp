/*
 * Holds the paste registers and starts pastes from them or from private copies. MakePaster drops
 * the paster's earlier paste, wraps the text when the window's program wants it bracketed, records
 * position, remaining length and target layer in the paster, and lets DoProcess feed the text in.
 * Pasters may read straight from a register's buffer, so a register is freed only after those
 * pasters have been stopped.
 */
#include "copy/paste.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "core/globals.h"
#include "core/report.h"
#include "display/display.h"
#include "windows/window.h"

PasteRegister plop_tab[PLOP_REGISTERS];

namespace {

constexpr char kPasteStart[] = "\033[200~";
constexpr char kPasteEnd[] = "\033[201~";
constexpr size_t kMarkerLen = sizeof kPasteEnd - 1;

// The text between the markers.  An end marker in the text would end the
// paste early and let the rest run as typed keys, so none survives, not
// even one that taking out another puts together.
std::string Bracketed(const char* buf, int len) {
  std::string out(kPasteStart);
  for (int i = 0; i < len; i++) {
    // Looking at the tail after each byte also catches a marker formed by a removal: with one end
    // marker placed inside another, the inner one goes first, and the outer one goes once its last
    // byte arrives.
    out.push_back(buf[i]);
    if (out.size() >= sizeof kPasteStart - 1 + kMarkerLen &&
        out.compare(out.size() - kMarkerLen, kMarkerLen, kPasteEnd) == 0)
      out.resize(out.size() - kMarkerLen);
  }
  // Added after the loop, which would otherwise remove it too.
  out += kPasteEnd;
  return out;
}

}  // namespace

int TargetEncoding() {
  if (fore && fore->layer.encoding > 0) return fore->layer.encoding;
  if (display && display->encoding > 0) return display->encoding;
  return 0;
}

void FreeRegister(PasteRegister* r) {
  if (r->buf) {
    for (Window* p = windows; p; p = p->next) {
      Paster& pa = p->paster;
      // The end of the buffer is included, because a paster that has read everything points one
      // past the last byte.
      if (pa.next_byte && pa.next_byte >= r->buf && pa.next_byte <= r->buf + r->len) FreePaster(&pa);
    }
  }
  std::free(r->buf);
  *r = PasteRegister{};
}

void FreeRegisters() {
  for (PasteRegister& r : plop_tab) FreeRegister(&r);
}

char* CopyBytes(const char* buf, int len) {
  auto* c = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (!c) return nullptr;
  if (len > 0) std::memcpy(c, buf, static_cast<size_t>(len));
  c[len] = 0;
  return c;
}

void MakePaster(Paster* pa, char* buf, int len, int bufiscopy) {
  FreePaster(pa);
  Window* p = LayerWindow(flayer);
  if (!flayer || len <= 0) {
    if (bufiscopy) std::free(buf);
    return;
  }
  // Window state matters only when the window's own layer takes the text; an overlay gets it
  // unwrapped, even over a dead window.
  if (p && flayer == &p->layer) {
    if (p->pty_fd < 0) {
      if (bufiscopy) std::free(buf);
      Msg(0, "Window %d is dead, nothing pasted", p->number);
      return;
    }
    if (p->bracketed_paste) {
      std::string b = Bracketed(buf, len);
      char* c = CopyBytes(b.data(), static_cast<int>(b.size()));
      if (bufiscopy) std::free(buf);
      if (!c) {
        Msg(0, "Out of memory.");
        return;
      }
      buf = c;
      len = static_cast<int>(b.size());
      bufiscopy = 1;
    }
  }
  pa->next_byte = buf;
  pa->bytes_left = len;
  // paste_text marks ownership: it is set only for a private copy, never for a register's buffer.
  if (bufiscopy) pa->paste_text = buf;
  pa->target_layer = flayer;
  DoProcess(p, &pa->next_byte, &pa->bytes_left, pa);
}
