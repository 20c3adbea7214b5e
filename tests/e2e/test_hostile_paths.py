"""Install folders and command lines as real installs have them: odd
characters, paths past MAX_PATH, argument tails near the 32,766-unit limit.
Every case ends in a started launcher or an error box with exit code 1, and
leaves the distribution folder as it was."""

import unittest

from starter import (MB_ICONERROR, TITLE, Distribution, assert_box_windows, expected, joined_surrogates, main,
                     wine_only)
from launch_cases import missing_box, start_failure_box
ERROR_FILENAME_EXCED_RANGE = 206
MAX_COMMAND_LINE = 32766  # units, without the terminating zero
MAX_PATH = 260


class Case(unittest.TestCase):
    def run_unchanged(self, dist, run):
        """Runs RUN() and checks that the distribution folder stayed as it was."""
        before = dist.fingerprint()
        result = run()
        self.assertEqual(dist.fingerprint(), before, "the distribution folder changed")
        return result

    def assert_one_box(self, result, text):
        [(shown, title, flags, owner)] = result.boxes
        self.assertEqual((title, flags, owner), (TITLE, MB_ICONERROR, 0))
        shown = joined_surrogates(shown)
        [call] = result.calls("user32.MessageBoxW")
        if call[1]["truncated"]:  # the relay trace cuts long strings; the spy never does
            self.assertGreater(len(shown), 100)
            self.assertEqual(shown, text[:len(shown)])
        else:
            self.assertEqual(shown, text)
        assert_box_windows(self, result)


class InstallFolderNames(Case):
    NAMES = [
        "Varnok Zarn",
        "Zarn & Co",
        "100% Zarn %PATH%",
        "Zarn! !PATH!",
        "Zarn's Game",
        "Zarn;1",
        "Игра Зарн",
        "游戏",
        "Zarn \U0001F3AE",  # outside the Basic Multilingual Plane: a surrogate pair
        "A & B 100% !x! 'q'; Игра 游戏 \U0001F3AE",
    ]

    def test_started_from_the_named_folder_and_boxes_name_it(self):
        tail = '-x "a b" %PATH% !x! \\"q\\"'
        for name in self.NAMES:
            with self.subTest(name=name):
                dist = Distribution(self, name=name)
                dist.game_folder_file("current=game-1.3\n")
                for folder in ("game-1.3", "game"):
                    dist.launcher(folder)
                line = dist.quoted_starter() + " " + tail
                result = self.run_unchanged(dist, lambda: dist.run_raw(line, relay=True))
                self.assertEqual(result.exit_code, 0)
                [report] = result.reports
                self.assertEqual(report["launcher"], dist.launcher_path("game-1.3"))
                self.assertEqual(report["command_line"], '"' + dist.launcher_path("game-1.3") + '" ' + tail)
                self.assertEqual(report["current_directory"].rstrip("\\"), dist.win("game-1.3"))
                [start] = result.starts
                self.assertEqual(joined_surrogates(start["application"]), dist.launcher_path("game-1.3"))

                for folder in ("game-1.3", "game"):
                    (dist.folder(folder) / "zarn_launcher.exe").unlink()
                result = self.run_unchanged(dist, lambda: dist.run_raw(dist.quoted_starter(), relay=True))
                self.assertEqual(result.exit_code, 1)
                self.assert_one_box(result, missing_box(dist.win()))


def nested_name(dist, length):
    """A folder path below DIST's scratch folder that makes the install
    directory LENGTH units long as Windows sees it."""
    scratch = dist.win()[:-len(dist.root.name) - 1]
    need = length - len(scratch) - 1
    name = ""
    while len(name) < need:
        name += ("/" if name else "") + "d" * 120
    name = name[:need]
    return name[:-1] + "d" if name.endswith("/") else name


class LongInstallPaths(Case):
    """Wine takes paths past MAX_PATH where Windows without long-path opt-in
    does not; the starter refuses such a launcher path itself (error 206)."""

    def distribution(self, install_length):
        probe = Distribution(self)
        dist = Distribution(self, name=nested_name(probe, install_length))
        self.assertEqual(len(dist.win()), install_length)
        return dist

    def test_launcher_path_at_the_limit(self):
        # The game folder's launcher path is the install directory and 23 units.
        for launcher_length, started in ((MAX_PATH - 1, True), (MAX_PATH, False)):
            with self.subTest(launcher_length=launcher_length):
                dist = self.distribution(launcher_length - 23)
                dist.launcher("game")
                self.assertEqual(len(dist.launcher_path("game")), launcher_length)
                result = self.run_unchanged(dist, lambda: dist.run_raw(dist.quoted_starter(), relay=True))
                if started:
                    self.assertEqual(result.exit_code, 0)
                    self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path("game")])
                    self.assertEqual(result.boxes, [])
                elif expected("launcher_path_of_max_path") == "missing_launcher_box":
                    # Windows finds no file there; the starter never tries it.
                    self.assertEqual(result.exit_code, 1)
                    self.assertEqual(result.starts, [])
                    self.assert_one_box(result, missing_box(dist.win()))
                else:
                    self.assertEqual(result.exit_code, 1)
                    self.assertEqual(result.reports, [])
                    self.assert_one_box(result, start_failure_box(ERROR_FILENAME_EXCED_RANGE, dist.launcher_path("game")))

    @wine_only("Windows starts no program whose own path is past MAX_PATH without long-path opt-in")
    def test_install_path_past_max_path(self):
        # The starter itself lies past MAX_PATH, so only a shell can start
        # it here. The last launcher it found is named in the box.
        dist = self.distribution(300)
        dist.game_folder_file("current=game-2\n")
        for folder in ("game-2", "game"):
            dist.launcher(folder)
        result = self.run_unchanged(dist, lambda: dist.run(relay=True))
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.reports, [])
        self.assertEqual(result.starts, [])
        self.assert_one_box(result, start_failure_box(ERROR_FILENAME_EXCED_RANGE, dist.launcher_path("game")))

        for folder in ("game-2", "game"):
            (dist.folder(folder) / "zarn_launcher.exe").unlink()
        result = self.run_unchanged(dist, lambda: dist.run(relay=True))
        self.assertEqual(result.exit_code, 1)
        self.assert_one_box(result, missing_box(dist.win()))


def units(text):
    """TEXT's length in UTF-16 units, as Windows counts it."""
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


class LongArgumentTails(Case):
    PATTERN = 'a "b c" d\\"e\\\\ \tЖ游\U0001F3AE '

    def test_tail_near_the_command_line_limit(self):
        # Folder names past ASCII, one outside the Basic Multilingual Plane:
        # the limit is counted in UTF-16 units, not characters or bytes.
        dist = Distribution(self, name="Игра 游\U0001F3AE")
        dist.launcher("game")
        launcher_quoted = '"' + dist.launcher_path("game") + '"'
        longest = MAX_COMMAND_LINE - units(launcher_quoted) - 1
        for length, started in ((32000, True), (longest, True), (longest + 1, False)):
            with self.subTest(length=length):
                tail = (self.PATTERN * (length // len(self.PATTERN) + 1))
                tail = tail.encode("utf-16-le", "surrogatepass")[:2 * length].decode("utf-16-le", "surrogatepass")
                result = self.run_unchanged(
                    dist, lambda: dist.run_raw(dist.quoted_starter() + " " + tail, relay=True))
                if started:
                    self.assertEqual(result.exit_code, 0)
                    [report] = result.reports
                    self.assertEqual(report["command_line"], launcher_quoted + " " + tail)
                    self.assertEqual(result.boxes, [])
                else:
                    # Windows would refuse this line with error 206; Wine
                    # would cut it, so the starter refuses it itself.
                    self.assertEqual(result.exit_code, 1)
                    self.assertEqual(result.reports, [])
                    self.assertEqual(result.starts, [])
                    self.assert_one_box(result, start_failure_box(ERROR_FILENAME_EXCED_RANGE, dist.launcher_path("game")))


if __name__ == "__main__":
    main()
