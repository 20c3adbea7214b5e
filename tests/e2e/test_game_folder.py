"""game_folder.txt as the real starter reads it under Wine."""

import unittest

from starter import Distribution, main

FILLER = b"x" * 511  # one whole piece

# UTF-16LE with no mark: seven characters whose bytes spell a line, then ASCII.
SPELLED = b"current=game-2" + "\n# which folder starts\n".encode("utf-16-le")

# (what, file content, folder whose launcher starts). Launchers lie in
# game-1, game-2 and game; game-1 stands for a wrongly chosen "current".

FILE_CASES = [
    ("current and previous", b"current=game-2\nprevious=game-1\n", "game-2"),
    ("previous when current has none", b"current=game-9\nprevious=game-2\n", "game-2"),
    ("byte-order mark spoils the first line", b"\xef\xbb\xbfcurrent=game-2\n", "game"),
    ("byte-order mark, later lines work", b"\xef\xbb\xbf# note\ncurrent=game-2\n", "game-2"),
    ("spaces around =", b"current = game-2\n", "game"),
    ("trailing spaces and CR", b"current=game-2   \r\n", "game-2"),
    ("trailing tab", b"current=game-2\t\n", "game"),
    ("second =", b"current=game=2\n", "game"),
    ("later invalid line keeps the value", b"current=game-2\ncurrent=game-x\n", "game-2"),
    ("last valid line wins", b"current=game-1\ncurrent=game-2\n", "game-2"),
    ("key case", b"Current=game-2\n", "game"),
    ("piece of 511 bytes", FILLER + b"current=game-2\n", "game-2"),
    ("key cut at 511 bytes", FILLER[1:] + b"current=game-2\n", "game"),
    ("zero byte ends the line", b"current=game-2\0junk\n", "game-2"),
    ("carriage returns only", b"# a\rcurrent=game-2\r", "game"),
    ("ctrl-z", b"current=game-2\x1a", "game"),
    ("path outside the install folder", b"current=..\\game-2\n", "game"),
    # Saved as UTF-16 or UTF-32: NUL bytes in every line end it for the reader.
    ("UTF-16LE with a mark (Notepad's Unicode)", "\ufeffcurrent=game-2\r\nprevious=game-1\r\n".encode("utf-16-le"),
     "game"),
    ("UTF-16BE", "current=game-2\r\nprevious=game-1\r\n".encode("utf-16-be"), "game"),
    ("UTF-32LE", "current=game-2\nprevious=game-1\n".encode("utf-32-le"), "game"),
    # Characters whose bytes spell a line (U+7563 is "cu") are read as that line.
    ("UTF-16LE characters that spell a line", SPELLED, "game-2"),
]


class GameFolderFile(unittest.TestCase):
    def test_file_rules(self):
        for what, content, expected in FILE_CASES:
            with self.subTest(what):
                dist = Distribution(self)
                for folder in ("game-1", "game-2", "game"):
                    dist.launcher(folder)
                dist.game_folder_file(content)
                result = dist.run()
                self.assertEqual(result.exit_code, 0)
                self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path(expected)])

    def test_directory_in_place_of_the_file(self):
        dist = Distribution(self)
        dist.launcher("game")
        (dist.root / "game_folder.txt").mkdir()
        result = dist.run()
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path("game")])


if __name__ == "__main__":
    main()
