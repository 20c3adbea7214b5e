"""Each command of the manuals (README.md, docs/) that names a
tools/install-deps mode works on a machine that holds only what that mode
installs.

Every command runs in a fresh clone of these sources, in a private mount
namespace (unshare -m, as root) in which every installed Debian package
outside the mode's closure (closure.py) is hidden: its folders and files
covered by empty ones. The environment is a new login's: the default PATH,
a new HOME, and only the build parallelism on top. Two controls: with a
mode that is complete, the same hiding breaks nothing; with a package taken
out of a mode, the command fails and names what is missing.

What it cannot hide: the kernel, /usr/local, files no package owns (made by
maintainer scripts, or put into the image by other means), and symbolic
links of hidden packages (a mount cannot cover a link).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

import closure

SOURCE = Path(__file__).resolve().parents[2]
HIDE = Path(__file__).resolve().parent / "hide.py"
DEFAULT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
INSIDE = "ZARN_DEPS_TEST_INSIDE"
# How this machine reaches a registry (its proxy, the authorities it trusts
# beyond a package's own list): the machine's, not a package's, so a new
# login keeps them. npm needs them to fetch from its registry.
NETWORK = ("NODE_EXTRA_CA_CERTS", "SSL_CERT_FILE", "SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
           "http_proxy", "NO_PROXY", "no_proxy")
# Two runs at a time share the parallelism the test was given.
PARALLEL = max(1, int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 2) // 2)
MODE_LINE = re.compile(r"^(?:\$sudo |sudo )?tools/install-deps((?: --[a-z]+)*)\s*(?:#.*)?$")
# What each command leaves behind when it worked.
RESULTS = {
    "./run-demo": ("output", "exit code: 3 (the launcher's)"),
    "cmake --workflow --preset starter": ("file", "build/starter/zarn_starter.exe"),
    "cmake --build build/starter": ("file", "build/starter/zarn_starter.exe"),
    "cmake --workflow --preset release": ("file", "build/release/zarn_starter-0.0.0-*-unsigned.zip"),
}


def mode_of_script(script):
    """The mode a script at the top of the sources asks tools/install-deps for."""
    for line in (SOURCE / script).read_text().splitlines():
        match = MODE_LINE.match(line.strip())
        if match:
            return match.group(1).strip()
    return None


def manual_commands():
    """(command lines, mode) for each command of the manuals that names a
    mode: a code block with a tools/install-deps line runs under that mode;
    a script of the sources (./run-demo) under the mode it installs."""
    pages = [SOURCE / "README.md", *sorted((SOURCE / "docs").glob("*.md"))]
    blocks, block = [], []
    for line in [line for page in pages for line in page.read_text().splitlines() + [""]]:
        if line.startswith("    "):
            block.append(line.strip())
        elif block and line.strip() == "":
            blocks.append(block)
            block = []
        elif block:
            blocks.append(block)
            block = []
    commands = []
    for block in blocks:
        modes = [MODE_LINE.match(line) for line in block]
        if any(modes):
            mode = next(match for match in modes if match).group(1).strip()
            commands.append(([re.sub(r"\s+#.*$", "", line) for line in block], mode))
            continue
        for line in block:
            script = re.match(r"^(\./[\w-]+)(?:\s+#.*)?$", line)
            if script and (SOURCE / script.group(1)).is_file():
                mode = mode_of_script(script.group(1))
                if mode is not None:
                    commands.append(([script.group(1)], mode))
    return commands


def mode_packages(mode):
    args = [SOURCE / "tools" / "install-deps", *mode.split(), "--print"]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout.split()


def fresh_clone(target):
    """A clone of the sources as they are now: their commit, with the
    changes and new files not yet committed on top."""
    subprocess.run(["git", "clone", "-q", str(SOURCE), str(target)], check=True)
    diff = subprocess.run(["git", "-C", str(SOURCE), "diff", "HEAD", "--binary"], check=True,
                          stdout=subprocess.PIPE).stdout
    if diff:
        subprocess.run(["git", "-C", str(target), "apply", "--whitespace=nowarn"], input=diff, check=True)
    new = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z", "--others", "--exclude-standard"],
                         check=True, stdout=subprocess.PIPE).stdout.split(b"\0")
    for name in filter(None, new):
        (target / os.fsdecode(name)).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(SOURCE / os.fsdecode(name), target / os.fsdecode(name))


class Machine:
    """The hiding plan of each set of packages, computed once."""

    def __init__(self, scratch):
        self.installed = closure.Installed()
        self.scratch = scratch
        self.empty = scratch / "empty"
        self.empty.mkdir()
        self.plans = {}

    def plan(self, name, roots):
        """Writes the plan for a machine of ROOTS and their closure; returns
        its file and a summary."""
        if name not in self.plans:
            packages = closure.closure(self.installed, roots)
            folders, files, links = closure.hidden_paths(self.installed, packages)
            plan_file = self.scratch / f"plan-{name}.json"
            plan_file.write_text(json.dumps({"folders": folders, "files": files}))
            summary = (f"{name}: {len(packages)} of {len(self.installed.packages)} installed packages kept; "
                       f"hidden: {len(folders)} folders, {len(files)} files; {len(links)} links not hidden")
            (self.scratch / f"closure-{name}.txt").write_text("\n".join(sorted(packages)) + "\n")
            self.plans[name] = (plan_file, summary)
        return self.plans[name]

    def run(self, label, plan_name, roots, lines):
        """Runs LINES in a fresh clone with only ROOTS' closure visible;
        returns (exit code, output, clone)."""
        plan_file, summary = self.plan(plan_name, roots)
        print(summary, file=sys.stderr, flush=True)
        folder = self.scratch / label
        clone = folder / "src"
        fresh_clone(clone)
        home = folder / "home"
        home.mkdir()
        env = {"PATH": DEFAULT_PATH, "HOME": str(home), "LANG": "C.UTF-8", INSIDE: "1",
               "CMAKE_BUILD_PARALLEL_LEVEL": str(PARALLEL), "CTEST_PARALLEL_LEVEL": str(PARALLEL),
               **{name: os.environ[name] for name in NETWORK if name in os.environ}}
        script = "set -e\n" + "\n".join(lines) + "\n"
        log = folder / "output.txt"
        with open(log, "wb") as output:
            code = subprocess.run(["unshare", "--mount", "--propagation", "private", "/usr/bin/python3", str(HIDE),
                                   str(plan_file), str(self.empty), "sh", "-c", script],
                                  cwd=clone, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT).returncode
        return code, log.read_text(errors="replace"), clone


def skip_reason():
    if os.environ.get(INSIDE):
        return "runs inside its own run of ./run-tests"
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return "needs root and unshare (util-linux) for a private mount namespace"
    return None


def setUpModule():
    # Root without mount namespaces (a container without privileges) is a
    # machine the test should run on: fail, saying so, rather than skip.
    if skip_reason():
        return
    probe = subprocess.run(["unshare", "--mount", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        raise RuntimeError(f"unshare --mount failed ({probe.stderr.strip()}): a container must be privileged "
                           "(docker run --privileged) for this test")


@unittest.skipIf(skip_reason(), f"mode test skipped: {skip_reason()}")
class Modes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="zarn-deps-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.machine = Machine(cls.scratch)
        cls.commands = manual_commands()

    def assert_worked(self, lines, code, output, clone):
        tail = "\n".join(output.splitlines()[-60:])
        self.assertEqual(code, 0, f"{' && '.join(lines)} failed:\n{tail}")
        for line in lines:
            kind, expected = RESULTS.get(line, (None, None))
            if kind == "output":
                self.assertIn(expected, output)
            elif kind == "file":
                self.assertTrue(list(clone.glob(expected)), f"{line} left no {expected}:\n{tail}")

    def test_the_manuals_name_the_commands_of_each_mode(self):
        named = {(tuple(lines), mode) for lines, mode in self.commands}
        self.assertIn((("./run-demo",), "--demo"), named)
        self.assertIn((("./run-tests",), ""), named)
        self.assertIn((("tools/install-deps --build", "cmake --workflow --preset starter"), "--build"), named)
        self.assertIn((("tools/install-deps --build", "cmake --workflow --preset release"), "--build"), named)

    def test_each_command_works_with_only_its_mode(self):
        # ./run-tests, the longest, runs beside the others.
        results = {}

        def run(index, lines, mode):
            label = f"command-{index}"
            results[index] = self.machine.run(label, mode.strip("-") or "full", mode_packages(mode), lines)

        jobs = [(index, lines, mode) for index, (lines, mode) in enumerate(self.commands)]
        long_ones = [job for job in jobs if job[1] == ["./run-tests"]]
        threads = [threading.Thread(target=lambda: [run(*job) for job in long_ones])]
        threads[0].start()
        for job in jobs:
            if job not in long_ones:
                run(*job)
        threads[0].join()
        for index, lines, mode in jobs:
            with self.subTest(" && ".join(lines), mode=mode or "(all)"):
                print(f"{' && '.join(lines)} [{mode or 'all'}]: exit code {results[index][0]}", file=sys.stderr)
                self.assert_worked(lines, *results[index])

    def test_controls(self):
        # Complete: the demo with every package the tests use visible.
        code, output, clone = self.machine.run("control-complete", "full", mode_packages(""), ["./run-demo"])
        self.assert_worked(["./run-demo"], code, output, clone)
        # Incomplete: the demo's mode without the 32-bit mingw compiler.
        roots = [name for name in mode_packages("--demo") if name != "gcc-mingw-w64-i686-win32"]
        code, output, clone = self.machine.run("control-incomplete", "demo-without-i686", roots, ["./run-demo"])
        self.assertNotEqual(code, 0, output)
        self.assertIn("i686-w64-mingw32-gcc", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
