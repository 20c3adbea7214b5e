"""Which launcher the starter starts, how, and what it shows when it can't."""

import shutil
import unittest

from starter import (LAUNCHER, LAUNCHER_NAME, MB_ICONERROR, TITLE, Distribution, add_drive, assert_box_windows, main,
                     place_spy_starter)
from launch_cases import CANDIDATE_ORDER, missing_box, start_failure_box


# GENERIC_ALL, GENERIC_WRITE, DELETE, FILE_WRITE_ATTRIBUTES, FILE_APPEND_DATA, FILE_WRITE_DATA
WRITE_ACCESS = 0x10000000 | 0x40000000 | 0x00010000 | 0x100 | 0x4 | 0x2
OPEN_EXISTING = 3


class CandidateOrder(unittest.TestCase):
    def test_current_folder_wins_and_is_the_current_directory(self):
        dist = Distribution(self)
        dist.game_folder_file("current=game-1.3\nprevious=game-1.2\n")
        for folder in ("game-1.3", "game-1.2", "game", ""):
            dist.launcher(folder)
        result = dist.run(relay=True)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(result.reports), 1)
        report = result.reports[0]
        self.assertEqual(report["launcher"], dist.launcher_path("game-1.3"))
        self.assertEqual(report["command_line"], '"' + dist.launcher_path("game-1.3") + '"')
        self.assertEqual(report["current_directory"].rstrip("\\"), dist.win("game-1.3"))
        self.assertIsNone(report["wait"])
        self.assertEqual(result.boxes, [])
        [start] = result.starts
        self.assertEqual(start["application"], dist.launcher_path("game-1.3"))
        self.assertEqual(start["current_directory"], dist.win("game-1.3"))
        self.assertEqual((start["inherit"], start["flags"], start["environment"]), (0, 0, 0))
        self.assertEqual((start["process_attributes"], start["thread_attributes"]), (0, 0))
        # The launcher may take the foreground: the starter allows it by its pid.
        self.assertEqual([call[0]["low32"] for call in result.calls("user32.AllowSetForegroundWindow")],
                         [report["pid"]])
        # STARTUPINFOW all zero but its size, as the launcher sees it too.
        self.assertEqual({key: value for key, value in start["startup"].items() if value},
                         {"cb": report["startup"]["cb"]})
        self.assertEqual(report["startup"]["flags"] & 0x100, 0)  # STARTF_USESTDHANDLES
        # The starter is the launcher's parent, and closes both its handles.
        [created] = result.spied("CreateProcessW")
        self.assertEqual(report["parent"], result.spy.records[0]["pid"])
        closed = [r["handle"] for r in result.spied("CloseHandle") if r["result"]]
        self.assertEqual(sorted(closed[-2:]), sorted([created["process"], created["thread"]]))
        # Once a launcher starts, no later folder is looked at.
        self.assertEqual([r["name"] for r in result.spied("GetFileAttributesW")], [dist.launcher_path("game-1.3")])

    def test_each_candidate_in_turn(self):
        for what, content, launchers, expected in CANDIDATE_ORDER:
            with self.subTest(what):
                dist = Distribution(self)
                if content is not None:
                    dist.game_folder_file(content)
                for folder in launchers:
                    dist.launcher(folder)
                result = dist.run(relay=True)
                if expected is None:
                    self.assertEqual(result.exit_code, 1)
                    self.assertEqual(result.reports, [])
                    self.assertEqual(result.boxes, [(missing_box(dist.win()), TITLE, MB_ICONERROR, 0)])
                    continue
                self.assertEqual(result.exit_code, 0)
                self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path(expected)])
                self.assertEqual(result.reports[0]["current_directory"].rstrip("\\"), dist.win(expected))
                self.assertEqual(result.boxes, [])

    def test_failed_start_falls_through_without_a_box(self):
        dist = Distribution(self)
        dist.game_folder_file("current=game-1.3\n")
        dist.broken_launcher("game-1.3")
        dist.launcher("game")
        result = dist.run(relay=True)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([s["application"] for s in result.starts],
                         [dist.launcher_path("game-1.3"), dist.launcher_path("game")])
        self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path("game")])
        self.assertEqual(result.boxes, [])

    def test_directory_named_like_the_launcher_is_missing(self):
        dist = Distribution(self)
        dist.launcher_directory("game")
        result = dist.run(relay=True)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.starts, [])
        self.assertEqual(result.boxes, [(missing_box(dist.win()), TITLE, MB_ICONERROR, 0)])


class ErrorBoxes(unittest.TestCase):
    def test_missing_launcher_names_the_default_folder(self):
        dist = Distribution(self, name="Missing")
        dist.game_folder_file("current=game-1.3\nprevious=game-1.2\n")
        (dist.root / "game-1.3").mkdir()
        result = dist.run(relay=True)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.boxes, [(missing_box(dist.win()), TITLE, MB_ICONERROR, 0)])
        assert_box_windows(self, result)
        self.assertEqual(result.reports, [])

    def test_every_start_failing_reports_the_last_one(self):
        dist = Distribution(self)
        dist.game_folder_file("current=game-1.3\nprevious=game-1.2\n")
        dist.broken_launcher("game-1.3")
        dist.broken_launcher("game-1.2", content=b"MZ")
        result = dist.run(relay=True)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(len(result.starts), 2)
        self.assertEqual(result.boxes, [(
            start_failure_box(193, dist.launcher_path("game-1.2")),
            TITLE, MB_ICONERROR, 0)])
        assert_box_windows(self, result)
        # The error code is the one CreateProcessW left, read right after it.
        calls = [r["call"] for r in result.spy.records if r.get("call") in ("CreateProcessW", "GetLastError")]
        self.assertEqual(calls, ["CreateProcessW", "GetLastError"] * 2)
        self.assertEqual([s["error"] for s in result.starts], [193, 193])

    def test_nothing_is_written_on_any_path(self):
        for setup in ("missing", "broken", "started"):
            with self.subTest(setup=setup):
                dist = Distribution(self)
                dist.game_folder_file("current=game-1.3\n")
                if setup == "broken":
                    dist.broken_launcher("game-1.3")
                if setup == "started":
                    dist.launcher("game")
                before = dist.snapshot()
                # Observed, so that on Windows the spy answers the box.
                result = dist.run(observe=True)
                self.assertEqual(dist.snapshot(), before)
                writes = [r["name"] for r in result.spied("CreateFileW")
                          if r["access"] & WRITE_ACCESS or r["disposition"] != OPEN_EXISTING]
                self.assertEqual(writes, [], "the starter opened or made files for writing")


class DriveRoot(unittest.TestCase):
    """A starter at Q:\\start.exe has the install directory "Q:", which alone
    names drive Q's current directory; its own launcher runs in Q:\\."""

    def setUp(self):
        self.dist = Distribution(self)
        self.drive = self.dist.scratch / "drive"
        (self.drive / "sub").mkdir(parents=True)
        add_drive(self, "Q", self.drive)
        place_spy_starter(self.drive / "start.exe")

    def run_from_sub(self):
        # Started from Q:\sub, "Q:" alone would be read as Q:\sub.
        return self.dist.run_raw('"Q:\\start.exe"', starter="Q:\\start.exe", directory="Q:\\sub", relay=True)

    def test_launcher_beside_the_starter_runs_in_the_root(self):
        drive = self.drive
        # (launcher folder, where the launcher must run)
        for folder, directory in (("", "Q:\\"), ("game", "Q:\\game")):
            with self.subTest(folder=folder):
                launcher_folder = drive / folder
                launcher_folder.mkdir(exist_ok=True)
                shutil.copyfile(LAUNCHER, launcher_folder / LAUNCHER_NAME)
                result = self.run_from_sub()
                (launcher_folder / LAUNCHER_NAME).unlink()
                self.assertEqual(result.exit_code, 0)
                launcher = directory.rstrip("\\") + "\\" + LAUNCHER_NAME
                [start] = result.starts
                self.assertEqual((start["application"], start["command_line"], start["current_directory"]),
                                 (launcher, '"' + launcher + '"', directory))
                self.assertEqual([(r["launcher"], r["current_directory"]) for r in result.reports],
                                 [(launcher, directory)])

    def test_missing_box_keeps_its_path(self):
        result = self.run_from_sub()
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.boxes, [(missing_box("Q:"), TITLE, MB_ICONERROR, 0)])


class CommandLine(unittest.TestCase):
    """The raw tail after the program name reaches the launcher unchanged."""

    def test_argument_tail_table(self):
        dist = Distribution(self, name="My Games")
        dist.launcher("game")
        quoted = '"' + dist.launcher_path("game") + '"'
        starter = dist.quoted_starter()
        cases = [
            (starter + ' -x "a b"', quoted + ' -x "a b"'),
            (starter + "   ", quoted),
            (starter + " -x  ", quoted + " -x  "),
            (starter + "\t -x", quoted + " -x"),
            (starter + ' a\\"b \\\\"c d"  e\t', quoted + ' a\\"b \\\\"c d"  e\t'),
            (starter + " \u0416\u4e2d\U0001F600 \ud800", quoted + " \u0416\u4e2d\U0001F600 \ud800"),
            # The harness names the starter as application, so the program
            # name in the command line can be anything.
            ('a"b c"d.exe -x', quoted + " -x"),        # quotes toggle mid-name
            ('"C:\\My Games\\start.exe -x', quoted),    # quote never closed
            ("start.exe", quoted),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw):
                result = dist.run_raw(raw)
                self.assertEqual(result.exit_code, 0)
                self.assertEqual([r["command_line"] for r in result.reports], [expected])


if __name__ == "__main__":
    main()
