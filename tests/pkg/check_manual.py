#!/usr/bin/env python3
"""The manual page documents every command of the command table (each has an
entry of its own under COMMANDS) and every option of the usage text (each is
named in bold under OPTIONS), and groff formats it without a warning.

  check_manual.py PAGE COMM_CPP HELP_CPP
"""
import re
import shutil
import subprocess
import sys


def table_commands(comm_cpp):
    return re.findall(r'comm\{"([^"]+)"', open(comm_cpp).read())


def usage_options(help_cpp):
    """Options the usage lines name, in the option column ("-D -RR") and in
    the text ("-fn = off", "or -ls")."""
    opts = []
    for line in re.findall(r'printf\("(-[^"]*)', open(help_cpp).read()):
        opts += re.findall(r'(?<![\w-])-[A-Za-z]+', line)
    return opts


def sections(page):
    """Section name -> its roff lines."""
    out, name = {}, None
    for line in page.splitlines():
        m = re.match(r'\.SH "?([^"]+)"?$', line)
        if m:
            name = m.group(1).strip()
            out[name] = []
        elif name:
            out[name].append(line.replace('\\-', '-'))
    return out


def entry_names(lines):
    """Bold words of the terms of indented paragraphs (a term is the line
    before ".RS")."""
    names = set()
    for term, nxt in zip(lines, lines[1:]):
        if nxt.startswith('.RS'):
            names.update(re.findall(r'\\fB([^\\]+)\\fR', term))
    return names


def bold_words(lines):
    return {w for line in lines for w in re.findall(r'\\fB([^\\]+)\\fR', line)}


def missing(page, commands, options):
    sec = sections(page)
    documented = {n for n in entry_names(sec.get('COMMANDS', []))}
    named = set()
    for w in bold_words(sec.get('OPTIONS', [])):
        named.update(w.replace(',', ' ').split())
    return ([c for c in commands if c not in documented],
            [o for o in options if o not in named])


def main():
    page_file, comm_cpp, help_cpp = sys.argv[1:4]
    page = open(page_file).read()
    commands, options = table_commands(comm_cpp), usage_options(help_cpp)
    failed = False
    # The readers themselves: too few names means the sources moved on.
    if len(commands) < 100 or len(options) < 25:
        print(f"read only {len(commands)} commands and {len(options)} options from the sources")
        failed = True
    no_cmd, no_opt = missing(page, commands, options)
    for c in no_cmd:
        print(f"command without an entry in the manual: {c}")
    for o in no_opt:
        print(f"option not named in the manual's OPTIONS: {o}")
    failed = failed or bool(no_cmd or no_opt)

    # An entry taken out of the page must be noticed.
    cut = re.sub(r'^\\fBzombie\\fR.*$', 'zombie', page, flags=re.M)
    if cut == page or 'zombie' not in missing(cut, commands, options)[0]:
        print("a page without the zombie entry passed the check")
        failed = True

    if shutil.which('groff'):
        r = subprocess.run(['groff', '-man', '-Tutf8', '-ww', '-z', page_file],
                           capture_output=True, text=True)
        if r.returncode != 0 or r.stderr.strip():
            print("groff warns about the manual page:\n" + r.stderr)
            failed = True
    else:
        print("groff not found: formatting not checked")

    if failed:
        return 1
    print(f"manual: {len(commands)} commands and {len(set(options))} options documented")
    return 0


if __name__ == '__main__':
    sys.exit(main())
