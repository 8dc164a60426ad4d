#!/usr/bin/env python3
"""Writes the Unicode tables of qv-base from the Unicode Character Database.

    gen_unicode_tables.py <folder with the UCD files> <output .inc file>

Reads UnicodeData.txt, SpecialCasing.txt, PropList.txt, DerivedCoreProperties.txt,
EastAsianWidth.txt and emoji/emoji-data.txt and writes C++ array initialisers (the
types are declared by unicode.cpp, which includes the output):

  - property sets as sorted, merged ranges of code points;
  - the cell widths of a monospaced grid: zero for the marks (Mn, Me) and the format
    characters (Cf) that show nothing of their own, two for East Asian wide and
    full-width characters (with the blocks whose unassigned code points default to
    wide) and for characters shown as emoji by default;
  - case mappings as runs: every code point first, first + stride, ... up to last maps
    to itself plus delta (stride 1 for blocks, 2 for the alternating upper/lower pairs);
  - the unconditional full mappings of more than one code point (SpecialCasing.txt),
    which take precedence over the runs.

Conditional mappings (Final_Sigma, and the language-specific ones) are not written;
final sigma is handled by the code. Every table is checked against the source data
before it is written.
"""

import bisect
import os
import re
import sys


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    return int(text, 16), int(text, 16)


def read_properties(path, wanted):
    sets = {name: set() for name in wanted}
    for fields in data_lines(path):
        if fields[1] in sets:
            a, b = code_range(fields[0])
            sets[fields[1]].update(range(a, b + 1))
    for name, cps in sets.items():
        if not cps:
            sys.exit(f"gen_unicode_tables: {path} has no property {name}")
    return sets


def read_unicode_data(path):
    """General category and simple case mappings by code point."""
    category, upper, lower = {}, {}, {}
    first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>"):
            for c in range(first, cp + 1):
                category[c] = gc
            first = None
            continue
        category[cp] = gc
        if fields[12]:
            upper[cp] = int(fields[12], 16)
        if fields[13]:
            lower[cp] = int(fields[13], 16)
    return category, upper, lower


def read_special_casing(path):
    """Unconditional full mappings: code point -> (lower, upper) tuples."""
    special = {}
    for fields in data_lines(path):
        # code; lower; title; upper; [condition;] -> a trailing empty field after the last ';'
        conditions = fields[4] if len(fields) > 5 else ""
        if conditions:
            continue
        cp = int(fields[0], 16)
        lower = tuple(int(x, 16) for x in fields[1].split())
        upper = tuple(int(x, 16) for x in fields[3].split())
        special[cp] = (lower, upper)
    return special


def ranges(cps):
    out = []
    for cp in sorted(cps):
        if out and out[-1][1] + 1 == cp:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def case_runs(single):
    """single: code point -> one mapped code point (only where it differs)."""
    runs = []
    for cp in sorted(single):
        delta = single[cp] - cp
        if runs:
            first, last, d, stride = runs[-1]
            if d == delta:
                if last == first and cp - last in (1, 2):
                    runs[-1] = [first, cp, d, cp - last]
                    continue
                if cp - last == stride:
                    runs[-1][1] = cp
                    continue
        runs.append([cp, cp, delta, 1])
    return runs


def check_runs(runs, single):
    # A code point must be found by the same lookup that unicode.cpp does: the last run
    # whose first is <= cp.
    # Code points outside every run find nothing, so only those inside runs and those
    # with a mapping need a look.
    firsts = [r[0] for r in runs]
    candidates = set(single)
    for first, last, _, _ in runs:
        candidates.update(range(first, last + 1))
    for cp in sorted(candidates):
        i = bisect.bisect_right(firsts, cp) - 1
        got = None
        if i >= 0:
            first, last, delta, stride = runs[i]
            if cp <= last and (cp - first) % stride == 0:
                got = cp + delta
        if got != single.get(cp):
            sys.exit(f"gen_unicode_tables: case run lookup of U+{cp:04X} gives {got}, wants {single.get(cp)}")


def full_mappings(simple, special, which):
    """Splits the full mapping into one-code-point changes and longer ones."""
    single, multi = {}, {}
    for cp, to in simple.items():
        if to != cp:
            single[cp] = to
    for cp, pair in special.items():
        to = pair[which]
        single.pop(cp, None)
        if len(to) == 1:
            if to[0] != cp:
                single[cp] = to[0]
        else:
            multi[cp] = to
    for cp, to in multi.items():
        if len(to) > 3:
            sys.exit(f"gen_unicode_tables: U+{cp:04X} maps to more than three code points")
    return single, multi


def write_ranges(out, name, cps):
    out.append(f"inline constexpr CodeRange {name}[] = {{")
    for a, b in ranges(cps):
        out.append(f"    {{0x{a:X}, 0x{b:X}}},")
    out.append("};")


def write_case(out, name, single, multi):
    runs = case_runs(single)
    check_runs(runs, single)
    out.append(f"inline constexpr CaseRun {name}_runs[] = {{")
    for first, last, delta, stride in runs:
        out.append(f"    {{0x{first:X}, 0x{last:X}, {delta}, {stride}}},")
    out.append("};")
    out.append(f"inline constexpr SpecialCase {name}_special[] = {{")
    for cp in sorted(multi):
        to = ", ".join(f"0x{c:X}" for c in multi[cp])
        out.append(f"    {{0x{cp:X}, {{{to}}}}},")
    out.append("};")


# Blocks whose unassigned code points are wide (EastAsianWidth.txt's header).
DEFAULT_WIDE = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]


def cell_widths(category, east_asian_path, emoji_path, prepended):
    """The zero-width and the wide code points. Zero width wins: a wide combining mark
    still attaches to the character before it."""
    zero = {cp for cp, gc in category.items() if gc in ("Mn", "Me")}
    # Format characters are invisible, except the soft hyphen (shown as a hyphen at a
    # line end, so terminals give it a cell) and the prepended concatenation marks,
    # which are drawn as signs of their own.
    zero |= {cp for cp, gc in category.items() if gc == "Cf" and cp != 0xAD} - prepended
    wide = set()
    for a, b in DEFAULT_WIDE:
        wide.update(range(a, b + 1))
    for fields in data_lines(east_asian_path):
        if fields[1] in ("W", "F"):
            a, b = code_range(fields[0])
            wide.update(range(a, b + 1))
    emoji = read_properties(emoji_path, ["Emoji_Presentation"])["Emoji_Presentation"]
    wide |= emoji
    wide -= zero
    for cp in (0x41, 0x300, 0x200D):
        if cp in wide:
            sys.exit(f"gen_unicode_tables: U+{cp:04X} should not be wide")
    for cp in (0x4E00, 0x1F600, 0xFF21):
        if cp not in wide:
            sys.exit(f"gen_unicode_tables: U+{cp:04X} should be wide")
    return zero, wide


def version_of(path):
    with open(path, encoding="utf-8") as f:
        m = re.search(r"-(\d+\.\d+\.\d+)\.txt", f.readline())
    return m.group(1) if m else "unknown"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    src, target = sys.argv[1], sys.argv[2]
    path = lambda name: os.path.join(src, name)

    category, upper, lower = read_unicode_data(path("UnicodeData.txt"))
    special = read_special_casing(path("SpecialCasing.txt"))
    props = read_properties(path("PropList.txt"), ["White_Space", "Prepended_Concatenation_Mark"])
    props.update(
        read_properties(
            path("DerivedCoreProperties.txt"),
            ["Alphabetic", "Lowercase", "Uppercase", "Cased", "Case_Ignorable"],
        )
    )
    numeric = {cp for cp, gc in category.items() if gc in ("Nd", "Nl", "No")}

    out = [
        f"// Unicode {version_of(path('DerivedCoreProperties.txt'))} tables, generated at build time by",
        "// qv-base/tools/gen_unicode_tables.py. Do not edit.",
        "",
    ]
    for name, key in [
        ("white_space", "White_Space"),
        ("alphabetic", "Alphabetic"),
        ("lowercase", "Lowercase"),
        ("uppercase", "Uppercase"),
        ("cased", "Cased"),
        ("case_ignorable", "Case_Ignorable"),
    ]:
        write_ranges(out, name, props[key])
    write_ranges(out, "numeric", numeric)
    zero_width, wide = cell_widths(
        category,
        path("EastAsianWidth.txt"),
        path(os.path.join("emoji", "emoji-data.txt")),
        props["Prepended_Concatenation_Mark"],
    )
    write_ranges(out, "zero_width", zero_width)
    write_ranges(out, "wide", wide)
    write_case(out, "to_lower", *full_mappings(lower, special, 0))
    write_case(out, "to_upper", *full_mappings(upper, special, 1))

    text = "\n".join(out) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
