"""docs/testing.md's ctest commands, as written, on the tree running this
test (the one whose preset they name), and the labels they choose by: each
command selects tests, a label selects only tests that carry it (and the
fixtures they need), and every test of the tree says where it runs.

The tree is ZARN_TREE; commands for another preset's tree are left to that
tree's run of this test.
"""

import json
import os
import re
import shlex
import subprocess
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
TREE = Path(os.environ["ZARN_TREE"]).resolve()
CTEST = os.environ.get("ZARN_CTEST", "ctest")
WHERE = {"host", "wine", "windows"}


def preset_trees():
    presets = json.loads((SOURCE / "CMakePresets.json").read_text())["configurePresets"]
    return {preset["name"]: Path(preset["binaryDir"].replace("${sourceDir}", str(SOURCE))).resolve()
            for preset in presets if "binaryDir" in preset}


def documented_commands():
    """The ctest lines of the code blocks of docs/testing.md's section on
    running some of the tests."""
    text = (SOURCE / "docs" / "testing.md").read_text()
    section = text.split("## Running some of the tests", 1)[1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines()
            if line.startswith("    ctest ")]


def selected(command):
    """The tests COMMAND selects, by name, with their labels and fixtures."""
    # As a POSIX shell splits it, also on Windows, where no shell is at hand.
    args = shlex.split(command)
    done = subprocess.run([CTEST, *args[1:], "--show-only=json-v1"], cwd=SOURCE,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{command} failed: {done.stderr}")
    tests = {}
    for test in json.loads(done.stdout)["tests"]:
        properties = {item["name"]: item["value"] for item in test.get("properties", [])}
        tests[test["name"]] = (set(properties.get("LABELS", [])), bool(properties.get("FIXTURES_SETUP")) or
                               bool(properties.get("FIXTURES_CLEANUP")))
    return tests


class DocumentedCommands(unittest.TestCase):
    def test_each_command_for_this_tree_selects_what_it_says(self):
        trees = preset_trees()
        commands = documented_commands()
        self.assertTrue(any("-L wine" in command for command in commands), commands)
        self.assertTrue(any("-LE slow" in command for command in commands), commands)
        ran = 0
        for command in commands:
            preset = re.search(r"--preset (\S+)", command)
            self.assertTrue(preset, f"{command}: names no preset")
            self.assertIn(preset.group(1), trees, command)
            if trees[preset.group(1)] != TREE:
                continue
            ran += 1
            with self.subTest(command):
                tests = selected(command)
                self.assertTrue(tests, f"{command} selects no test")
                for label in re.findall(r"-L (\S+)", command):
                    wrong = [name for name, (labels, fixture) in tests.items() if label not in labels and not fixture]
                    self.assertEqual(wrong, [], f"{command} selects tests without {label}")
                for label in re.findall(r"-LE (\S+)", command):
                    wrong = [name for name, (labels, _) in tests.items() if label in labels]
                    self.assertEqual(wrong, [], f"{command} selects tests with {label}")
                # Each name of a plain alternative is there.
                for pattern in re.findall(r"-R '([^'()]+)'", command):
                    for part in pattern.split("|"):
                        self.assertTrue(any(re.search(part, name) for name in tests), f"{command}: no test for {part}")
        if ran == 0:
            self.skipTest(f"no command of docs/testing.md is for {TREE}")

    def test_the_presets_description_names_every_program_built_here(self):
        presets = [preset for preset in json.loads((SOURCE / "CMakePresets.json").read_text())["configurePresets"]
                   if preset_trees().get(preset["name"]) == TREE]
        if not presets:
            self.skipTest(f"no preset builds {TREE}")
        # The programs, where the trees put them, and how a description names them.
        programs = {"zarn_starter.exe": "the starter", "checker/zarn_check": "zarn_check",
                    "checker/zarn_check.exe": "zarn_check.exe", "switch/zarn_switch": "zarn_switch",
                    "switch/zarn_switch.exe": "zarn_switch.exe"}
        built = [name for path, name in programs.items() if (TREE / path).is_file()]
        self.assertTrue(built, f"no program in {TREE}")
        for name in built:
            self.assertIn(name, presets[0]["displayName"])

    def test_every_test_says_where_it_runs(self):
        tests = selected(f"ctest --test-dir {shlex.quote(str(TREE))}")
        self.assertTrue(tests)
        for name, (labels, _) in tests.items():
            with self.subTest(name):
                self.assertEqual(len(labels & WHERE), 1, f"{name}: {sorted(labels)}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
