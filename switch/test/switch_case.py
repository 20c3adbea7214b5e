"""What every switch test asks afterwards, on either build.

zarn_check's JSON report of the folder must name exactly the chosen folders,
with no current or previous line that the starter ignores (in any letter
case, with blanks around the key or a byte-order mark); and switches that
ran at the same time must have taken turns.
"""

import contextlib
import fcntl
import os
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "pe"))
# Just the headers of a program image: all the checks read, and what the loader maps.
from test_pe import image as program  # noqa: E402,F401

LAUNCHER = "zarn_launcher.exe"
# Beside game_folder.txt only while a switch writes it.
TEMPORARY = "game_folder.txt.switching"
# Its first byte locked while a switch runs, by either build.
LOCK = "game_folder.txt.lock"


@contextlib.contextmanager
def holding_the_lock(folder):
    """Holds FOLDER's switch lock as a switch of either build would: an
    exclusive lock on the first byte of game_folder.txt.lock (fcntl here,
    LockFileEx in the Windows build, which Wine turns into the same lock)."""
    fd = os.open(os.path.join(folder, LOCK), os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))
        yield
    finally:
        os.close(fd)


def entries(folder):
    """The names in FOLDER in order, but the lock file, which stays once a
    switch made it and must then be empty."""
    names = sorted(os.listdir(folder))
    if LOCK in names:
        assert os.path.getsize(os.path.join(folder, LOCK)) == 0, "the lock file is not empty"
        names.remove(LOCK)
    return names


# The checker's "text" of a piece escapes a tab as \t and a mark as \xEF\xBB\xBF.
_KEY_LINE = re.compile(r"^(?:\\xEF\\xBB\\xBF)?(?: |\\t)*(current|previous)(?: |\\t)*=", re.I)


def ignored_key_lines(report):
    """The pieces that look like a current or previous line but are ignored."""
    return [piece for piece in report["game_folder_file"]["pieces"]
            if piece["effect"] != "used" and _KEY_LINE.match(piece["text"])]


def assert_checker_agrees(test, report, current, previous):
    """REPORT: zarn_check --json of the folder; PREVIOUS may be None."""
    expected = [current] + ([previous] if previous else [])
    test.assertEqual(report["game_folder_file"]["names"], expected)
    test.assertEqual(ignored_key_lines(report), [])


def assert_took_turns(test, outcomes, first_current):
    """OUTCOMES: the JSON results of switches that ran at once, all switched.

    Taking turns means each one read what exactly one other left (or the
    first state), so they line up as one chain and none was lost."""
    by_before = {}
    for outcome in outcomes:
        test.assertEqual(outcome["result"], "switched", outcome)
        key = outcome["before"]["current"]
        test.assertNotIn(key, by_before, "two switches started from the same file")
        by_before[key] = outcome
    current = first_current
    seen = 0
    while current in by_before:
        outcome = by_before.pop(current)
        if current is not None:
            test.assertEqual(outcome["after"]["previous"], current)
        current = outcome["after"]["current"]
        seen += 1
    test.assertEqual(seen, len(outcomes), "the switches do not form one chain")
    return current
