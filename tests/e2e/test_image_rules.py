"""zarn_check's image rules against Wine's loader, one header field at a time.

Real programs are changed in one field each: the image base, the section
and file alignments, SizeOfImage, SizeOfHeaders, the number of sections,
and each of a section's place, size, raw data pointer and raw size. The
bases are the real zarn_starter.exe (its `.zarnst` section renamed, or the
starter would pass it over), Wine's own hostname.exe from Debian's libwine
(with base relocations), a program without them, and one aligned to 0x200
in memory as in the file. The harness starts each with CreateProcessW
under Wine; the checker (zarn_check.exe under Wine, and the Linux build
when it is built) must say the same: starts, or fails with the same error.

Where Windows is stricter than Wine, the checker keeps Windows' rule, and
the case counts only when the checker's reason is one of DIFFERENCES below
and Wine did what that entry says Wine does. Every entry must be met.

A section without raw bytes (a `.bss`) has its raw-data pointer moved past
the end of the file, in a real program (Wine's icinfo.exe) and in a real
DLL beside a launcher (mingw-w64's libwinpthread-1.dll): the loader reads
the sector the pointer falls in, none when it lies on a sector boundary.
The PE format says only that such a section's pointer "should be zero".
"""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pefile

from debian_files import pinned
from starter import HARNESS, STARTER, LAUNCHER_NAME, Distribution, main, run_wine, windows_path, wine_only

CHECK = Path(os.environ["ZARN_CHECK"])
HOST_CHECK = Path(os.environ.get("ZARN_HOST_CHECK") or
                  Path(__file__).resolve().parents[2] / "build" / "host" / "checker" / "zarn_check")
FILES = Path(os.environ["ZARN_LOAD_FILES"])
STARTS = "starts"

# Windows' rules that Wine does not apply: (words of the checker's reason,
# what Wine does instead, for images aligned below a page only).
DIFFERENCES = [
    # ImageBase "must be a multiple of 64 K" (PE format, optional header).
    # Wine maps a base on a page boundary, or refuses it as not at its base.
    ("is not a multiple of 64 KiB", {STARTS, 700}, False),
    # A base Windows cannot have: it applies the base relocations and maps
    # the image elsewhere. Wine refuses it.
    ("Wine refuses it (error 700)", {700}, False),
    # SectionAlignment "must be greater than or equal to FileAlignment", and
    # below a page FileAlignment "must match SectionAlignment". Wine takes
    # an alignment of 0 as a page, and maps sections on page boundaries
    # whatever the alignment says.
    ("is below the 4 KiB page but not equal to the file alignment", {STARTS, 193}, False),
    ("is larger than the section alignment", {STARTS}, False),
    # Section VAs "in ascending order and adjacent, and they must be a
    # multiple of the SectionAlignment" (PE format, section table). Wine
    # maps sections with gaps, overlaps and in any order, wherever their
    # pages fall inside the image, and refuses some over the headers.
    ("not a multiple of the section alignment", {STARTS, 193}, False),
    ("overlaps the headers", {STARTS, 193}, False),
    ("without gaps", {STARTS, 193}, False),
    # An image aligned below a page: Wine maps the whole file as it lies and
    # checks no section against SizeOfImage.
    ("lies outside the image's size", {STARTS}, True),
]


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def without_starter_section(data):
    at = data.index(b".zarnst\0")
    return data[:at] + b".zarnxx\0" + data[at + 8:]


def mutations(base, sections=4):
    """(what, bytes): BASE with one field changed, for each field and value.
    Of the sections, the first SECTIONS - 1 and the last are changed."""
    pe = u32(base, 0x3C)
    opt = pe + 24
    wide = u16(base, opt) == 0x20B
    count = u16(base, pe + 6)
    table = opt + u16(base, pe + 20)
    size_of_image = u32(base, opt + 56)
    image_base = struct.unpack_from("<Q" if wide else "<I", base, opt + 24 if wide else opt + 28)[0]
    entries = [struct.unpack_from("<IIII", base, table + 40 * i + 8) for i in range(count)]
    cases = []

    def put(what, at, value, size=4):
        data = bytearray(base)
        struct.pack_into({2: "<H", 4: "<I", 8: "<Q"}[size], data, at, value & ((1 << 8 * size) - 1))
        cases.append((what, bytes(data)))

    for value in (0, 0x1000, 0x10000, image_base + 0x1000, image_base + 0x200, image_base + 0x10000,
                  0x7FFE0000, 0x7FFF0000, 0x80000000, 0xFFFF0000, 0x7FFFFFFE0000, 0x7FFFFFFF0000,
                  0x800000000000, 0xFFFF800000000000, 0xFFFFFFFFFFFF0000):
        if wide or value <= 0xFFFFFFFF:
            put(f"ImageBase {value:#x}", opt + 24 if wide else opt + 28, value, 8 if wide else 4)
    for value in (0, 0x200, 0x400, 0x800, 0x1001, 0x2000, 0x3000, 0x10000, 0x80000000):
        put(f"SectionAlignment {value:#x}", opt + 32, value)
    for value in (0, 1, 0x100, 0x201, 0x300, 0x400, 0x800, 0x1000, 0x2000, 0x10000, 0x20000):
        put(f"FileAlignment {value:#x}", opt + 36, value)
    last_va, last_size = entries[-1][1], entries[-1][0]
    for value in (0, 1, 0x1000, size_of_image - 0x1000, size_of_image - 1, size_of_image + 1,
                  size_of_image + 0x1000, last_va + last_size, last_va + last_size - 1,
                  0x7FFFFFFF, 0x80000000, 0xFFFFF000, 0xFFFFFFFF):
        put(f"SizeOfImage {value:#x}", opt + 56, value)
    first_raw = min(e[3] for e in entries if e[3])
    for value in (0, 1, 0x100, table + 40 * count - 1, 0x200, 0x400, first_raw - 0x200, first_raw + 0x200,
                  0x1000, 0x1001, entries[0][1] + 0x1000, len(base) + 1, 0xFFFFFFFF):
        put(f"SizeOfHeaders {value:#x}", opt + 60, value)
    for value in (0, 1, count - 1, count + 1, 96, 97):
        put(f"NumberOfSections {value}", pe + 6, value, 2)
    for i, (virtual_size, va, raw_size, raw) in enumerate(entries):
        if i >= sections - 1 and i != count - 1:
            continue
        at = table + 40 * i
        following = entries[i + 1][1] if i + 1 < count else size_of_image
        before = entries[i - 1][1] if i else 0
        for value in (0, 0x200, 0x1000, va + 0x200, va + 0x1000, va - 0x1000, before, following,
                      size_of_image, size_of_image - 0x1000, 0x7FFFF000, 0xFFFFF000):
            put(f"section {i + 1} VirtualAddress {value:#x}", at + 12, value)
        for value in (0, 1, raw_size, following - va, following - va + 1, following - va + 0x1000,
                      0x10000000, 0xFFFFFFFF):
            put(f"section {i + 1} VirtualSize {value:#x}", at + 8, value)
        for value in (0, 1, raw + 0x10, raw + 0x200, raw - 0x200, len(base) - 0x200, len(base) - 1, len(base),
                      len(base) + 0x200, 0x7FFFFFFF, 0xFFFFFFFF):
            put(f"section {i + 1} PointerToRawData {value:#x}", at + 20, value)
        for value in (0, 1, raw_size + 0x10, raw_size + 0x200, raw_size + 0x1000, len(base), 0x10000000,
                      0xFFFFFFFF):
            put(f"section {i + 1} SizeOfRawData {value:#x}", at + 16, value)
    # The same value twice is one case.
    seen = set()
    return [(what, data) for what, data in cases if not (data in seen or seen.add(data))]


def outcome(starts, error):
    return STARTS if starts else error


def wine_start(folder, path):
    """What CreateProcessW does with the file, and how the process ends."""
    line = folder / "command_line.bin"
    line.write_bytes(('"' + windows_path(path) + '"').encode("utf-16-le"))
    completed = run_wine([HARNESS, "--timeout=5000", windows_path(path), windows_path(line)], timeout=120)
    # A damaged program may write to the same console before the harness does.
    found = re.findall(r'\{"started".*\}', completed.stdout.decode("utf-8", "replace"))
    if not found:
        raise AssertionError("the harness printed no outcome: " + completed.stderr.decode()[-2000:])
    real = json.loads(found[-1])
    return outcome(real["started"], real.get("error"))


def checker_says(dist):
    """(outcome, the reason or note) of the Windows checker, and the Linux
    checker's outcome when it is built."""
    completed = run_wine([CHECK, "--json", windows_path(dist)])
    report = json.loads(completed.stdout.decode("utf-8"))
    attempt, candidate = report["attempts"][0], report["candidates"][0]
    said = (outcome(attempt["starts"], attempt["error"]), candidate["problem"] or candidate["note"] or "")
    linux = None
    if HOST_CHECK.exists():
        host = subprocess.run([HOST_CHECK, "--json", dist], stdout=subprocess.PIPE, timeout=60)
        first = json.loads(host.stdout)["attempts"][0]
        linux = outcome(first["starts"], first["error"])
    return said, linux


@wine_only("it compares the checker with Wine's loader, Wine's differences named")
class OneFieldMutations(unittest.TestCase):
    def bases(self):
        hostname = pinned(self, "hostname.exe")
        return [
            ("zarn_starter.exe", without_starter_section(STARTER.read_bytes()), False),
            ("hostname.exe of libwine", hostname.read_bytes(), False),
            ("a program without base relocations", (FILES / "x64" / "exit_program.exe").read_bytes(), False),
            ("a program aligned to 0x200", (FILES / "x64" / "low_alignment_program.exe").read_bytes(), True),
        ]

    def judge(self, base, flat, what, data):
        """None when the checker agrees with Wine or names the difference,
        else what differs."""
        scratch = Path(tempfile.mkdtemp(prefix="zarn-image-"))
        try:
            game = scratch / "Demo" / "game"
            # The starter, changed, starts a launcher of its own rather than
            # showing a box: it then ends at once.
            (game / "game").mkdir(parents=True)
            shutil.copyfile(FILES / "x64" / "exit_program.exe", game / "game" / LAUNCHER_NAME)
            (game / LAUNCHER_NAME).write_bytes(data)
            for attempt in range(2):  # a disagreement must show again to count
                real = wine_start(scratch, game / LAUNCHER_NAME)
                (said, reason), linux = checker_says(scratch / "Demo")
                if linux not in (None, said):
                    problem = f"the Linux checker says {linux}"
                elif real == said:
                    return None, "agree"
                else:
                    named = [d for d in DIFFERENCES if d[0] in reason and (flat or not d[2])]
                    if named and real in named[0][1]:
                        return None, named[0][0]
                    problem = "no named difference"
            return f"{base}: {what}: Wine {real}, checker {said} ({reason}): {problem}", None
        finally:
            shutil.rmtree(scratch, True)

    def test_the_checker_judges_each_mutation_as_the_loader(self):
        jobs = [(name, flat, what, data) for name, base, flat in self.bases() for what, data in mutations(base)]
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda job: self.judge(*job), jobs))
        failures = [failure for failure, _ in results if failure]
        seen = Counter(kind for _, kind in results if kind)
        print(f"\n{len(jobs)} mutations: " + ", ".join(f"{kind}: {n}" for kind, n in sorted(seen.items())))
        self.assertEqual(failures, [])
        self.assertEqual({d[0] for d in DIFFERENCES} - set(seen), set(), "differences no case shows")

    def test_the_real_bases_start(self):
        for name, base, _ in self.bases():
            with self.subTest(name):
                scratch = Path(tempfile.mkdtemp(prefix="zarn-image-"))
                self.addCleanup(shutil.rmtree, scratch, True)
                game = scratch / "Demo" / "game"
                (game / "game").mkdir(parents=True)
                shutil.copyfile(FILES / "x64" / "exit_program.exe", game / "game" / LAUNCHER_NAME)
                (game / LAUNCHER_NAME).write_bytes(base)
                self.assertEqual(wine_start(scratch, game / LAUNCHER_NAME), STARTS)
                (said, note), _ = checker_says(scratch / "Demo")
                self.assertEqual((said, note), (STARTS, ""))


def without_raw_bytes(base):
    """(what, bytes): BASE with the raw-data pointer of its first section
    without raw bytes moved to each place at or past the end of the file.
    (Inside the file, off a sector, the section would map bytes of the file
    instead of zeros, which a real program does not survive.)"""
    pe = pefile.PE(data=base, fast_load=True)
    section = next(s for s in pe.sections if s.SizeOfRawData == 0)
    at = section.get_file_offset() + 20
    name = section.Name.rstrip(b"\0").decode()
    size = len(base)
    sector_end = (size + 0x1FF) // 0x200 * 0x200
    cases = []
    for what, value in (("0", 0), ("the file's size", size), ("the file's size + 1", size + 1),
                        ("the end of the last sector", sector_end),
                        ("a sector past the end", sector_end + 0x200),
                        ("past the end, off a sector", sector_end + 0x1001),
                        ("0x7fffffff", 0x7FFFFFFF), ("0xffffffff", 0xFFFFFFFF)):
        data = bytearray(base)
        struct.pack_into("<I", data, at, value)
        cases.append((f"{name} PointerToRawData {value:#x} ({what})", bytes(data)))
    return cases


# Wine's loader passes over a DLL it cannot map and looks on, then reports
# it not found; Windows stops at it with 0xC000007B.
WINE_REFUSED_DLL = 0xC0000135
INVALID_IMAGE_FORMAT = 0xC000007B
CORPUS_LAUNCHER_BOUND = 41
CORPUS_RUNTIME = {"zlib1.dll": "zlib1.dll", "libwinpthread-1.dll": "libwinpthread-1.dll",
                  "libgcc_s_seh-1.dll": "libgcc_s_seh-1.dll", "libstdc++-6.dll": "libstdc++-6.dll"}


@wine_only("it compares the checker with Wine's loader on real files")
class SectionsWithoutRawBytes(unittest.TestCase):
    def test_a_program(self):
        base = pinned(self, "icinfo.exe").read_bytes()
        for what, data in without_raw_bytes(base):
            with self.subTest(what):
                scratch = Path(tempfile.mkdtemp(prefix="zarn-image-"))
                self.addCleanup(shutil.rmtree, scratch, True)
                game = scratch / "Demo" / "game"
                (game / "game").mkdir(parents=True)
                shutil.copyfile(FILES / "x64" / "exit_program.exe", game / "game" / LAUNCHER_NAME)
                (game / LAUNCHER_NAME).write_bytes(data)
                real = wine_start(scratch, game / LAUNCHER_NAME)
                (said, reason), linux = checker_says(scratch / "Demo")
                self.assertEqual((said, linux or said), (real, real), reason)
                if real != STARTS:
                    self.assertIn("holds no bytes of the file, but its raw-data pointer", reason)

    def test_a_dll_beside_the_launcher(self):
        base = pinned(self, "libwinpthread-1.dll").read_bytes()
        for what, data in without_raw_bytes(base):
            with self.subTest(what):
                dist = Distribution(self)
                game = dist.folder("game")
                game.mkdir()
                shutil.copyfile(FILES / "x64" / "corpus_launcher.exe", game / LAUNCHER_NAME)
                for name, file in CORPUS_RUNTIME.items():
                    shutil.copyfile(pinned(self, file), game / name)
                (game / "libwinpthread-1.dll").write_bytes(data)
                code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                self.assertIn(code, (CORPUS_LAUNCHER_BOUND, WINE_REFUSED_DLL))
                refused = code == WINE_REFUSED_DLL
                reports = [("zarn_check.exe", run_wine([CHECK, "--json", dist.win()]).stdout)]
                if HOST_CHECK.exists():
                    reports.append(("zarn_check", subprocess.run([HOST_CHECK, "--json", dist.root],
                                                                 stdout=subprocess.PIPE, timeout=60).stdout))
                for which, stdout in reports:
                    outcome = json.loads(stdout.decode("utf-8"))["outcome"]
                    got = [(p["dll"], p["problem"]) for p in outcome["load_problems"]]
                    with self.subTest(which):
                        self.assertEqual((got, outcome["load_exit_code"]),
                                         ([("libwinpthread-1.dll", "bad_image")], INVALID_IMAGE_FORMAT)
                                         if refused else ([], None))


if __name__ == "__main__":
    main()
