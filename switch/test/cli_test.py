"""The Linux zarn_switch on distribution folders laid out in a temporary directory.

Switch, rollback and show; what is refused and why, with nothing changed;
bad input; read-only files and folders, as root too; what a person wrote is
kept; switches at once take turns. After every switch zarn_check must report
exactly the chosen names.
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "cases"))
from schemas import checked_outcome, checked_report  # noqa: E402
from switch_case import (LAUNCHER, LOCK, TEMPORARY, assert_checker_agrees, assert_took_turns,  # noqa: E402
                         entries, holding_the_lock, program)

SWITCH = Path(os.environ["ZARN_SWITCH"])
CHECK = Path(os.environ["ZARN_CHECK"])


class Folder:
    """A distribution folder with working launchers in FOLDERS."""

    def __init__(self, test, folders=("game", "game-1.2", "game-1.3"), content=None):
        self.scratch = Path(tempfile.mkdtemp(prefix="zarn-switch-"))
        self.scratch.chmod(0o755)  # for the cases run as another user
        test.addCleanup(self._remove)
        self.root = self.scratch / "Demo"
        self.root.mkdir()
        for name in folders:
            self.launcher(name)
        if content is not None:
            self.file.write_bytes(content)

    def _remove(self):
        for path in [self.root, *self.root.rglob("*")]:
            if path.is_dir() and not path.is_symlink():
                path.chmod(0o755)
        shutil.rmtree(self.scratch, True)

    @property
    def file(self):
        return self.root / "game_folder.txt"

    def launcher(self, folder, content=None):
        path = self.root / folder / LAUNCHER
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(program() if content is None else content)

    def snapshot(self):
        """Every file and folder but the lock file (see switch_case.entries)."""
        entries(self.root)
        return {str(p.relative_to(self.root)): (p.is_dir(), None if p.is_dir() or p.is_fifo() else p.read_bytes())
                for p in sorted(self.root.rglob("*")) if p != self.root / LOCK}

    def check(self):
        completed = subprocess.run([str(CHECK), "--json", str(self.root)], stdout=subprocess.PIPE, timeout=60)
        return checked_report(completed.stdout)


def run(*args, user=None, timeout=60):
    command = [str(SWITCH), *map(str, args)]
    if user:
        command = ["setpriv", "--reuid", user, "--regid", "nogroup", "--clear-groups", *command]
    completed = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
    return completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8")


def run_json(*args, **kwargs):
    code, out, err = run("--json", *args, **kwargs)
    outcome = checked_outcome(out)
    assert outcome["exit_code"] == code, (code, outcome)
    return outcome


class Session(unittest.TestCase):
    def test_show_switch_rollback(self):
        folder = Folder(self)
        root = str(folder.root)
        code, out, err = run("--show", root)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"Distribution folder: {root}\ncurrent:  none\nprevious: none\n"
                              f"The starter starts game: {root}/game/{LAUNCHER}\n"
                              f"Game folders: game game-1.2 game-1.3\n"
                              f'None is current. To make one current: zarn_switch "{root}" game-1.3\n')

        code, out, err = run(root, "game-1.2")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"Switched {root} to game-1.2.\ncurrent:  game-1.2 (was none)\n"
                              f"previous: game (was none)\nThe starter starts game-1.2: {root}/game-1.2/{LAUNCHER}\n")
        self.assertEqual(folder.file.read_bytes(),
                         b"# The game folder the starter tries first (current), then the one it falls back to "
                         b"(previous).\ncurrent=game-1.2\nprevious=game\n")
        assert_checker_agrees(self, folder.check(), "game-1.2", "game")

        outcome = run_json(root, "game-1.3")
        self.assertEqual(outcome["result"], "switched")
        self.assertEqual((outcome["before"]["current"], outcome["before"]["previous"]), ("game-1.2", "game"))
        self.assertEqual((outcome["after"]["current"], outcome["after"]["previous"]), ("game-1.3", "game-1.2"))
        self.assertEqual(outcome["after"]["launcher"], f"{root}/game-1.3/{LAUNCHER}")
        assert_checker_agrees(self, folder.check(), "game-1.3", "game-1.2")

        code, out, err = run("--rollback", root)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"Rolled {root} back to game-1.2.\ncurrent:  game-1.2 (was game-1.3)\n"
                              f"previous: game-1.3 (was game-1.2)\n"
                              f"The starter starts game-1.2: {root}/game-1.2/{LAUNCHER}\n")
        assert_checker_agrees(self, folder.check(), "game-1.2", "game-1.3")
        self.assertEqual(entries(folder.root), ["game", "game-1.2", "game-1.3", "game_folder.txt"])

    def test_names_and_folders_as_tab_completion_leaves_them(self):
        folder = Folder(self)
        root = str(folder.root)
        code, out, err = run(root + "/", "game-1.3/")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines()[0], f"Switched {root} to game-1.3.")
        code, out, err = run(root + "//", "game-1.2//")
        self.assertEqual((code, err), (0, ""))
        assert_checker_agrees(self, folder.check(), "game-1.2", "game-1.3")

    def test_previous_is_the_folder_the_starter_starts_today(self):
        # (what, game_folder.txt, folders with a launcher, NAME, new current, new previous)
        cases = [
            ("current starts", b"current=game-1.2\nprevious=game-1.1\n", ["game-1.1", "game-1.2", "game-1.3"],
             "game-1.3", "game-1.3", "game-1.2"),
            ("current is broken: what starts is previous", b"current=game-1.2\nprevious=game-1.1\n",
             ["game-1.1", "game-1.3"], "game-1.3", "game-1.3", "game-1.1"),
            ("only game starts", b"current=game-1.2\nprevious=game-1.1\n", ["game", "game-1.3"],
             "game-1.3", "game-1.3", "game"),
            ("the starter's own folder starts: previous keeps its value", b"current=game-1.2\nprevious=game-1.1\n",
             ["", "game-1.3"], "game-1.3", "game-1.3", "game-1.1"),
            ("NAME starts today as previous: previous keeps its value", b"current=game-1.4\nprevious=game-1.3\n",
             ["game-1.3", "game"], "game-1.3", "game-1.3", "game-1.3"),
            ("nothing starts, no previous", b"", ["game-1.3"], "game-1.3", "game-1.3", None),
        ]
        for what, content, launchers, name, current, previous in cases:
            with self.subTest(what):
                folder = Folder(self, launchers, content)
                outcome = run_json(folder.root, name)
                self.assertEqual(outcome["result"], "switched")
                self.assertEqual((outcome["after"]["current"], outcome["after"]["previous"]), (current, previous))
                assert_checker_agrees(self, folder.check(), current, previous)

    def test_nothing_to_change(self):
        content = b"# mine\ncurrent=game-1.3\nprevious=game-1.2\n"
        folder = Folder(self, content=content)
        before = os.stat(folder.file)
        code, out, _ = run(folder.root, "game-1.3")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(f"game-1.3 is already current in {folder.root}: nothing changed.\n"), out)
        self.assertEqual(folder.file.read_bytes(), content)
        self.assertEqual(os.stat(folder.file).st_ino, before.st_ino)

    def test_dry_run_prints_the_new_file_and_changes_nothing(self):
        content = b"# mine\r\ncurrent=game-1.2\r\n"
        folder = Folder(self, content=content)
        before = folder.snapshot()
        code, out, _ = run("--dry-run", folder.root, "game-1.3")
        self.assertEqual(code, 0)
        self.assertEqual(out, "Dry run: nothing changed. game_folder.txt would become:\n"
                              "# mine\r\ncurrent=game-1.3\r\nprevious=game-1.2\r\n")
        outcome = run_json("--dry-run", "--rollback", folder.root)
        self.assertEqual(outcome["result"], "refused")  # no previous yet
        outcome = run_json("--dry-run", folder.root, "game-1.3")
        self.assertEqual(outcome["new_file"], "# mine\r\ncurrent=game-1.3\r\nprevious=game-1.2\r\n")
        self.assertEqual(folder.snapshot(), before)

    def test_json_of_a_file_that_is_not_utf8_is_valid_and_keeps_the_bytes(self):
        content = b"# caf\xe9 \xff\ncurrent=game-1.2\n"
        folder = Folder(self, content=content)
        outcome = run_json("--dry-run", folder.root, "game-1.3")  # strict UTF-8 decoding
        expected = b"# caf\xe9 \xff\ncurrent=game-1.3\nprevious=game-1.2\n"
        self.assertEqual(outcome["new_file"], expected.decode("utf-8", "replace"))
        self.assertEqual(bytes.fromhex(outcome["new_file_hex"]), expected)
        outcome = run_json("--dry-run", Folder(self, content=b"current=game-1.2\n").root, "game-1.3")
        self.assertNotIn("new_file_hex", outcome)


class Refusals(unittest.TestCase):
    def test_names_and_launchers_that_would_break_the_game(self):
        # (what, NAME, {folder: launcher bytes, or "dir" for a directory in its place}, message)
        cases = [
            ("leaves the folder", "../game-1.3", {}, '"../game-1.3" is not a game folder name'),
            ("leaves and comes back", "game-1.3/../game-1.3", {}, "is not a game folder name"),
            ("absolute path", "/game-1.3", {}, "is not a game folder name"),
            ("a backslash", "..\\game-1.3", {}, "is not a game folder name"),
            ("letter case", "Game-1.3", {}, "folder names are lower case"),
            ("five groups", "game-1.2.3.4.5", {}, "5 groups of digits"),
            ("trailing space", "game-1.3 ", {}, "a version is digits and dots only"),
            ("empty", "", {}, '"" is not a game folder name: empty'),
            ("no such folder", "game-1.4", {}, "there is no folder game-1.4 in"),
            ("no launcher in it", "game-1.4", {"game-1.4": None}, "game-1.4 holds no zarn_launcher.exe"),
            ("launcher is a directory", "game-1.4", {"game-1.4": "dir"}, "is a folder, not a program"),
            ("not a program", "game-1.4", {"game-1.4": b"not a program\n"}, "will not start: not a program"),
            ("empty launcher", "game-1.4", {"game-1.4": b""}, "will not start"),
            ("ARM64", "game-1.4", {"game-1.4": program(machine=0xAA64)}, "will not start: built for ARM64"),
            ("DLL", "game-1.4", {"game-1.4": program(characteristics=0x2022)}, "will not start: a DLL"),
            ("imports that cannot be read", "game-1.4", {"game-1.4": program(import_table=(0x800, 0x28))},
             "will start, but whether it loads cannot be told"),
        ]
        for what, name, extra, message in cases:
            with self.subTest(what):
                folder = Folder(self, content=b"current=game-1.3\nprevious=game-1.2\n")
                for sub, content in extra.items():
                    if content is None:
                        (folder.root / sub).mkdir()
                    elif content == "dir":
                        (folder.root / sub / LAUNCHER).mkdir(parents=True)
                    else:
                        folder.launcher(sub, content)
                before = folder.snapshot()
                code, out, err = run(folder.root, name)
                self.assertEqual((code, out), (1, ""))
                self.assertIn("zarn_switch: refused: ", err)
                self.assertIn(message, err)
                self.assertTrue(err.endswith("Nothing changed.\n"), err)
                self.assertEqual(folder.snapshot(), before)

    def test_a_launcher_aligned_below_a_page_starts_as_the_checker_says(self):
        folder = Folder(self, content=b"current=game-1.3\n")
        folder.launcher("game-1.4", program(alignment=0x200))
        code, _, err = run(folder.root, "game-1.4")
        self.assertEqual(code, 0, err)
        assert_checker_agrees(self, folder.check(), "game-1.4", "game-1.3")

    def test_a_32_bit_launcher_starts_as_the_checker_says(self):
        folder = Folder(self, content=b"current=game-1.3\n")
        folder.launcher("game-1.4", program(machine=0x14C, magic=0x10B))
        code, _, err = run(folder.root, "game-1.4")
        self.assertEqual(code, 0, err)
        assert_checker_agrees(self, folder.check(), "game-1.4", "game-1.3")

    def test_what_force_would_do_is_said_as_it_is(self):
        # (what, launchers, game_folder.txt, launcher of game-1.4, the hint)
        cases = [
            ("skipped: the starter starts what it starts today", ["game-1.3"], b"current=game-1.3\n", b"MZ",
             "(--force switches anyway: the starter then skips game-1.4 and starts game-1.3 as it does today: "
             "{root}/game-1.3/zarn_launcher.exe.)"),
            ("skipped, and nothing starts today", [], b"", None,
             "(--force switches anyway: the starter then skips game-1.4 and still shows its error box.)"),
            ("started, whether it runs is not known", ["game-1.3"], b"current=game-1.3\n",
             program(import_table=(0x800, 0x28)),
             "(--force switches anyway: the starter then starts that launcher, and whether it runs cannot be told.)"),
        ]
        for what, launchers, content, launcher, hint in cases:
            with self.subTest(what):
                folder = Folder(self, launchers, content)
                (folder.root / "game-1.4").mkdir()
                if launcher is not None:
                    folder.launcher("game-1.4", launcher)
                code, _, err = run(folder.root, "game-1.4")
                self.assertEqual(code, 1, err)
                self.assertIn(hint.format(root=folder.root), err)
                code, out, err = run("--force", folder.root, "game-1.4")
                self.assertEqual(code, 0, err)
                if "skips" in hint:
                    self.assertIn("The starter starts " + (f"game-1.3: {folder.root}/game-1.3" if launchers
                                                           else "no launcher"), out)
                else:
                    self.assertIn(f"The starter starts game-1.4: {folder.root}/game-1.4/{LAUNCHER}", out)

    def test_force_switches_anyway_and_says_so(self):
        folder = Folder(self, content=b"current=game-1.3\n")
        folder.launcher("game-1.4", b"MZ")
        code, out, err = run("--force", folder.root, "game-1.4")
        self.assertEqual((code, err), (0, ""))
        self.assertIn(f"zarn_switch: warning: switched although {folder.root}/game-1.4/{LAUNCHER} will not start", out)
        self.assertIn(f"The starter starts game-1.3: {folder.root}/game-1.3/{LAUNCHER}", out)
        assert_checker_agrees(self, folder.check(), "game-1.4", "game-1.3")
        code, _, err = run("--force", folder.root, "../game-1.3")
        self.assertEqual(code, 1, "--force never passes the folder-name rule")

    def test_rollback_needs_a_previous_that_starts(self):
        cases = [
            ("no previous", b"current=game-1.3\n", None, "names no previous folder: there is nothing to roll back to"),
            ("previous ignored by the starter", b"current=game-1.3\nPrevious=game-1.2\n", None,
             "names no previous folder"),
            ("previous broken", b"current=game-1.3\nprevious=game-1.2\n", b"text", "will not start"),
        ]
        for what, content, launcher, message in cases:
            with self.subTest(what):
                folder = Folder(self, content=content)
                if launcher is not None:
                    folder.launcher("game-1.2", launcher)
                before = folder.snapshot()
                code, _, err = run("--rollback", folder.root)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertEqual(folder.snapshot(), before)

    def test_a_line_that_cannot_be_put_right(self):
        content = b"#" + b"x" * 510 + b"current=game-1.2\n"
        folder = Folder(self, content=content)
        code, _, err = run(folder.root, "game-1.3")
        self.assertEqual(code, 1)
        self.assertIn(f"line 1 of {folder.file}", err)
        self.assertIn("Edit that line by hand", err)
        self.assertEqual(folder.file.read_bytes(), content)


class BadInput(unittest.TestCase):
    def test_usage_errors(self):
        folder = Folder(self)
        for args in [(), (folder.root,), (folder.root, "game", "x"), ("--rollback",), ("--show",),
                     ("--frobnicate", folder.root, "game"), ("--show", "--force", folder.root),
                     ("--show", "--rollback", folder.root), ("--wait=x", folder.root, "game"),
                     ("", "game"), (folder.root / "nope", "game"), (folder.root / "game" / LAUNCHER, "game")]:
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("usage: zarn_switch", err)
                # --json: the same error as JSON, in zarn_check's shape, wherever --json stands.
                for json_args in (("--json", *args), (*args[:1], "--json", *args[1:])):
                    code, out, err = run(*json_args)
                    self.assertEqual((code, json.loads(out)),
                                     (2, {"error": err.split("\n")[0].removeprefix("zarn_switch: "), "exit_code": 2}))

    def test_mistakes_a_person_makes_lead_out(self):
        folder = Folder(self, ["game-1.2", "game-1.3"])
        root = folder.root
        # (what, arguments, exit code, texts in stderr)
        cases = [
            ("cmd's escaped closing quote", [f'{root}" game-1.3'], 2,
             [f'an argument arrived as {root}" game-1.3 (a double quote in it): a backslash before a closing '
              "double quote escapes the quote"]),
            ("a game folder for the distribution folder", [root / "game-1.2", "game-1.3"], 2,
             [f"{root}/game-1.2 is a game folder; give the folder above it, {root}\n",
              f'zarn_switch "{root}" game-1.3\n']),
            ("the same, rolling back", ["--rollback", root / "game-1.2"], 2,
             [f"{root}/game-1.2 is a game folder; give the folder above it, {root}\n"]),
            ("the same, looking", ["--show", root / "game-1.2"], 2,
             [f"{root}/game-1.2 is a game folder; give the folder above it, {root}\n", f'zarn_switch --show "{root}"\n']),
            # One line that names the mistake, and no usage after it.
            ("the name first, the folder second", ["game-1.3", root], 2,
             [f'zarn_switch: the distribution folder comes first, then the game folder\'s name: zarn_switch "{root}" '
              "game-1.3\n"]),
            ("the same, tab completion's slashes, a dry run", ["--dry-run", "game-1.3/", f"{root}/"], 2,
             [f'zarn_switch: the distribution folder comes first, then the game folder\'s name: zarn_switch --dry-run '
              f'"{root}/" game-1.3\n']),
            ("a Windows path", ["C:\\Games\\Varnok Zarn", "game-1.3"], 2,
             ["zarn_switch: C:\\Games\\Varnok Zarn: no such folder; it is a Windows path (a drive letter, "
              'backslashes), and this Linux build takes Linux paths, with "/" (under Wine, drive C: is '
              "~/.wine/dosdevices/c: in the default prefix); or run the Windows build\n"]),
            ("a drive alone", ["--rollback", "D:"], 2, ["zarn_switch: D:: no such folder; it is a Windows path"]),
        ]
        for what, args, code, texts in cases:
            with self.subTest(what):
                before = folder.snapshot()
                got, out, err = run(*args)
                self.assertEqual((got, out), (code, ""), err)
                for text in texts:
                    self.assertIn(text, err)
                if texts[0].startswith("zarn_switch: "):
                    self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(folder.snapshot(), before)
                outcome = json.loads(run("--json", *args)[1])
                self.assertEqual(outcome["exit_code"], code)
                self.assertIn(texts[0].strip().removeprefix("zarn_switch: "), outcome["error"])

    def test_a_first_setup_with_versioned_folders_only(self):
        folder = Folder(self, ["game-1.2", "game-1.3"])
        root = folder.root
        code, out, err = run("--show", root)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("current:  none\nprevious: none\nThe starter starts no launcher; it shows the box: ", out)
        self.assertTrue(out.endswith(f'Game folders: game-1.2 game-1.3\nNone is current. To make one current: '
                                     f'zarn_switch "{root}" game-1.3\n'), out)
        self.assertEqual(run_json("--show", root)["game_folders"], ["game-1.2", "game-1.3"])
        code, out, err = run(root, "game-1.3")
        self.assertEqual(code, 0, err)
        assert_checker_agrees(self, folder.check(), "game-1.3", None)

    def test_odd_folders_and_files(self):
        def directory(folder):
            folder.file.mkdir()

        def huge(folder):
            with open(folder.file, "wb") as file:
                file.write(b"# " + b"x" * (2 << 20) + b"\ncurrent=game-1.2\n")

        def fifo(folder):
            os.mkfifo(folder.file)

        def link(folder):
            (folder.root / "elsewhere.txt").write_bytes(b"current=game-1.2\n")
            folder.file.symlink_to("elsewhere.txt")

        def unreadable(folder):
            folder.file.write_bytes(b"current=game-1.2\n")
            folder.file.chmod(0o222)
            folder.root.chmod(0o777)

        # (what, folders with launchers, setup, user, exit code, message)
        cases = [
            ("not a distribution", [], None, None, 2, "is not a distribution folder"),
            ("game_folder.txt is a directory", ["game-1.3"], directory, None, 2, "is a folder, not a file"),
            ("huge game_folder.txt", ["game-1.3"], huge, None, 1, "is larger than 1048576 bytes"),
            ("a FIFO in its place", ["game-1.3"], fifo, None, 2, "is not a regular file"),
            ("a symbolic link", ["game-1.3"], link, None, 2, "is a symbolic link"),
            ("unreadable", ["game-1.3"], unreadable, "nobody", 2, "cannot be read (access denied)"),
        ]
        for what, launchers, setup, user, code, message in cases:
            with self.subTest(what):
                folder = Folder(self, launchers)
                if setup:
                    setup(folder)
                before = folder.snapshot()
                got, out, err = run(folder.root, "game-1.3", user=user)
                self.assertEqual((got, out), (code, ""), err)
                self.assertIn(message, err)
                self.assertEqual(folder.snapshot(), before)

    def test_a_missing_file_is_created_with_the_folder_default_mode(self):
        folder = Folder(self)
        code, _, err = run(folder.root, "game-1.3")
        self.assertEqual(code, 0, err)
        self.assertEqual(stat.S_IMODE(os.stat(folder.file).st_mode), 0o666 & ~current_umask())


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class OneFile(unittest.TestCase):
    """game_folder.txt is replaced under the name it has; letter-case twins are left to a person."""

    def test_the_file_keeps_its_own_name(self):
        folder = Folder(self)
        (folder.root / "Game_Folder.TXT").write_bytes(b"current=game-1.2\n")
        (folder.root / "Game_Folder.TXT").chmod(0o640)
        code, out, err = run(folder.root, "game-1.3")
        self.assertEqual(code, 0, err)
        self.assertEqual(entries(folder.root), ["Game_Folder.TXT", "game", "game-1.2", "game-1.3"])
        self.assertEqual((folder.root / "Game_Folder.TXT").read_bytes(), b"current=game-1.3\nprevious=game-1.2\n")
        self.assertEqual(stat.S_IMODE(os.stat(folder.root / "Game_Folder.TXT").st_mode), 0o640)
        assert_checker_agrees(self, folder.check(), "game-1.3", "game-1.2")

    def test_letter_case_twins_are_refused(self):
        folder = Folder(self, content=b"current=game-1.2\n")
        (folder.root / "Game_Folder.txt").write_bytes(b"current=game-1.3\n")
        before = folder.snapshot()
        message = (f"zarn_switch: {folder.root} holds 2 files whose names differ only in letter case: "
                   "Game_Folder.txt, game_folder.txt; Windows keeps only one of them")
        for args in ([folder.root, "game-1.3"], ["--rollback", folder.root], ["--dry-run", folder.root, "game-1.3"],
                     ["--force", folder.root, "game"]):
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn(message, err)
                self.assertTrue(err.endswith("Nothing changed.\n"), err)
                self.assertEqual(folder.snapshot(), before)
        code, out, _ = run("--show", folder.root)
        self.assertEqual(code, 0)
        self.assertIn(message.replace("zarn_switch: ", "zarn_switch: warning: "), out)


class ReadOnly(unittest.TestCase):
    """Left alone as Windows leaves it, even by root, who could write it."""

    def test_read_only_file_or_folder(self):
        content = b"current=game-1.2\n"
        # (what, file mode, folder mode, user, message)
        cases = [
            ("read-only file", 0o444, 0o755, None, "game_folder.txt is read-only"),
            ("read-only file, owner's bit only", 0o400, 0o755, None, "game_folder.txt is read-only"),
            ("read-only folder", 0o644, 0o555, None, "Demo is read-only"),
            ("both", 0o444, 0o555, None, "game_folder.txt is read-only"),
            ("another user's file", 0o644, 0o777, "nobody", "game_folder.txt is read-only"),
            ("another user's folder", 0o666, 0o755, "nobody", "Demo is read-only"),
        ]
        commands = [lambda root: [root, "game-1.3"], lambda root: ["--dry-run", root, "game-1.3"],
                    lambda root: ["--rollback", root]]
        for what, file_mode, folder_mode, user, message in cases:
            for command in commands:
                with self.subTest(what, command=command(".")):
                    folder = Folder(self, content=content + b"previous=game\n")
                    folder.file.chmod(file_mode)
                    folder.root.chmod(folder_mode)
                    before = folder.snapshot()
                    code, out, err = run(*command(folder.root), user=user)
                    self.assertEqual((code, out), (2, ""), err)
                    self.assertIn(message, err)
                    self.assertIn("zarn_switch leaves it alone, as Windows would", err)
                    self.assertNotIn("//", err)
                    self.assertEqual(folder.snapshot(), before)
                    self.assertEqual(run("--show", folder.root, user=user)[0], 0)

    def test_mode_and_owner_of_the_file_are_kept(self):
        folder = Folder(self, content=b"current=game-1.2\n")
        os.chown(folder.file, 65534, 65534)
        folder.file.chmod(0o640)
        code, _, err = run(folder.root, "game-1.3")
        self.assertEqual(code, 0, err)
        status = os.stat(folder.file)
        self.assertEqual((stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid), (0o640, 65534, 65534))


class KeepsWhatAPersonWrote(unittest.TestCase):
    def test_before_and_after(self):
        # (what, before, NAME, after); launchers in game, game-1.2 and game-1.3.
        cases = [
            ("comments, blanks, other keys", b"# Versions\n\nlang=en\ncurrent=game-1.2\n# old\nprevious=game\n",
             "game-1.3", b"# Versions\n\nlang=en\ncurrent=game-1.3\n# old\nprevious=game-1.2\n"),
            ("CRLF", b"# Versions\r\ncurrent=game-1.2\r\n", "game-1.3",
             b"# Versions\r\ncurrent=game-1.3\r\nprevious=game-1.2\r\n"),
            ("byte-order mark, letter case, tab", b"\xef\xbb\xbfPrevious=game\ncurrent=game-1.2\t\n",
             "game-1.3", b"previous=game\ncurrent=game-1.3\n"),
            ("spaces around =: the starter starts previous today", b"current = game-1.2\nprevious=game-1.2\n",
             "game-1.3", b"current=game-1.3\nprevious=game-1.2\n"),
        ]
        for what, before, name, after in cases:
            with self.subTest(what):
                folder = Folder(self, content=before)
                code, out, err = run(folder.root, name)
                self.assertEqual(code, 0, err)
                self.assertEqual(folder.file.read_bytes(), after)
                report = folder.check()
                assert_checker_agrees(self, report, report["game_folder_file"]["names"][0],
                                      (report["game_folder_file"]["names"] + [None])[1])
                self.assertEqual(report["game_folder_file"]["names"][0], name)

    def test_put_right_lines_are_named(self):
        folder = Folder(self, content=b"\xef\xbb\xbfprevious=game-1.2\ncurrent=game-1.4\t\n")
        code, out, _ = run("--show", folder.root)
        self.assertEqual(code, 0)
        self.assertIn(f'zarn_switch: warning: line 1 of {folder.file}, "\\xEF\\xBB\\xBFprevious=game-1.2" '
                      "(a byte-order mark (EF BB BF) starts the file and is read as part of the key: without "
                      "it this line would set previous; save the file without one) is ignored by the starter; "
                      "the next switch puts it right\n", out)
        code, out, _ = run(folder.root, "game-1.3")
        self.assertEqual(code, 0)
        self.assertIn(f'zarn_switch: warning: line 2 of {folder.file}, "current=game-1.4\\t" (invalid folder '
                      'name "game-1.4\\t": ends in a tab, which is not removed at a line\'s end) was ignored by '
                      'the starter; it now reads "current=game-1.3"\n', out)
        assert_checker_agrees(self, folder.check(), "game-1.3", "game")


class TakingTurns(unittest.TestCase):
    def test_switches_at_once_never_lose_one(self):
        names = [f"game-2.{i}" for i in range(12)]
        for content in (None, b"current=game\n", b"# mine\r\ncurrent=game\r\n"):
            folder = Folder(self, ["game", *names], content)
            first = folder.check()["game_folder_file"]["names"][:1] or [None]
            processes = [subprocess.Popen([str(SWITCH), "--json", "--wait=120", str(folder.root), name],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) for name in names]
            outcomes = [checked_outcome(p.communicate(timeout=180)[0]) for p in processes]
            last = assert_took_turns(self, outcomes, first[0])
            report = folder.check()
            self.assertEqual(report["game_folder_file"]["names"][0], last)
            self.assertNotIn(TEMPORARY, entries(folder.root))

    def test_a_second_switch_waits_or_fails_clearly(self):
        folder = Folder(self, content=b"current=game-1.2\n")
        with holding_the_lock(folder.root):
            code, out, err = run("--wait=1", folder.root, "game-1.3")
            self.assertEqual((code, out), (2, ""))
            self.assertIn(f"another zarn_switch is changing game_folder.txt in {folder.root}: it holds "
                          f"{folder.root}/{LOCK} (waited 1 s)", err)
            self.assertEqual(folder.file.read_bytes(), b"current=game-1.2\n")

            waiting = subprocess.Popen([str(SWITCH), "--wait=120", str(folder.root), "game-1.3"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(1)
            self.assertIsNone(waiting.poll(), "it did not wait for the lock")
            self.assertEqual(folder.file.read_bytes(), b"current=game-1.2\n")
        self.assertEqual(waiting.wait(timeout=60), 0)
        assert_checker_agrees(self, folder.check(), "game-1.3", "game-1.2")
        # Not a lock on its own: the next switch goes ahead at once.
        self.assertEqual(run("--wait=0", folder.root, "game-1.2")[0], 0)

    def test_stale_temporary_file_is_removed(self):
        folder = Folder(self, content=b"current=game-1.2\n")
        (folder.root / TEMPORARY).write_bytes(b"left by a killed switch")
        code, out, _ = run("--show", folder.root)
        self.assertEqual(code, 0)
        self.assertIn(f"zarn_switch: warning: {folder.root / TEMPORARY} is left from a switch that was stopped", out)
        self.assertIn(TEMPORARY, os.listdir(folder.root), "--show changes nothing")
        code, _, err = run(folder.root, "game-1.3")
        self.assertEqual(code, 0, err)
        self.assertNotIn(TEMPORARY, os.listdir(folder.root))


class OneRuleForAKeyLine(unittest.TestCase):
    """A line meant for current or previous, however it is spaced, tabbed
    or lettered: zarn_check --strict fails on it exactly when zarn_switch
    --show warns that the starter ignores it."""

    LINES = [
        (b"current=game-1.3\n", False),
        (b"current =game-1.3\n", True),
        (b"current\t=game-1.3\n", True),
        (b"\tprevious=game-1.2\n", True),
        (b" Current = game-1.3\n", True),
        (b"\xef\xbb\xbfcurrent=game-1.3\n", True),
        (b"current=game-1.3\t\n", True),
        (b"# current=game-1.3\n", False),
        (b"currents=game-1.3\n", False),
    ]

    def test_strict_and_show_agree(self):
        for content, ignored in self.LINES:
            with self.subTest(content):
                folder = Folder(self, content=content)
                strict = subprocess.run([str(CHECK), "--strict", str(folder.root)], stdout=subprocess.DEVNULL,
                                        timeout=60).returncode
                code, out, err = run("--show", str(folder.root))
                self.assertEqual(code, 0, err)
                warned = "is ignored by the starter" in err or "is ignored by the starter" in out
                self.assertEqual((strict, warned), (4 if ignored else 0, ignored))


class OpensEachFileFewTimes(unittest.TestCase):
    """One check reads game_folder.txt once and each launcher at most
    twice; one switch reads game_folder.txt at most three times (read, read
    again under the lock, read after the write) and each launcher at most
    three times. Counted as strace sees the opens."""

    FOLDERS = ("game", "game-1.2", "game-1.3", "game-1.4")

    def opens(self, command):
        with tempfile.TemporaryDirectory() as scratch:
            trace = Path(scratch) / "trace"
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer does not run under ptrace
            completed = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", str(trace),
                                        *map(str, command)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=env, timeout=120)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            lines = trace.read_text(errors="replace").splitlines()
        counts = {"game_folder.txt": sum('/game_folder.txt"' in line for line in lines)}
        for name in self.FOLDERS:
            counts[name] = sum(f'/{name}/{LAUNCHER}"' in line for line in lines)
        return counts

    def test_opens(self):
        folder = Folder(self, folders=self.FOLDERS, content=b"current=game-1.3\nprevious=game-1.2\n")
        for command, file_most, launcher_most in [
                ([CHECK, folder.root], 1, 2),
                ([CHECK, "--json", folder.root], 1, 2),
                ([SWITCH, "--show", folder.root], 1, 1),
                ([SWITCH, folder.root, "game-1.4"], 3, 3),
                ([SWITCH, "--rollback", folder.root], 3, 3)]:
            with self.subTest(command=command[1:]):
                counts = self.opens(command)
                self.assertLessEqual(counts.pop("game_folder.txt"), file_most)
                self.assertLessEqual(max(counts.values()), launcher_most, counts)
        self.assertEqual(folder.file.read_bytes(), b"current=game-1.3\nprevious=game-1.4\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
