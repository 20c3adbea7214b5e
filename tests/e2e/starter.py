"""Runs the real starter in distribution folders laid out by tests: under
Wine on Linux, directly on Windows.

The tests lay out a folder as a distributor would ship it, with the test
launcher (tests/win/report_launcher.cpp) in some game folders, run the
starter there, and read back:
  - what each launcher received (its JSON report lines): its path, command
    line, current directory, environment, standard handles, GetStartupInfoW
    and its parent;
  - the starter's exit code (all 32 bits when run through the harness);
  - with observe=True (relay=True is the older name for it), the starter's
    calls (MessageBoxW, CreateProcessW, AttachConsole, ...) with their
    results, from the spy copy of the starter (spy.py), on either host; its
    boxes are read and answered through their windows where they have one;
  - with wine_trace=True, Wine's relay trace of the real, unchanged starter:
    only Wine has it, so only the tests that need the unchanged image's own
    calls use it.

Paths of the built programs come from the environment set by CTest.
"""

import contextlib
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
from pathlib import Path, PurePath, PureWindowsPath

# The cases the unit and checker tests share (tests/cases).
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "cases"))

import hosts  # noqa: E402
import spy  # noqa: E402

STARTER = Path(os.environ["ZARN_STARTER"])
LAUNCHER = Path(os.environ["ZARN_REPORT_LAUNCHER"])
HARNESS = Path(os.environ["ZARN_HARNESS"])
# The spy DLL (tests/win/spy); without it a run cannot be observed.
SPY = Path(os.environ["ZARN_SPY"]) if os.environ.get("ZARN_SPY") else None

# The host the Windows programs run on: Windows itself, or Wine on Linux.
ON_WINDOWS = os.name == "nt"
UNDER_WINE = not ON_WINDOWS
HOST = "windows" if ON_WINDOWS else "wine"
# The wrapper that runs a program in the build's Wine prefix; none on Windows.
WINE_RUN = os.environ.get("ZARN_WINE_RUN", "")

LAUNCHER_NAME = "zarn_launcher.exe"
TITLE = "Varnok Zarn"
MB_ICONERROR = 0x10


def windows_path(path, host=None):
    """The path as a Windows program on HOST (this one by default) sees it:
    on Windows absolute, with backslashes; under Wine on the Z: drive, which
    is the Unix root."""
    if (host or HOST) == "windows":
        return str(PureWindowsPath(Path(path).absolute() if ON_WINDOWS else path))
    return "Z:" + str(path).replace("/", "\\")


def entry_key(relative):
    """A path below a distribution's root in one form on both hosts, with
    "/" between its parts ("game/zarn_launcher.exe"), as tests name them."""
    return PurePath(relative).as_posix()


def search_path(folder, env=None, host=None):
    """ENV with FOLDER first where this host's programs search for one
    started by its bare name: PATH on Windows, which keeps the rest of the
    real PATH after it; WINEPATH under Wine, which adds it to the PATH that
    Wine gives its programs."""
    return spy.search_path(env or {}, folder, (host or HOST) == "windows")


def expected(key):
    """This host's value of KEY in the table of expected differences."""
    return hosts.expected(key, HOST)


def assert_box_windows(test, result):
    """Each box's window as this host shows it: on Windows read and answered
    by the spy, with the box's own title and text; none under Wine without a
    display."""
    for (text, title, _, _), window in zip(result.boxes, result.box_windows):
        if expected("box_window") == "none":
            test.assertIsNone(window)
        else:
            test.assertEqual((window["title"], window["text"], window["ok_button"]), (title, text, True))


def wine_only(reason):
    """Marks a test that needs Wine or Linux: on Windows it is skipped, saying why."""
    return unittest.skipIf(ON_WINDOWS, "needs Wine on Linux: " + reason)


def host_command(args, host=None):
    """ARGS as run on HOST (this one by default): through wine-run under
    Wine, as they are on Windows."""
    return [*([] if (host or HOST) == "windows" else [WINE_RUN]), *map(str, args)]


def joined_surrogates(text):
    """A relay string has each UTF-16 unit on its own; this joins the pairs."""
    return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def wine_env(env=None, relay=False):
    full_env = dict(os.environ)
    for name in ("ZARN_STARTER_WAIT", "ZARN_TEST_EXIT_CODE", "ZARN_TEST_HOLD_FILE", "ZARN_TEST_REPORT"):
        full_env.pop(name, None)
    full_env.update(env or {})
    # RELAY: Wine's relay trace, on stderr.
    full_env["WINEDEBUG"] = "-all,+relay" if relay else "-all"
    return full_env


def run_wine(args, env=None, timeout=60, relay=False, stdin=subprocess.DEVNULL, cwd=None):
    """Runs a Windows program on this host and waits for it. Its output goes
    to files, not pipes: a process Wine starts for itself (explorer.exe, say)
    can inherit a pipe and hold it open long after the program ended."""
    if relay and ON_WINDOWS:
        raise unittest.SkipTest("Wine's relay trace exists under Wine only")
    full_env = wine_env(env, relay)
    with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        with subprocess.Popen(host_command(args), env=full_env, stdin=stdin, cwd=cwd,
                              stdout=stdout, stderr=stderr) as process:
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
        completed = subprocess.CompletedProcess(process.args, process.returncode)
        completed.pid = process.pid
        stdout.seek(0)
        stderr.seek(0)
        completed.stdout, completed.stderr = stdout.read(), stderr.read()
    return completed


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


# The arguments of a spied call in the order the function takes them, for
# calls() in the relay trace's form.
_SPY_ARGUMENTS = {
    "MessageBoxW": ("owner", "text", "title", "flags"),
    "CreateProcessW": ("application", "command_line", "process_attributes", "thread_attributes", "inherit",
                       "flags", "environment", "current_directory", "startup", "process"),
    "GetExitCodeProcess": ("process", "code"),
}
_NOT_ARGUMENTS = ("call", "result", "error", "window", "thread", "pid", "identity", "value", "count")


def _as_argument(value):
    if isinstance(value, str):
        return {"value": 1, "low32": 1, "string": value, "truncated": False}
    number = value if isinstance(value, int) else int(value is not None)
    return {"value": number, "low32": number & 0xFFFFFFFF, "string": None, "truncated": False}


class Result:
    def __init__(self, completed, reports, exit_code=None, spy_log=None):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.exit_code = completed.returncode if exit_code is None else exit_code
        self.reports = reports
        self.spy = spy_log  # a spy.Log when the run was observed
        self.outcome = getattr(completed, "outcome", None)  # the harness's line

    def spied(self, name):
        """The spy's records of NAME (for example 'CreateProcessW')."""
        if self.spy is None:
            raise AssertionError("this run was not observed: run it with observe=True")
        return self.spy.calls(name)

    def calls(self, name):
        """Each call of NAME (for example 'user32.MessageBoxW') as an argument
        list in the relay trace's form: from the spy when the run was
        observed, else from Wine's relay trace."""
        if self.spy is None:
            return relay_calls(self.stderr, name)
        function = name.split(".", 1)[-1]
        calls = []
        for record in self.spy.calls(function):
            names = _SPY_ARGUMENTS.get(function) or [key for key in record if key not in _NOT_ARGUMENTS]
            calls.append([_as_argument(record.get(key)) for key in names])
        return calls

    @property
    def boxes(self):
        """(text, title, flags, owner) of every MessageBoxW."""
        return [(c[1]["string"], c[2]["string"], c[3]["low32"], c[0]["value"])
                for c in self.calls("user32.MessageBoxW")]

    @property
    def box_windows(self):
        """What the spy read from each box's window: None where the box had
        none (under Wine without a display, MessageBoxW returns at once)."""
        return [record["window"] for record in self.spied("MessageBoxW")]

    @property
    def starts(self):
        """CreateProcessW calls of the starter: every one the spy saw; from the
        relay trace, those naming a launcher (Wine's own services call it too)."""
        if self.spy is not None:
            keys = ("application", "command_line", "inherit", "flags", "environment", "current_directory",
                    "process_attributes", "thread_attributes", "startup", "result", "error", "pid")
            return [{key: record.get(key) for key in keys} for record in self.spy.calls("CreateProcessW")]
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


def _launchers_alive(marker, starter_pid):
    """Launcher processes of one run still alive. Under Wine, every process a
    run starts carries its marker in its Unix environment; Wine's own
    services started meanwhile carry it too, but not the launcher's name. On
    Windows, the launchers are the starter's children."""
    alive = []
    if UNDER_WINE:
        for entry in Path("/proc").iterdir():
            try:
                environ = (entry / "environ").read_bytes()
                command = (entry / "cmdline").read_bytes().lower()
            except OSError:
                continue
            if (b"\0" + marker + b"\0") in (b"\0" + environ) and LAUNCHER_NAME.encode() in command:
                alive.append(entry.name)
        return alive
    if starter_pid is not None:
        alive = launcher_children(_windows_processes(), starter_pid)
    return alive


def launcher_children(processes, starter_pid):
    """The pids among PROCESSES, (pid, parent pid, exe name) as a ToolHelp
    snapshot gives them, of launchers the starter STARTER_PID started."""
    return [pid for pid, parent, name in processes if parent == starter_pid and name.lower() == LAUNCHER_NAME]


def process_entry_type():
    """PROCESSENTRY32W, in types of fixed width, so that its layout can be
    checked on any host: DWORD and LONG are 32 bits on Windows, ULONG_PTR
    pointer-sized."""
    import ctypes

    class Entry(ctypes.Structure):
        _fields_ = [("dwSize", ctypes.c_uint32), ("cntUsage", ctypes.c_uint32), ("th32ProcessID", ctypes.c_uint32),
                    ("th32DefaultHeapID", ctypes.c_size_t), ("th32ModuleID", ctypes.c_uint32),
                    ("cntThreads", ctypes.c_uint32), ("th32ParentProcessID", ctypes.c_uint32),
                    ("pcPriClassBase", ctypes.c_int32), ("dwFlags", ctypes.c_uint32),
                    ("szExeFile", ctypes.c_uint16 * 260)]
    return Entry


def _windows_processes():
    """(pid, parent pid, exe name) of every process, from a ToolHelp snapshot."""
    import ctypes

    Entry = process_entry_type()
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.CreateToolhelp32Snapshot.restype = ctypes.c_void_p
    kernel32.CreateToolhelp32Snapshot.argtypes = (ctypes.c_uint32, ctypes.c_uint32)
    kernel32.Process32FirstW.argtypes = kernel32.Process32NextW.argtypes = (ctypes.c_void_p, ctypes.POINTER(Entry))
    kernel32.CloseHandle.argtypes = (ctypes.c_void_p,)
    snapshot = kernel32.CreateToolhelp32Snapshot(0x2, 0)  # TH32CS_SNAPPROCESS
    if snapshot in (None, ctypes.c_void_p(-1).value):  # INVALID_HANDLE_VALUE
        raise OSError(ctypes.get_last_error(), "CreateToolhelp32Snapshot failed")
    entry = Entry()
    entry.dwSize = ctypes.sizeof(Entry)
    found = []
    more = kernel32.Process32FirstW(snapshot, ctypes.byref(entry))
    while more:
        name = bytes(entry.szExeFile).decode("utf-16-le").split("\0", 1)[0]
        found.append((entry.th32ProcessID, entry.th32ParentProcessID, name))
        more = kernel32.Process32NextW(snapshot, ctypes.byref(entry))
    kernel32.CloseHandle(snapshot)
    return found


def wait_for_launchers(marker, starter_pid=None, limit=60):
    """Waits until the launchers a run started have ended (at most LIMIT
    seconds), so that their reports are complete. Output read through files
    gives no such wait by itself, unlike a pipe the launcher holds."""
    deadline = time.monotonic() + limit
    while _launchers_alive(marker, starter_pid) and time.monotonic() < deadline:
        time.sleep(0.02)


def keep_spy_log(log_path, test_id):
    """A copy of a spy log in ZARN_KEEP_SPY_LOGS, when set (CI uploads them),
    named by the test that made it."""
    folder = os.environ.get("ZARN_KEEP_SPY_LOGS")
    if not folder or not Path(log_path).is_file():
        return
    Path(folder).mkdir(parents=True, exist_ok=True)
    name = test_id.replace("__main__", Path(sys.argv[0]).stem, 1)
    shutil.copyfile(log_path, Path(folder) / f"{name}-{uuid.uuid4().hex[:8]}.jsonl")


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
        self.spy_folder = self.scratch / "spy"  # outside the distribution
        self.spy_log = self.scratch / "spy.jsonl"  # a test may put another file there
        self.test_id = test.id()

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
        """Every entry below the root with its kind and content, by
        entry_key."""
        entries = {}
        for path in sorted(self.root.rglob("*")):
            key = entry_key(path.relative_to(self.root))
            entries[key] = ("dir", None) if path.is_dir() else ("file", path.read_bytes())
        return entries

    def fingerprint(self):
        """Like snapshot, but with each file's size and SHA-256 instead of its
        bytes, for folders that hold large files."""
        entries = {}
        for path in sorted(self.root.rglob("*")):
            key = entry_key(path.relative_to(self.root))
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
        # The marker by which wait_for_launchers finds this run's processes.
        full = {"ZARN_TEST_REPORT": windows_path(self.report_file), "ZARN_TEST_RUN": uuid.uuid4().hex}
        full.update(env or {})
        return full

    def _reports(self):
        if not self.report_file.exists():
            return []
        lines = self.report_file.read_text().splitlines()
        self.report_file.unlink()
        return [json.loads(line) for line in lines]

    def _spy_in_place(self, observe):
        """While the run lasts, the starter file holds the spy copy of itself
        and the spy DLL lies beside it (spy.py)."""
        if not observe:
            return contextlib.nullcontext()
        if SPY is None:
            raise AssertionError("no spy DLL to observe the run with (ZARN_SPY is not set)")
        return spy.in_place(SPY, self.starter, self.spy_folder)

    def _attempt(self, once, env, observe, swap=True):
        """ONCE(full environment) -> (completed, exit code, problem or None),
        with the spy copy in place when OBSERVE (and SWAP: else the caller put
        one there). Under Wine a start that failed is made once more: a failure
        must show again to count."""
        for attempt in (1, 2):
            full_env = self._env(env)
            log_path = self.spy_log
            if observe:
                if log_path.is_file():  # an earlier attempt's
                    log_path.unlink()
                full_env["ZARN_SPY_LOG"] = windows_path(log_path)
                spy.install_dll(SPY, self.spy_folder)
                full_env = spy.search_path(full_env, windows_path(self.spy_folder), ON_WINDOWS)
            with self._spy_in_place(observe and swap):
                completed, exit_code, problem = once(full_env)
                wait_for_launchers(("ZARN_TEST_RUN=" + full_env["ZARN_TEST_RUN"]).encode(),
                                   getattr(completed, "starter_pid", None))
            if observe:
                keep_spy_log(log_path, self.test_id)
            log = spy.Log(log_path, exit_code, completed.stderr) if observe and problem is None else None
            if log is not None:
                problem = log.problem
            if problem is None:
                return Result(completed, self._reports(), exit_code, log)
            self._reports()
            if attempt == 1 and UNDER_WINE:
                print(f"\nWine: {problem}: run once more", file=sys.stderr)
                continue
            raise AssertionError(problem + "; stderr: " + completed.stderr.decode("utf-8", "replace")[-2000:])

    def run(self, args=(), env=None, relay=False, timeout=60, observe=None, wine_trace=False, **kwargs):
        """Runs the starter as a shell would: wine64 STARTER ARGS... under
        Wine, STARTER ARGS... on Windows. OBSERVE (or RELAY, its older name):
        through the spy copy; WINE_TRACE: with Wine's relay trace on stderr."""
        def once(full_env):
            completed = run_wine([self.starter, *args], env=full_env, relay=wine_trace, timeout=timeout, **kwargs)
            completed.starter_pid = getattr(completed, "pid", None)
            return completed, completed.returncode, None
        return self._attempt(once, env, relay if observe is None else observe)

    def start(self, args=(), env=None, **kwargs):
        """Starts the starter and returns at once (a subprocess.Popen)."""
        return subprocess.Popen(host_command([self.starter, *args]), env=wine_env(self._env(env)),
                                stdin=subprocess.DEVNULL, **kwargs)

    def reports(self):
        return self._reports()

    def run_raw(self, command_line, env=None, relay=False, timeout=60, exclusive=None, starter=None,
                directory=None, writer=None, observe=None, wine_trace=False):
        """Runs the starter through the harness with this exact raw command line.

        EXCLUSIVE: a file the harness holds open without sharing meanwhile;
        WRITER: one it holds open for writing, sharing read access.
        STARTER: the Windows path of the program to start (default: the copy
        in the distribution; to observe another, place it with
        place_spy_starter). DIRECTORY: its current directory.
        OBSERVE, RELAY, WINE_TRACE: as for run."""
        line_file = self.scratch / "command_line.bin"
        line_file.write_bytes(command_line.encode("utf-16-le", "surrogatepass"))
        lock = [] if exclusive is None else [windows_path(exclusive)]
        where = [] if directory is None else ["--directory=" + directory]
        if writer is not None:
            where.append("--writer=" + windows_path(writer))

        def once(full_env):
            completed = run_wine([HARNESS, *where, starter or windows_path(self.starter), windows_path(line_file),
                                  *lock], env=full_env, relay=wine_trace, timeout=timeout)
            # The launcher may write to the same console; the harness's line is the last of its kind.
            lines = [line for line in completed.stdout.decode("utf-8", "replace").splitlines()
                     if line.startswith('{"started"')]
            if not lines:
                return completed, None, "the harness printed no outcome"
            outcome = json.loads(lines[-1])
            if not outcome["started"]:
                return completed, None, f"the harness could not start the starter: error {outcome['error']}"
            completed.outcome = outcome
            completed.starter_pid = outcome.get("pid")
            return completed, outcome["exit_code"], None

        result = self._attempt(once, env, relay if observe is None else observe, swap=starter is None)
        result.peak_working_set = result.outcome["peak_working_set"]
        result.peak_commit = result.outcome["peak_commit"]
        return result

    def quoted_starter(self):
        return '"' + windows_path(self.starter) + '"'


def place_spy_starter(path):
    """Puts the spy copy of the starter at PATH, for run_raw(starter=...)
    with observe."""
    path.write_bytes(spy.spy_image(STARTER.read_bytes()))


def wine_prefix():
    """The prefix that wine-run uses: the caller's ZARN_WINE_PREFIX, else the
    build's own, read from the script itself."""
    if os.environ.get("ZARN_WINE_PREFIX"):
        return Path(os.environ["ZARN_WINE_PREFIX"])
    match = re.search(r'^  export WINEPREFIX="([^"$]+)"', Path(WINE_RUN).read_text(), re.M)
    return Path(match.group(1))


def add_drive(test, letter, folder):
    """Makes drive LETTER: of Wine's prefix show FOLDER as its root, until the
    test ends. Wine reads the drive letters from the prefix's dosdevices links;
    on Windows, subst makes the drive."""
    if ON_WINDOWS:
        subprocess.run(["subst", letter + ":", str(folder)], check=True, stdin=subprocess.DEVNULL)
        test.addCleanup(subprocess.run, ["subst", letter + ":", "/d"], stdin=subprocess.DEVNULL)
        return
    link = wine_prefix() / "dosdevices" / (letter.lower() + ":")
    if os.path.lexists(link):
        raise AssertionError(f"drive {letter}: is taken in the Wine prefix")
    link.symlink_to(folder)
    test.addCleanup(link.unlink)


def main():
    """Runs the file's tests. Under Wine a test that failed runs once more
    and counts only if it fails again: Wine now and then fails to start a
    sound program under load, in ways no helper can tell from a real fault.
    The rerun is announced, and so is its verdict on each test. What cannot
    be run again alone (a class or module set-up that failed) counts at once."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    failed, at_once = {}, []
    for test, _ in result.failures + result.errors:
        test = getattr(test, "test_case", test)  # a failed subTest: its whole test
        if isinstance(test, unittest.TestCase):
            failed[test.id()] = test
        else:
            at_once.append(str(test))
    if not failed or ON_WINDOWS:
        sys.exit(0 if result.wasSuccessful() else 1)
    print("\nUnder Wine a failure must show again to count; once more: " + ", ".join(failed), file=sys.stderr)
    second = unittest.TextTestRunner(verbosity=2).run(
        unittest.TestSuite(type(test)(test._testMethodName) for test in failed.values()))
    again = {getattr(test, "test_case", test).id() for test, _ in second.failures + second.errors}
    for name in failed:
        verdict = "failed again: counted" if name in again else "passed the second time: not counted"
        print(f"{name}: {verdict}", file=sys.stderr)
    for name in at_once:
        print(f"{name}: failed, and is not run again: counted", file=sys.stderr)
    sys.exit(0 if second.wasSuccessful() and not at_once and not result.unexpectedSuccesses else 1)
