"""The Linux zarn_switch killed, or failed with ENOSPC and EIO, at every call in turn.

strace counts the calls a switch makes, then runs it again once for each
call of each kind, killing it there or making just that call fail. After
each run game_folder.txt holds exactly the old bytes or the new ones, and
the folder holds nothing else but the lock file, which stays empty; only a
killed switch may leave its temporary file, which the next switch removes. A switch that says it switched left the
new bytes; one that failed left the old ones, or says that it did not.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from switch_case import LAUNCHER, TEMPORARY, entries, program  # noqa: E402

SWITCH = Path(os.environ["ZARN_SWITCH"])
STRACE = os.environ.get("ZARN_STRACE", "strace")

OLD = b"# Which version starts.\r\ncurrent=game-1.2\r\nprevious=game-1.1\r\n"
# The calls that make a switch durable, and the ones around them.
FAMILIES = ["write", "fsync", "renameat", "close", "openat", "unlinkat", "fchmod", "fchown", "fcntl"]
FAULTS = ["signal=KILL", "error=ENOSPC", "error=EIO"]
FOLDERS = ["game", "game-1.1", "game-1.2", "game-1.3"]
# LeakSanitizer cannot run under a tracer.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


class FaultInjection(unittest.TestCase):
    def lay_out(self):
        scratch = Path(tempfile.mkdtemp(prefix="zarn-fault-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        root = scratch / "Demo"
        for name in FOLDERS:
            (root / name).mkdir(parents=True)
            (root / name / LAUNCHER).write_bytes(program())
        (root / "game_folder.txt").write_bytes(OLD)
        return root

    def switch(self, root, *strace_args):
        command = [str(SWITCH), str(root), "game-1.3"]
        if strace_args:
            command = [STRACE, "-f", "-qq", *strace_args, *command]
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=ENV, timeout=120)

    def trace_of_a_clean_switch(self):
        """The calls of FAMILIES, as (name, arguments, result), and the new bytes."""
        root = self.lay_out()
        trace = root.parent / "trace.txt"
        completed = self.switch(root, "-o", str(trace), "-e", "trace=" + ",".join(FAMILIES))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        calls = []
        for line in trace.read_text().splitlines():
            match = re.match(r"^\d+ +(\w+)\((.*)\) += (-?\d+)", line)
            if match:
                calls.append((match.group(1), match.group(2), int(match.group(3))))
        return calls, (root / "game_folder.txt").read_bytes()

    def test_the_new_file_is_on_disk_before_it_replaces_the_old_one(self):
        calls, _ = self.trace_of_a_clean_switch()
        temporary = [result for name, args, result in calls if name == "openat" and f'"{TEMPORARY}"' in args]
        self.assertEqual(len(temporary), 1)
        fd = str(temporary[0])
        renamed = [args for name, args, _ in calls if name == "renameat"]
        self.assertEqual(len(renamed), 1)
        self.assertRegex(renamed[0], rf'^(\d+), "{TEMPORARY}", \1, "game_folder.txt"$')
        folder_fd = renamed[0].split(",")[0]
        # From the temporary file's creation on: its calls, the rename, the folder's fsync.
        start = next(i for i, (name, args, result) in enumerate(calls)
                     if name == "openat" and f'"{TEMPORARY}"' in args)
        order = []
        for name, args, _ in calls[start + 1:]:
            target = args.split(",")[0]
            if ("close", fd) in order and target == fd:
                continue  # the number is free again for other files
            if name in ("write", "fsync", "close", "renameat") and target in (fd, folder_fd):
                order.append((name, target))
            if (name, target) == ("fsync", folder_fd):
                break
        self.assertEqual(order, [("write", fd), ("fsync", fd), ("close", fd), ("renameat", folder_fd),
                                 ("fsync", folder_fd)])

    def test_every_call_killed_or_failed(self):
        calls, new = self.trace_of_a_clean_switch()
        counts = collections.Counter(name for name, _, _ in calls)
        self.assertNotEqual(new, OLD)
        for family in ("write", "fsync", "renameat"):
            self.assertGreater(counts[family], 0, f"a switch makes no {family} call")
        expected = sorted(FOLDERS + ["game_folder.txt"])
        tally = collections.Counter()
        for family in FAMILIES:
            for when in range(1, counts[family] + 1):
                for fault in FAULTS:
                    with self.subTest(family=family, when=when, fault=fault):
                        root = self.lay_out()
                        completed = self.switch(root, "-o", "/dev/null", "-e", "trace=" + family,
                                                "-e", f"inject={family}:{fault}:when={when}")
                        held = (root / "game_folder.txt").read_bytes()
                        self.assertIn(held, (OLD, new))
                        state = "new" if held == new else "old"
                        names = entries(root)
                        stderr = completed.stderr.decode("utf-8", "replace")
                        if fault == "signal=KILL":
                            self.assertEqual(completed.returncode, -9, stderr)
                            tally[f"{family}: killed, {state}" + (", temporary left" if TEMPORARY in names else "")] += 1
                            if TEMPORARY in names:
                                names.remove(TEMPORARY)
                                self.assertEqual(self.switch(root).returncode, 0)
                                self.assertNotIn(TEMPORARY, os.listdir(root), "the next switch left it")
                        else:
                            says_new = completed.returncode == 0 or "now holds the new names" in stderr
                            self.assertEqual(state, "new" if says_new else "old",
                                             f"exit {completed.returncode}: {stderr}")
                            tally[f"{family}: {fault[6:]}, exit {completed.returncode}, {state}"] += 1
                        self.assertEqual(names, expected)
        points = sum(counts[family] for family in FAMILIES)
        report = {"calls": {family: counts[family] for family in FAMILIES}, "points": points,
                  "runs": points * len(FAULTS), "outcomes": dict(sorted(tally.items()))}
        print("\nfault injection:", json.dumps(report, indent=1), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
