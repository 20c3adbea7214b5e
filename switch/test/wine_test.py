"""zarn_switch.exe under Wine, with the real starter and zarn_check.exe.

A switch and a rollback, each followed by the starter starting the chosen
folder and the checker naming exactly the chosen folders; a read-only
game_folder.txt left alone; attributes kept; one file in its own letter
case; switches at once taking turns, with the Linux build too; the durable
steps in their order, read from the relay trace; and many starters running
while switches happen, each starting the old folder or the new one.
"""

import collections
import fcntl
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

import pefile

HERE = Path(__file__).parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e"))
from starter import (HARNESS, LAUNCHER, WINE_RUN, Distribution, _arguments, main, run_wine, wine_env,  # noqa: E402
                     windows_path)
from switch_case import (LOCK, TEMPORARY, assert_checker_agrees, assert_took_turns, entries,  # noqa: E402
                         holding_the_lock)
from schemas import checked_outcome, checked_report  # noqa: E402

SWITCH = Path(os.environ["ZARN_SWITCH"])
CHECK = Path(os.environ["ZARN_CHECK"])
# The Linux build of the same sources (the host-tests tree), for switches of both builds at once.
LINUX_SWITCH = Path(os.environ.get("ZARN_LINUX_SWITCH", ""))
VERSIONS = ("game", "game-1.2", "game-1.3")


def lay_out(test, content=None):
    dist = Distribution(test)
    for folder in VERSIONS:
        dist.launcher(folder)
    if content is not None:
        dist.game_folder_file(content)
    return dist


def run_again_if_wine_stalls(args):
    """Wine here now and then stalls a start for minutes under load (the
    starts around it stall too): such a run is killed and made again."""
    try:
        return run_wine(args, timeout=90)
    except subprocess.TimeoutExpired:
        print(f"\nWine stalled on {args}: run again", file=sys.stderr)
        return run_wine(args, timeout=90)


def snapshot(dist):
    """The folder's entries and contents but the lock file (see switch_case.entries)."""
    entries(dist.root)
    state = dist.snapshot()
    state.pop(LOCK, None)
    return state


def outcome_of(completed):
    """The switch's JSON document; when there is none, what Wine said instead."""
    if not completed.stdout.strip():
        raise AssertionError(f"no JSON document (exit code {completed.returncode}): "
                             + completed.stderr.decode("utf-8", "replace"))
    return checked_outcome(completed.stdout)


def switch(dist, *args):
    completed = run_again_if_wine_stalls([SWITCH, "--json", *args[:-1], dist.win(), *args[-1:]])
    outcome = outcome_of(completed)
    assert outcome["exit_code"] == completed.returncode, (completed.returncode, outcome)
    return outcome


def rollback(dist):
    completed = run_again_if_wine_stalls([SWITCH, "--json", "--rollback", dist.win()])
    return outcome_of(completed)


def check(dist):
    return checked_report(run_wine([CHECK, "--json", dist.win()]).stdout)


def started_folder(dist, report):
    directory = report["current_directory"].rstrip("\\")
    for folder in VERSIONS:
        if directory == dist.win(folder):
            return folder
    return directory


class UnderWine(unittest.TestCase):
    def assert_starts(self, dist, folder):
        result = dist.run(env={"ZARN_STARTER_WAIT": "1"})
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([started_folder(dist, r) for r in result.reports], [folder])

    def test_switch_and_rollback(self):
        dist = lay_out(self)
        self.assert_starts(dist, "game")
        outcome = switch(dist, "game-1.3")
        self.assertEqual(outcome["result"], "switched", outcome)
        self.assertEqual(outcome["after"]["launcher"], dist.launcher_path("game-1.3"))
        # A file the Windows build creates has Windows line endings.
        self.assertEqual((dist.root / "game_folder.txt").read_bytes().count(b"\r\n"), 3)
        self.assert_starts(dist, "game-1.3")
        assert_checker_agrees(self, check(dist), "game-1.3", "game")

        outcome = rollback(dist)
        self.assertEqual((outcome["result"], outcome["after"]["current"], outcome["after"]["previous"]),
                         ("switched", "game", "game-1.3"))
        self.assert_starts(dist, "game")
        assert_checker_agrees(self, check(dist), "game", "game-1.3")
        self.assertEqual(entries(dist.root), sorted([*VERSIONS, "game_folder.txt", dist.starter.name]))

    def test_lines_put_right_and_line_endings_kept(self):
        dist = lay_out(self, b"\xef\xbb\xbfCurrent=game-1.2\n# mine\nprevious=game\n")
        outcome = switch(dist, "game-1.3")
        self.assertEqual(outcome["result"], "switched", outcome)
        self.assertEqual((dist.root / "game_folder.txt").read_bytes(), b"current=game-1.3\n# mine\nprevious=game\n")
        assert_checker_agrees(self, check(dist), "game-1.3", "game")

    def test_refused_and_read_only_change_nothing(self):
        dist = lay_out(self, b"current=game-1.2\n")
        dist.broken_launcher("game-1.4")
        before = snapshot(dist)
        for args, message in [([dist.win(), "game-1.4"], "will not start"),
                              ([dist.win(), "..\\game-1.3"], "is not a game folder name"),
                              ([dist.win(), dist.win("game-1.3")], "is not a game folder name"),
                              (["--rollback", dist.win()], "nothing to roll back to")]:
            with self.subTest(args):
                completed = run_wine([SWITCH, *args])
                self.assertEqual(completed.returncode, 1)
                self.assertIn(message, completed.stderr.decode())
                self.assertEqual(snapshot(dist), before)
        (dist.root / "game_folder.txt").chmod(0o444)
        self.addCleanup((dist.root / "game_folder.txt").chmod, 0o644)
        outcome = switch(dist, "game-1.3")
        self.assertEqual((outcome["exit_code"], outcome["problems"]),
                         (2, [dist.win("game_folder.txt") + " is read-only: zarn_switch leaves it alone, as Windows would"]))
        self.assertEqual(snapshot(dist), before)

    def test_a_launcher_that_will_not_load_is_refused(self):
        dist = lay_out(self, b"current=game-1.2\n")
        image = pefile.PE(str(LAUNCHER))
        name = next(entry.struct.Name for entry in image.DIRECTORY_ENTRY_IMPORT if entry.dll.lower() == b"msvcrt.dll")
        data = bytearray(image.__data__)
        offset = image.get_offset_from_rva(name)
        image.close()
        data[offset:offset + 10] = b"zzvcrt.dll"
        dist.broken_launcher("game-1.4", bytes(data))
        before = snapshot(dist)
        outcome = switch(dist, "game-1.4")
        self.assertEqual(outcome["result"], "refused", outcome)
        self.assertIn(f"{dist.launcher_path('game-1.4')} will start but not load: zzvcrt.dll", outcome["problems"][0])
        self.assertIn("(--force switches anyway: the starter then starts that launcher, and the player gets a "
                      "launcher that ends at once, with exit code 0xC0000135, every time.)", outcome["advice"])
        self.assertEqual(snapshot(dist), before)
        outcome = switch(dist, "--force", "game-1.4")
        self.assertEqual((outcome["result"], outcome["forced"]), ("switched", True))
        assert_checker_agrees(self, check(dist), "game-1.4", "game-1.2")
        # What the hint said: the starter starts it, and it ends at once with that code.
        result = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"})
        self.assertEqual((result.exit_code, result.reports), (0xC0000135, []))

    def test_a_killed_switch_leaves_the_old_or_the_new_file_and_no_lock_held(self):
        old = b"# mine\r\ncurrent=game-1.2\r\nprevious=game\r\n"
        new = b"# mine\r\ncurrent=game-1.3\r\nprevious=game-1.2\r\n"
        dist = lay_out(self, old)
        held = collections.Counter()
        for i in range(20):
            process = subprocess.Popen([WINE_RUN, str(SWITCH), dist.win(), "game-1.3"], env=wine_env(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # A switch takes some 50 ms here; the kill comes anywhere from before
            # its start to after its end, and what holds must hold at every moment.
            time.sleep(random.uniform(0, 0.08))
            process.kill()
            process.wait(timeout=60)
            content = (dist.root / "game_folder.txt").read_bytes()
            self.assertIn(content, (old, new))
            held["new" if content == new else "old"] += 1
            (dist.root / "game_folder.txt").write_bytes(old)
        # The system dropped every lock (the wineserver closes a dead process's handles soon after):
        # a switch goes ahead at once, and removes a lock file a killed one left.
        outcome = switch(dist, "--wait=5", "game-1.3")
        self.assertEqual(outcome["result"], "switched", outcome)
        self.assertEqual(set(entries(dist.root)) - {*VERSIONS, "game_folder.txt", dist.starter.name}, set())
        print(f"\n20 switches killed: {held['old']} left the old file, {held['new']} the new one", file=sys.stderr)

    def test_switches_at_once_take_turns(self):
        names = [f"game-2.{i}" for i in range(6)]
        dist = lay_out(self)
        for name in names:
            dist.launcher(name)
        processes = [subprocess.Popen([WINE_RUN, str(SWITCH), "--json", "--wait=120", dist.win(), name],
                                      env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE) for name in names]
        outcomes = [checked_outcome(p.communicate(timeout=300)[0]) for p in processes]
        last = assert_took_turns(self, outcomes, None)
        self.assertEqual(check(dist)["game_folder_file"]["names"][0], last)
        self.assertNotIn(TEMPORARY, entries(dist.root))

    def test_attributes_are_kept(self):
        # (attrib's switches, the attributes it then shows: A archive, H hidden, S system). Wine shows
        # every file as archive, and its attrib takes one switch at a time.
        cases = [("+h", "AH"), ("", "A"), ("+s", "AS"), ("+h +s", "AHS")]
        for switches, shown in cases:
            with self.subTest(switches):
                dist = lay_out(self, b"current=game-1.2\r\n")
                path = dist.win("game_folder.txt")
                for one in switches.split():
                    run_wine(["attrib", one, path])
                self.assertEqual(attributes(path), shown)
                self.assertEqual(switch(dist, "game-1.3")["result"], "switched")
                self.assertEqual(attributes(path), shown)
                self.assertEqual((dist.root / "game_folder.txt").read_bytes(), b"current=game-1.3\r\nprevious=game-1.2\r\n")
                self.assertEqual((dist.root / "game_folder.txt").stat().st_mode & 0o777, 0o644)
                self.assertEqual(entries(dist.root), sorted([*VERSIONS, "game_folder.txt", dist.starter.name]))

    def test_one_file_in_its_own_letter_case(self):
        dist = lay_out(self)
        (dist.root / "Game_Folder.TXT").write_bytes(b"current=game-1.2\r\n")
        self.assertEqual(switch(dist, "game-1.3")["result"], "switched")
        self.assertEqual((dist.root / "Game_Folder.TXT").read_bytes(), b"current=game-1.3\r\nprevious=game-1.2\r\n")
        self.assertEqual(entries(dist.root), sorted([*VERSIONS, "Game_Folder.TXT", dist.starter.name]))
        self.assert_starts(dist, "game-1.3")
        # Twins, as a Linux folder or a case-sensitive one can hold them: refused, named.
        (dist.root / "game_folder.txt").write_bytes(b"current=game\r\n")
        before = snapshot(dist)
        outcome = switch(dist, "game-1.2")
        self.assertEqual((outcome["exit_code"], outcome["error"]),
                         (2, f"{dist.win()} holds 2 files whose names differ only in letter case: Game_Folder.TXT, "
                             "game_folder.txt; Windows keeps only one of them, and which one a copy keeps is not sure"))
        self.assertEqual(snapshot(dist), before)

    def test_a_held_lock_is_waited_for_then_refused(self):
        """Held by another process as a switch of either build holds it: the
        first byte of game_folder.txt.lock, locked from Linux here."""
        dist = lay_out(self, b"current=game-1.2\r\n")
        with holding_the_lock(dist.root):
            completed = run_wine([SWITCH, "--wait=1", dist.win(), "game-1.3"])
            self.assertEqual(completed.returncode, 2, completed.stderr)
            self.assertIn(f"another zarn_switch is changing game_folder.txt in {dist.win()}: it holds "
                          f"{dist.win(LOCK)} (waited 1 s)", completed.stderr.decode())
            self.assertEqual((dist.root / "game_folder.txt").read_bytes(), b"current=game-1.2\r\n")
            waiting = subprocess.Popen([WINE_RUN, str(SWITCH), "--wait=120", dist.win(), "game-1.3"], env=wine_env(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(2)
            self.assertIsNone(waiting.poll(), "it did not wait for the lock")
            self.assertEqual((dist.root / "game_folder.txt").read_bytes(), b"current=game-1.2\r\n")
        self.assertEqual(waiting.wait(timeout=90), 0, waiting.stderr.read())
        assert_checker_agrees(self, check(dist), "game-1.3", "game-1.2")

    def test_a_lock_file_held_open_unshared_is_waited_for(self):
        """A program that holds the lock file open without sharing (a scanner,
        an older switch): the switch waits for it, then names it."""
        dist = lay_out(self, b"current=game-1.2\r\n")
        (dist.root / LOCK).write_bytes(b"")
        line_file = dist.scratch / "switch_line.bin"
        line_file.write_bytes(f'zarn_switch.exe --wait=1 "{dist.win()}" game-1.3'.encode("utf-16-le"))
        completed = run_wine([HARNESS, windows_path(SWITCH), windows_path(line_file), dist.win(LOCK)])
        outcome = json.loads([line for line in completed.stdout.decode().splitlines() if line.startswith('{"started"')][-1])
        self.assertEqual(outcome["exit_code"], 2)
        self.assertIn(f"{dist.win(LOCK)} stayed in use by another program for 1 s: Windows error 32",
                      completed.stderr.decode() + completed.stdout.decode())
        self.assertEqual((dist.root / "game_folder.txt").read_bytes(), b"current=game-1.2\r\n")

    def test_an_argument_cut_by_the_quote_rule_is_shown_as_it_came(self):
        """cmd hands on "FOLDER\" NAME as it was typed; the backslash escapes the quote."""
        dist = lay_out(self)
        before = snapshot(dist)
        line_file = dist.scratch / "switch_line.bin"
        for args in ("", "--json "):
            with self.subTest(args=args):
                line_file.write_bytes(f'zarn_switch.exe {args}"{dist.win()}\\" game-1.3'.encode("utf-16-le"))
                completed = run_wine([HARNESS, windows_path(SWITCH), windows_path(line_file)])
                lines = completed.stdout.decode().splitlines()
                self.assertEqual(json.loads([l for l in lines if l.startswith('{"started"')][-1])["exit_code"], 2)
                said = completed.stderr.decode() + completed.stdout.decode()
                self.assertIn(f'zarn_switch: an argument arrived as {dist.win()}" game-1.3 (a double quote in it): a '
                              "backslash before a closing double quote escapes the quote", said)
                if args:
                    self.assertIn('{"error":"an argument arrived as ', said)
        self.assertEqual(snapshot(dist), before)

    def test_linux_and_windows_switches_take_turns(self):
        if not LINUX_SWITCH.is_file():
            self.skipTest(f"no Linux zarn_switch at {LINUX_SWITCH}: build the host-tests preset first")
        names = [f"game-2.{i}" for i in range(8)]
        dist = lay_out(self)
        for name in names:
            dist.launcher(name)
        processes = []
        for i, name in enumerate(names):
            if i % 2:
                command = [str(LINUX_SWITCH), "--json", "--wait=120", str(dist.root), name]
                env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
            else:
                command = [WINE_RUN, str(SWITCH), "--json", "--wait=120", dist.win(), name]
                env = wine_env()
            processes.append(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE))
        outcomes = [json.loads(p.communicate(timeout=300)[0]) for p in processes]
        last = assert_took_turns(self, outcomes, None)
        self.assertEqual(check(dist)["game_folder_file"]["names"][0], last)
        self.assertNotIn(TEMPORARY, entries(dist.root))

    def test_each_build_waits_for_the_other(self):
        """A switch of one build holds the lock, paused by strace at its first
        fsync (FlushFileBuffers of the temporary file, under Wine): one of the
        other build waits, then gives up and says why."""
        if not LINUX_SWITCH.is_file():
            self.skipTest(f"no Linux zarn_switch at {LINUX_SWITCH}: build the host-tests preset first")
        pause = [shutil.which("strace") or "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                 "-e", "inject=fsync:delay_enter=5000000:when=1"]
        linux_env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer cannot run under a tracer

        def command(build, dist, *args):
            if build == "Linux":
                return [str(LINUX_SWITCH), *args[:-2], str(dist.root), args[-1]], linux_env
            return [WINE_RUN, str(SWITCH), *args[:-2], dist.win(), args[-1]], wine_env()

        for holder, waiter in (("Linux", "Windows"), ("Windows", "Linux")):
            with self.subTest(holder=holder, waiter=waiter):
                dist = lay_out(self, b"current=game-1.2\r\n")
                args, env = command(holder, dist, "--wait=60", "", "game-1.3")
                held = subprocess.Popen(pause + args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                self.addCleanup(held.kill)
                wait_until_locked(dist.root)
                args, env = command(waiter, dist, "--wait=1", "", "game-1.2")
                completed = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, timeout=120)
                root = dist.win() if waiter == "Windows" else str(dist.root)
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertIn(f"another zarn_switch is changing game_folder.txt in {root}: it holds", completed.stderr.decode())
                self.assertEqual(held.wait(timeout=120), 0, held.stderr.read())
                assert_checker_agrees(self, check(dist), "game-1.3", "game-1.2")

    def test_the_durable_steps_in_their_order(self):
        """From the relay trace: the lock, the temporary file written and
        flushed, the rename with write-through, the new file flushed, and
        the lock let go last."""
        calls = ["CreateFileW", "WriteFile", "FlushFileBuffers", "CloseHandle", "MoveFileExW", "LockFileEx"]
        trace_calls(self, ["kernel32." + name for name in calls])
        for content, replace_flag in [(b"current=game-1.2\r\n", 0x1), (None, 0)]:
            with self.subTest(replacing=bool(replace_flag)):
                dist = lay_out(self, content)
                completed = run_wine([SWITCH, dist.win(), "game-1.3"], relay=True)
                self.assertEqual(completed.returncode, 0, completed.stderr[-3000:])
                events = relay_events(completed.stderr)
                lock = next(e for e in events if e["name"] == "CreateFileW" and e["args"][0]["string"] == dist.win(LOCK))
                temporary = next(e for e in events if e["name"] == "CreateFileW"
                                 and e["args"][0]["string"] == dist.win(TEMPORARY))
                move = next(e for e in events if e["name"] == "MoveFileExW")
                self.assertEqual([move["args"][0]["string"], move["args"][1]["string"]],
                                 [dist.win(TEMPORARY), dist.win("game_folder.txt")])
                # MOVEFILE_REPLACE_EXISTING (1) only over a file; MOVEFILE_WRITE_THROUGH (8) always.
                self.assertEqual(move["args"][2]["low32"], replace_flag | 0x8)
                flushed = next(e for e in events[_at(move):] if e["name"] == "CreateFileW")
                self.assertEqual((flushed["args"][0]["string"], flushed["args"][1]["low32"] & 0x40000000),
                                 (dist.win("game_folder.txt"), 0x40000000))

                def on(handle_of, start=0):
                    return [e["name"] for e in events[start:] if e["args"] and e["args"][0]["low32"] == handle_of["ret"]]

                first = _at(lock)
                locked = next(e for e in events[first:] if e["name"] == "LockFileEx")
                # Exclusive, failing at once rather than blocking (polled up to --wait), the first byte.
                self.assertEqual([a["low32"] for a in locked["args"][:5]], [lock["ret"], 0x3, 0, 1, 0])
                self.assertEqual(locked["ret"], 1)
                self.assertEqual(on(temporary, _at(temporary))[:3], ["WriteFile", "FlushFileBuffers", "CloseHandle"])
                order = [_at(e) for e in (
                    locked, temporary,
                    next(e for e in events if e["name"] == "FlushFileBuffers" and e["args"][0]["low32"] == temporary["ret"]),
                    move, flushed,
                    next(e for e in events[_at(flushed):] if e["name"] == "FlushFileBuffers"),
                    next(e for e in events[_at(flushed):] if e["name"] == "CloseHandle"
                         and e["args"][0]["low32"] == lock["ret"]))]
                self.assertEqual(order, sorted(order), "lock, create, flush, rename, flush the new file, let go")
                self.assertEqual(next(e for e in events[_at(flushed):] if e["name"] == "FlushFileBuffers")["ret"], 1)

    def test_starters_during_switches_start_the_old_or_the_new_folder(self):
        dist = lay_out(self)
        self.assertEqual(switch(dist, "game-1.2")["result"], "switched")
        stop = threading.Event()
        report_files = [dist.scratch / f"starter-{i}.jsonl" for i in range(4)]
        runs = []
        stalled = []

        def start_again_and_again(report_file):
            env = {"ZARN_STARTER_WAIT": "1", "ZARN_TEST_REPORT": windows_path(report_file)}
            while not stop.is_set():
                try:
                    run_wine([dist.starter], env=env, timeout=90)
                except subprocess.TimeoutExpired:
                    stalled.append(report_file)  # Wine's, see run_again_if_wine_stalls
                runs.append(report_file)

        threads = [threading.Thread(target=start_again_and_again, args=(f,)) for f in report_files]
        for thread in threads:
            thread.start()
        switches = 0
        try:
            # However fast either side is: at least 20 switches and 40 starts.
            while switches < 20 or len(runs) < 40:
                outcome = switch(dist, "game-1.3" if switches % 2 == 0 else "game-1.2")
                self.assertEqual(outcome["result"], "switched", outcome)
                switches += 1
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        starts = [started_folder(dist, json.loads(line)) for f in report_files if f.exists()
                  for line in f.read_text().splitlines()]
        self.assertGreaterEqual(len(starts), 40)
        self.assertEqual(set(starts), {"game-1.2", "game-1.3"})
        print(f"\n{len(starts)} starts during {switches} switches: {starts.count('game-1.2')} of game-1.2, "
              f"{starts.count('game-1.3')} of game-1.3, none of anything else; {len(stalled)} stalled by Wine",
              file=sys.stderr)


def wait_until_locked(folder):
    """Until a switch holds FOLDER's lock (its first byte cannot be had)."""
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        try:
            fd = os.open(os.path.join(folder, LOCK), os.O_RDWR)
        except FileNotFoundError:
            time.sleep(0.02)
            continue
        try:
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))
        except BlockingIOError:
            return
        finally:
            os.close(fd)
        time.sleep(0.02)
    raise AssertionError("no switch took the lock")


def attributes(path):
    """The attributes Wine's attrib shows for PATH: letters of A, H, R, S."""
    line = run_wine(["attrib", path]).stdout.decode("utf-8", "replace").splitlines()[0]
    return "".join(sorted(set(line[:line.index(":\\") - 1]) - {" "}))


_RELAY = re.compile(r"^([0-9a-f]+):(Call|Ret)\s+KERNEL32\.(\w+)\((.*?)\)(?: retval=([0-9a-f]+))? ret=[0-9a-f]+$", re.I)


def _at(event):
    return event["i"]


def relay_events(stderr):
    """The traced calls, in order: name, arguments and returned value."""
    events, open_calls = [], {}
    for line in stderr.decode("utf-8", "replace").splitlines():
        match = _RELAY.match(line)
        if not match:
            continue
        thread, kind, name, args, retval = match.groups()
        if kind == "Call":
            event = {"i": len(events), "name": name, "args": _arguments(args), "ret": None}
            events.append(event)
            open_calls.setdefault((thread, name), []).append(event)
        elif open_calls.get((thread, name)):
            open_calls[(thread, name)].pop()["ret"] = int(retval, 16) & 0xFFFFFFFF
    return events


def trace_calls(test, names):
    """Limits the prefix's relay trace to NAMES until the test ends."""
    key = r"HKCU\Software\Wine\Debug"
    query = run_wine(["reg", "query", key, "/v", "RelayInclude"]).stdout.decode("utf-8", "replace")
    before = re.search(r"RelayInclude\s+REG_SZ\s+(.*)", query).group(1).strip()
    run_wine(["reg", "add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/f", "/d", ";".join(names)])
    test.addCleanup(run_wine, ["reg", "add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/f", "/d", before])


if __name__ == "__main__":
    # Under Wine a failure must show again to count, as for the starter's tests.
    main()
