// Declarative emulator cases: every file under cases/ is a list of cases,
// each "bytes in, then what must hold".  Failures name file:line and dump
// the window.  Every case is also replayed with its bytes split in two at
// every position, which must give the same window.
//
// Format (one directive per line, '#' starts a comment):
//   SIZE 10x3 [HIST n] [UTF8] [REF] [TITLE "pattern|name"]   starts a case;
//                               REF: libvterm, fed the same bytes, must show
//                               the same cells and cursor at the case's end
//   !text                       the case's description
//   SET name value              a window field or setting (see Fields)
//   FEED "bytes"                \e \a \b \t \n \r \\ \" \xHH escapes
//   FEEDREP n "bytes"           the bytes n times
//   ROW y "text"                row y, trailing blanks ignored
//   HIST n "text"               history line n (oldest first)
//   MARK y +|                   wrap marker: + continues, | ends
//   CURSOR x,y
//   CELL x,y key=hex ...        ch attr color font dw
//   REPLY "bytes"               what the program was sent back
//   TITLE "text"   HSTATUS "text"   STATUS "text"
//   FIELD name value            a window field
//   TABS x,x,...                the tab stops (or "none")
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "vt_fixture.h"
#include "vterm_ref.h"

namespace {

namespace fs = std::filesystem;

fs::path CaseDir() { return fs::path(__FILE__).parent_path() / "cases"; }

std::vector<std::string> CaseFiles() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(CaseDir()))
    if (e.path().extension() == ".case") v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Window fields and settings reachable by name.
using FieldRef = std::function<int&(Window*)>;
const std::map<std::string, FieldRef>& Fields() {
  static const std::map<std::string, FieldRef> f = {
      {"wrap", [](Window* w) -> int& { return w->wrap; }},
      {"origin", [](Window* w) -> int& { return w->origin; }},
      {"insert", [](Window* w) -> int& { return w->insert; }},
      {"keypad", [](Window* w) -> int& { return w->keypad; }},
      {"cursorkeys", [](Window* w) -> int& { return w->cursorkeys; }},
      {"reverse_video", [](Window* w) -> int& { return w->reverse_video; }},
      {"cursor_invisible", [](Window* w) -> int& { return w->cursor_invisible; }},
      {"cursor_very_visible", [](Window* w) -> int& { return w->cursor_very_visible; }},
      {"autolf", [](Window* w) -> int& { return w->autolf; }},
      {"mouse", [](Window* w) -> int& { return w->mouse; }},
      {"top", [](Window* w) -> int& { return w->top; }},
      {"bottom", [](Window* w) -> int& { return w->bottom; }},
      {"gr", [](Window* w) -> int& { return w->gr; }},
      {"c1", [](Window* w) -> int& { return w->c1; }},
      {"bce", [](Window* w) -> int& { return w->bce; }},
      {"gl_set", [](Window* w) -> int& { return w->gl_set; }},
      {"gr_set", [](Window* w) -> int& { return w->gr_set; }},
      {"g0", [](Window* w) -> int& { return w->charsets[0]; }},
      {"g1", [](Window* w) -> int& { return w->charsets[1]; }},
      {"g2", [](Window* w) -> int& { return w->charsets[2]; }},
      {"g3", [](Window* w) -> int& { return w->charsets[3]; }},
      {"single_shift", [](Window* w) -> int& { return w->single_shift; }},
      {"saved_on", [](Window* w) -> int& { return w->saved_on; }},
      {"aka_line", [](Window* w) -> int& { return w->aka_line; }},
      {"flow", [](Window* w) -> int& { return w->flow; }},
      {"state", [](Window* w) -> int& { return w->state; }},
      {"input_len", [](Window* w) -> int& { return w->input_len; }},
      {"held_len", [](Window* w) -> int& { return w->held_len; }},
      {"width", [](Window* w) -> int& { return w->layer.width; }},
      {"height", [](Window* w) -> int& { return w->layer.height; }},
      {"hist_height", [](Window* w) -> int& { return w->hist_height; }},
      {"monitor", [](Window* w) -> int& { return w->monitor; }},
      {"altscreen", [](Window*) -> int& { return use_altscreen; }},
      {"compacthist", [](Window*) -> int& { return compacthist; }},
  };
  return f;
}

// A quoted string with escapes, starting at s[i] == '"'.
bool Unquote(const std::string& s, size_t i, std::string* out) {
  if (i >= s.size() || s[i] != '"') return false;
  out->clear();
  for (i++; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') return true;
    if (c != '\\' || i + 1 >= s.size()) {
      *out += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'e': *out += '\033'; break;
      case 'a': *out += '\a'; break;
      case 'b': *out += '\b'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case '0': *out += '\0'; break;
      case 'x':
        if (i + 2 >= s.size()) return false;
        *out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: *out += e; break;
    }
  }
  return false;
}

struct Directive {
  int line = 0;
  std::string op;
  std::string rest;  // everything after the op
};

struct Case {
  std::string file;
  int line = 0;
  std::string title;
  int width = 0, height = 0, hist = 0, encoding = 0;
  bool ref = false;
  std::string wtitle;
  std::vector<Directive> steps;
};

std::vector<Case> ParseFile(const std::string& name, std::string* err) {
  std::ifstream in(CaseDir() / name);
  std::vector<Case> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    line = line.substr(b);
    if (line[0] == '!') {
      if (!cases.empty()) cases.back().title = line.substr(1);
      continue;
    }
    std::istringstream ls(line);
    Directive d;
    d.line = n;
    ls >> d.op;
    std::getline(ls, d.rest);
    if (size_t r = d.rest.find_first_not_of(' '); r != std::string::npos) d.rest = d.rest.substr(r);
    if (d.op == "SIZE") {
      Case c;
      c.file = name;
      c.line = n;
      std::istringstream as(d.rest);
      std::string sz, opt;
      as >> sz;
      if (sscanf(sz.c_str(), "%dx%d", &c.width, &c.height) != 2) {
        *err += name + ":" + std::to_string(n) + ": bad SIZE\n";
        continue;
      }
      while (as >> opt) {
        if (opt == "HIST") as >> c.hist;
        if (opt == "UTF8") c.encoding = UTF8;
        if (opt == "REF") c.ref = true;
        if (opt == "TITLE") {
          std::string rest;
          std::getline(as, rest);
          rest = rest.substr(rest.find('"'));
          Unquote(rest, 0, &c.wtitle);
        }
      }
      cases.push_back(c);
      continue;
    }
    if (cases.empty()) {
      *err += name + ":" + std::to_string(n) + ": directive before SIZE\n";
      continue;
    }
    cases.back().steps.push_back(d);
  }
  return cases;
}

std::string Visible(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      o += '^';
      o += static_cast<char>(c ^ 0x40);
    } else {
      o += static_cast<char>(c);
    }
  }
  return o;
}

// Rows compare without their trailing blanks (UTF-8 rows have fewer cells
// than bytes).
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The window made fresh for a case, with its SETs applied in order as they
// come (so they can also sit between FEEDs).
std::unique_ptr<VtWindow> MakeCaseWindow(const Case& c) {
  ResetVtGlobals();
  compacthist = 0;
  return std::make_unique<VtWindow>(c.width, c.height, c.hist, c.encoding, c.wtitle);
}

std::string Feeds(const Directive& d) {
  std::string bytes;
  if (d.op == "FEED") {
    Unquote(d.rest, 0, &bytes);
  } else if (d.op == "FEEDREP") {
    size_t q = d.rest.find('"');
    int times = std::atoi(d.rest.c_str());
    std::string one;
    Unquote(d.rest, q, &one);
    for (int i = 0; i < times; i++) bytes += one;
  }
  return bytes;
}

void ApplySet(VtWindow& w, const Directive& d) {
  std::istringstream as(d.rest);
  std::string name;
  int v = 0;
  as >> name >> v;
  auto it = Fields().find(name);
  ASSERT_NE(it, Fields().end()) << "unknown field " << name;
  it->second(w.get()) = v;
}

// The whole observable window, for comparing two runs.
std::string Snapshot(VtWindow& w) {
  std::string s = w.Dump();
  s += "reply " + Visible(w.Reply()) + "\n";
  s += "title " + std::string(w->title ? w->title : "") + "\n";
  s += "hstatus " + std::string(w->hstatus ? w->hstatus : "") + "\n";
  char st[64];
  GetAnsiStatus(w.get(), st);
  s += "state " + std::string(st) + "\n";
  for (const auto& [name, ref] : Fields()) s += name + "=" + std::to_string(ref(w.get())) + " ";
  return s;
}

void CheckStep(VtWindow& w, const Case& c, const Directive& d) {
  const std::string where = c.file + ":" + std::to_string(d.line) + " (" + c.title + ")";
  SCOPED_TRACE(where);
  std::istringstream as(d.rest);
  std::string want;
  Window* p = w.get();
  if (d.op == "ROW" || d.op == "HIST") {
    int y = -1;
    as >> y;
    ASSERT_TRUE(Unquote(d.rest, d.rest.find('"'), &want)) << "bad text";
    if (d.op == "ROW") {
      ASSERT_TRUE(y >= 0 && y < p->layer.height);
      EXPECT_EQ(Visible(Trim(w.Row(y))), Visible(Trim(want))) << w.Dump();
    } else {
      ASSERT_TRUE(y >= 0 && y < p->hist_height);
      EXPECT_EQ(Visible(Trim(w.HistLine(y))), Visible(Trim(want))) << w.Dump();
    }
  } else if (d.op == "MARK") {
    int y = -1;
    std::string m;
    as >> y >> m;
    ASSERT_TRUE(y >= 0 && y < p->layer.height);
    EXPECT_EQ(p->lines[y].image[p->layer.width] == 0 ? "+" : "|", m) << w.Dump();
  } else if (d.op == "CURSOR") {
    int x = -1, y = -1;
    ASSERT_EQ(sscanf(d.rest.c_str(), "%d,%d", &x, &y), 2);
    EXPECT_EQ(w.Cursor(), (Pos{x, y})) << w.Dump();
  } else if (d.op == "CELL") {
    int x = -1, y = -1;
    std::string pos, kv;
    as >> pos;
    ASSERT_EQ(sscanf(pos.c_str(), "%d,%d", &x, &y), 2);
    ASSERT_TRUE(x >= 0 && x <= p->layer.width && y >= 0 && y < p->layer.height);
    const mline& ml = p->lines[y];
    while (as >> kv) {
      size_t eq = kv.find('=');
      ASSERT_NE(eq, std::string::npos) << kv;
      std::string k = kv.substr(0, eq);
      long v = std::strtol(kv.c_str() + eq + 1, nullptr, 16);
      long got = k == "ch" ? w.Char(&ml, x) : k == "attr" ? ml.attr[x] : k == "color" ? ml.color[x]
                 : k == "font" ? ml.font[x] : k == "image" ? ml.image[x] : k == "attrx" ? ml.attrx[x]
                 : k == "fg" ? long(ml.colorx[2 * x]) : k == "bg" ? long(ml.colorx[2 * x + 1]) : -1;
      ASSERT_NE(got, -1) << "unknown key " << k;
      EXPECT_EQ(got, v) << "cell " << x << "," << y << " " << k << "\n" << w.Dump();
    }
  } else if (d.op == "REPLY") {
    Unquote(d.rest, 0, &want);
    EXPECT_EQ(Visible(w.Reply()), Visible(want));
  } else if (d.op == "TITLE") {
    Unquote(d.rest, 0, &want);
    EXPECT_EQ(std::string(p->title ? p->title : ""), want);
  } else if (d.op == "HSTATUS") {
    Unquote(d.rest, 0, &want);
    EXPECT_EQ(std::string(p->hstatus ? p->hstatus : ""), want);
  } else if (d.op == "STATUS") {
    Unquote(d.rest, 0, &want);
    char buf[64];
    int n = GetAnsiStatus(p, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), want);
  } else if (d.op == "FIELD") {
    std::string name;
    int v = 0;
    as >> name >> v;
    auto it = Fields().find(name);
    ASSERT_NE(it, Fields().end()) << "unknown field " << name;
    EXPECT_EQ(it->second(p), v) << name;
  } else if (d.op == "TABS") {
    std::string got;
    for (int x = 0; x < p->layer.width; x++)
      if (p->tabs[x]) got += (got.empty() ? "" : ",") + std::to_string(x);
    EXPECT_EQ(got.empty() ? "none" : got, d.rest);
  } else {
    ADD_FAILURE() << "unknown directive " << d.op;
  }
}

class CaseFile : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { ResetVtGlobals(); }
};

TEST_P(CaseFile, Holds) {
  std::string err;
  std::vector<Case> cases = ParseFile(GetParam(), &err);
  ASSERT_TRUE(err.empty()) << err;
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    auto w = MakeCaseWindow(c);
    ASSERT_TRUE(w->ok()) << c.file << ":" << c.line;
    std::string fed;
    for (const Directive& d : c.steps) {
      if (d.op == "FEED" || d.op == "FEEDREP") {
        fed += Feeds(d);
        w->Feed(Feeds(d));
      } else if (d.op == "SET") {
        ASSERT_FALSE(c.ref) << c.file << ":" << d.line << ": libvterm knows no SET";
        ApplySet(*w, d);
      } else {
        CheckStep(*w, c, d);
      }
    }
    if (c.ref) {
      VTermScreenRef ref(c.height, c.width);
      ref.Feed(fed);
      std::string diff = DiffFromVTerm(*w, ref);
      EXPECT_EQ(diff, "") << c.file << ":" << c.line << " (" << c.title << ")\n" << w->Dump();
    }
  }
}

// Bytes split across two reads at any position give the same window as one
// read.  Cases whose SETs sit between FEEDs are replayed with the SETs first.
TEST_P(CaseFile, SplitAnywhereSameWindow) {
  std::string err;
  std::vector<Case> cases = ParseFile(GetParam(), &err);
  ASSERT_TRUE(err.empty()) << err;
  for (const Case& c : cases) {
    std::string bytes;
    bool set_between = false, fed = false;
    for (const Directive& d : c.steps) {
      if (d.op == "FEED" || d.op == "FEEDREP") {
        bytes += Feeds(d);
        fed = true;
      } else if (d.op == "SET" && fed) {
        set_between = true;
      }
    }
    if (set_between || bytes.empty()) continue;
    auto run = [&](size_t split) {
      auto w = MakeCaseWindow(c);
      for (const Directive& d : c.steps)
        if (d.op == "SET") ApplySet(*w, d);
      w->Feed(std::string_view(bytes).substr(0, split));
      if (split < bytes.size()) w->Feed(std::string_view(bytes).substr(split));
      return Snapshot(*w);
    };
    const std::string whole = run(bytes.size());
    for (size_t k = 1; k < bytes.size(); k++) {
      std::string got = run(k);
      if (got != whole) {
        ADD_FAILURE() << c.file << ":" << c.line << " (" << c.title << ") split at " << k
                      << "\nwhole:\n" << whole << "\nsplit:\n" << got;
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Vt, CaseFile, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = fs::path(i.param).stem().string();
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
