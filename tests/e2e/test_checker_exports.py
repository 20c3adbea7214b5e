"""zarn_check on launchers whose DLLs lack a function they import, and on
the DLLs a player's fresh Windows lacks, compared with the loader.

Each case lays out a game folder with a launcher built here and DLLs beside
it: built here (another build of a DLL, an ordinal, a forward), or real ones
nobody here wrote, the two builds of Debian's mingw-w64 C++ runtime
(libstdc++-6.dll for POSIX threads exports std::thread, the win32-threads
build does not). The real starter runs the launcher in wait mode, under
Wine or on Windows; the Windows checker, and the Linux one when it is
built, must name the problem Windows stops the launcher with.

A real DLL patched so that its export name table is out of order
(libwinpthread-1.dll, pthread_self swapped with another name and its
ordinal): the loader tries the launcher's hint, then its binary search of
the table (low = 0, high = count - 1, middle = (low + high) / 2), and finds
the function or gives up where that search gives up. The PE format says
the table is sorted "to allow binary searches"; what a search of a table
that is not sorted finds is the loader's, and the checkers must find the
same.

Wine differs from Windows in two ways these cases show: it binds a missing
function to a stub, so the launcher starts and dies at its first call with
0x80000100, where Windows ends it at load with 0xC0000139 (0xC0000138 for
an ordinal): the exit codes come from the table of expected differences;
and its system folder holds the redistributables (vcruntime140.dll, ...),
as a developer's Windows does and a fresh one does not.
"""

import json
import os
import shutil
import struct
import subprocess
import unittest
from pathlib import Path

import pefile

from debian_files import pinned
from starter import ON_WINDOWS, LAUNCHER_NAME, Distribution, expected, main, run_wine, wine_only
from schemas import checked_report

CHECK = Path(os.environ["ZARN_CHECK"])
HOST_CHECK = Path(os.environ.get("ZARN_HOST_CHECK") or
                  Path(__file__).resolve().parents[2] / "build" / "host" / "checker" / "zarn_check")
X64 = Path(os.environ["ZARN_LOAD_FILES"]) / "x64"
# Debian's two builds of the C++ runtime; not set where there are no two.
WIN32_RUNTIME = Path(os.environ.get("ZARN_WIN32_RUNTIME", ""))
POSIX_RUNTIME = Path(os.environ.get("ZARN_POSIX_RUNTIME", ""))
MINGW_RUNTIME = Path(os.environ.get("ZARN_MINGW_RUNTIME", ""))
TWO_CXX_RUNTIMES = bool(os.environ.get("ZARN_POSIX_RUNTIME"))
CXX_MISSING = os.environ.get("ZARN_CXX_RUNTIME_MISSING")  # what configure did not find
# Where Debian 12's Wine keeps its own PE DLLs.
WINE_PE_DLLS = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")

LOADED = 41                 # the import launchers' exit code once bound
DLL_NOT_FOUND = 0xC0000135
ENTRY_POINT_NOT_FOUND = 0xC0000139
ORDINAL_NOT_FOUND = 0xC0000138

POSIX_CXX = {"libstdc++-6.dll": POSIX_RUNTIME / "libstdc++-6.dll",
             "libgcc_s_seh-1.dll": POSIX_RUNTIME / "libgcc_s_seh-1.dll",
             "libwinpthread-1.dll": MINGW_RUNTIME / "libwinpthread-1.dll"}
WIN32_CXX = {"libstdc++-6.dll": WIN32_RUNTIME / "libstdc++-6.dll",
             "libgcc_s_seh-1.dll": WIN32_RUNTIME / "libgcc_s_seh-1.dll"}
HARDWARE_CONCURRENCY = "_ZNSt6thread20hardware_concurrencyEv"

# (what, launcher, {file beside it: built or real file}, the problems both
# checkers name as (dll, needed_by, problem, function or ordinal), the code
# Windows ends the launcher with (None: it runs), the launcher's exit code
# on this host: a number, or a key of the table of expected differences).
CASES = [
    ("the DLL has the function", "load_launcher", {"zarnthing.dll": X64 / "zarnthing.dll"}, [], None, 45),
    ("another build of the DLL lacks it", "load_launcher", {"zarnthing.dll": X64 / "old" / "zarnthing.dll"},
     [("zarnthing.dll", LAUNCHER_NAME, "missing_export", "ZarnThing")], ENTRY_POINT_NOT_FOUND, "missing_export_exit"),
    ("the DLL has the ordinal", "ordinal_launcher", {"zarnord.dll": X64 / "zarnord.dll"}, [], None, LOADED),
    ("a DLL of that name lacks the ordinal", "ordinal_launcher", {"zarnord.dll": X64 / "zarnthing.dll"},
     [("zarnord.dll", LAUNCHER_NAME, "missing_export", 7)], ORDINAL_NOT_FOUND, "missing_ordinal_exit"),
    ("a forward to a DLL that has the function", "forward_launcher",
     {"zarnfwd.dll": X64 / "zarnfwd.dll", "zarnthing.dll": X64 / "zarnthing.dll"}, [], None, LOADED),
    ("a forward to a DLL that lacks it", "forward_launcher",
     {"zarnfwd.dll": X64 / "zarnfwd.dll", "zarnthing.dll": X64 / "old" / "zarnthing.dll"},
     [("zarnthing.dll", "zarnfwd.dll", "missing_export", "ZarnThing")], ENTRY_POINT_NOT_FOUND, "missing_export_exit"),
    ("a forward to a DLL that is missing", "forward_launcher", {"zarnfwd.dll": X64 / "zarnfwd.dll"},
     [("zarnthing.dll", "zarnfwd.dll", "not_found", None)], DLL_NOT_FOUND, "missing_forward_dll_exit"),
    ("an API set named in capitals, nothing beside it", "api_set_launcher", {}, [], None, LOADED),
]
if TWO_CXX_RUNTIMES:
    CASES += [
        ("the C++ runtime it was built with", "thread_launcher", POSIX_CXX, [], None, LOADED),
        ("the C++ runtime's other build", "thread_launcher", WIN32_CXX,
         [("libstdc++-6.dll", LAUNCHER_NAME, "missing_export", HARDWARE_CONCURRENCY)], ENTRY_POINT_NOT_FOUND,
         "missing_export_exit"),
    ]


def exit_code_here(value):
    return int(expected(value), 16) if isinstance(value, str) else value


def checkers():
    """The Windows checker under Wine, and the Linux one when it is built."""
    found = [("windows", lambda args: run_wine([CHECK, *args], timeout=120))]
    if not ON_WINDOWS and HOST_CHECK.exists():
        found.append(("linux", lambda args: subprocess.run([HOST_CHECK, *args], stdout=subprocess.PIPE,
                                                           stderr=subprocess.PIPE, timeout=120)))
    return found


def problems_of(outcome):
    return [(p["dll"], p["needed_by"], p["problem"], p["ordinal"] if p["ordinal"] is not None else p["function"])
            for p in outcome["load_problems"]]


class MissingExports(unittest.TestCase):
    def lay_out(self, launcher, beside):
        dist = Distribution(self)
        game = dist.folder("game")
        game.mkdir()
        shutil.copyfile(X64 / (launcher + ".exe"), game / LAUNCHER_NAME)
        for name, source in beside.items():
            shutil.copyfile(source, game / name)
        return dist

    def test_the_checkers_name_what_windows_stops_the_launcher_with(self):
        for what, launcher, beside, problems, windows, here in CASES:
            dist = self.lay_out(launcher, beside)
            for name, run in checkers():
                with self.subTest(what, checker=name):
                    folder = dist.win() if name == "windows" else str(dist.root)
                    completed = run(["--json", folder])
                    outcome = checked_report(completed.stdout)["outcome"]
                    self.assertEqual(problems_of(outcome), problems)
                    self.assertEqual(outcome["launcher_loads"], not problems)
                    self.assertEqual(outcome["load_exit_code"], windows)
                    self.assertEqual(completed.returncode, 3 if problems else 0,
                                     "a launcher that will not load never passes")
            with self.subTest(what, run="the starter under Wine"):
                exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                if exit_code == 1359:  # Wine's rare failure under load: once more
                    exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                self.assertEqual(exit_code, exit_code_here(here))

    @unittest.skipUnless(TWO_CXX_RUNTIMES, "needs Debian's two builds of mingw-w64's C++ runtime" +
                         (f": {CXX_MISSING} not found" if CXX_MISSING else ""))
    def test_text_names_the_function_and_what_to_ship(self):
        dist = self.lay_out("thread_launcher", WIN32_CXX)
        completed = run_wine([CHECK, dist.win()])
        text = completed.stdout.decode("utf-8").replace("\r\n", "\n")
        self.assertEqual(completed.returncode, 3)
        self.assertIn("But it will not load: Windows ends it before it runs (exit code 0xC0000139", text)
        self.assertIn(f"    libstdc++-6.dll has no function {HARDWARE_CONCURRENCY}, which zarn_launcher.exe imports "
                      "from it: it is another build or version of libstdc++-6.dll than the one "
                      "zarn_launcher.exe was built with; ship that one\n", text)


def swapped_names(dll, name, other):
    """DLL's bytes with NAME and the name at position OTHER swapped in its
    export name table, each with its ordinal, so that each still names its
    own function but the table is out of order."""
    pe = pefile.PE(data=dll, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    table = pe.DIRECTORY_ENTRY_EXPORT.struct
    names_at = pe.get_offset_from_rva(table.AddressOfNames)
    ordinals_at = pe.get_offset_from_rva(table.AddressOfNameOrdinals)
    names = [pe.get_string_at_rva(pe.get_dword_at_rva(table.AddressOfNames + 4 * i))
             for i in range(table.NumberOfNames)]
    one = names.index(name)
    data = bytearray(dll)
    for at, size, form in ((names_at, 4, "<I"), (ordinals_at, 2, "<H")):
        a = struct.unpack_from(form, data, at + size * one)[0]
        b = struct.unpack_from(form, data, at + size * other)[0]
        struct.pack_into(form, data, at + size * one, b)
        struct.pack_into(form, data, at + size * other, a)
    return bytes(data), one


@wine_only("its DLL is Debian's, patched, and Wine binds what it cannot find to a stub")
class UnsortedNameTable(unittest.TestCase):
    def test_the_checkers_find_what_the_loaders_search_finds(self):
        runtime = {"zlib1.dll": "zlib1.dll", "libwinpthread-1.dll": "libwinpthread-1.dll",
                   "libgcc_s_seh-1.dll": "libgcc_s_seh-1.dll", "libstdc++-6.dll": "libstdc++-6.dll"}
        dll = pinned(self, "libwinpthread-1.dll").read_bytes()
        _, at = swapped_names(dll, b"pthread_self", 0)
        seen = set()
        # Swapped with the entries around it and with the first: the search
        # finds it on some of these tables and not on others.
        for other in (0, at - 2, at - 1, at + 1, at + 2):
            with self.subTest(swapped_with=other):
                dist = Distribution(self)
                game = dist.folder("game")
                game.mkdir()
                shutil.copyfile(X64 / "corpus_launcher.exe", game / LAUNCHER_NAME)
                for name, file in runtime.items():
                    shutil.copyfile(pinned(self, file), game / name)
                (game / "libwinpthread-1.dll").write_bytes(swapped_names(dll, b"pthread_self", other)[0])
                exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                if exit_code == 1359:  # Wine's rare failure under load: once more
                    exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                self.assertIn(exit_code, (LOADED, exit_code_here("missing_export_exit")))
                found = exit_code == LOADED
                seen.add(found)
                for name, run in checkers():
                    with self.subTest(checker=name):
                        completed = run(["--json", dist.win() if name == "windows" else str(dist.root)])
                        outcome = checked_report(completed.stdout)["outcome"]
                        self.assertEqual((problems_of(outcome), outcome["load_exit_code"]),
                                         ([], None) if found else
                                         ([("libwinpthread-1.dll", LAUNCHER_NAME, "missing_export", "pthread_self")],
                                          ENTRY_POINT_NOT_FOUND))
        self.assertEqual(seen, {True, False}, "the cases should hold tables where it is found and where it is not")


class FreshWindows(unittest.TestCase):
    def test_a_redistributable_in_the_system_folder_is_not_on_a_fresh_windows(self):
        # Wine's system folder holds vcruntime140.dll, as a developer's
        # Windows does; the launcher runs here, and not on a player's.
        dist = Distribution(self)
        dist.folder("game").mkdir()
        shutil.copyfile(X64 / "vcruntime_launcher.exe", dist.folder("game") / LAUNCHER_NAME)
        system = Path(os.environ.get("SystemRoot", "C:\\Windows")) / "System32" / "vcruntime140.dll"
        if ON_WINDOWS and not system.exists():
            self.skipTest("this Windows has no Visual C++ Redistributable, as a player's fresh one")
        self.assertEqual(dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code, LOADED)
        expected = {"windows": "not_on_fresh_windows", "linux": "not_found"}
        for name, run in checkers():
            with self.subTest(checker=name):
                completed = run(["--json", dist.win() if name == "windows" else str(dist.root)])
                outcome = checked_report(completed.stdout)["outcome"]
                self.assertEqual(completed.returncode, 3)
                self.assertEqual(problems_of(outcome), [("vcruntime140.dll", LAUNCHER_NAME, expected[name], None)])
                self.assertEqual(outcome["load_exit_code"], DLL_NOT_FOUND)
                message = outcome["load_problems"][0]["message"]
                self.assertIn("ship it beside the launcher, or install the Visual C++ Redistributable with the game",
                              message)
        # Shipped beside the launcher (Wine's own build of it), it loads on
        # any Windows; the function is a forward into a system DLL.
        if ON_WINDOWS:
            return
        shutil.copyfile(WINE_PE_DLLS / "vcruntime140.dll", dist.folder("game") / "vcruntime140.dll")
        for name, run in checkers():
            with self.subTest(checker=name, beside=True):
                completed = run(["--json", dist.win() if name == "windows" else str(dist.root)])
                outcome = checked_report(completed.stdout)["outcome"]
                self.assertEqual((completed.returncode, outcome["launcher_loads"], outcome["load_problems"]),
                                 (0, True, []))
                self.assertIn("vcruntime140.dll forwards functions to ucrtbase.dll, a system DLL", outcome["load_notes"][0])


    def test_the_linux_build_predicts_a_fresh_windows_not_wines_system_folder(self):
        # Wine implements both DLLs in its 64-bit system folder. A fresh
        # 64-bit Windows holds dmusic.dll in System32 and d3d8.dll in
        # SysWOW64 only: a 64-bit launcher importing d3d8.dll runs here and
        # not on a player's Windows, and the Linux checker says so. The
        # Windows checker asks the system folder it runs on.
        for launcher, dll, on_fresh_windows in (("d3d8_launcher", "d3d8.dll", False),
                                                ("dmusic_launcher", "dmusic.dll", True)):
            dist = Distribution(self)
            dist.folder("game").mkdir()
            shutil.copyfile(X64 / (launcher + ".exe"), dist.folder("game") / LAUNCHER_NAME)
            in_system_folder = not ON_WINDOWS or \
                (Path(os.environ.get("SystemRoot", "C:\\Windows")) / "System32" / dll).exists()
            with self.subTest(dll, run="the starter"):
                exit_code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                self.assertIn(exit_code, (LOADED, LOADED - 1) if in_system_folder else (DLL_NOT_FOUND,),
                              "bound and called: the function's result gives 41 or 40")
            for name, run in checkers():
                loads = on_fresh_windows if name == "linux" else in_system_folder
                with self.subTest(dll, checker=name):
                    completed = run(["--json", dist.win() if name == "windows" else str(dist.root)])
                    outcome = checked_report(completed.stdout)["outcome"]
                    self.assertEqual((completed.returncode, problems_of(outcome), outcome["load_exit_code"]),
                                     (0, [], None) if loads else
                                     (3, [(dll, LAUNCHER_NAME, "not_found", None)], DLL_NOT_FOUND))

    def test_the_windows_build_looks_up_imports_from_the_system_dlls_it_finds(self):
        # The Linux build has only the system DLLs' names, and says so.
        dist = Distribution(self)
        dist.folder("game").mkdir()
        shutil.copyfile(X64 / "kernel32_launcher.exe", dist.folder("game") / LAUNCHER_NAME)
        self.assertEqual(dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code,
                         exit_code_here("missing_export_exit"))
        expected = {"windows": (3, [("KERNEL32.dll", LAUNCHER_NAME, "missing_export", "ZarnNoSuchFunction")]),
                    "linux": (0, [])}
        for name, run in checkers():
            with self.subTest(checker=name):
                completed = run(["--json", dist.win() if name == "windows" else str(dist.root)])
                outcome = checked_report(completed.stdout)["outcome"]
                self.assertEqual((completed.returncode, problems_of(outcome)), expected[name])
                if name == "windows":
                    self.assertIn("this machine's system DLL lacks it, and so may a player's Windows",
                                  outcome["load_problems"][0]["message"])
                if name == "linux":
                    self.assertIn("not from a Windows system folder", " ".join(outcome["load_notes"]))


if __name__ == "__main__":
    main()
