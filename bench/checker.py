"""Measures the Linux checker and prints one table; bench/checker calls it.

    checker.py BUILD_DIR

BUILD_DIR is a host build tree with zarn_check and bench_checker built.
Two costs that grow with what a distribution holds:

- The report on game_folder.txt: the same files as bench/run's (filler
  lines of a hand-edited file, the valid lines at the very end), timed in
  one process against the starter's own reader on the same file, and as the
  whole zarn_check run. Per MiB: the time above the empty file's, divided
  by the size.
- The whole zarn_check run on a distribution against a C floor
  (bench_checker_floor) that lists the launcher's folder once and reads
  each file once, both timed here from their start to their end in turns:
  per DLL the launcher imports from beside it (the time above one DLL's,
  over 255 more), and as 1,000 to 200,000 other files lie beside it.

Everything runs on the last CPU, which keeps the times of short runs steady.
"""

import json
import os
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
# The floor comparisons: the DLLs a launcher imports beyond the first, and
# the numbers of other files beside it.
PER_DLL_EXTRA = 255
FOLDER_SIZES = [1_000, 10_000, 50_000, 200_000]
ROUNDS_PER_DLL = 41
ROUNDS_PER_SIZE = 15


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


def alternated(commands, rounds):
    """Runs each command ROUNDS times, in turn, each round starting at
    another one; returns each one's median milliseconds. Every run must exit
    with 0: a check that finds a problem is not what is measured."""
    times = [[] for _ in commands]
    for round_number in range(rounds + 1):  # the first round only warms the caches
        for step in range(len(commands)):
            which = (round_number + step) % len(commands)
            start = time.perf_counter()
            code = subprocess.run(commands[which], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            elapsed = (time.perf_counter() - start) * 1000
            if code != 0:
                raise SystemExit(f"bench: {' '.join(map(str, commands[which]))} exited with {code}, not 0")
            if round_number:
                times[which].append(elapsed)
    return [statistics.median(one) for one in times]


def distribution(work, name, dll_count):
    """A distribution whose launcher, in game, imports DLL_COUNT DLLs lying
    beside it; returns the launcher's folder."""
    folder = work / name / "game"
    folder.mkdir(parents=True)
    dll = pe([], dll=True)
    names = [f"zarnbench{i}.dll" for i in range(dll_count)]
    for dll_name in names:
        (folder / dll_name).write_bytes(dll)
    (folder / "zarn_launcher.exe").write_bytes(pe(names, dll=False))
    return folder


def add_other_files(folder, first, last):
    for i in range(first, last):
        (folder / f"other-{i:06}.dat").touch()


def floor_rows(build, work):
    """The whole zarn_check run against the floor's, in one run of this
    script: per DLL, and as the launcher's folder fills with other files."""
    check = build / "checker" / "zarn_check"
    floor = build / "bench" / "bench_checker_floor"
    rows = []

    few, many = 1, 1 + PER_DLL_EXTRA
    folders = {count: distribution(work, f"dlls-{count}", count) for count in (few, many)}
    commands = []
    for count in (few, many):
        commands += [[str(check), str(folders[count].parent)], [str(floor), str(folders[count]), "zarn_launcher.exe"]]
    check_few, floor_few, check_many, floor_many = alternated(commands, ROUNDS_PER_DLL)
    per_check = (check_many - check_few) / PER_DLL_EXTRA * 1000
    per_floor = (floor_many - floor_few) / PER_DLL_EXTRA * 1000
    ratio = per_check / per_floor
    rows.append([f"per DLL beside the launcher ({few} against {many} DLLs): zarn_check / floor",
                 f"{per_check:.1f} / {per_floor:.1f} µs",
                 f"ratio {ratio:.2f}; at most 3: {'met' if ratio <= 3 else 'missed'}"])
    rows.append([f"the {few}-DLL and {many}-DLL runs: zarn_check / floor",
                 f"{check_few:.2f} / {floor_few:.2f} ms; {check_many:.2f} / {floor_many:.2f} ms", ""])

    folder = distribution(work, "files", 1)
    done, previous = 0, None
    for count in FOLDER_SIZES:
        add_other_files(folder, done, count)
        done = count
        check_time, floor_time = alternated([[str(check), str(folder.parent)],
                                             [str(floor), str(folder), "zarn_launcher.exe"]], ROUNDS_PER_SIZE)
        growth = ""
        if previous is not None:
            # Time per 1,000 files added since the last size: constant when linear.
            added = (count - previous[0]) / 1000
            growth = (f"per 1,000 files added: {(check_time - previous[1]) / added:.3f} / "
                      f"{(floor_time - previous[2]) / added:.3f} ms")
        ratio = check_time / floor_time
        goal = f"; at most 2: {'met' if ratio <= 2 else 'missed'}" if count == FOLDER_SIZES[-1] else ""
        rows.append([f"{count:,} other files beside the launcher: zarn_check / floor",
                     f"{check_time:.2f} / {floor_time:.2f} ms",
                     f"ratio {ratio:.2f}{goal}" + (f"; {growth}" if growth else "")])
        previous = (count, check_time, floor_time)
    return rows


def main():
    build = Path(sys.argv[1]).resolve()
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})  # the programs run here inherit it
    with tempfile.TemporaryDirectory(prefix="zarn-bench-") as scratch:
        rows = report_rows(build, Path(scratch)) + floor_rows(build, Path(scratch))
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    print("| Measure | Time | Compared |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
    print(f"\nIn one process: median of {ROUNDS} runs; whole zarn_check runs: median of {ROUNDS} "
          f"(5 for the large files), start included. Against the floor: medians of {ROUNDS_PER_DLL} "
          f"(per DLL) and {ROUNDS_PER_SIZE} (other files) runs of each, alternated, start included.")


if __name__ == "__main__":
    main()
