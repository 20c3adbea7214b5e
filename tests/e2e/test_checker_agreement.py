"""zarn_check against the real starter on a few hundred generated distributions.

Each case is drawn from a fixed seed: game_folder.txt (none, a directory,
lines from the starter's own file cases, a FIFO, /dev/null, a name in
another letter case), game folders and launcher files of every kind the
checker must judge (working, text, empty, 32-bit, cut short, headers that
point nowhere, a DLL, a directory, a FIFO, devices, links), names in other
letter cases, install folders with a trailing space, odd characters and
launcher paths around 260 units; kinds a host's files cannot hold
(hosts.py) are left out there. The real starter runs in each, under Wine or
on Windows, as its spy copy (spy.py); then the Windows checker on the same folder, and
the Linux checker when it is built (ZARN_HOST_CHECK, or build/host beside
this tree). Whatever they say the starter tries, starts, shows and exits
with must be what it did, and each report must agree with itself.

ZARN_AGREEMENT_CASES changes the number of cases, ZARN_AGREEMENT_SEED the
seed. Every disagreement is listed with the case's kinds before the test
fails on it.
"""

import itertools
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest
from collections import Counter
from pathlib import Path

import pefile

from hosts import rows_left_out
from starter import HOST, LAUNCHER, LAUNCHER_NAME, STARTER, Distribution, joined_surrogates, run_wine
from schemas import checked_report
from test_game_folder import FILE_CASES

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "pe"))
from test_pe import image  # noqa: E402

CHECK = Path(os.environ["ZARN_CHECK"])
HOST_CHECK = Path(os.environ.get("ZARN_HOST_CHECK") or
                  Path(__file__).resolve().parents[2] / "build" / "host" / "checker" / "zarn_check")
CASES = int(os.environ.get("ZARN_AGREEMENT_CASES", "200"))
SEED = int(os.environ.get("ZARN_AGREEMENT_SEED", "11"))

# Kinds whose judgement is being reworked elsewhere: their disagreements
# are listed but do not fail the test. Empty once that work is in.
PENDING = set()


def tiny_x86_program():
    """A complete 32-bit x86 console program that returns 0: headers, one
    section, no imports."""
    return image(machine=0x14C, characteristics=0x0103, code=b"\x31\xc0\xc3")  # xor eax, eax; ret


def patched(change):
    image = pefile.PE(str(LAUNCHER))
    change(image)
    data = bytes(image.write())
    image.close()
    return data


def _set(path, value):
    def change(image):
        target = image
        for part in path[:-1]:
            target = getattr(target, part)
        setattr(target, path[-1], value)
    return change


GOOD = LAUNCHER.read_bytes()
# Launcher files by kind: bytes, or a maker of the path.
LAUNCHER_FILES = {
    "good": GOOD,
    "text": b"not a program\n",
    "empty": b"",
    "bare MZ": b"MZ",
    "32-bit": tiny_x86_program(),
    "cut short": GOOD[:1024],
    "SizeOfImage 0": patched(_set(("OPTIONAL_HEADER", "SizeOfImage"), 0)),
    "header offset past the end": GOOD[:0x3C] + struct.pack("<I", len(GOOD) + 0x1000) + GOOD[0x40:],
    "DLL": patched(lambda image: setattr(image.FILE_HEADER, "Characteristics",
                                         image.FILE_HEADER.Characteristics | 0x2000)),
    "PE32 magic": patched(_set(("OPTIONAL_HEADER", "Magic"), 0x10B)),
}
SPECIAL_LAUNCHERS = ["directory", "FIFO", "link to /dev/zero", "link to /dev/null",
                     "link to a good launcher", "dangling link", "starter copy"]

FOLDERS = ["game-1.3", "game-1.2", "game-2", "game", ""]
LINES = [content for _, content, _ in FILE_CASES] + [
    b"current=game-1.3\n", b"previous=game-1.2\n", b"current=game-2\nprevious=game-1.3\n",
    b"current=Game-1.3\n", b"foo=bar\n", b"current=game-1.2.3.4.5\n",
]


def make_special_launcher(path, kind, scratch):
    if kind == "directory":
        path.mkdir()
    elif kind == "FIFO":
        os.mkfifo(path)
    elif kind == "link to /dev/zero":
        path.symlink_to("/dev/zero")
    elif kind == "link to /dev/null":
        path.symlink_to("/dev/null")
    elif kind == "link to a good launcher":
        target = scratch / "elsewhere" / LAUNCHER_NAME
        target.parent.mkdir(exist_ok=True)
        target.write_bytes(GOOD)
        path.symlink_to(target)
    elif kind == "dangling link":
        path.symlink_to(scratch / "nowhere.exe")
    elif kind == "starter copy":
        shutil.copyfile(STARTER, path)


def other_case(name, rng):
    """The same name in another letter case, as a Windows user may have typed it."""
    variants = [name.upper(), name.capitalize(), name.swapcase()]
    return rng.choice([v for v in variants if v != name] or [name.upper()])


class Case:
    """One generated distribution: what to lay out, and its kinds."""

    def __init__(self, number, rng):
        self.number = number
        self.kinds = set()
        self.install = "Demo"
        self.path_length = None
        roll = rng.random()
        if roll < 0.08:
            self.install = rng.choice(["Zarn ", "Zarn Game ", "Zarn  "])
            self.kinds.add("install folder ends in a space")
        elif roll < 0.14:
            self.path_length = rng.choice([259, 260, 261])
            self.kinds.add(f"launcher path of {self.path_length} units")
        elif roll < 0.2:
            self.install = rng.choice(["Игра 游戏", "Zarn & Co 100%", "Zarn \U0001F3AE"])
            self.kinds.add("odd characters")

        roll = rng.random()
        self.game_folder = None
        self.game_folder_name = "game_folder.txt"
        if roll < 0.15:
            self.game_folder = None
        elif roll < 0.2:
            self.game_folder = "directory"
            self.kinds.add("game_folder.txt is a directory")
        elif roll < 0.25:
            self.game_folder = rng.choice(["FIFO", "link to /dev/null"])
            self.kinds.add("game_folder.txt is a " + self.game_folder)
        else:
            self.game_folder = b"".join(rng.choice(LINES) for _ in range(rng.randint(1, 3)))
            if rng.random() < 0.1:
                self.game_folder_name = other_case(self.game_folder_name, rng)
                self.kinds.add("game_folder.txt in another letter case")

        # Launchers: each folder holds nothing, or a launcher of some kind.
        self.launchers = {}
        for folder in FOLDERS:
            if rng.random() < 0.45:
                continue
            if rng.random() < 0.55:
                kind = "good"
            elif rng.random() < 0.8:
                kind = rng.choice(list(LAUNCHER_FILES))
            else:
                kind = rng.choice(SPECIAL_LAUNCHERS)
            on_disk_folder, on_disk_name = folder, LAUNCHER_NAME
            if folder and rng.random() < 0.1:
                on_disk_folder = other_case(folder, rng)
                self.kinds.add("game folder in another letter case")
            if rng.random() < 0.07:
                on_disk_name = other_case(LAUNCHER_NAME, rng)
                self.kinds.add("launcher in another letter case")
            self.launchers[folder] = (kind, on_disk_folder, on_disk_name)
            if kind != "good":
                self.kinds.add("launcher: " + kind)
        # Several letter-case variants at once: the exact name is there too.
        self.clash = None
        if rng.random() < 0.05:
            self.clash = rng.choice(["game", "game-1.3"])
            self.kinds.add("two folders differ only in letter case")
        if not self.kinds:
            self.kinds.add("plain")

    def lay_out(self, test):
        dist = Distribution(test, name=self.install)
        if self.path_length is not None:
            from test_hostile_paths import nested_name  # the same way that test makes long paths
            dist = Distribution(test, name=nested_name(dist, self.path_length - 23))
        for folder, (kind, on_disk_folder, on_disk_name) in self.launchers.items():
            directory = dist.folder(on_disk_folder)
            directory.mkdir(parents=True, exist_ok=True)
            path = directory / on_disk_name
            if kind in LAUNCHER_FILES:
                path.write_bytes(LAUNCHER_FILES[kind])
            else:
                make_special_launcher(path, kind, dist.scratch)
        if self.clash is not None:
            # The other variant holds a working launcher; Wine and the
            # checker take the exact name.
            variant = dist.folder(self.clash.upper())
            variant.mkdir(parents=True, exist_ok=True)
            (variant / LAUNCHER_NAME).write_bytes(GOOD)
            dist.folder(self.clash).mkdir(parents=True, exist_ok=True)
        path = dist.root / self.game_folder_name
        if self.game_folder == "directory":
            path.mkdir()
        elif self.game_folder == "FIFO":
            os.mkfifo(path)
        elif self.game_folder == "link to /dev/null":
            path.symlink_to("/dev/null")
        elif self.game_folder is not None:
            path.write_bytes(self.game_folder)
        return dist


class Cut(str):
    """A string cut short (the relay trace cuts long ones, the spy never
    does): it matches any text it starts."""

    def __eq__(self, other):
        return isinstance(other, str) and other.startswith(str(self))

    def __ne__(self, other):
        return not self == other

    __hash__ = str.__hash__


def relay_string(argument):
    text = joined_surrogates(argument["string"] or "")
    return Cut(text) if argument["truncated"] else text


def starter_facts(dist):
    result = dist.run(relay=True)
    starts = [relay_string(c[0]) for c in result.calls("kernel32.CreateProcessW")
              if (c[0]["string"] or "").lower().endswith(LAUNCHER_NAME) or c[0]["truncated"]]
    boxes = [relay_string(c[1]) for c in result.calls("user32.MessageBoxW")]
    box = boxes[0] if boxes else None
    # The starter stops at the first start that works, and shows a box only when none did.
    started = starts[-1] if result.exit_code == 0 and box is None and starts else None
    return {"exit_code": result.exit_code, "tried": starts, "started": started, "box": box}


def checker_facts(report, to_windows):
    """What a checker's JSON says the starter does, in the starter's paths."""
    outcome = report["outcome"]
    # A launcher refused for its path length never reaches CreateProcessW.
    tried = [to_windows(a["launcher"]) for a in report["attempts"] if a["error"] != 206]
    box = outcome["box"]
    return {"exit_code": outcome["exit_code"], "tried": tried,
            "started": to_windows(outcome["launcher"]) if outcome["launcher"] else None,
            "box": to_windows(box) if box is not None else None}


def inconsistencies(report):
    """Where a report contradicts itself."""
    found = []
    outcome, attempts = report["outcome"], report["attempts"]
    action = outcome["action"]
    if action == "missing_launcher_box" and attempts:
        found.append("missing_launcher_box after attempts")
    if action == "start_failure_box" and (not attempts or any(a["starts"] for a in attempts)):
        found.append("start_failure_box without failed attempts")
    if action == "start" and (not attempts or not attempts[-1]["starts"]):
        found.append("start without a starting attempt")
    by_launcher = {}
    for attempt in attempts:
        by_launcher[attempt["launcher"]] = attempt["starts"]
    for candidate in report["candidates"]:
        tried = candidate["verdict"] in ("to_try", "too_long")
        if candidate["reached"] and tried:
            if candidate["launcher"] not in by_launcher:
                found.append("a reached launcher without an attempt")
            elif candidate["will_start"] != by_launcher[candidate["launcher"]]:
                found.append("will_start differs from the attempt")
        elif candidate["launcher"] in by_launcher and not tried:
            found.append("an attempt at a launcher the starter does not try")
    return found


def checker_report(completed):
    """The checker's JSON report, or None and why there is none."""
    try:
        report = checked_report(completed.stdout)
    except ValueError as error:
        return None, [f"invalid JSON ({error}), exit code {completed.returncode}, "
                      f"stderr {completed.stderr[-300:]!r}"]
    if "outcome" not in report:
        return None, [f"no report: {report.get('error')}"]
    # A launcher that starts but will not load makes the check fail with 3.
    outcome = report["outcome"]
    expected = 3 if outcome["exit_code"] == 0 and outcome["launcher_loads"] is False else outcome["exit_code"]
    if completed.returncode != expected:
        return report, [f"exit code {completed.returncode}, outcome {outcome['exit_code']}, "
                        f"loads {outcome['launcher_loads']}"]
    return report, []


def differences(starter, report, to_windows):
    facts = checker_facts(report, to_windows)
    problems = [f"{key}: checker {facts[key]!r}, starter {value!r}"
                for key, value in starter.items() if value != facts[key]]
    return problems + inconsistencies(report)


class AgreesOnGeneratedDistributions(unittest.TestCase):
    def test_generated_distributions(self):
        rng = random.Random(SEED)
        cases = [Case(number, rng) for number in range(1, CASES + 1)]
        left_out = Counter(row for case in cases for row in rows_left_out(case.kinds, HOST))
        cases = [case for case in cases if not rows_left_out(case.kinds, HOST)]
        if left_out:
            print(f"\nleft out on {HOST}, which cannot make them: " +
                  ", ".join(f"{row} {count}" for row, count in sorted(left_out.items())), file=sys.stderr)
        host = HOST_CHECK if HOST_CHECK.exists() else None
        if host is None:
            print(f"\nno Linux checker at {HOST_CHECK}: the Windows checker only", file=sys.stderr)
        kinds = Counter(kind for case in cases for kind in case.kinds)
        disagreements = []
        for case in cases:
            dist = case.lay_out(self)
            starter = starter_facts(dist)
            root_win = dist.win()

            def from_host(text, root=str(dist.root), root_win=root_win):
                return text.replace(root, root_win).replace("/", "\\")

            checks = [("windows", lambda: run_wine([CHECK, "--json", root_win]), lambda text: text)]
            if host is not None:
                checks.append(("linux", lambda: subprocess.run(
                    [str(host), "--json", str(dist.root)], stdin=subprocess.DEVNULL,
                    capture_output=True, timeout=60), from_host))
            for which, run, to_windows in checks:
                report, problems = checker_report(run())
                if report is None:
                    # Wine now and then fails to start a good program at all:
                    # no report must show again to count.
                    report, problems = checker_report(run())
                if report is not None:
                    found = differences(starter, report, to_windows)
                    if found:
                        # Wine now and then fails to start a good program under
                        # load: a disagreement must show again to count.
                        starter = starter_facts(dist)
                        found = differences(starter, report, to_windows)
                    problems += found
                if problems:
                    disagreements.append((case, which, problems))

        print(f"\n{len(cases)} cases, seed {SEED}; kinds: " +
              ", ".join(f"{kind} {count}" for kind, count in sorted(kinds.items())), file=sys.stderr)
        failing = []
        for case, which, problems in disagreements:
            pending = bool(case.kinds & PENDING)
            print(f"case {case.number} [{which}] {'(pending) ' if pending else ''}"
                  f"{sorted(case.kinds)}: " + "; ".join(problems), file=sys.stderr)
            if not pending:
                failing.append(case.number)
        by_kind = Counter(kind for case, _, _ in disagreements for kind in case.kinds)
        print("disagreements by kind: " + (", ".join(f"{k} {n}" for k, n in sorted(by_kind.items())) or "none"),
              file=sys.stderr)
        self.assertEqual(failing, [], "the checker disagrees with the starter")


def units(text):
    """TEXT's length in UTF-16 units, as Windows counts it."""
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def non_ascii_name(scratch_win, launcher_units):
    """Folders of Cyrillic, CJK and a character outside the Basic
    Multilingual Plane below the scratch folder SCRATCH_WIN, so that the
    launcher path of the game folder is LAUNCHER_UNITS UTF-16 units long
    (each name at most 60 characters, 240 bytes on Linux)."""
    need = launcher_units - units(scratch_win) - 1 - units("\\game\\" + LAUNCHER_NAME)
    name, run = "", 0
    for character in itertools.cycle("Игра游\U0001F3AE"):
        step = "/" + character if run == 60 else character
        if units(name + step + "d") > need:
            break
        name, run = name + step, 1 if run == 60 else run + 1
    return name + "d" * (need - units(name))


class PathLimitWithNonAsciiNames(unittest.TestCase):
    """A launcher path of 259 UTF-16 units starts, one of 260 is refused
    with error 206; under folders whose names are far longer in bytes on
    Linux. The real starter under Wine, zarn_check.exe and the Linux
    zarn_check must say the same, with the same count."""

    def test_both_sides_of_the_limit(self):
        host = HOST_CHECK if HOST_CHECK.exists() else None
        for launcher_units, starts in ((259, True), (260, False)):
            with self.subTest(launcher_units=launcher_units):
                probe = Distribution(self)
                dist = Distribution(self, name=non_ascii_name(probe.win()[:-len(probe.root.name) - 1], launcher_units))
                dist.launcher("game")
                launcher = dist.launcher_path("game")
                self.assertEqual(units(launcher), launcher_units)
                self.assertGreater(len(str(dist.folder("game") / LAUNCHER_NAME).encode()), 400)
                starter = starter_facts(dist)
                self.assertEqual(starter["started"], launcher if starts else None)
                self.assertEqual(starter["exit_code"], 0 if starts else 1)

                def from_host(text, root=str(dist.root), root_win=dist.win()):
                    return text.replace(root, root_win).replace("/", "\\")

                checks = [("windows", run_wine([CHECK, "--json", dist.win()]), lambda text: text)]
                if host is not None:
                    checks.append(("linux", subprocess.run([str(host), "--json", str(dist.root)],
                                                           stdin=subprocess.DEVNULL, capture_output=True,
                                                           timeout=60), from_host))
                for which, completed, to_windows in checks:
                    with self.subTest(checker=which):
                        report, problems = checker_report(completed)
                        self.assertEqual(problems, [])
                        self.assertEqual(differences(starter, report, to_windows), [])
                        [game] = [c for c in report["candidates"] if to_windows(c["launcher"]) == launcher]
                        self.assertEqual(game["verdict"], "to_try" if starts else "too_long")
                        if not starts:
                            self.assertIn(f"its path is {launcher_units} units long", game["problem"])


class Fixtures(unittest.TestCase):
    def test_the_launcher_files_are_what_a_pe_parser_says(self):
        image = pefile.PE(data=LAUNCHER_FILES["32-bit"])
        self.assertEqual((image.FILE_HEADER.Machine, image.OPTIONAL_HEADER.Magic, image.is_exe()),
                         (0x14C, 0x10B, True))
        self.assertEqual(pefile.PE(data=LAUNCHER_FILES["SizeOfImage 0"]).OPTIONAL_HEADER.SizeOfImage, 0)
        self.assertTrue(pefile.PE(data=LAUNCHER_FILES["DLL"]).is_dll())
        self.assertGreater(struct.unpack_from("<I", LAUNCHER_FILES["header offset past the end"], 0x3C)[0],
                           len(GOOD))


if __name__ == "__main__":
    unittest.main(verbosity=2)
