#!/usr/bin/env python3
"""Writes src/companion/program_abilities.inc from the list of program abilities.

The always-allow label warns when the rule it would store lets a program's
own arguments run any command or write any file. Which programs can is
taken from a public list (its file's header names the source) joined with
scripts/program-abilities-extra.tsv beside this script: the names the list
leaves out or gives no category, and which programs are pagers or editors.
Run it when either changes; the generated file is committed, so a build
needs neither file nor Python:

    scripts/program-abilities.py PATH/program-abilities.tsv > src/companion/program_abilities.inc

What counts as running any command: the list's shell and command, and also
reverse-shell and bind-shell (a shell whose input comes over a socket; the
other end may be a listener on this same machine, opened by the same
program), and library-load (the library's code runs with the user's rights
and can start anything; it only has to be a file first, and files are what
the host writes). Not counted: privilege-escalation (ways to gain rights
when the program already runs with more than the user's, through sudo or a
set-user-id bit; run by the rule with the user's own rights, chmod, chown or
setcap start nothing, and those that write files say file-write too), and
download (the list's examples mostly write what they fetch through a
redirection of the shell, which the allow list never answers; the one that
saves by itself is in the extra file as file-write).

A program has what the programs it inherits from have, through any chain,
cycles included. A chain that passes through a pager or an editor (the
extra file's role column) runs what is typed into that screen, not what the
arguments say: such a program gets its own, softer warning, unless another
chain or its own row already runs any command.

    python3 -m doctest scripts/program-abilities.py   # the closure's own checks
"""
import hashlib
import os
import re
import sys

CATEGORIES = {"shell", "command", "reverse-shell", "bind-shell", "library-load", "file-write",
              "file-read", "upload", "download", "privilege-escalation"}
RUNS = {"shell", "command", "reverse-shell", "bind-shell", "library-load"}
WRITES = {"file-write"}
ROLES = {"pager", "editor"}

# The bits request.h gives these names.
RUNS_COMMAND, RUNS_IN_PAGER, RUNS_IN_EDITOR, WRITES_FILE = 1, 2, 4, 8
FLAG_NAMES = [(RUNS_COMMAND, "kRunsCommand"), (RUNS_IN_PAGER, "kRunsInPager"),
              (RUNS_IN_EDITOR, "kRunsInEditor"), (WRITES_FILE, "kWritesFile")]
NAME = re.compile(r"^[a-z0-9][a-z0-9._+-]*$")


class Program:
    def __init__(self):
        self.functions = set()
        self.inherits = set()
        self.role = ""


def read_rows(path, columns, programs):
    """Joins the rows of a tab-separated file into programs, by name in lower case."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            where = "%s:%d" % (path, number)
            if len(fields) != columns:
                sys.exit("%s: %d columns, not %d" % (where, len(fields), columns))
            name = fields[0].lower()
            if not NAME.match(name):
                sys.exit("%s: a name this table cannot hold: %r" % (where, fields[0]))
            p = programs.setdefault(name, Program())
            functions = {x for x in fields[1].split(",") if x}
            if functions - CATEGORIES:
                sys.exit("%s: unknown category %s" % (where, ", ".join(sorted(functions - CATEGORIES))))
            p.functions |= functions
            p.inherits |= {x.lower() for x in fields[2].split(",") if x}
            if columns > 3 and fields[3]:
                if fields[3] not in ROLES:
                    sys.exit("%s: unknown role %r" % (where, fields[3]))
                p.role = fields[3]


def abilities(programs, name):
    """The warning bits of one program, its inheritance followed to the end.

    A walk over (program, the role of the first pager or editor on the way
    there) pairs, each seen once, so a cycle ends it:

    >>> ps = {n: Program() for n in "abcdpe"}
    >>> ps["a"].inherits = {"b"}; ps["b"].inherits = {"a", "c"}; ps["c"].functions = {"shell"}
    >>> abilities(ps, "a") == RUNS_COMMAND and abilities(ps, "b") == RUNS_COMMAND
    True
    >>> ps["p"].role = "pager"; ps["p"].inherits = {"c", "e"}; ps["e"].role = "editor"
    >>> ps["d"].inherits = {"p", "d"}; ps["d"].functions = {"download", "privilege-escalation"}
    >>> abilities(ps, "d") == RUNS_IN_PAGER
    True
    >>> abilities(ps, "p") == RUNS_COMMAND  # what a pager's own arguments do
    True
    >>> ps["e"].functions = {"file-write", "shell"}; ps["d"].inherits.add("e")
    >>> abilities(ps, "d") == RUNS_IN_PAGER | RUNS_IN_EDITOR
    True
    >>> ps["d"].functions.add("file-write"); abilities(ps, "d") == RUNS_IN_PAGER | RUNS_IN_EDITOR | WRITES_FILE
    True
    >>> ps["e"].inherits = {"a"}; ps["d"].inherits = {"e"}; abilities(ps, "d") == RUNS_IN_EDITOR | WRITES_FILE
    True
    """
    bits = 0
    seen = set()
    todo = [(name, "")]
    while todo:
        here, role = todo.pop()
        if (here, role) in seen:
            continue
        seen.add((here, role))
        p = programs[here]
        if p.functions & RUNS:
            bits |= {"": RUNS_COMMAND, "pager": RUNS_IN_PAGER, "editor": RUNS_IN_EDITOR}[role]
        # What a pager or editor writes is written by what is typed into
        # it, and that is the softer warning's already.
        if p.functions & WRITES and not role:
            bits |= WRITES_FILE
        for next_name in p.inherits:
            todo.append((next_name, role or programs[next_name].role))
    if bits & RUNS_COMMAND:
        bits = RUNS_COMMAND  # any command writes any file too
    return bits


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def source_lines(path):
    """The list's header up to its columns: what it is and where it comes from."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#") or line.startswith("# Columns:"):
                break
            out.append(line[1:].strip())
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/program-abilities.py PATH/program-abilities.tsv")
    data = sys.argv[1]
    extra = os.path.join(os.path.dirname(os.path.abspath(__file__)), "program-abilities-extra.tsv")
    programs = {}
    read_rows(data, 3, programs)
    read_rows(extra, 5, programs)
    for name, p in programs.items():
        for parent in p.inherits:
            if parent not in programs:
                sys.exit("%s inherits from %s, which has no row" % (name, parent))
    rows = [(name, abilities(programs, name)) for name in sorted(programs)]
    rows = [(name, bits) for name, bits in rows if bits]
    print("// Generated by scripts/program-abilities.py; do not edit. Regenerate with")
    print("//   scripts/program-abilities.py PATH/program-abilities.tsv > src/companion/program_abilities.inc")
    print("// from the list of program abilities, %s (sha256" % os.path.basename(data))
    print("//   %s)," % sha256(data))
    print("// joined with scripts/program-abilities-extra.tsv (sha256")
    print("//   %s). The list's own header:" % sha256(extra))
    for line in source_lines(data):
        print("//   " + line)
    print("// Every program with a warning (%d), by its name in lower case, sorted" % len(rows))
    print("// bytewise for a binary search; the others have no row.")
    print("constexpr ProgramRow kProgramAbilities[] = {")
    for name, bits in rows:
        flags = " | ".join(n for bit, n in FLAG_NAMES if bits & bit)
        print('    {"%s", %s},' % (name, flags))
    print("};")


if __name__ == "__main__":
    main()
