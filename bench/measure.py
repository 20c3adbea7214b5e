"""Measures the starter under Wine and prints one table; bench/run calls it.

    measure.py BUILD_DIR

BUILD_DIR is a Windows build tree with the starter and the bench programs
built, and its Wine server already up (wine-run --start). Every figure comes
from bench_harness.exe, which starts the programs from the Windows side; a
run that fails to start or exits with another code than 0 stops the
benchmark before anything is printed.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

import pefile

START_ROUNDS = 100  # starts differ by a few percent: many runs settle the medians
READ_ROUNDS = 15
MIB = 1024 * 1024
READ_SIZES = [("empty", 0), ("1 MiB", MIB), ("64 MiB", 64 * MIB), ("256 MiB", 256 * MIB)]

# Ignored lines of the kinds a hand-edited file holds; the valid lines come
# last, so the reader has to get through the whole file to find them.
FILLER = (b"# Switch versions by editing the two lines at the end of this file.\n"
          b"\n"
          b"# Installed: game-1.0 game-1.1 game-1.2 game-1.3\n"
          b"current = game-1.1\n"
          b"previous=game-1.1-beta\n"
          b"channel=game-2\n")
VALID_LINES = b"current=game-1.3\nprevious=game-1.2\n"


class BenchError(Exception):
    pass


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def write_game_folder_file(path, size):
    """SIZE bytes: filler lines, then the valid ones at the very end."""
    whole_lines = FILLER * (MIB // len(FILLER))
    rest = max(size - len(VALID_LINES), 0)
    with path.open("wb") as file:
        while rest > len(whole_lines):
            file.write(whole_lines)
            rest -= len(whole_lines)
        if rest:
            file.write(whole_lines[:rest - 1] + b"\n")  # the valid lines start a line of their own
        if size:
            file.write(VALID_LINES)


def lay_out(root, starter, launcher, game_folder_file=None):
    """A distribution: the starter, and the launcher in game and game-1.3."""
    root.mkdir(parents=True)
    shutil.copy(starter, root / "zarn_starter.exe")
    for folder in ("game", "game-1.3"):
        (root / folder).mkdir()
        shutil.copy(launcher, root / folder / "zarn_launcher.exe")
    if game_folder_file is not None:
        os.link(game_folder_file, root / "game_folder.txt")
    return root


def case(name, mode, program, arguments, directory):
    command_line = f'"{windows_path(program)}"' + "".join(f" {argument}" for argument in arguments)
    return "\t".join([name, mode, windows_path(program), command_line, windows_path(directory)])


def run_harness(build, work, rounds, cases):
    """Runs every case ROUNDS times, alternated; returns name -> records."""
    case_file = work / "cases.txt"
    case_file.write_text("\n".join(cases) + "\n", encoding="utf-8")
    harness = build / "bench" / "bench_harness.exe"
    env = dict(os.environ, WINEDEBUG="-all", ZARN_STARTER_WAIT="1")
    try:
        completed = subprocess.run([str(build / "wine-run"), str(harness), str(rounds), windows_path(case_file)],
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=1800)
    except subprocess.TimeoutExpired:
        raise BenchError("the harness did not finish within 30 minutes") from None
    if completed.returncode != 0:
        raise BenchError(f"the harness failed ({completed.returncode}): "
                         + completed.stderr.decode("utf-8", "replace").strip())
    records = {}
    for line in completed.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if record.get("started") is False:
            raise BenchError(f"{record['case']}: the program did not start (Windows error {record['error']})")
        if record["exit_code"] != 0:
            raise BenchError(f"{record['case']}: exit code {record['exit_code']}, not 0")
        records.setdefault(record["case"], []).append(record)
    for one in cases:
        name = one.split("\t")[0]
        if len(records.get(name, [])) != rounds:
            raise BenchError(f"{name}: {len(records.get(name, []))} runs reported, {rounds} expected")
    return records


def spread(records, field):
    values = [record[field] for record in records]
    return statistics.median(values), min(values), max(values)


def ms(records):
    median, low, high = spread(records, "seconds")
    return f"{median * 1e3:.1f} ms ({low * 1e3:.1f}–{high * 1e3:.1f})"


def quartile_spread(records):
    """The distance between the first and third quartiles of the times."""
    quartiles = statistics.quantiles([record["seconds"] for record in records], n=4)
    return quartiles[2] - quartiles[0]


def median_of(records, field="seconds"):
    return statistics.median(record[field] for record in records)


def image_sizes(path):
    """Bytes in the file: total, and code, data, resources and headers apart."""
    image = pefile.PE(str(path), fast_load=True)
    sizes = {"total": path.stat().st_size, "code": 0, "data": 0, "resources": 0,
             "headers": image.OPTIONAL_HEADER.SizeOfHeaders}
    for section in image.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name == ".rsrc":
            kind = "resources"
        elif section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_CNT_CODE"]:
            kind = "code"
        else:
            kind = "data"
        sizes[kind] += section.SizeOfRawData
    # What lies past the last section: a signature, for one.
    sizes["other"] = sizes["total"] - sum(sizes[kind] for kind in ("code", "data", "resources", "headers"))
    image.close()
    return sizes


def verdict(met):
    return "met" if met else "missed"


def start_overhead(build, work):
    """The starter in wait mode, the two floors and the launcher alone."""
    bench = build / "bench"
    start = lay_out(work / "start", build / "zarn_starter.exe", bench / "bench_quick_launcher.exe")
    for program in ("bench_floor.exe", "bench_floor_conventional.exe"):
        shutil.copy(bench / program, start / program)
    launcher = windows_path(start / "game" / "zarn_launcher.exe")
    runs = run_harness(build, work, START_ROUNDS, [
        case("starter", "time", start / "zarn_starter.exe", [], start),
        case("floor", "time", start / "bench_floor.exe", [launcher], start),
        case("conventional", "time", start / "bench_floor_conventional.exe", [launcher], start),
        case("direct", "time", start / "game" / "zarn_launcher.exe", [], start),
    ])

    def ratio(name, against):
        return median_of(runs[name]) / median_of(runs[against])

    starter_floor = ratio("starter", "floor")
    return [
        ["start: starter in wait mode against the floor", ms(runs["starter"]), ms(runs["floor"]),
         f"starter/floor {starter_floor:.3f}", f"≤ 1.03: {verdict(starter_floor <= 1.03)}"],
        ["start: conventional floor against the floor", ms(runs["conventional"]), ms(runs["floor"]),
         f"conventional/floor {ratio('conventional', 'floor'):.3f}", ""],
        ["start: starter against the launcher started directly", ms(runs["starter"]), ms(runs["direct"]),
         f"starter/direct {ratio('starter', 'direct'):.3f}", ""],
    ]


def game_folder_growth(build, work):
    """The starter on ever larger files, against the plain loop over each."""
    bench = build / "bench"
    cases = []
    for label, size in READ_SIZES:
        folder = work / f"read-{size}"
        folder.mkdir()
        text = folder / "game_folder.txt"
        write_game_folder_file(text, size)
        timed = lay_out(folder / "timed", build / "zarn_starter.exe", bench / "bench_quick_launcher.exe", text)
        held = lay_out(folder / "held", build / "zarn_starter.exe", bench / "bench_hold_launcher.exe", text)
        shutil.copy(bench / "bench_read_loop.exe", folder / "read_loop.exe")
        cases += [case(f"starter {label}", "time", timed / "zarn_starter.exe", [], timed),
                  case(f"loop {label}", "time", folder / "read_loop.exe", [windows_path(text)], folder),
                  case(f"peak {label}", "peak", held / "zarn_starter.exe", [], held)]
    runs = run_harness(build, work, READ_ROUNDS, cases)

    rows = []
    for label, size in READ_SIZES:
        ratio, goal = "", ""
        if size:
            starter_time = median_of(runs[f"starter {label}"]) - median_of(runs["starter empty"])
            loop_time = median_of(runs[f"loop {label}"]) - median_of(runs["loop empty"])
            # A reading time inside the start's own spread is no measurement.
            measurable = (starter_time > quartile_spread(runs["starter empty"])
                          and loop_time > quartile_spread(runs["loop empty"]))
            if measurable:
                ours, plain = size / MIB / starter_time, size / MIB / loop_time
                ratio = f"throughput {ours:.0f} / {plain:.0f} MiB/s = {ours / plain:.2f}"
            else:
                ratio = "reading time within the start's spread"
            if size >= 64 * MIB:
                goal = f"≥ 0.8: {verdict(measurable and ours / plain >= 0.8)}"
        rows.append([f"game_folder.txt {label}: wall time, starter against the plain loop",
                     ms(runs[f"starter {label}"]), ms(runs[f"loop {label}"]), ratio, goal])
    empty_peak = median_of(runs["peak empty"], "peak_working_set")
    for label, size in READ_SIZES:
        median, low, high = spread(runs[f"peak {label}"], "peak_working_set")
        growth = (median - empty_peak) / 1024
        rows.append([f"game_folder.txt {label}: starter's peak working set",
                     f"{median / 1024:.0f} KiB ({low / 1024:.0f}–{high / 1024:.0f})", "",
                     f"{growth:+.0f} KiB against empty", f"≤ +64 KiB: {verdict(growth <= 64)}"])
    return rows


def image_size(build):
    starter = image_sizes(build / "zarn_starter.exe")
    floor = image_sizes(build / "bench" / "bench_floor_conventional.exe")
    return [[f"image: {kind} (bytes, starter against the conventional floor)", f"{starter[kind]:,}",
             f"{floor[kind]:,}", "", ""]
            for kind in ("total", "code", "data", "resources", "headers", "other")
            if kind != "other" or starter[kind] or floor[kind]]


def measure(build):
    work = build / "bench-runs"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    try:
        return start_overhead(build, work) + game_folder_growth(build, work) + image_size(build)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def print_table(rows):
    header = ["Measure", "Starter", "Compared with", "Ratio", "Goal"]
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print(f"Times: median (min–max) of {START_ROUNDS} alternated runs each for the start, "
          f"{READ_ROUNDS} for the file; throughput counts the time above the empty file's.")


def main():
    build = Path(sys.argv[1]).resolve()
    try:
        rows = measure(build)
    except BenchError as error:
        print(f"bench: {error}; no figures printed", file=sys.stderr)
        return 1
    print_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
