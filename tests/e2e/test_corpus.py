"""Both checkers and the real starter on real Windows files nobody here wrote.

The files come from Debian 12's packages at pinned versions
(debian_files.py): Wine's own programs, the mingw-w64 runtime DLLs of both
thread models and both processors, and Debian's Windows build of zlib. Two
launchers built here (tests/win/load: corpus_launcher.c, and the export
cases' thread_launcher) import from them. Each case lays out a
distribution: a file alone as the launcher, or a launcher with its DLLs
beside it, one of them missing, a 32-bit copy in the place of one, or a
copy of another build that lacks the export the launcher needs. zarn_check.exe under Wine and the Linux zarn_check (when it is
built) must say what the loader does, and the starter in wait mode hands
back the code the loader ends the launcher with.

Wine's known differences, each named where a case meets it:
  - WRONG_ARCHITECTURE: Wine skips a DLL built for another processor and
    looks on; Windows stops at it with 0xC000007B.
  - STUB: Wine binds an import a DLL does not export to a stub, and the
    process dies at its first call (0x80000100); Windows ends it at load
    with 0xC0000139.
  - WINE_ZLIB: Debian's Wine holds zlib1.dll among its own DLLs, so the
    Windows checker, which asks the system folder of the machine it runs
    on, finds it there, and so does Wine's loader; a player's Windows has
    no zlib1.dll.
"""

import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from debian_files import pinned
from starter import LAUNCHER_NAME, Distribution, main, run_wine, wine_only

CHECK = Path(os.environ["ZARN_CHECK"])
HOST_CHECK = Path(os.environ.get("ZARN_HOST_CHECK") or
                  Path(__file__).resolve().parents[2] / "build" / "host" / "checker" / "zarn_check")
FILES = Path(os.environ["ZARN_LOAD_FILES"]) / "x64"

DLL_NOT_FOUND, ENTRY_POINT_NOT_FOUND, INVALID_IMAGE_FORMAT, STUB_CALLED = \
    0xC0000135, 0xC0000139, 0xC000007B, 0x80000100
WRONG_ARCHITECTURE, STUB, WINE_ZLIB = "WRONG_ARCHITECTURE", "STUB", "WINE_ZLIB"

# What corpus_launcher needs beside it: {name in the folder: file of debian_files.FILES}.
RUNTIME = {"zlib1.dll": "zlib1.dll", "libwinpthread-1.dll": "libwinpthread-1.dll",
           "libgcc_s_seh-1.dll": "libgcc_s_seh-1.dll", "libstdc++-6.dll": "libstdc++-6.dll"}
POSIX = {"libwinpthread-1.dll": "libwinpthread-1.dll", "libgcc_s_seh-1.dll": "libgcc_s_seh-1.dll posix",
         "libstdc++-6.dll": "libstdc++-6.dll posix"}


def without(files, name):
    return {k: v for k, v in files.items() if k != name}


def instead(files, name, other):
    return {**files, name: other}


# (what, launcher, files beside it, the problems both checkers name as
# (dll, needed_by, problem), the exit code Windows ends it with (or the
# launcher's own), Wine's difference or None, and for WINE_ZLIB the
# Windows checker's problems under Wine).
LOAD_CASES = [
    ("its DLLs beside it", "corpus_launcher", RUNTIME, [], 41, None),
    ("libwinpthread-1.dll missing", "corpus_launcher", without(RUNTIME, "libwinpthread-1.dll"),
     [("libwinpthread-1.dll", LAUNCHER_NAME, "not_found")], DLL_NOT_FOUND, None),
    ("libgcc_s_seh-1.dll missing (libstdc++-6.dll needs it too: named once)", "corpus_launcher",
     without(RUNTIME, "libgcc_s_seh-1.dll"),
     [("libgcc_s_seh-1.dll", LAUNCHER_NAME, "not_found")], DLL_NOT_FOUND, None),
    ("libstdc++-6.dll missing", "corpus_launcher", without(RUNTIME, "libstdc++-6.dll"),
     [("libstdc++-6.dll", LAUNCHER_NAME, "not_found")], DLL_NOT_FOUND, None),
    ("zlib1.dll missing", "corpus_launcher", without(RUNTIME, "zlib1.dll"),
     [("zlib1.dll", LAUNCHER_NAME, "not_found")], DLL_NOT_FOUND, WINE_ZLIB),
    ("the 32-bit libwinpthread-1.dll in its place", "corpus_launcher",
     instead(RUNTIME, "libwinpthread-1.dll", "libwinpthread-1.dll 32-bit"),
     [("libwinpthread-1.dll", LAUNCHER_NAME, "wrong_architecture")], INVALID_IMAGE_FORMAT, WRONG_ARCHITECTURE),
    ("the 32-bit libstdc++-6.dll in its place", "corpus_launcher",
     instead(RUNTIME, "libstdc++-6.dll", "libstdc++-6.dll 32-bit"),
     [("libstdc++-6.dll", LAUNCHER_NAME, "wrong_architecture")], INVALID_IMAGE_FORMAT, WRONG_ARCHITECTURE),
    ("the 32-bit libgcc_s_dw2-1.dll in the place of libgcc_s_seh-1.dll", "corpus_launcher",
     instead(RUNTIME, "libgcc_s_seh-1.dll", "libgcc_s_dw2-1.dll 32-bit"),
     [("libgcc_s_seh-1.dll", LAUNCHER_NAME, "wrong_architecture")], INVALID_IMAGE_FORMAT, WRONG_ARCHITECTURE),
    ("the POSIX-threads runtime beside thread_launcher", "thread_launcher", POSIX, [], 41, None),
    ("the win32-threads libstdc++-6.dll, which lacks std::thread, beside thread_launcher", "thread_launcher",
     instead(POSIX, "libstdc++-6.dll", "libstdc++-6.dll"),
     [("libstdc++-6.dll", LAUNCHER_NAME, "missing_export")], ENTRY_POINT_NOT_FOUND, STUB),
]

# Each file alone as the launcher: the starter starts a program and waits
# for it; a DLL fails to start (error 193) and the starter shows its box.
ALONE = [("hostname.exe", 0), ("whoami.exe", 0), ("zlib1.dll", None), ("zlib1.dll 32-bit", None),
         ("libwinpthread-1.dll", None), ("libstdc++-6.dll", None), ("libgcc_s_dw2-1.dll 32-bit", None)]


def windows_report(dist):
    completed = run_wine([CHECK, "--json", dist.win()])
    return completed.returncode, json.loads(completed.stdout.decode("utf-8"))


def linux_report(dist):
    if not HOST_CHECK.exists():
        return None
    completed = subprocess.run([HOST_CHECK, "--json", dist.root], stdout=subprocess.PIPE, timeout=60)
    return completed.returncode, json.loads(completed.stdout)


def problems(report):
    return [(p["dll"], p["needed_by"], p["problem"]) for p in report["outcome"]["load_problems"]]


@wine_only("its files are Debian's packages, and Wine's differences are named")
class Corpus(unittest.TestCase):
    def lay_out(self, launcher, beside):
        if not Path(launcher).exists() and os.environ.get("ZARN_CORPUS_MISSING"):
            self.skipTest(f"{Path(launcher).name} was not built: {os.environ['ZARN_CORPUS_MISSING']} not found")
        dist = Distribution(self)
        game = dist.folder("game")
        game.mkdir()
        shutil.copyfile(launcher, game / LAUNCHER_NAME)
        for name, file in beside.items():
            shutil.copyfile(pinned(self, file), game / name)
        return dist

    def test_each_file_alone_as_the_launcher(self):
        for name, exit_code in ALONE:
            with self.subTest(name):
                dist = self.lay_out(pinned(self, name), {})
                code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                for which, said in (("zarn_check.exe", windows_report(dist)), ("zarn_check", linux_report(dist))):
                    if said is None:
                        continue
                    checker_code, report = said
                    with self.subTest(which):
                        attempt = report["attempts"][0]
                        if exit_code is None:
                            self.assertEqual((attempt["starts"], attempt["error"]), (False, 193))
                            self.assertIn("a DLL", report["candidates"][0]["problem"])
                            self.assertEqual((checker_code, report["outcome"]["action"]), (1, "start_failure_box"))
                        else:
                            self.assertEqual((checker_code, report["outcome"]["launcher_loads"]), (0, True),
                                             report["outcome"]["load_problems"])
                self.assertEqual(code, 1 if exit_code is None else exit_code)

    def test_the_checkers_agree_with_the_loader(self):
        for what, launcher, beside, expected, windows_exit, difference in LOAD_CASES:
            with self.subTest(what):
                dist = self.lay_out(FILES / (launcher + ".exe"), beside)
                code = dist.run_raw(dist.quoted_starter(), env={"ZARN_STARTER_WAIT": "1"}).exit_code
                wine_exit = {None: windows_exit, WRONG_ARCHITECTURE: DLL_NOT_FOUND, STUB: STUB_CALLED,
                             WINE_ZLIB: 41}[difference]
                self.assertEqual(hex(code), hex(wine_exit))
                reports = [("zarn_check", linux_report(dist), expected, windows_exit)]
                if difference == WINE_ZLIB:
                    reports.append(("zarn_check.exe", windows_report(dist), [], None))
                else:
                    reports.append(("zarn_check.exe", windows_report(dist), expected, windows_exit))
                for which, said, want, want_exit in reports:
                    if said is None:
                        continue
                    _, report = said
                    outcome = report["outcome"]
                    got = (problems(report), outcome["launcher_loads"], outcome["load_exit_code"])
                    wanted = (want, not want, None if not want else want_exit)
                    with self.subTest(which):
                        self.assertEqual(got, wanted)


if __name__ == "__main__":
    main()
