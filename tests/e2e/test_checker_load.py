"""zarn_check.exe on launchers the loader refuses, compared with Wine's loader.

Two kinds of case, each run for real under Wine and through the checker:
  - damaged images: a real x86-64 and a real 32-bit x86 program, cut short
    or with headers changed one field at a time. The harness starts each with
    CreateProcessW; the checker must say the same: starts, or fails with the
    same error.
  - load cases: a launcher importing a DLL that is missing, beside it, beside
    it but built for 32-bit x86, or beside it but needing one that is
    missing. The starter runs it in wait mode and hands back the exit code
    the loader ends it with; the checker must say "will not load" exactly
    when that code is 0xC0000135 or 0xC000007B.
"""

import json
import os
import shutil
import struct
import unittest
from pathlib import Path

from starter import HARNESS, LAUNCHER, LAUNCHER_NAME, Distribution, expected, main, run_wine, windows_path
from schemas import checked_report

CHECK = Path(os.environ["ZARN_CHECK"])
FILES = Path(os.environ["ZARN_LOAD_FILES"])
X64, X86 = FILES / "x64", FILES / "x86"

DLL_NOT_FOUND = 0xC0000135
INVALID_IMAGE_FORMAT = 0xC000007B


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def damaged(base):
    """(what, bytes) for one real program: cut short, or one header field
    changed, each as a distributor's broken download or tool might leave it."""
    pe = u32(base, 0x3C)
    opt = pe + 24
    sections = u16(base, pe + 6)
    table = opt + u16(base, pe + 20)
    last = table + 40 * (sections - 1)
    last_raw, last_size = u32(base, last + 20), u32(base, last + 16)

    def change(at, value, size=4):
        data = bytearray(base)
        struct.pack_into("<I" if size == 4 else "<H", data, at, value)
        return bytes(data)

    return [
        ("whole", base),
        ("first 1,024 bytes", base[:1024]),
        ("first 512 bytes", base[:512]),
        ("cut inside the PE header", base[:pe + 10]),
        ("cut before the last section", base[:last_raw]),
        ("cut inside the last section's last sector", base[:last_raw + last_size - 0x100]),
        ("last byte missing", base[:-1]),
        ("SizeOfImage 0", change(opt + 56, 0)),
        ("SizeOfImage one page", change(opt + 56, 0x1000)),
        ("header offset past the end", change(0x3C, len(base) + 100)),
        ("header offset negative", change(0x3C, 0xFFFFFFF0)),
        ("header offset 0", change(0x3C, 0)),
        ("no PE signature", base[:pe] + b"PX\0\0" + base[pe + 4:]),
        ("16-bit NE signature", base[:pe] + b"NE\0\0" + base[pe + 4:]),
        ("ARM64", change(pe + 4, 0xAA64, 2)),
        ("the other x86 machine", change(pe + 4, 0x14C if u16(base, opt) == 0x20B else 0x8664, 2)),
        ("the other optional header magic", change(opt, 0x10B if u16(base, opt) == 0x20B else 0x20B, 2)),
        ("DLL flag", change(pe + 22, u16(base, pe + 22) | 0x2000, 2)),
        ("97 sections", change(pe + 6, 97, 2)),
        ("optional header of 0xFFFF bytes", change(pe + 20, 0xFFFF, 2)),
        ("section alignment 0x200", change(opt + 32, 0x200)),
        ("section alignment 0x1001", change(opt + 32, 0x1001)),
        ("first section's bytes past the end", change(table + 20, len(base) + 0x10000)),
        ("last section far past SizeOfImage", change(last + 12, 0x10000000)),
        ("last section's size huge", change(last + 8, 0x10000000)),
        ("first section's file size huge", change(table + 16, 0x10000000)),
    ]


def create_process(path, scratch):
    """What CreateProcessW does with the file: {"started": ..., "error"/"exit_code": ...}."""
    line = scratch / "command_line.bin"
    line.write_bytes(('"' + windows_path(path) + '"').encode("utf-16-le"))
    completed = run_wine([HARNESS, windows_path(path), windows_path(line)], timeout=120)
    lines = [l for l in completed.stdout.decode("utf-8", "replace").splitlines() if l.startswith('{"started"')]
    if not lines:
        raise AssertionError("the harness printed no outcome: " + completed.stderr.decode()[-2000:])
    return json.loads(lines[-1])


def check_json(dist, *options):
    completed = run_wine([CHECK, "--json", *options, dist.win()])
    return completed.returncode, checked_report(completed.stdout)


class ImagesAsTheLoaderJudgesThem(unittest.TestCase):
    def test_damaged_images(self):
        seen = set()
        for base in (X64 / "exit_program.exe", X86 / "exit_program.exe", LAUNCHER):
            for what, data in damaged(base.read_bytes()):
                with self.subTest(base=base.parent.name + "/" + base.name, case=what):
                    dist = Distribution(self)
                    dist.broken_launcher("game", content=data)
                    real = create_process(dist.folder("game") / LAUNCHER_NAME, dist.scratch)
                    if real.get("error") == 1359:  # Wine's rare failure under load: once more
                        real = create_process(dist.folder("game") / LAUNCHER_NAME, dist.scratch)
                    _, report = check_json(dist)
                    attempt = report["attempts"][0]
                    self.assertEqual((attempt["starts"], attempt["error"]),
                                     (real["started"], real.get("error")), report["candidates"][0]["problem"])
                    seen.add((real["started"], real.get("error")))
        # The cases reach every outcome the loader has for them.
        self.assertEqual(seen, {(True, None), (False, 193), (False, 2)})

    def test_a_32_bit_launcher_starts_and_is_noted(self):
        dist = Distribution(self)
        dist.broken_launcher("game", content=(X86 / "exit_program.exe").read_bytes())
        code, report = check_json(dist)
        self.assertEqual(code, 0)
        self.assertEqual(report["outcome"]["action"], "start")
        self.assertIn("32-bit x86", report["candidates"][0]["note"])
        # CreateProcessW starts it, so the starter shows no box.
        starter = dist.run(relay=True)
        self.assertEqual(starter.boxes, [])
        self.assertEqual([s["application"] for s in starter.starts], [dist.launcher_path("game")])
        # What it then does is the host's: Windows runs it through WoW64, so
        # it exits with its own 7; this Wine, without its 32-bit half, ends it
        # at once with 0.
        waited = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"})
        self.assertEqual(waited.exit_code, int(expected("x86_launcher_exit_code"), 0))


# (what, {file beside the launcher: built file}, launcher, the problems the
# checker must name as (dll, needed_by, problem)).
LOAD_CASES = [
    ("DLL beside the launcher", {"zarnthing.dll": X64 / "zarnthing.dll"}, "load_launcher", []),
    ("DLL missing", {}, "load_launcher", [("zarnthing.dll", LAUNCHER_NAME, "not_found")]),
    ("DLL beside it in other letter case", {"ZarnThing.DLL": X64 / "zarnthing.dll"}, "load_launcher", []),
    ("32-bit DLL beside it", {"zarnthing.dll": X86 / "zarnthing.dll"}, "load_launcher",
     [("zarnthing.dll", LAUNCHER_NAME, "wrong_architecture")]),
    ("DLL beside it needs one that is missing", {"zarnchain.dll": X64 / "zarnchain.dll"}, "chain_launcher",
     [("zarnthing.dll", "zarnchain.dll", "not_found")]),
    ("both DLLs beside it", {"zarnchain.dll": X64 / "zarnchain.dll", "zarnthing.dll": X64 / "zarnthing.dll"},
     "chain_launcher", []),
    ("a directory named like the DLL", {"zarnthing.dll/": None}, "load_launcher",
     [("zarnthing.dll", LAUNCHER_NAME, "not_found")]),
]


class LoadCases(unittest.TestCase):
    def test_will_not_load_exactly_when_the_loader_ends_it(self):
        for what, beside, launcher, problems in LOAD_CASES:
            with self.subTest(what):
                dist = Distribution(self)
                game = dist.folder("game")
                game.mkdir()
                shutil.copyfile(X64 / (launcher + ".exe"), game / LAUNCHER_NAME)
                for name, built in beside.items():
                    if built is None:
                        (game / name).mkdir()
                    else:
                        shutil.copyfile(built, game / name)
                code, report = check_json(dist)
                outcome = report["outcome"]
                self.assertEqual(outcome["exit_code"], 0, "the starter starts it either way")
                self.assertEqual(code, 3 if problems else 0, "a launcher that will not load never passes")
                self.assertEqual([(p["dll"], p["needed_by"], p["problem"]) for p in outcome["load_problems"]],
                                 problems)
                self.assertEqual(outcome["launcher_loads"], not problems)
                strict, _ = check_json(dist, "--strict")
                self.assertEqual(strict, 3 if problems else 0, "--strict changes no other exit code")

                exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                if problems:
                    # The checker says what Windows does. Wine skips a DLL
                    # built for another processor and reports it as not
                    # found; Windows stops at it with 0xC000007B.
                    other_architecture = problems[0][2] == "wrong_architecture"
                    self.assertEqual(outcome["load_exit_code"],
                                     INVALID_IMAGE_FORMAT if other_architecture else DLL_NOT_FOUND)
                    self.assertEqual(exit_code, int(expected("dll_of_other_architecture_exit_code"), 0)
                                     if other_architecture else DLL_NOT_FOUND)
                else:
                    self.assertEqual(exit_code, 46 if launcher == "chain_launcher" else 45)
                    self.assertIsNone(outcome["load_exit_code"])

    def test_text_names_the_dll_and_what_to_do(self):
        dist = Distribution(self)
        (dist.folder("game")).mkdir()
        shutil.copyfile(X64 / "load_launcher.exe", dist.folder("game") / LAUNCHER_NAME)
        completed = run_wine([CHECK, dist.win()])
        text = completed.stdout.decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(completed.returncode, 3)
        self.assertIn("But it will not load: Windows ends it before it runs (exit code 0xC0000135", text)
        self.assertIn("    zarnthing.dll, needed by zarn_launcher.exe, is in no folder the loader searches: "
                      "ship it beside the launcher\n", text)

    def test_strict_also_fails_on_an_ignored_folder_line(self):
        # (game_folder.txt, exit code with --strict); the launcher loads.
        cases = [
            (b"current=game\n", 0),
            (b"Current=game\n", 4),
            (b"\xef\xbb\xbfcurrent=game\n", 4),
            (b"current = game\n", 4),
            (b"current\t=game\n", 4),
            (b"\tprevious=game\n", 4),
            (b"previous=game-x\n", 4),
            (b"current=game-1\ncurrent=game\n", 0),  # overridden, not ignored
            (b"# current=game-1\nfoo=bar\n", 0),
        ]
        for content, strict in cases:
            with self.subTest(content):
                dist = Distribution(self)
                dist.launcher("game")
                dist.game_folder_file(content)
                code, report = check_json(dist)
                self.assertEqual((code, report["outcome"]["launcher_loads"]), (0, True))
                self.assertEqual(check_json(dist, "--strict")[0], strict)

    def test_nothing_starts_nothing_loads(self):
        dist = Distribution(self)
        code, report = check_json(dist)
        self.assertEqual(code, 1)
        self.assertIsNone(report["outcome"]["launcher_loads"])
        self.assertEqual(report["outcome"]["load_problems"], [])


if __name__ == "__main__":
    main()
