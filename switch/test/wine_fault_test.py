"""zarn_switch.exe's replace made to fail at each of its steps, under Wine.

The test build zarn_switch_faults.exe is zarn_switch.exe with its table of
replace calls wrapped (test/faulty_calls.cpp): ZARN_SWITCH_FAULTS names a
call and which one of its kind fails with a Windows error, or ends the
process before it is made. A traced switch lists its calls; then each call
in turn fails, or the switch ends there. After each run game_folder.txt
holds exactly the old bytes or the new ones, a switch that says it switched
left the new ones, and the folder holds nothing else but the empty lock file
(and the temporary file after an end, which the next switch removes). A
step that another program holds for a moment is tried again; the shipped
zarn_switch.exe reads no such variable.
"""

import collections
import json
import os
import re
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e"))
from starter import Distribution, main, run_wine  # noqa: E402
from switch_case import TEMPORARY, entries  # noqa: E402

SWITCH = Path(os.environ["ZARN_SWITCH"])
FAULTY = Path(os.environ["ZARN_SWITCH_FAULTY"])
VERSIONS = ("game", "game-1.2", "game-1.3")
OLD = b"# Which version starts.\r\ncurrent=game-1.2\r\nprevious=game\r\n"
ERROR_DISK_FULL = 112
ERROR_ACCESS_DENIED = 5
ERROR_SHARING_VIOLATION = 32


class ReplaceFaults(unittest.TestCase):
    def lay_out(self):
        dist = Distribution(self)
        for folder in VERSIONS:
            dist.launcher(folder)
        dist.game_folder_file(OLD)
        return dist

    def switch(self, dist, faults, program=FAULTY):
        return run_wine([program, dist.win(), "game-1.3"], env={"ZARN_SWITCH_FAULTS": faults}, timeout=120)

    def expected_entries(self, dist):
        return sorted([*VERSIONS, "game_folder.txt", dist.starter.name])

    def clean_switch(self):
        """The calls a switch makes, in order, and the bytes it writes."""
        dist = self.lay_out()
        completed = self.switch(dist, "trace")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        calls = [(m.group(1), int(m.group(2)))
                 for m in re.finditer(rb"^call (\w+) (\d+)\r?$", completed.stderr, re.M)]
        calls = [(name.decode(), n) for name, n in calls]
        new = (dist.root / "game_folder.txt").read_bytes()
        self.assertNotEqual(new, OLD)
        # The product writes the same.
        product = self.lay_out()
        self.assertEqual(run_wine([SWITCH, product.win(), "game-1.3"]).returncode, 0)
        self.assertEqual((product.root / "game_folder.txt").read_bytes(), new)
        return calls, new

    def test_every_step_failed_or_ended(self):
        calls, new = self.clean_switch()
        steps = collections.Counter(name for name, _ in calls)
        for step in ("open_lock", "try_lock", "create_file", "carry_over", "write_all", "flush", "move",
                     "flush_move"):
            self.assertIn(step, steps, f"a switch makes no {step} call")
        tally = collections.Counter()
        for name, n in calls:
            for fault in (str(ERROR_DISK_FULL), "exit"):
                with self.subTest(call=name, nth=n, fault=fault):
                    dist = self.lay_out()
                    completed = self.switch(dist, f"{name}:{n}:{fault}")
                    held = (dist.root / "game_folder.txt").read_bytes()
                    self.assertIn(held, (OLD, new))
                    state = "new" if held == new else "old"
                    names = entries(dist.root)
                    stderr = completed.stderr.decode("utf-8", "replace")
                    if fault == "exit":
                        self.assertEqual(completed.returncode, 137, stderr)
                        left = TEMPORARY in names
                        tally[f"{name} {n}: ended, {state}" + (", temporary left" if left else "")] += 1
                        if left:
                            names.remove(TEMPORARY)
                            self.assertEqual(run_wine([SWITCH, dist.win(), "game-1.3"]).returncode, 0)
                            self.assertNotIn(TEMPORARY, os.listdir(dist.root), "the next switch left it")
                    else:
                        says_new = completed.returncode == 0 or "now holds the new names" in stderr
                        self.assertEqual(state, "new" if says_new else "old", f"exit {completed.returncode}: {stderr}")
                        if completed.returncode != 0:
                            # Said with the error (old_file "failed" tells of no file, and the
                            # move then fails on the file that is there).
                            self.assertRegex(stderr, f"Windows error {ERROR_DISK_FULL if name != 'old_file' else 183}")
                        tally[f"{name} {n}: error {fault}, exit {completed.returncode}, {state}"] += 1
                    self.assertEqual(names, self.expected_entries(dist))
        print("\nreplace faults under Wine:", json.dumps({"calls": len(calls), "runs": 2 * len(calls),
                                                           "outcomes": dict(sorted(tally.items()))}, indent=1),
              file=sys.stderr)

    def test_a_step_another_program_holds_is_tried_again(self):
        """A sharing violation, or access denied at the move (a virus scanner
        holding the old file), once: the switch waits and goes on."""
        _, new = self.clean_switch()
        for faults in (f"move:1:{ERROR_SHARING_VIOLATION}", f"move:1:{ERROR_ACCESS_DENIED}",
                       f"create_file:1:{ERROR_SHARING_VIOLATION}", f"flush_move:1:{ERROR_SHARING_VIOLATION}",
                       f"open_lock:1:{ERROR_SHARING_VIOLATION}"):
            with self.subTest(faults=faults):
                dist = self.lay_out()
                completed = self.switch(dist, faults)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual((dist.root / "game_folder.txt").read_bytes(), new)
                self.assertEqual(entries(dist.root), self.expected_entries(dist))

    def test_a_move_held_for_good_is_given_up(self):
        """Held for longer than the 5 s a switch waits: the old file stays."""
        dist = self.lay_out()
        start = time.monotonic()
        completed = self.switch(dist, f"move:*:{ERROR_SHARING_VIOLATION}")
        waited = time.monotonic() - start
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertIn(f"Windows error {ERROR_SHARING_VIOLATION}", completed.stderr.decode())
        self.assertIn("was not changed", completed.stderr.decode())
        self.assertGreaterEqual(waited, 5)
        self.assertEqual((dist.root / "game_folder.txt").read_bytes(), OLD)
        self.assertEqual(entries(dist.root), self.expected_entries(dist))

    def test_the_shipped_switch_has_no_fault_hook(self):
        name = b"ZARN_SWITCH_FAULTS"
        self.assertIn(name, FAULTY.read_bytes())
        shipped = SWITCH.read_bytes()
        self.assertNotIn(name, shipped)
        self.assertNotIn(name.decode().encode("utf-16-le"), shipped)


if __name__ == "__main__":
    # Under Wine a failure must show again to count, as for the starter's tests.
    main()
