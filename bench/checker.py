"""Measures the Linux checker and prints one table; bench/checker calls it.

    checker.py BUILD_DIR

BUILD_DIR is a host build tree with zarn_check and bench_checker built.
Two costs that grow with what a distribution holds:

- The report on game_folder.txt: the same files as bench/run's (filler
  lines of a hand-edited file, the valid lines at the very end), timed in
  one process against the starter's own reader on the same file, and as the
  whole zarn_check run. Per MiB: the time above the empty file's, divided
  by the size.
- The load check of a launcher that imports 1 or 256 DLLs, each lying
  beside it, in a folder of 50,000 other files.
"""

import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "pe"))
from test_pe import image  # noqa: E402

MIB = 1024 * 1024
ROUNDS = 15
FILLER = (b"# Switch versions by editing the two lines at the end of this file.\n"
          b"\n"
          b"# Installed: game-1.0 game-1.1 game-1.2 game-1.3\n"
          b"current = game-1.1\n"
          b"previous=game-1.1-beta\n"
          b"channel=game-2\n")
VALID_LINES = b"current=game-1.3\nprevious=game-1.2\n"
OTHER_FILES = 50_000


def write_game_folder_file(path, size):
    """SIZE bytes: filler lines, then the valid ones at the very end."""
    data = bytearray()
    if size:
        body = FILLER * ((size - len(VALID_LINES)) // len(FILLER) + 1)
        data = body[:size - len(VALID_LINES) - 1] + b"\n" + VALID_LINES
    path.write_bytes(bytes(data))


def pe(imports, dll):
    """A small x86-64 image: headers and one section holding an import
    table that names IMPORTS, each with an empty address table."""
    return image(imports=imports, characteristics=0x2022 if dll else 0x0022)


def timed(command, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def bench(build, mode, path):
    out = subprocess.run([str(build / "bench" / "bench_checker"), mode, str(path), str(ROUNDS)],
                         capture_output=True, check=True, text=True).stdout
    return json.loads(out)


def report_rows(build, work):
    check = build / "checker" / "zarn_check"
    rows, base = [], None
    for label, size in [("empty", 0), ("16 MiB", 16 * MIB), ("64 MiB", 64 * MIB)]:
        folder = work / f"file-{size}"
        folder.mkdir()
        write_game_folder_file(folder / "game_folder.txt", size)
        inside = bench(build, "report", folder)
        whole = timed([str(check), str(folder)], rounds=5 if size else ROUNDS)
        if base is None:
            base = (inside, whole)
            rows.append([f"game_folder.txt {label}: report / starter's reader / whole zarn_check",
                         f"{inside['report_ms']:.2f} ms / {inside['reader_ms']:.2f} ms / {whole:.1f} ms", ""])
            continue
        mib = size / MIB
        report = (inside["report_ms"] - base[0]["report_ms"]) / mib
        reader = (inside["reader_ms"] - base[0]["reader_ms"]) / mib
        run = (whole - base[1]) / mib
        rows.append([f"game_folder.txt {label}: per MiB, report / starter's reader / whole zarn_check",
                     f"{report:.2f} / {reader:.2f} / {run:.2f} ms",
                     f"report/reader {report / reader:.1f}; report within 2 ms per MiB: {'met' if report <= 2 else 'missed'}"])
        (folder / "game_folder.txt").unlink()
    return rows


def load_rows(build, work):
    check = build / "checker" / "zarn_check"
    rows = []
    for count in (1, 256):
        folder = work / f"load-{count}" / "game"
        folder.mkdir(parents=True)
        dll = pe([], dll=True)
        names = [f"zarnbench{i}.dll" for i in range(count)]
        for name in names:
            (folder / name).write_bytes(dll)
        (folder / "zarn_launcher.exe").write_bytes(pe(names, dll=False))
        for i in range(OTHER_FILES):
            (folder / f"other-{i:05}.dat").touch()
        inside = bench(build, "load", folder / "zarn_launcher.exe")
        if inside["problems"] != 0:
            raise SystemExit(f"bench: the launcher with {count} DLLs does not load: {inside}")
        whole = timed([str(check), str(folder.parent)])
        rows.append([f"load check: {count} DLL{'s' if count > 1 else ''} beside the launcher, {OTHER_FILES} other files",
                     f"{inside['first_ms']:.2f} ms first, {inside['load_ms']:.2f} ms median",
                     f"whole zarn_check {whole:.1f} ms"])
    return rows


def main():
    build = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory(prefix="zarn-bench-") as scratch:
        rows = report_rows(build, Path(scratch)) + load_rows(build, Path(scratch))
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    print("| Measure | Time | Compared |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
    print(f"\nIn one process: median of {ROUNDS} runs (and the load check's first run); whole zarn_check: "
          f"median of {ROUNDS} runs (5 for the large files), start included.")


if __name__ == "__main__":
    main()
