"""Runs the real starter under Wine in distribution folders laid out by tests.

The tests lay out a folder as a distributor would ship it, with the test
launcher (tests/win/report_launcher.cpp) in some game folders, run the
starter there, and read back:
  - what each launcher received (its JSON report lines),
  - the starter's exit code (all 32 bits when run through the harness),
  - the arguments of the calls named in the relay trace (MessageBoxW,
    CreateProcessW, AttachConsole, ...), from Wine's stderr.

Paths of the built programs come from the environment set by CTest.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The cases the unit and checker tests share (tests/cases).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "cases"))

STARTER = Path(os.environ["ZARN_STARTER"])
LAUNCHER = Path(os.environ["ZARN_REPORT_LAUNCHER"])
HARNESS = Path(os.environ["ZARN_HARNESS"])
WINE_RUN = os.environ["ZARN_WINE_RUN"]

LAUNCHER_NAME = "zarn_launcher.exe"
TITLE = "Varnok Zarn"
MB_ICONERROR = 0x10


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def joined_surrogates(text):
    """A relay string has each UTF-16 unit on its own; this joins the pairs."""
    return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def wine_env(env=None, relay=False):
    full_env = dict(os.environ)
    for name in ("ZARN_STARTER_WAIT", "ZARN_TEST_EXIT_CODE", "ZARN_TEST_HOLD_FILE", "ZARN_TEST_REPORT"):
        full_env.pop(name, None)
    full_env.update(env or {})
    full_env["WINEDEBUG"] = "-all,+relay" if relay else "-all"
    return full_env


def run_wine(args, env=None, timeout=60, relay=False, stdin=subprocess.DEVNULL, cwd=None):
    full_env = wine_env(env, relay)
    return subprocess.run([WINE_RUN, *map(str, args)], env=full_env, stdin=stdin, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


_ESCAPE = re.compile(r'\\(?:([0-9a-fA-F]{4})|x([0-9a-fA-F]{2})|(.))')
_SIMPLE = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def _unescape(text):
    def one(match):
        if match.group(1):
            return chr(int(match.group(1), 16))
        if match.group(2):
            return chr(int(match.group(2), 16))
        return _SIMPLE.get(match.group(3), match.group(3))
    return _ESCAPE.sub(one, text)


def _arguments(text):
    """Splits a relay argument list: hex slots, some followed by L"string"."""
    args = []
    for match in re.finditer(r'([0-9a-fA-F]+)(?: L"((?:[^"\\]|\\.)*)"(\.\.\.)?)?(?:,|$)', text):
        value = int(match.group(1), 16)
        string = None if match.group(2) is None else _unescape(match.group(2))
        args.append({"value": value, "low32": value & 0xFFFFFFFF, "string": string,
                     "truncated": bool(match.group(3))})
    return args


def relay_calls(stderr, name):
    """Each call of NAME (for example 'user32.MessageBoxW') as an argument list."""
    calls = []
    pattern = re.compile(r'^([0-9a-f]+):Call ' + re.escape(name) + r'\((.*)\) ret=[0-9a-f]+$', re.I)
    for line in stderr.decode("utf-8", "replace").splitlines():
        match = pattern.match(line)
        if match:
            calls.append(_arguments(match.group(2)))
    return calls


class Result:
    def __init__(self, completed, reports, exit_code=None):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.exit_code = completed.returncode if exit_code is None else exit_code
        self.reports = reports

    def calls(self, name):
        return relay_calls(self.stderr, name)

    @property
    def boxes(self):
        """(text, title, flags, owner) of every MessageBoxW."""
        return [(c[1]["string"], c[2]["string"], c[3]["low32"], c[0]["value"])
                for c in self.calls("user32.MessageBoxW")]

    @property
    def starts(self):
        """CreateProcessW calls of the starter (Wine's own services filtered out)."""
        starts = []
        for c in self.calls("kernel32.CreateProcessW"):
            application = c[0]["string"] or ""
            if not application.lower().endswith(LAUNCHER_NAME):
                continue
            starts.append({"application": application, "command_line": c[1]["string"],
                           "inherit": c[4]["low32"], "flags": c[5]["low32"],
                           "environment": c[6]["value"], "current_directory": c[7]["string"],
                           "process_attributes": c[2]["value"], "thread_attributes": c[3]["value"]})
        return starts


class Distribution:
    """A distribution folder in a fresh temporary directory."""

    def __init__(self, test, name="Demo"):
        self.scratch = Path(tempfile.mkdtemp(prefix="zarn-e2e-"))
        test.addCleanup(shutil.rmtree, self.scratch, True)
        self.root = self.scratch / name
        self.root.mkdir(parents=True)
        self.starter = self.root / STARTER.name
        shutil.copyfile(STARTER, self.starter)
        self.report_file = self.scratch / "reports.jsonl"

    def folder(self, name):
        return self.root if name in ("", ".") else self.root / name

    def launcher(self, folder="game"):
        """A working launcher in FOLDER ("" is the install directory)."""
        self.folder(folder).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(LAUNCHER, self.folder(folder) / LAUNCHER_NAME)

    def broken_launcher(self, folder="game", content=b"not a program\n"):
        """A file that CreateProcessW rejects with error 193."""
        self.folder(folder).mkdir(parents=True, exist_ok=True)
        (self.folder(folder) / LAUNCHER_NAME).write_bytes(content)

    def launcher_directory(self, folder="game"):
        (self.folder(folder) / LAUNCHER_NAME).mkdir(parents=True)

    def game_folder_file(self, content):
        (self.root / "game_folder.txt").write_bytes(content if isinstance(content, bytes) else content.encode())

    def win(self, folder=""):
        return windows_path(self.folder(folder))

    def launcher_path(self, folder="game"):
        return windows_path(self.folder(folder) / LAUNCHER_NAME)

    def snapshot(self):
        """Every entry below the root with its kind and content."""
        entries = {}
        for path in sorted(self.root.rglob("*")):
            key = str(path.relative_to(self.root))
            entries[key] = ("dir", None) if path.is_dir() else ("file", path.read_bytes())
        return entries

    def fingerprint(self):
        """Like snapshot, but with each file's size and SHA-256 instead of its
        bytes, for folders that hold large files."""
        entries = {}
        for path in sorted(self.root.rglob("*")):
            key = str(path.relative_to(self.root))
            if path.is_symlink():
                entries[key] = ("link", os.readlink(path))
            elif path.is_dir():
                entries[key] = ("dir", None)
            else:
                digest = hashlib.sha256()
                with open(path, "rb") as file:
                    for block in iter(lambda: file.read(1 << 20), b""):
                        digest.update(block)
                entries[key] = ("file", path.stat().st_size, digest.hexdigest())
        return entries

    def _env(self, env):
        full = {"ZARN_TEST_REPORT": windows_path(self.report_file)}
        full.update(env or {})
        return full

    def _reports(self):
        if not self.report_file.exists():
            return []
        lines = self.report_file.read_text().splitlines()
        self.report_file.unlink()
        return [json.loads(line) for line in lines]

    def run(self, args=(), env=None, relay=False, timeout=60, **kwargs):
        """Runs the starter as a shell would: wine64 STARTER ARGS..."""
        completed = run_wine([self.starter, *args], env=self._env(env), relay=relay, timeout=timeout, **kwargs)
        return Result(completed, self._reports())

    def start(self, args=(), env=None, **kwargs):
        """Starts the starter and returns at once (a subprocess.Popen)."""
        return subprocess.Popen([WINE_RUN, self.starter, *args], env=wine_env(self._env(env)),
                                stdin=subprocess.DEVNULL, **kwargs)

    def reports(self):
        return self._reports()

    def run_raw(self, command_line, env=None, relay=False, timeout=60, exclusive=None, starter=None,
                directory=None, writer=None):
        """Runs the starter through the harness with this exact raw command line.

        EXCLUSIVE: a file the harness holds open without sharing meanwhile;
        WRITER: one it holds open for writing, sharing read access.
        STARTER: the Windows path of the program to start (default: the copy
        in the distribution). DIRECTORY: its current directory."""
        line_file = self.scratch / "command_line.bin"
        line_file.write_bytes(command_line.encode("utf-16-le", "surrogatepass"))
        lock = [] if exclusive is None else [windows_path(exclusive)]
        where = [] if directory is None else ["--directory=" + directory]
        if writer is not None:
            where.append("--writer=" + windows_path(writer))
        completed = run_wine([HARNESS, *where, starter or windows_path(self.starter), windows_path(line_file),
                              *lock], env=self._env(env), relay=relay, timeout=timeout)
        # The launcher may write to the same console; the harness's line is the last of its kind.
        lines = [line for line in completed.stdout.decode("utf-8", "replace").splitlines()
                 if line.startswith('{"started"')]
        if not lines:
            raise AssertionError("the harness printed no outcome: " + completed.stderr.decode()[-2000:])
        outcome = json.loads(lines[-1])
        if not outcome["started"]:
            raise AssertionError(f"the harness could not start the starter: error {outcome['error']}")
        result = Result(completed, self._reports(), exit_code=outcome["exit_code"])
        result.peak_working_set = outcome["peak_working_set"]
        result.peak_commit = outcome["peak_commit"]
        return result

    def quoted_starter(self):
        return '"' + windows_path(self.starter) + '"'


def wine_prefix():
    """The prefix that wine-run uses, read from the script itself."""
    match = re.search(r'^export WINEPREFIX="([^"]+)"$', Path(WINE_RUN).read_text(), re.M)
    return Path(match.group(1))


def add_drive(test, letter, folder):
    """Makes drive LETTER: of Wine's prefix show FOLDER as its root, until the
    test ends. Wine reads the drive letters from the prefix's dosdevices links."""
    link = wine_prefix() / "dosdevices" / (letter.lower() + ":")
    if os.path.lexists(link):
        raise AssertionError(f"drive {letter}: is taken in the Wine prefix")
    link.symlink_to(folder)
    test.addCleanup(link.unlink)


def main():
    unittest.main(verbosity=2)
