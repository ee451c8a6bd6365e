#!/usr/bin/env python3
"""Server memory of idle windows, measured on the real program.

  bench/tools/idle_windows_rss.py PLEXER [WINDOWS] [SCROLLBACK]

Starts PLEXER on a pseudo-terminal of its own (private PLEXERDIR and HOME
under /tmp) with `defscrollback SCROLLBACK` (10000), reads the server's
memory from /proc/<pid>/status and smaps_rollup with its first window, opens
WINDOWS-1 more windows (40 in all: every window number) with `-X plexer`,
waits until each runs its shell, reads the memory again and prints what each
window beyond the first costs.  Everything it started is ended at the end.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def read_kb(path, keys):
    out = {}
    with open(path) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in keys:
                out[name] = int(rest.split()[0])
    return out


def memory(pid):
    m = read_kb(f"/proc/{pid}/status", {"VmRSS", "RssAnon", "VmData"})
    m.update(read_kb(f"/proc/{pid}/smaps_rollup", {"Private_Dirty", "Anonymous"}))
    return m


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return len(f.read().split())
    except OSError:
        return 0


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def main():
    plexer = os.path.abspath(sys.argv[1])
    windows = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    scrollback = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    top = tempfile.mkdtemp(prefix="plexer-rss-", dir="/tmp")
    home, pdir = os.path.join(top, "home"), os.path.join(top, "run")
    os.makedirs(home)
    os.makedirs(pdir, mode=0o700)
    rc = os.path.join(top, "rc")
    with open(rc, "w") as f:
        f.write(f"defscrollback {scrollback}\nstartup_message off\n")
    env = {"HOME": home, "PLEXERDIR": pdir, "TERM": "xterm", "PATH": "/usr/bin:/bin",
           "SHELL": "/bin/sh", "LANG": "C.UTF-8"}
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(plexer, [plexer, "-c", rc], env)
    server = None
    try:
        deadline = time.monotonic() + 10
        while server is None and time.monotonic() < deadline:
            drain(fd, 0.1)
            out = subprocess.run([plexer, "-ls"], env=env, capture_output=True, text=True).stdout
            for word in out.split():
                head = word.split(".")[0]
                if "." in word and head.isdigit() and os.path.exists(f"/proc/{head}"):
                    server = int(head)
        if server is None:
            sys.exit("no server found")
        while children(server) < 1 and time.monotonic() < deadline:
            drain(fd, 0.1)
        drain(fd, 0.5)
        before = memory(server)
        for _ in range(windows - 1):
            subprocess.run([plexer, "-X", "plexer"], env=env, capture_output=True)
            drain(fd, 0.01)
        deadline = time.monotonic() + 20
        while children(server) < windows and time.monotonic() < deadline:
            drain(fd, 0.1)
        drain(fd, 1.0)
        after = memory(server)
        n = children(server)
        print(f"server {server}: {n} windows, defscrollback {scrollback}")
        for k in before:
            per = (after[k] - before[k]) / max(n - 1, 1)
            print(f"  {k:14} first window {before[k]:8d} kB   {n} windows {after[k]:8d} kB"
                  f"   per further window {per:8.1f} kB")
    finally:
        if server:
            subprocess.run([plexer, "-X", "quit"], env=env, capture_output=True)
        drain(fd, 0.5)
        try:
            os.kill(pid, signal.SIGHUP)
        except OSError:
            pass
        try:
            os.waitpid(pid, 0)
        except OSError:
            pass
        if server and os.path.exists(f"/proc/{server}"):
            os.kill(server, signal.SIGTERM)
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
