#!/usr/bin/env python3
"""Keeps the include direction of src/: a file may include headers of its own
layer and of lower layers only.  A lower header may declare a function that a
higher layer defines; that is how the lower layers ask for work without
knowing who does it.

  scripts/check_layers.py          check; exit 1 on an upward include or a
                                   file missing from the table
  scripts/check_layers.py --graph  the module picture: modules (a header with
                                   its source) and the dependency circles
                                   among them
"""
import os
import re
import sys

BASE, EMULATOR, RENDERING, WINDOWS, COMMANDS, TOP = range(6)
LAYER_NAMES = ["base", "emulator", "rendering", "windows", "commands", "top"]

# Every module of src/ (path without extension) and its layer.  A new file
# gets a row here when it is created.
LAYERS = {
    # base: helpers, scheduler, reporting, settings, session identity, cell
    # types, the capability table, terminal modes and ptys, socket I/O
    "core/misc": BASE,
    "core/base64": BASE,
    "core/datadir": BASE,
    "core/sched": BASE,
    "core/globals": BASE,
    "core/nethack": BASE,
    "core/report": BASE,
    "core/identity": BASE,
    "core/settings": BASE,
    "vt/cells": BASE,
    "display/term": BASE,
    "windows/pty": BASE,
    "windows/tty": BASE,
    "windows/loadav": BASE,
    "link/sockio": BASE,
    "acl/aclbits": BASE,
    # emulator, and the records it works on
    "vt/ansi": EMULATOR,
    "vt/emulate": EMULATOR,
    "vt/encoding": EMULATOR,
    "vt/encodings": EMULATOR,
    "vt/fonttrans": EMULATOR,
    "vt/frame": EMULATOR,
    "vt/history": EMULATOR,
    "vt/recode": EMULATOR,
    "vt/notice": EMULATOR,
    "vt/resize": EMULATOR,
    "vt/winmem": EMULATOR,
    "windows/window": EMULATOR,
    "display/layer": EMULATOR,
    # rendering
    "display/blanker": RENDERING,
    "display/canvas": RENDERING,
    "display/display": RENDERING,
    "display/draw": RENDERING,
    "display/copying": RENDERING,
    "display/help": RENDERING,
    "display/layerdraw": RENDERING,
    "display/mouse": RENDERING,
    "display/notice": RENDERING,
    "display/termext": RENDERING,
    "display/redisplay": RENDERING,
    "display/slice": RENDERING,
    "display/status": RENDERING,
    "display/termcap": RENDERING,
    "display/zmodempage": RENDERING,
    "core/winmsg": RENDERING,
    "commands/attrcolor": RENDERING,
    # windows and processes
    "core/backtick": WINDOWS,
    "windows/console": WINDOWS,
    "windows/launch": WINDOWS,
    "windows/logfile": WINDOWS,
    "windows/procio": WINDOWS,
    "windows/utmp": WINDOWS,
    "windows/winio": WINDOWS,
    "windows/winlayer": WINDOWS,
    "windows/zmodem": WINDOWS,
    "windows/wincreate": WINDOWS,
    # commands
    "commands/cmd_acl": COMMANDS,
    "commands/cmd_bind": COMMANDS,
    "commands/cmd_copy": COMMANDS,
    "commands/cmd_display": COMMANDS,
    "commands/cmd_files": COMMANDS,
    "commands/cmd_session": COMMANDS,
    "commands/cmd_settings": COMMANDS,
    "commands/cmd_user": COMMANDS,
    "commands/cmd_status": COMMANDS,
    "commands/cmd_window": COMMANDS,
    "commands/cmd_encoding": COMMANDS,
    "commands/cmd_winset": COMMANDS,
    "commands/cmd_zmodem": COMMANDS,
    "commands/comm": COMMANDS,
    "commands/digraph": COMMANDS,
    "commands/fileio": COMMANDS,
    "commands/helppage": COMMANDS,
    "commands/pages": COMMANDS,
    "commands/wlistpage": COMMANDS,
    "commands/input": COMMANDS,
    "commands/kmapdef": COMMANDS,
    "commands/process": COMMANDS,
    "commands/wlist": COMMANDS,
    "copy/mark": COMMANDS,
    "copy/paste": COMMANDS,
    "copy/markcopy": COMMANDS,
    "copy/markdraw": COMMANDS,
    "copy/markint": COMMANDS,
    "copy/markmove": COMMANDS,
    "copy/search": COMMANDS,
    "windows/winselect": COMMANDS,
    "acl/acls": COMMANDS,
    "acl/passhash": COMMANDS,
    # link and top
    "link/attacher": TOP,
    "link/lock": TOP,
    "link/message": TOP,
    "link/password": TOP,
    "link/receive": TOP,
    "link/socket": TOP,
    "core/cmdline": TOP,
    "core/plexer": TOP,
    "core/server": TOP,
    "core/startup": TOP,
    "main": TOP,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources(root):
    for d, _, files in os.walk(root):
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(d, f), root)


def includes(path):
    with open(path, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            m = INCLUDE.match(line)
            if m:
                yield n, m.group(1)


def module(rel):
    return os.path.splitext(rel)[0]


def check(root):
    faults = []
    for rel in sources(root):
        mod = module(rel)
        if mod not in LAYERS:
            faults.append(f"src/{rel}: not in the layer table of {sys.argv[0]}")
            continue
        own = LAYERS[mod]
        for n, inc in includes(os.path.join(root, rel)):
            target = module(inc)
            if target not in LAYERS:
                faults.append(f"src/{rel}:{n}: includes {inc}, which is not in the layer table")
            elif LAYERS[target] > own:
                faults.append(
                    f"src/{rel}:{n}: {LAYER_NAMES[own]} includes {inc} ({LAYER_NAMES[LAYERS[target]]})")
    for f in faults:
        print(f)
    mods = {module(r) for r in sources(root)}
    print(f"layer check: {len(mods)} modules, {len(faults)} upward or unknown includes")
    return 1 if faults else 0


def circles(edges):
    """Strongly connected components with more than one module (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted(out, key=len, reverse=True)


def graph(root):
    edges = {}
    for rel in sources(root):
        mod = module(rel)
        edges.setdefault(mod, set())
        for _, inc in includes(os.path.join(root, rel)):
            target = module(inc)
            if target != mod:
                edges[mod].add(target)
    for targets in edges.values():
        for t in targets:
            edges.setdefault(t, set())
    comps = circles(edges)
    largest = len(comps[0]) if comps else 0
    print(f"modules: {len(edges)}; dependency circles: {len(comps)}; largest circle: {largest} modules")
    for c in comps:
        layers = sorted({LAYER_NAMES[LAYERS[m]] for m in c if m in LAYERS})
        print(f"  circle of {len(c)} ({', '.join(layers)}): {' '.join(c)}")
    return 0


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if "--graph" in sys.argv[1:]:
        return graph(root)
    return check(root)


if __name__ == "__main__":
    sys.exit(main())
