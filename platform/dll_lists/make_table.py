#!/usr/bin/env python3
"""Makes ../fresh_windows_dlls.inc, the Linux checker's table of the DLLs a
fresh 64-bit Windows 10 and 11 holds, from the install lists beside this
script (see README.md).

A 64-bit process loads from System32, a 32-bit one from SysWOW64: each
table holds the names that folder holds in every list of it, Windows 10's
and Windows 11's alike, in lower case (A to Z only, as the checker compares
them), sorted and each once.

    make_table.py            writes the table
    make_table.py --check    exits 1 when the committed table is not what
                             the lists make (the host test runs this)
"""

import difflib
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TABLE = HERE.parent / "fresh_windows_dlls.inc"
RELEASES = ["10", "11"]
# (the table's name, the folder its lists are of)
FOLDERS = [("kSystem32Dlls", "System32"), ("kSysWow64Dlls", "SysWOW64")]
NAME = re.compile(r"[A-Za-z0-9_.-]+\.(dll|drv)", re.IGNORECASE)


def ascii_lower(name):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def names_in(path):
    names = set()
    for number, line in enumerate(path.read_text(encoding="ascii").splitlines(), 1):
        if not NAME.fullmatch(line):
            sys.exit(f"{path.relative_to(HERE)}:{number}: not a DLL's file name: {line!r}")
        names.add(ascii_lower(line))
    return names


def table():
    lines = ["// Made by platform/dll_lists/make_table.py from the lists in platform/dll_lists;",
             "// change those and run it, never this file.", ""]
    for array, folder in FOLDERS:
        held = set.intersection(*(names_in(HERE / release / f"{folder}.txt") for release in RELEASES))
        lines.append(f"// {len(held)} DLLs: in {folder} of Windows {' and '.join(RELEASES)}.")
        lines.append(f"constexpr std::string_view {array}[] = {{")
        lines += [f'    "{name}",' for name in sorted(held)]
        lines += ["};", ""]
    return "\n".join(lines[:-1]) + "\n"


def main():
    made = table()
    if sys.argv[1:] == ["--check"]:
        committed = TABLE.read_text(encoding="ascii") if TABLE.exists() else ""
        if committed != made:
            diff = difflib.unified_diff(committed.splitlines(), made.splitlines(), "committed", "made", lineterm="")
            sys.exit("\n".join(list(diff)[:40]) +
                     f"\n{TABLE.name} is not what the lists make: run platform/dll_lists/make_table.py")
        return
    if sys.argv[1:]:
        sys.exit(__doc__)
    TABLE.write_text(made, encoding="ascii")


if __name__ == "__main__":
    main()
