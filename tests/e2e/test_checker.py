"""zarn_check.exe agrees with what the real starter does under Wine.

Each fixture is a distribution folder as the starter's own end-to-end tests
lay them out (test_launch.py, test_game_folder.py), plus launchers that are
damaged in ways only a PE header shows. In each, the real starter runs as
its spy copy (spy.py), which logs its CreateProcessW and MessageBoxW calls,
then the checker runs on the same folder; the launchers the checker says the
starter tries, the one that starts, the box text and the exit code must be
what the starter really did.
"""

import json
import os
import unittest
from pathlib import Path

import pefile

from starter import HARNESS, LAUNCHER, LAUNCHER_NAME, Distribution, main, run_wine, windows_path
from schemas import checked_report
from launch_cases import CANDIDATE_ORDER
from test_game_folder import FILE_CASES

CHECK = Path(os.environ["ZARN_CHECK"])
BOTH = "current=game-1.3\nprevious=game-1.2\n"


def patched_launcher(change):
    """The test launcher with its headers changed by pefile."""
    image = pefile.PE(str(LAUNCHER))
    change(image)
    data = image.write()
    image.close()
    return bytes(data)


def machine_x86(image):
    image.FILE_HEADER.Machine = 0x14C


def magic_pe32(image):
    image.OPTIONAL_HEADER.Magic = 0x10B


def dll_flag(image):
    image.FILE_HEADER.Characteristics |= 0x2000


# The file cases of the starter's own tests, and one more.
GAME_FOLDER_FILES = [(what, content) for what, content, _ in FILE_CASES] + [
    ("five groups", b"current=game-1.2.3.4.5\n"),
]

# (what, game_folder.txt, folders with a working launcher, {folder: broken
# launcher bytes}, folders holding a directory named like the launcher,
# empty folders). game_folder.txt may be None (none) or "dir" (a directory).
FIXTURES = [(what, content, launchers, {}, [], []) for what, content, launchers, _ in CANDIDATE_ORDER] + [
    ("failed start falls through", "current=game-1.3\n", ["game"], {"game-1.3": b"not a program\n"}, [], []),
    ("directory named like the launcher", None, [], {}, ["game"], []),
    ("missing launcher", BOTH, [], {}, [], ["game-1.3"]),
    ("every start fails", BOTH, [], {"game-1.3": b"not a program\n", "game-1.2": b"MZ"}, [], []),
    ("directory in place of game_folder.txt", "dir", ["game"], {}, [], []),
    ("32-bit launcher", "current=game-1.3\n", ["game"], {"game-1.3": patched_launcher(machine_x86)}, [], []),
    ("PE32 magic", "current=game-1.3\n", [], {"game-1.3": patched_launcher(magic_pe32)}, [], []),
    ("DLL", None, [], {"game": patched_launcher(dll_flag)}, [], []),
    ("empty launcher file", None, [""], {"game": b""}, [], []),
    ("byte-order mark, tab, current without a launcher",
     b"\xef\xbb\xbfprevious=game-1.2\ncurrent=game-1.4\t\ncurrent=game-1.3\n", ["game"], {}, [], ["game-1.3"]),
] + [(what, content, ["game-1", "game-2", "game"], {}, [], []) for what, content in GAME_FOLDER_FILES]


def lay_out(test, fixture, name="Demo"):
    _, game_folder, launchers, broken, launcher_dirs, empty = fixture
    dist = Distribution(test, name=name)
    for folder in launchers:
        dist.launcher(folder)
    for folder, content in broken.items():
        dist.broken_launcher(folder, content=content)
    for folder in launcher_dirs:
        dist.launcher_directory(folder)
    for folder in empty:
        dist.folder(folder).mkdir(parents=True)
    if game_folder == "dir":
        (dist.root / "game_folder.txt").mkdir()
    elif game_folder is not None:
        dist.game_folder_file(game_folder)
    return dist


def check(args, cwd=None):
    completed = run_wine([CHECK, *args], cwd=cwd)
    return completed.returncode, completed.stdout.decode("utf-8")


def check_json(dist):
    code, out = check(["--json", dist.win()])
    return code, checked_report(out)


class AgreesWithTheStarter(unittest.TestCase):
    def test_every_fixture(self):
        for fixture in FIXTURES:
            with self.subTest(fixture[0]):
                dist = lay_out(self, fixture)
                starter = dist.run(relay=True)
                before = dist.snapshot()
                code, report = check_json(dist)
                self.assertEqual(dist.snapshot(), before, "the checker wrote something")

                self.assertEqual(code, starter.exit_code)
                outcome = report["outcome"]
                self.assertEqual(outcome["exit_code"], starter.exit_code)
                # The same launchers tried, in the same order.
                self.assertEqual([a["launcher"] for a in report["attempts"]],
                                 [s["application"] for s in starter.starts])
                started = [r["launcher"] for r in starter.reports]
                self.assertEqual([a["launcher"] for a in report["attempts"] if a["starts"]], started)
                self.assertEqual(outcome["launcher"], started[0] if started else None)
                self.assertEqual(outcome["box"], starter.boxes[0][0] if starter.boxes else None)
                self.assertEqual(len(starter.boxes), 0 if started else 1)
                # Every failed start is one CreateProcessW rejects with 193.
                for attempt in report["attempts"]:
                    self.assertEqual(attempt["error"], None if attempt["starts"] else 193, attempt["launcher"])
                # Each candidate the starter looked at, and nothing beyond.
                reached = [c["launcher"] for c in report["candidates"] if c["reached"]]
                tried = [c["launcher"] for c in report["candidates"]
                         if c["reached"] and c["holds"] == "file"]
                self.assertEqual(tried, [s["application"] for s in starter.starts])
                if started:
                    self.assertEqual(reached[-1], started[0])

    def test_default_folder_is_the_current_directory(self):
        dist = lay_out(self, FIXTURES[1], name="My Games")
        code, out = check(["--json"], cwd=dist.root)
        self.assertEqual(code, 0)
        report = checked_report(out)
        self.assertEqual(report["folder"], dist.win())
        self.assertEqual(report["outcome"]["launcher"], dist.launcher_path("game-1.2"))

    def test_text_report_names_the_reasons_and_the_box(self):
        fixture = next(f for f in FIXTURES if f[0].startswith("byte-order mark, tab"))
        dist = lay_out(self, fixture)
        (dist.root / "game" / LAUNCHER_NAME).unlink()
        starter = dist.run(relay=True)
        code, out = check([dist.win()])
        self.assertEqual(code, 1)
        lines = out.replace("\r\n", "\n").splitlines()
        self.assertIn('  line 1: ignored: "\\xEF\\xBB\\xBFprevious=game-1.2"', lines)
        self.assertIn('  line 2: ignored: "current=game-1.4\\t"', lines)
        self.assertIn('  line 3: used: "current=game-1.3"', lines)
        self.assertIn("  1. " + dist.win("game-1.3") + ": nothing: no zarn_launcher.exe in it", lines)
        [(box, _, _, _)] = starter.boxes
        shown = "\n".join(line[4:] for line in lines[lines.index(next(
            line for line in lines if line.startswith("Outcome:"))) + 1:])
        self.assertEqual(shown, box)

    def test_usage_errors(self):
        dist = lay_out(self, FIXTURES[0])
        for args in (["--bogus"], [dist.win(), dist.win()], [dist.win("nowhere")],
                     [dist.win("game") + "\\" + LAUNCHER_NAME]):
            with self.subTest(args=args):
                code, out = check(args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")

    def test_an_argument_cut_by_the_quote_rule_gets_the_switchs_hint(self):
        """cmd hands on "FOLDER\" --json as typed; the backslash escapes the quote."""
        dist = lay_out(self, FIXTURES[0])
        line_file = dist.scratch / "check_line.bin"
        for tail in ("", " --json"):
            with self.subTest(tail=tail):
                line_file.write_bytes(f'zarn_check.exe "{dist.win()}\\"{tail}'.encode("utf-16-le"))
                completed = run_wine([HARNESS, windows_path(CHECK), windows_path(line_file)])
                lines = completed.stdout.decode().splitlines()
                self.assertEqual(json.loads([l for l in lines if l.startswith('{"started"')][-1])["exit_code"], 2)
                said = completed.stderr.decode() + completed.stdout.decode()
                self.assertIn(f'zarn_check: an argument arrived as {dist.win()}"{tail} (a double quote in it): a '
                              "backslash before a closing double quote escapes the quote", said)


if __name__ == "__main__":
    main()
