"""The Windows tree configured as the Windows job configures it, on Linux:
ZARN_TEST_HOST=windows, with Debian's extra files gone (a private mount
namespace, vanish.py) and dlltool found by its plain name only, as MSYS2
names it. Configure must pass, say which files it did not find, and
register every test the Wine tree has but those that need Wine itself, each
run through the wrapper that turns error boxes off; the i686 compiler must
run with its own folder first on PATH. Root only (skipped otherwise)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
VANISH = Path(__file__).resolve().parent / "vanish.py"
DEFAULT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
DLLTOOL = "/usr/bin/x86_64-w64-mingw32-dlltool"
# What Debian's packages add that MSYS2 has elsewhere or not at all.
CORPUS_DLLS = ["/usr/x86_64-w64-mingw32/lib/zlib1.dll", "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll",
               "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libgcc_s_seh-1.dll",
               "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll"]
# Registered for the Wine host only, and why.
WINE_ONLY = {
    "wine_start": "starts the build's Wine server",
    "wine_stop": "stops it",
    "signing_osslsigncode_2.5": "signs with Debian's osslsigncode",
    "signing_wine": "runs signed builds under Wine",
    "switch_wine": "drives wine-run and reads Wine's relay trace",
    "switch_wine_faults": "drives wine-run with the switch's test build",
}
SKIP_PLACEHOLDER = "skipped on Windows"


def skip_reason():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return "needs root and unshare (util-linux) for a private mount namespace"
    return None


def configure(build, env, host, hidden=()):
    command = ["cmake", "-S", str(SOURCE), "-B", str(build), "--toolchain", str(SOURCE / "cmake" / "mingw-w64.cmake"),
               "-DBUILD_TESTING=ON", "-DCMAKE_BUILD_TYPE=Release", "-DZARN_TEST_HOST=" + host]
    if hidden:
        scratch = build.parent / (build.name + "-mounts")
        scratch.mkdir()
        command = ["unshare", "--mount", "--propagation", "private", "/usr/bin/python3", str(VANISH), str(scratch),
                   *hidden, "--", *command]
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600)


def registered(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, stdout=subprocess.PIPE).stdout
    return {test["name"]: test for test in json.loads(listing)["tests"]}


def environment(test):
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            return dict(entry.split("=", 1) for entry in prop["value"])
    return {}


@unittest.skipIf(skip_reason(), f"configure test skipped: {skip_reason()}")
class WindowsTreeOnLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="zarn-winconf-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        # MSYS2's binutils name it dlltool, without the target's prefix.
        tools = cls.scratch / "tools"
        tools.mkdir()
        shutil.copy2(DLLTOOL, tools / "dlltool")
        env = {"PATH": f"{tools}:{DEFAULT_PATH}", "HOME": str(cls.scratch), "LANG": "C.UTF-8"}
        cls.hidden = [*CORPUS_DLLS, DLLTOOL]
        for path in cls.hidden:
            assert Path(path).is_file(), f"{path} should be installed here (tools/install-deps)"
        cls.windows = cls.scratch / "windows"
        cls.windows_configure = configure(cls.windows, env, "windows", cls.hidden)
        cls.wine = cls.scratch / "wine"
        cls.wine_configure = configure(cls.wine, {**env, "PATH": DEFAULT_PATH}, "wine")

    def test_configure_passes_and_names_what_it_did_not_find(self):
        output = self.windows_configure.stdout
        self.assertEqual(self.windows_configure.returncode, 0, output[-4000:])
        for path in CORPUS_DLLS:
            self.assertIn(path, output, "configure names each file it did not find")
        cache = (self.windows / "CMakeCache.txt").read_text()
        self.assertIn(f"ZARN_DLLTOOL:FILEPATH={self.scratch / 'tools' / 'dlltool'}", cache)
        self.assertIn("ZARN_TEST_HOST:STRING=windows", cache)

    def test_every_test_is_registered_and_runs_without_error_boxes(self):
        self.assertEqual(self.wine_configure.returncode, 0, self.wine_configure.stdout[-4000:])
        windows, wine = registered(self.windows), registered(self.wine)
        self.assertLessEqual(set(WINE_ONLY), set(wine))
        self.assertEqual(sorted(windows), sorted(set(wine) - set(WINE_ONLY)))
        for name, test in windows.items():
            with self.subTest(name):
                command = test["command"]
                if SKIP_PLACEHOLDER in " ".join(command):
                    continue
                self.assertEqual(Path(command[1]).name, "no_error_boxes.py", command)
        # The corpus cases are told what was missing, so that they skip naming it.
        self.assertEqual(environment(windows["e2e_corpus"])["ZARN_CORPUS_MISSING"], ", ".join(CORPUS_DLLS))
        # Without the win32 build's libstdc++-6.dll the compiler has one build
        # only, as MSYS2's: the cases of two builds are left out.
        self.assertEqual(environment(windows["e2e_checker_exports"])["ZARN_POSIX_RUNTIME"], "")
        self.assertNotEqual(environment(wine["e2e_checker_exports"])["ZARN_POSIX_RUNTIME"], "")
        self.assertEqual(environment(wine["e2e_corpus"])["ZARN_CORPUS_MISSING"], "")

    def test_the_i686_compiler_runs_with_its_folder_first_on_path(self):
        cache = (self.windows / "CMakeCache.txt").read_text()
        compiler = next(line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("ZARN_I686_GCC:"))
        rules = (self.windows / "tests" / "win" / "load" / "CMakeFiles" / "load_x86.dir" / "build.make").read_text()
        self.assertIn(f"-E env --modify PATH=path_list_prepend:{Path(compiler).parent} {compiler}", rules)


if __name__ == "__main__":
    unittest.main(verbosity=2)
