#!/usr/bin/env python3
"""Writes src/companion/unicode_tables.inc from the Unicode data files.

The panel decides from these tables how many columns a character takes and
which characters it shows by their code instead of as they are. Run it when
the data changes; the generated file is committed, so a build needs no
package. The data comes from Debian's unicode-data package by default:

    scripts/unicode-tables.py [/usr/share/unicode] > src/companion/unicode_tables.inc

Counting a character wider than a terminal draws it only wraps a line
early; counting it narrower lets the terminal push the end of a line off
the screen unseen. So two columns go to East Asian Width W and F, to A
(ambiguous: wide in East Asian locales), and to every character that the C
library of the machine running this script draws two columns wide
(terminals such as tmux take their widths from it, and it may follow a
newer Unicode than the data files).

Code points that Unicode assigns nothing (General_Category Cn, the
noncharacters such as U+FFFE among them) have no agreed look either: a
terminal draws many of them as nothing, so they are marked too. So are
characters newer than the terminals' C libraries may know (assigned in
Unicode 13.0 or later, which C libraries of 2020 and before lack) and
those the C library here does not know: tmux draws a character its C
library does not know as nothing, so a part of a command would run unseen.
Characters the C library draws on the character before (the Hangul vowel
and final jamo, say) are counted so, as the combining marks are.
"""
import ctypes
import ctypes.util
import os
import re
import sys

data = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"


def ranges_of(path, want):
    """Code point ranges of the lines whose property is in want."""
    out = []
    with open(os.path.join(data, path), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, prop = [x.strip() for x in line.split(";")[:2]]
            if prop not in want:
                continue
            first, _, last = cps.partition("..")
            out.append((int(first, 16), int(last or first, 16)))
    return out


def categories(want):
    """Ranges of the code points whose general category is in want."""
    out = []
    start = None
    with open(os.path.join(data, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                start = cp
                continue
            first = start if name.endswith(", Last>") else cp
            start = None
            if cat in want:
                out.append((first, cp))
    return out


def merged(ranges):
    out = []
    for first, last in sorted(ranges):
        if out and first <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], last))
        else:
            out.append((first, last))
    return out


def version():
    with open(os.path.join(data, "EastAsianWidth.txt"), encoding="utf-8") as f:
        m = re.search(r"EastAsianWidth-([0-9.]+)\.txt", f.readline())
    return m.group(1) if m else "unknown"


def libc_widths():
    """The C library's wcwidth of every code point but the surrogates."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.setlocale.restype = ctypes.c_char_p
    if not libc.setlocale(6, b"C.UTF-8"):  # LC_ALL
        sys.exit("no C.UTF-8 locale here")
    libc.wcwidth.restype = ctypes.c_int
    libc.wcwidth.argtypes = [ctypes.c_wchar]
    return {cp: libc.wcwidth(chr(cp)) for cp in range(0x110000) if not 0xD800 <= cp < 0xE000}


def libc_ranges(test):
    """Ranges of the code points whose C library width passes test."""
    return [(cp, cp) for cp, w in widths.items() if test(w)]


def inside(cp, ranges):
    return any(first <= cp <= last for first, last in ranges)


def recent(since):
    """Ranges of the code points assigned in Unicode since (major, minor) or later."""
    out = []
    with open(os.path.join(data, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = [x.strip() for x in line.split(";")[:2]]
            if tuple(int(x) for x in age.split(".")) < since:
                continue
            first, _, last = cps.partition("..")
            out.append((int(first, 16), int(last or first, 16)))
    return out


widths = libc_widths()


tables = [
    ("kWide", "East Asian Width W, F or A, or two columns to the C library: two columns",
     merged(ranges_of("EastAsianWidth.txt", {"W", "F", "A"}) + libc_ranges(lambda w: w == 2))),
    ("kZeroWidth", "General category Mn or Me, or no width to the C library: drawn on the "
     "character before",
     merged(categories({"Mn", "Me"}) + [r for r in libc_ranges(lambda w: w == 0) if r[0] >= 0xA0])),
    ("kMarked", "Cf, Zl, Zp, Co, Zs but space, Default_Ignorable_Code_Point, or a "
     "character drawn blank: invisible, of no agreed look, or a break or space that is "
     "not one to the shell",
     merged(categories({"Cf", "Zl", "Zp", "Co"}) + [r for r in categories({"Zs"}) if r != (0x20, 0x20)]
            + ranges_of("DerivedCoreProperties.txt", {"Default_Ignorable_Code_Point"})
            # Drawn as nothing, though a letter to Unicode and a word to
            # the shell: BRAILLE PATTERN BLANK.
            + [(0x2800, 0x2800)])),
    ("kUnassigned", "General category Cn, noncharacters included: assigned nothing, so of no "
     "agreed look (many terminals draw them as nothing)",
     merged(ranges_of(os.path.join("extracted", "DerivedGeneralCategory.txt"), {"Cn"}))),
    ("kUnknown", "Assigned in Unicode 13.0 or later, or unknown to the C library (outside "
     "the controls): a terminal may draw them as nothing",
     None),
]

# The unknown ones are those no other table marks already.
marked_already = merged(tables[2][2] + tables[3][2])
unknown = merged(recent((13, 0)) + [r for r in libc_ranges(lambda w: w < 0) if r[0] >= 0xA0])
tables[4] = tables[4][:2] + (merged([(cp, cp) for first, last in unknown
                                      for cp in range(first, last + 1)
                                      if not inside(cp, marked_already)]),)

print("// Generated by scripts/unicode-tables.py from the Unicode %s data files;" % version())
print("// do not edit. Sorted, disjoint ranges of code points.")
for name, what, ranges in tables:
    print()
    print("// %s (%d ranges)." % (what, len(ranges)))
    print("constexpr CodeRange %s[] = {" % name)
    row = []
    for first, last in ranges:
        row.append("{0x%X, 0x%X}," % (first, last))
        if len(row) == 5:
            print("    " + " ".join(row))
            row = []
    if row:
        print("    " + " ".join(row))
    print("};")
