"""The places where the end-to-end harness differs by host, checked on
Linux with the host set to Windows where that costs little: the paths
programs are handed and the keys a folder's entries are compared by, the
command lines, the search path a decoy is found through, the structure the
wait for launchers reads, the kinds of file a host cannot make, the table of
expected differences itself, and the wrapper that turns error boxes off."""

import ctypes
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path, PurePosixPath, PureWindowsPath

SOURCE = Path(__file__).resolve().parents[2]
E2E = SOURCE / "tests" / "e2e"
WRAPPER = SOURCE / "tests" / "win" / "no_error_boxes.py"
sys.path.insert(0, str(E2E))
# starter.py reads the built programs' paths at import; none is run here.
for name in ("ZARN_STARTER", "ZARN_REPORT_LAUNCHER", "ZARN_HARNESS"):
    os.environ.setdefault(name, "/nonexistent/" + name.lower() + ".exe")
os.environ.setdefault("ZARN_WINE_RUN", "/build/wine-run")

import hosts  # noqa: E402
import starter  # noqa: E402


class PathForms(unittest.TestCase):
    def test_programs_get_each_hosts_form(self):
        cases = [
            ("/tmp/zarn-e2e-1/Demo", "wine", "Z:\\tmp\\zarn-e2e-1\\Demo"),
            ("/tmp/a b/Игра 游戏", "wine", "Z:\\tmp\\a b\\Игра 游戏"),
            ("D:\\a\\_temp\\zarn-e2e-1\\Demo", "windows", "D:\\a\\_temp\\zarn-e2e-1\\Demo"),
            ("D:/a/_temp/zarn-e2e-1/Demo/game", "windows", "D:\\a\\_temp\\zarn-e2e-1\\Demo\\game"),
        ]
        for path, host, expected in cases:
            with self.subTest(path=path, host=host):
                self.assertEqual(starter.windows_path(path, host), expected)

    def test_entries_are_compared_in_one_form(self):
        for relative in (PureWindowsPath("game\\zarn_launcher.exe"), PurePosixPath("game/zarn_launcher.exe")):
            with self.subTest(relative=str(relative)):
                self.assertEqual(starter.entry_key(relative), "game/zarn_launcher.exe")
        self.assertEqual(starter.entry_key(PureWindowsPath("game_folder.txt")), "game_folder.txt")


class CommandLines(unittest.TestCase):
    def test_programs_run_directly_on_windows_and_through_wine_run_under_wine(self):
        args = [Path("/x/zarn_starter.exe"), "-x", "a b"]
        self.assertEqual(starter.host_command(args, "windows"), ["/x/zarn_starter.exe", "-x", "a b"])
        self.assertEqual(starter.host_command(args, "wine"), ["/build/wine-run", "/x/zarn_starter.exe", "-x", "a b"])

    def test_a_decoy_is_found_where_each_host_searches(self):
        real = os.environ.get("PATH", "")
        windows = starter.search_path("D:\\decoys", host="windows")
        self.assertEqual(windows, {"PATH": "D:\\decoys;" + real}, "Windows searches PATH, which keeps the rest")
        wine = starter.search_path("Z:\\decoys", host="wine")
        self.assertEqual(wine, {"WINEPATH": "Z:\\decoys"}, "Wine adds WINEPATH to the PATH it gives programs")
        # The spy's folder goes in front of a decoy's, the decoy's stays.
        both = starter.spy.search_path(windows, "D:\\spy", True)
        self.assertEqual(both["PATH"].split(";")[:2], ["D:\\spy", "D:\\decoys"])


class ProcessWait(unittest.TestCase):
    def test_the_toolhelp_entry_has_windows_layout(self):
        entry = starter.process_entry_type()
        # PROCESSENTRY32W on x64 Windows: 568 bytes.
        self.assertEqual(ctypes.sizeof(entry), 568)
        offsets = {name: getattr(entry, name).offset for name, _ in entry._fields_}
        self.assertEqual(offsets, {"dwSize": 0, "cntUsage": 4, "th32ProcessID": 8, "th32DefaultHeapID": 16,
                                   "th32ModuleID": 24, "cntThreads": 28, "th32ParentProcessID": 32,
                                   "pcPriClassBase": 36, "dwFlags": 40, "szExeFile": 44})

    def test_only_the_starters_launchers_are_waited_for(self):
        processes = [(10, 4, "zarn_starter.exe"), (11, 10, "zarn_launcher.exe"), (12, 10, "ZARN_LAUNCHER.EXE"),
                     (13, 10, "conhost.exe"), (14, 99, "zarn_launcher.exe")]
        self.assertEqual(starter.launcher_children(processes, 10), [11, 12])
        self.assertEqual(starter.launcher_children(processes, 77), [])


class FileKinds(unittest.TestCase):
    def test_windows_leaves_out_what_its_files_cannot_hold(self):
        cases = [
            ({"launcher: FIFO"}, ["fifo_in_a_folder"]),
            ({"game_folder.txt is a link to /dev/null", "odd characters"}, ["link_to_a_device"]),
            ({"install folder ends in a space", "launcher: FIFO"}, ["fifo_in_a_folder", "folder_name_ending_in_a_space"]),
            ({"launcher: dangling link"}, []),
            ({"plain"}, []),
        ]
        for kinds, windows in cases:
            with self.subTest(kinds=sorted(kinds)):
                self.assertEqual(hosts.rows_left_out(kinds, "windows"), windows)
                self.assertEqual(hosts.rows_left_out(kinds, "wine"), [])

    def test_every_kind_has_its_row(self):
        table = hosts.differences()
        for kind, row in hosts.KIND_ROWS.items():
            with self.subTest(kind=kind):
                self.assertIn(row, table)
                self.assertIn(table[row]["windows"], ("made", "cannot_be_made"))


class Table(unittest.TestCase):
    def test_every_key_the_tests_ask_for_is_in_the_table(self):
        table = hosts.differences()
        asked = set()
        for path in E2E.glob("*.py"):
            asked |= set(re.findall(r'\bexpected\("(\w+)"', path.read_text(encoding="utf-8")))
        self.assertTrue(asked)
        self.assertEqual(asked - set(table), set())
        for key, values in table.items():
            with self.subTest(key=key):
                self.assertTrue(values["windows"] and values["wine"])


class ErrorBoxWrapper(unittest.TestCase):
    def test_the_mode_is_the_three_flags(self):
        sys.path.insert(0, str(WRAPPER.parent))
        import no_error_boxes
        # SEM_FAILCRITICALERRORS, SEM_NOGPFAULTERRORBOX, SEM_NOOPENFILEERRORBOX
        self.assertEqual(no_error_boxes.ERROR_MODE, 0x8003)

    def test_the_script_runs_as_its_own_main_program(self):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "helper.py").write_text("VALUE = 'found beside the script'\n")
            script = Path(folder) / "script.py"
            script.write_text("import sys, helper\n"
                              "if __name__ == '__main__':\n"
                              "    print(sys.argv[1:], helper.VALUE, __file__.endswith('script.py'))\n"
                              "    sys.exit(3)\n")
            completed = subprocess.run([sys.executable, str(WRAPPER), str(script), "-x", "a b"],
                                       stdout=subprocess.PIPE, text=True, cwd="/")
        self.assertEqual((completed.returncode, completed.stdout.strip()),
                         (3, "['-x', 'a b'] found beside the script True"))

    def test_unittest_finds_the_scripts_tests(self):
        with tempfile.TemporaryDirectory() as folder:
            script = Path(folder) / "test_sample.py"
            script.write_text("import unittest\n"
                              "class Sample(unittest.TestCase):\n"
                              "    def test_one(self):\n"
                              "        pass\n"
                              "    def test_two(self):\n"
                              "        self.fail('counted')\n"
                              "if __name__ == '__main__':\n"
                              "    unittest.main()\n")
            completed = subprocess.run([sys.executable, str(WRAPPER), str(script)], stderr=subprocess.PIPE, text=True)
        self.assertEqual(completed.returncode, 1)
        self.assertIn("Ran 2 tests", completed.stderr)
        self.assertIn("FAILED (failures=1)", completed.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
