"""The Linux zarn_check on distribution folders laid out in a temporary directory.

What the checker prints and exits with, and how it copes with bad input:
an unreadable folder or file, a game_folder.txt that is a directory, huge,
binary or a FIFO. It must never write anything.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import pefile

# The cases the starter's own tests share (tests/cases).
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "cases"))
from launch_cases import CANDIDATE_ORDER, missing_box, start_failure_box  # noqa: E402
from schemas import checked_report  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "pe"))
from test_pe import image as x64_program  # noqa: E402  just the headers: all the checker reads

CHECK = Path(os.environ["ZARN_CHECK"])
LAUNCHER = "zarn_launcher.exe"


class Folder:
    def __init__(self, test):
        self.scratch = Path(tempfile.mkdtemp(prefix="zarn-check-"))
        test.addCleanup(shutil.rmtree, self.scratch, True)
        self.root = self.scratch / "Demo"
        self.root.mkdir()

    def launcher(self, folder="game", content=None):
        path = self.root / folder / LAUNCHER
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(x64_program() if content is None else content)

    def game_folder_file(self, content):
        (self.root / "game_folder.txt").write_bytes(content)

    def snapshot(self):
        return {str(p): (p.is_dir(), None if p.is_dir() or p.is_fifo() else p.read_bytes())
                for p in sorted(self.root.rglob("*"))}


def run(*args, cwd=None, user=None, timeout=60):
    command = [str(CHECK), *map(str, args)]
    if user:
        command = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups", *command]
    completed = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
    return completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8")


def run_json(*args, **kwargs):
    code, out, err = run("--json", *args, **kwargs)
    return code, checked_report(out)


class HeaderFixtures(unittest.TestCase):
    def test_the_fixture_programs_are_what_a_pe_parser_says(self):
        for data, machine, magic, dll in ((x64_program(), 0x8664, 0x20B, False),
                                          (x64_program(machine=0x14C, magic=0x10B), 0x14C, 0x10B, False),
                                          (x64_program(characteristics=0x2022), 0x8664, 0x20B, True)):
            image = pefile.PE(data=data, fast_load=True)
            self.assertEqual((image.FILE_HEADER.Machine, image.OPTIONAL_HEADER.Magic, image.is_dll()),
                             (machine, magic, dll))


class Outcomes(unittest.TestCase):
    def test_exit_code_launcher_and_box(self):
        # (what, game_folder.txt, {folder: launcher bytes or None for a program},
        #  exit code, folder whose launcher starts, or the box).
        cases = [
            (what, None if content is None else content.encode(), dict.fromkeys(launchers),
             1 if starts is None else 0, "missing" if starts is None else starts)
            for what, content, launchers, starts in CANDIDATE_ORDER
        ] + [
            ("broken current falls through", b"current=game-1.3\n", {"game-1.3": b"MZ", "game": None}, 0, "game"),
            ("32-bit current starts", b"current=game-1.3\n",
             {"game-1.3": x64_program(machine=0x14C, magic=0x10B), "": None}, 0, "game-1.3"),
            ("nothing anywhere", b"current=game-1.3\n", {}, 1, "missing"),
            ("every launcher fails", b"current=game-1.3\n", {"game-1.3": b"text", "game": b""}, 1, "failed"),
        ]
        for what, content, launchers, code, outcome in cases:
            with self.subTest(what):
                folder = Folder(self)
                if content is not None:
                    folder.game_folder_file(content)
                for name, data in launchers.items():
                    folder.launcher(name, data)
                got, report = run_json(folder.root)
                self.assertEqual(got, code)
                self.assertEqual(report["outcome"]["exit_code"], code)
                root = str(folder.root)
                if outcome == "missing":
                    self.assertEqual(report["outcome"]["box"], missing_box(root, "/"))
                elif outcome == "failed":
                    self.assertEqual(report["outcome"]["box"], start_failure_box(193, root + "/game/" + LAUNCHER))
                else:
                    expected = root + ("/" + outcome if outcome else "") + "/" + LAUNCHER
                    self.assertEqual(report["outcome"]["launcher"], expected)
                    self.assertIsNone(report["outcome"]["box"])

    def test_closing_example_bom_tab_and_a_current_folder_without_launcher(self):
        folder = Folder(self)
        content = (b"\xef\xbb\xbfprevious=game-1.2\ncurrent=game-1.4\t\n"
                   b"# the version to start\ncurrent=game-1.3\n")
        folder.game_folder_file(content)
        (folder.root / "game-1.3").mkdir()
        folder.launcher("game")
        code, out, _ = run(folder.root)
        self.assertEqual(code, 0)
        root = str(folder.root)
        expected = [
            "Distribution folder: " + root,
            "",
            f"game_folder.txt: {len(content)} bytes, 4 lines",
            '  line 1: ignored: "\\xEF\\xBB\\xBFprevious=game-1.2"',
            "      a byte-order mark (EF BB BF) starts the file and is read as part of the key: "
            "without it this line would set previous; save the file without one",
            '  line 2: ignored: "current=game-1.4\\t"',
            '      invalid folder name "game-1.4\\t": ends in a tab, which is not removed at a line\'s end',
            '  line 3: ignored: "# the version to start"',
            "      comment",
            '  line 4: used: "current=game-1.3"',
            '      sets current to "game-1.3"',
            "  Folder names it yields: game-1.3 (current)",
            "",
            "Candidate folders, in the starter's order:",
            "  1. " + root + "/game-1.3: nothing: no zarn_launcher.exe in it",
            "  2. " + root + "/game: the launcher",
            "  3. " + root + ": nothing: no zarn_launcher.exe in it (not looked at)",
            "",
            "Outcome: the starter starts " + root + "/game/zarn_launcher.exe (exit code 0)",
            "  It loads: it imports no DLL",
        ]
        self.assertEqual(out.splitlines(), expected)

    def test_missing_launcher_box_text(self):
        folder = Folder(self)
        (folder.root / "game").mkdir()
        code, out, _ = run(folder.root)
        self.assertEqual(code, 1)
        box = out.split('Outcome: the starter shows this error box, titled "Varnok Zarn", '
                        'and exits with code 1:\n')[1]
        self.assertEqual(box, "".join(("    " + line if line else "") + "\n"
                                      for line in missing_box(folder.root, "/").split("\n")))

    def test_candidates_hold_launcher_nothing_or_a_directory(self):
        folder = Folder(self)
        folder.game_folder_file(b"current=game-1.3\nprevious=game-1.2\n")
        folder.launcher("game-1.3", b"#!/bin/sh\n")
        (folder.root / "game-1.2" / LAUNCHER).mkdir(parents=True)
        folder.launcher("game")
        folder.launcher("")
        code, report = run_json(folder.root)
        self.assertEqual(code, 0)
        got = [(c["holds"], c["will_start"], c["reached"]) for c in report["candidates"]]
        self.assertEqual(got, [("file", False, True), ("directory", None, True),
                               ("file", True, True), ("file", True, False)])
        self.assertIn("does not start with \"MZ\"", report["candidates"][0]["problem"])
        self.assertEqual([(a["starts"], a["error"]) for a in report["attempts"]], [(False, 193), (True, None)])

    def test_piece_records_in_json(self):
        folder = Folder(self)
        folder.game_folder_file(b"Current=game-2\ncurrent=game-1\n" + b"y" * 600 + b"\ncurrent=game-3\0x\n")
        code, report = run_json(folder.root)
        pieces = [(p["line"], p["part"], p["kind"], p["effect"], p["notes"], p["overridden_by"])
                  for p in report["game_folder_file"]["pieces"]]
        self.assertEqual(pieces, [
            (1, 1, "unknown_key", "ignored", ["key_letter_case"], None),
            (2, 1, "current", "overridden", [], 4),
            (3, 1, "no_equals", "ignored", ["cut_at_511"], None),
            (3, 2, "no_equals", "ignored", ["continues_cut_line"], None),
            (4, 1, "current", "used", ["nul_byte"], None),
        ])
        self.assertEqual(report["game_folder_file"]["names"], ["game-3"])


class Texts(unittest.TestCase):
    def test_json_is_valid_whatever_the_bytes_of_names_and_lines(self):
        # A folder name and a line that are not UTF-8, and control characters.
        scratch = Path(tempfile.mkdtemp(prefix="zarn-check-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        root = Path(os.fsdecode(bytes(scratch) + b"/Zarn \xff\x01\xc3\xa9"))
        (root / "game").mkdir(parents=True)
        (root / "game" / LAUNCHER).write_bytes(x64_program())
        line = b"current=game-1\xe9\x1b\\\"\tx\r"
        (root / "game_folder.txt").write_bytes(line + b"\n")
        code, out, _ = run("--json", root)
        self.assertEqual(code, 0)
        out.encode("utf-8").decode("utf-8", "strict")
        report = checked_report(out)
        self.assertEqual(report["folder"], str(scratch) + "/Zarn \ufffd\x01\u00e9")
        self.assertEqual(bytes.fromhex(report["folder_hex"]), os.fsencode(root))
        self.assertEqual(bytes.fromhex(report["outcome"]["launcher_hex"]), os.fsencode(root / "game" / LAUNCHER))
        self.assertIn("\ufffd", report["outcome"]["launcher"])
        [piece] = report["game_folder_file"]["pieces"]
        # The line's own characters, not the escaped text shown to people.
        self.assertEqual(piece["text"], "current=game-1\ufffd\x1b\\\"\tx\r")
        self.assertEqual(bytes.fromhex(piece["text_hex"]), line)
        self.assertNotIn("text_hex", checked_report(run("--json", root / "game")[1])["game_folder_file"])
        # For people: control characters and bytes that are no UTF-8 are escaped.
        code, out, _ = run(root)
        self.assertIn("Distribution folder: " + str(scratch) + "/Zarn \\xFF\\x01\u00e9", out.splitlines())

    def test_a_game_folder_checked_by_mistake_gets_a_hint(self):
        folder = Folder(self)
        folder.launcher("game-1.3")
        _, report = run_json(folder.root / "game-1.3")
        self.assertEqual(report["warnings"], [
            "game-1.3 is named like a game folder: check the distribution's top folder instead, the one "
            "that holds the starter and game_folder.txt (here probably " + str(folder.root) + ")"])
        _, report = run_json(folder.root)
        self.assertEqual(report["warnings"], [])

    def test_counts_are_singular_or_plural(self):
        folder = Folder(self)
        folder.launcher()
        folder.game_folder_file(b"current=game-1\n\0\x01")
        code, out, _ = run(folder.root)
        lines = out.splitlines()
        self.assertIn("game_folder.txt: 17 bytes, 2 lines", lines)
        self.assertIn("warning: game_folder.txt holds 1 NUL byte and 1 other control byte: is it a text file?",
                      lines)
        folder.game_folder_file(b"x")
        self.assertIn("game_folder.txt: 1 byte, 1 line", run(folder.root)[1].splitlines())

    def test_an_empty_launcher_says_it_is_empty(self):
        folder = Folder(self)
        folder.launcher("game", b"")
        _, report = run_json(folder.root)
        self.assertEqual(report["candidates"][0]["problem"], "an empty file, not a program")


class BadInput(unittest.TestCase):
    def test_usage_errors(self):
        folder = Folder(self)
        folder.launcher()
        for args in (["--bogus"], [folder.root, folder.root], [folder.root / "nowhere"],
                     [folder.root / "game" / LAUNCHER], [""]):
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith("zarn_check: "), err)

    def test_usage_errors_with_json_print_a_json_error_too(self):
        folder = Folder(self)
        for args, usage in ((["--bogus"], True), ([folder.root, folder.root], True),
                            ([folder.root / "nowhere"], False), ([""], False), (["C:\\Games\\Zarn"], False)):
            with self.subTest(args=args):
                code, out, err = run(*args, "--json")
                self.assertEqual(code, 2)
                error = checked_report(out)
                self.assertEqual(error["exit_code"], 2)
                self.assertEqual(err.splitlines()[0], "zarn_check: " + error["error"])
                # A folder that is not there is one line; a command line that makes no sense gets the usage.
                self.assertEqual(len(err.splitlines()), 2 if usage else 1, err)

    def test_a_windows_path_gets_a_hint_and_a_linux_one_with_backslashes_still_works(self):
        folder = Folder(self)
        folder.launcher()
        for given in ("C:\\Games\\Varnok Zarn", "c:/Games", "D:", "Demo\\game\\nowhere"):
            with self.subTest(given):
                code, out, err = run(given, cwd=folder.scratch)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(err, f"zarn_check: {given}: no such folder; it is a Windows path (a drive letter, "
                                      'backslashes), and this Linux build takes Linux paths, with "/" (under Wine, '
                                      "drive C: is ~/.wine/dosdevices/c: in the default prefix); or run the Windows "
                                      "build\n")
        # The starter's backslash is "/" here: a folder named so is checked.
        code, report = run_json("Demo\\game", cwd=folder.scratch)
        self.assertEqual((code, report["folder"]), (0, str(folder.root / "game")))

    def test_a_write_error_on_stdout_is_an_error(self):
        folder = Folder(self)
        folder.launcher()
        with open("/dev/full", "wb") as full:
            completed = subprocess.run([str(CHECK), str(folder.root)], stdout=full, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(completed.returncode, 2)
        self.assertIn(b"cannot write the report", completed.stderr)

    def test_default_folder_is_the_current_directory(self):
        folder = Folder(self)
        folder.launcher()
        code, report = run_json(cwd=folder.root)
        self.assertEqual((code, report["folder"]), (0, str(folder.root)))

    def test_odd_game_folder_files_get_a_clear_line(self):
        # (what, how to make game_folder.txt, a line the text report must hold)
        huge = b"# filler line\n" * 300000 + b"current=game-1.3\n"
        cases = [
            ("directory", lambda p: p.mkdir(), "game_folder.txt: a directory in its place; the starter ignores it"),
            ("huge", lambda p: p.write_bytes(huge),
             "warning: game_folder.txt is 4200017 bytes, far more than it needs: "
             "the starter reads all of it at every start"),
            ("binary", lambda p: p.write_bytes(bytes(range(256)) * 64),
             "warning: game_folder.txt holds 64 NUL bytes and 1856 other control bytes: is it a text file?"),
            ("UTF-16, as Notepad saves it", lambda p: p.write_bytes("\ufeffcurrent=game-1.3\r\n".encode("utf-16-le")),
             "warning: game_folder.txt is saved as UTF-16LE with a byte-order mark (Notepad's \"Unicode\"): the "
             "starter reads its bytes as they are, so NUL bytes stand in every line and end it for the reader; it "
             "reads none of its lines, and tries \"game\", then its own folder; save it as UTF-8 without a "
             "byte-order mark (or ANSI)"),
            ("fifo", os.mkfifo, "game_folder.txt: a FIFO or device in its place, not a file on disk: the "
             "starter does not read it, and tries \"game\", then its own folder"),
            ("/dev/null", lambda p: p.symlink_to("/dev/null"), "game_folder.txt: a FIFO or device in its place, "
             "not a file on disk: the starter does not read it, and tries \"game\", then its own folder"),
        ]
        for what, make, line in cases:
            with self.subTest(what):
                folder = Folder(self)
                folder.launcher("game-1.3")
                folder.launcher("game")
                make(folder.root / "game_folder.txt")
                before = folder.snapshot()
                code, out, err = run(folder.root)
                self.assertEqual(code, 0, err)
                self.assertIn(line, out.splitlines())
                self.assertEqual(folder.snapshot(), before)
                code, report = run_json(folder.root)
                if line.startswith("warning: "):
                    self.assertIn(line.removeprefix("warning: "), report["warnings"])
                if what == "huge":
                    self.assertEqual(report["outcome"]["launcher"], str(folder.root / "game-1.3" / LAUNCHER))
                    # The first 100, and past them the line that sets current.
                    pieces = report["game_folder_file"]["pieces"]
                    self.assertEqual(len(pieces), 101)
                    self.assertEqual((pieces[100]["line"], pieces[100]["text"], pieces[100]["effect"]),
                                     (300001, "current=game-1.3", "used"))
                    self.assertEqual(report["game_folder_file"]["unlisted_pieces"], 300001 - 101)
                    self.assertIn("  line 300001: used: \"current=game-1.3\"", out.splitlines())

    def test_fifos_and_devices_never_hang_and_count_as_the_starter_counts_them(self):
        # Wine's GetFileAttributesW fails on them, so as launchers they are missing;
        # a game_folder.txt that is one is no disk file, which the starter does not read.
        makers = {"fifo": os.mkfifo, "/dev/zero": lambda p: p.symlink_to("/dev/zero"),
                  "/dev/null": lambda p: p.symlink_to("/dev/null"),
                  "/dev/urandom": lambda p: p.symlink_to("/dev/urandom")}
        for what, make in makers.items():
            with self.subTest(launcher=what):
                folder = Folder(self)
                folder.game_folder_file(b"current=game-2\n")
                (folder.root / "game-2").mkdir()
                make(folder.root / "game-2" / LAUNCHER)
                code, report = run_json(folder.root)
                self.assertEqual(code, 1)
                self.assertEqual((report["candidates"][0]["holds"], report["candidates"][0]["verdict"]),
                                 ("special", "missing"))
                self.assertEqual(report["attempts"], [])
                self.assertEqual(report["outcome"]["action"], "missing_launcher_box")
        for what, make in makers.items():
            with self.subTest(game_folder_txt=what):
                folder = Folder(self)
                folder.launcher("game")
                folder.launcher("game-2")
                make(folder.root / "game_folder.txt")
                code, report = run_json(folder.root, timeout=5)
                self.assertEqual(report["game_folder_file"]["state"], "special")
                self.assertEqual(report["game_folder_file"]["names"], [])
                self.assertEqual((code, report["outcome"]["action"]), (0, "start"))
                self.assertEqual(report["outcome"]["launcher"], str(folder.root / "game" / LAUNCHER))

        # A FIFO with a writer that holds it open, with a line waiting in it.
        folder = Folder(self)
        folder.launcher("game")
        folder.launcher("game-2")
        fifo = folder.root / "game_folder.txt"
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            os.write(held, b"current=game-2\n")
            code, report = run_json(folder.root, timeout=5)
            self.assertEqual((code, report["game_folder_file"]["state"], report["game_folder_file"]["names"]),
                             (0, "special", []))
        finally:
            os.close(held)

    def test_names_are_found_ignoring_letter_case_as_on_windows(self):
        folder = Folder(self)
        folder.game_folder_file(b"current=game-1.3\n")
        (folder.root / "game_folder.txt").rename(folder.root / "GAME_FOLDER.TXT")
        folder.launcher("GAME-1.3")
        (folder.root / "GAME-1.3" / LAUNCHER).rename(folder.root / "GAME-1.3" / "Zarn_Launcher.exe")
        code, report = run_json(folder.root)
        self.assertEqual(code, 0)
        self.assertEqual(report["game_folder_file"]["names"], ["game-1.3"])
        # The starter's own path, as in its box texts.
        self.assertEqual(report["outcome"]["launcher"], str(folder.root / "game-1.3" / LAUNCHER))
        self.assertEqual(report["warnings"], [])

    def test_names_that_differ_only_in_letter_case_are_warned_of(self):
        # Windows holds one of them; Wine and the checker take the exact name first.
        folder = Folder(self)
        (folder.root / "game").mkdir()
        folder.launcher("Game")
        folder.launcher("GAME")
        code, report = run_json(folder.root)
        self.assertEqual(code, 1)
        self.assertEqual(report["candidates"][0]["holds"], "nothing")
        self.assertEqual(report["warnings"], [
            "GAME, Game and game differ only in letter case: Windows holds only one of them, and which "
            "one depends on how the folder is copied there; the check takes game, as Wine does"])
        shutil.rmtree(folder.root / "game")
        code, report = run_json(folder.root)
        self.assertEqual((code, report["outcome"]["launcher"]), (0, str(folder.root / "game" / LAUNCHER)))
        self.assertIn("GAME and Game differ only in letter case: Windows holds only one of them, and which "
                      "one depends on how the folder is copied there; the check takes GAME, the first in "
                      "byte order", report["warnings"])

    def test_launcher_path_too_long_for_windows(self):
        # The starter refuses a launcher path of 260 units or more with error 206;
        # under Wine it gets Z: and the path, so two units more than here.
        folder = Folder(self)
        base = len(str(folder.root)) + len("/game/") + len(LAUNCHER)
        for length, starts in ((259, True), (260, False)):
            with self.subTest(length=length):
                deep = folder.root / ("d" * (length - 2 - base - 1))
                (deep / "game").mkdir(parents=True)
                (deep / "game" / LAUNCHER).write_bytes(x64_program())
                launcher = str(deep / "game" / LAUNCHER)
                self.assertEqual(len("Z:" + launcher), length)
                code, report = run_json(deep)
                self.assertEqual(code, 0 if starts else 1)
                self.assertEqual(report["candidates"][0]["will_start"], starts)
                if starts:
                    continue
                self.assertEqual(report["outcome"]["action"], "start_failure_box")
                self.assertEqual(report["attempts"], [{"launcher": launcher, "starts": False, "error": 206}])
                self.assertEqual(report["outcome"]["box"],
                                 "The launcher couldn't be started (Windows error 206):\n" + launcher)
                self.assertIn("its path is 260 units long, and Windows starts no program from a path of 260 "
                              "units or more (error 206)", report["candidates"][0]["problem"])
                shutil.rmtree(deep)

    def test_launcher_beside_a_starter_in_a_folder_ending_in_a_space(self):
        # Windows reads the current directory "Zarn " as "Zarn": that start fails with 267.
        folder = Folder(self)
        root = folder.scratch / "Zarn "
        root.mkdir()
        (root / LAUNCHER).write_bytes(x64_program())
        code, report = run_json(root)
        self.assertEqual(code, 1)
        self.assertEqual(report["attempts"], [{"launcher": str(root / LAUNCHER), "starts": False, "error": 267}])
        (root / "game").mkdir()
        (root / "game" / LAUNCHER).write_bytes(x64_program())
        code, report = run_json(root)
        self.assertEqual((code, report["outcome"]["launcher"]), (0, str(root / "game" / LAUNCHER)))

    def test_access_denied(self):
        folder = Folder(self)
        os.chmod(folder.scratch, 0o755)
        check = folder.scratch / "zarn_check"
        shutil.copy(CHECK, check)
        command = [str(check), folder.root]
        if os.geteuid() == 0:  # root reads everything: run as nobody instead
            command = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups", *command]

        def run_out():
            completed = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(completed.returncode, 0, completed.stderr.decode())
            return completed.stdout.decode().splitlines()

        folder.launcher("game")
        folder.launcher("game-1.3")
        folder.game_folder_file(b"current=game-1.3\n")
        game_folder = folder.root / "game_folder.txt"
        os.chmod(game_folder, 0)
        self.assertIn("game_folder.txt: cannot be read (access denied); the starter, run by this user, "
                      "would ignore it", run_out())
        os.chmod(game_folder, 0o644)
        os.chmod(folder.root / "game-1.3", 0)
        self.addCleanup(os.chmod, folder.root / "game-1.3", 0o755)
        lines = run_out()
        self.assertIn("  1. " + str(folder.root / "game-1.3") +
                      ": cannot be looked at (access denied): counts as missing", lines)
        self.assertIn("Outcome: the starter starts " + str(folder.root / "game" / LAUNCHER) +
                      " (exit code 0)", lines)
        os.chmod(folder.root, 0o311)  # may be entered, not listed
        self.addCleanup(os.chmod, folder.root, 0o755)
        lines = run_out()
        self.assertIn("warning: the folder cannot be listed (access denied): what follows is what the "
                      "starter, run by this user, would find", lines)
        self.assertIn("Outcome: the starter starts " + str(folder.root / "game" / LAUNCHER) +
                      " (exit code 0)", lines)

if __name__ == "__main__":
    unittest.main(verbosity=2)
