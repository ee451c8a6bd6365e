#!/usr/bin/env python3
"""Server instructions per byte of program output, counted by callgrind.

Runs `cat` of the output benchmark's text in a window of plexer on a
pseudo-terminal, with the whole program under callgrind, and prints the
server's instructions per byte of the text.  A second run over an empty
file counts start-up and shutdown, which are subtracted.

usage: callgrind.py PLEXER [MEGABYTES] [KEEPDIR]
With KEEPDIR the server's callgrind files stay there (callgrind_annotate
reads them); otherwise they go with the scratch directory.
"""
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import time
import fcntl
import termios

END = b"END-OF-RUN"


def line(i):
    # The same lines as bench/bench_e2e.cpp.
    return "%08d the quick brown fox jumps over the lazy dog %08d" % (i, i * 7)


def make_file(path, mb):
    size = 0
    with open(path, "w") as out:
        i = 0
        while size < mb << 20:
            text = line(i) + "\n"
            out.write(text)
            size += len(text)
            i += 1
    return size


def drain(fd, marker, bound):
    """Reads until marker shows, the terminal closes or bound seconds pass."""
    end = time.monotonic() + bound
    tail = b""
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            continue
        try:
            data = os.read(fd, 1 << 16)
        except OSError:
            return marker is None
        if not data:
            return marker is None
        if marker is None:
            continue
        tail = (tail + data)[-(len(marker) + (1 << 16)):]
        if marker in tail:
            return True
    return False


def totals(path):
    with open(path) as f:
        for text in f:
            if text.startswith("summary:") or text.startswith("totals:"):
                return int(text.split()[1])
    return None


def server_instructions(plexer, text, scratch, out_dir, tag):
    """Runs cat of text through plexer under callgrind; the server's count."""
    os.makedirs(out_dir, exist_ok=True)
    env = {
        "HOME": scratch, "PLEXERDIR": scratch + "/sock", "TERM": "xterm-256color",
        "SHELL": "/bin/sh", "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8",
        "PLEXERUTMP": scratch + "/utmp",
    }
    out_file = os.path.join(out_dir, "callgrind.%s.%%p" % tag)
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
            plexer, "/bin/sh", "-c", "cat '%s'; printf %s; read x" % (text, END.decode())]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    if not drain(fd, END, 1800):
        os.kill(pid, signal.SIGKILL)
        sys.exit("callgrind.py: the text did not come through")
    os.write(fd, b"\r")
    drain(fd, None, 120)
    os.waitpid(pid, 0)
    os.close(fd)
    # The attacher's file carries its own pid; the server's is the other.
    # Callgrind writes it when the server has gone, so wait for it.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        names = [n for n in os.listdir(out_dir)
                 if n.startswith("callgrind.%s." % tag) and n != "callgrind.%s.%d" % (tag, pid)]
        counts = [totals(os.path.join(out_dir, n)) for n in names]
        if names and all(c is not None for c in counts):
            return max(counts), [os.path.join(out_dir, n) for n in names]
        time.sleep(0.2)
    sys.exit("callgrind.py: no callgrind output from the server")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    plexer = os.path.abspath(sys.argv[1])
    mb = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    if not shutil.which("valgrind"):
        sys.exit("callgrind.py: valgrind is not installed (apt-get install valgrind)")
    scratch = tempfile.mkdtemp(prefix="plexer-callgrind-")
    try:
        os.mkdir(scratch + "/sock", 0o700)
        out_dir = os.path.abspath(keep) if keep else scratch + "/out"
        text = scratch + "/text"
        empty = scratch + "/empty"
        size = make_file(text, mb)
        open(empty, "w").close()
        base, _ = server_instructions(plexer, empty, scratch, out_dir, "empty")
        full, files = server_instructions(plexer, text, scratch, out_dir, "text")
        print("callgrind: %d bytes of text, server %d instructions (%d for start-up and shutdown)"
              % (size, full, base))
        print("callgrind: %.1f server instructions per byte of output" % ((full - base) / size))
        if keep:
            print("callgrind: profile in %s" % " ".join(files))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
