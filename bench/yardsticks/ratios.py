"""Whole-program figures measured side by side with their yardsticks: each
pair is run in turn, eleven times, on the same machine at the same moment,
and the medians are compared as a ratio. Never a pass or
fail: load changes the times, the ratios hold better.
Usage: ratios.py BUILD_DIR [ROUNDS]"""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"


def run_once(command, stdin_path=None, cwd=None, before=None):
    """Wall microseconds and peak resident KiB of one whole process."""
    if before:
        before()
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter_ns()
    child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=cwd)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter_ns() - start) / 1000
    if stdin_path:
        stdin.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode not in (0,):
        raise SystemExit("ratios: %s ended with %d" % (command[0], child.returncode))
    return wall, usage.ru_maxrss


def side_by_side(rounds, left, right):
    """Medians of `rounds` alternating runs: (left us, right us, left KiB)."""
    lefts, rights, peaks = [], [], []
    for _ in range(rounds):
        wall, peak = run_once(**left)
        lefts.append(wall)
        peaks.append(peak)
        rights.append(run_once(**right)[0])
    return statistics.median(lefts), statistics.median(rights), max(peaks)


def row(work, ours, yardstick, ratio):
    print("%-46s %10s %10s %9s" % (work, ours, yardstick, ratio))


def ms(us):
    return "%.1f ms" % (us / 1000)


def generated_library(folder, count=1000):
    """ECOSTRESS-style text spectra: 2,151 pairs, descending nm, percent."""
    os.makedirs(folder)
    for s in range(1, count + 1):
        lines = ["Name: Generated %d" % s, "Type: Mineral", "Class: Test",
                 "Sample No.: G%04d" % s, "Description: generated spectrum %d" % s,
                 "X Units: Wavelength (nanometers)", "Y Units: Reflectance (percent)",
                 "Number of X Values: 2151", ""]
        for i in range(2150, -1, -1):
            w = 350 + i
            value = 40 + 20 * math.sin(w / 97.0 + s) - 15 * math.exp(-(((w - 2206) / 12) ** 2))
            lines.append("%.1f\t%.4f" % (w, value))
        with open(os.path.join(folder, "mineral.generated.s%04d.txt" % s), "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    litvis = os.path.join(build, "litvis")
    floor = os.path.join(build, "bench", "litvis_tour_floor")
    empty = os.path.join(build, "bench", "litvis_empty_program")
    control = os.path.join(ROOT, "data", "control")
    data = os.path.join(ROOT, "data", "data")
    disks = ["--display", "transcript", "--control-disk", control, "--data-disk", data]
    work = tempfile.mkdtemp(prefix="litvis-ratios-")
    try:
        listing = subprocess.run([litvis, "list", "--format", "csv"], capture_output=True,
                                 check=True).stdout.decode("utf-8", "replace").splitlines()
        count = len(listing) - 1
        tour_input = os.path.join(work, "tour.in")
        with open(tour_input, "w") as f:
            f.write("\n")
            for i in range(1, count + 1):
                f.write("%d\n" % i + "\n" * 8)
            f.write("-1\n")
        quit_input = os.path.join(work, "quit.in")
        with open(quit_input, "w") as f:
            f.write("\n-1\n")
        with open(tour_input, "rb") as f:
            tour_bytes = len(subprocess.run([litvis] + disks, stdin=f, capture_output=True).stdout)

        print("side by side, medians of %d runs each, whole processes" % rounds)
        row("work", "litvis", "yardstick", "ratio")
        tour = dict(command=[litvis] + disks, stdin_path=tour_input)
        ours, theirs, peak = side_by_side(rounds, tour, dict(
            command=[floor, control, data, str(tour_bytes)]))
        row("tour of %d entries / floor program" % count, ms(ours), ms(theirs),
            "%.2fx" % (ours / theirs))
        ours, theirs, _ = side_by_side(rounds, tour, dict(
            command=[PYTHON, os.path.join(HERE, "tour_numpy.py"), control, data]))
        row("tour / Python with numpy, continuum, minima", ms(ours), ms(theirs),
            "%.1fx faster" % (theirs / ours))
        ours, theirs, _ = side_by_side(rounds, dict(command=[litvis] + disks,
                                                    stdin_path=quit_input),
                                       dict(command=[empty]))
        row("banner to menu to quit / empty program", ms(ours), ms(theirs),
            "%.2fx" % (ours / theirs))

        images = os.path.join(work, "images")
        subprocess.run([os.path.join(ROOT, "tests", "fixtures", "images",
                                     "make-bundled-images.sh"), images],
                       check=True, capture_output=True)
        image = os.path.join(images, "control.hdm")
        data_image = os.path.join(images, "data.img")
        if os.path.exists(image) and os.path.exists(data_image):
            ours, theirs, _ = side_by_side(
                rounds,
                dict(command=[litvis, "--display", "transcript", "--control-disk", image,
                              "--data-disk", data_image], stdin_path=quit_input),
                dict(command=[litvis] + disks, stdin_path=quit_input))
            row("banner to quit, FAT12 images / folders", ms(ours), ms(theirs),
                "%.2fx" % (ours / theirs))

        out = os.path.join(work, "export")
        fresh = dict(command=[litvis, "export", "--out", out],
                     before=lambda: shutil.rmtree(out, ignore_errors=True))
        python_out = os.path.join(work, "export-python")
        ours, theirs, _ = side_by_side(rounds, fresh, dict(
            command=[PYTHON, os.path.join(HERE, "export_numpy.py"), data, python_out],
            before=lambda: shutil.rmtree(python_out, ignore_errors=True)))
        row("export CSV and JSON / Python export script", ms(ours), ms(theirs),
            "%.1fx faster" % (theirs / ours))
        # The fresh runs leave an export in place to replace.
        replace = dict(command=[litvis, "export", "--replace", "--out", out])
        ours, theirs, _ = side_by_side(rounds, replace, fresh)
        row("export --replace over an earlier / fresh", ms(ours), ms(theirs),
            "%.2fx" % (ours / theirs))

        library = os.path.join(work, "library")
        generated_library(library)
        made = os.path.join(work, "disks")
        envi = os.path.join(work, "envi")
        make_rounds = max(3, rounds // 3)
        ours, theirs, peak = side_by_side(make_rounds, dict(
            command=[litvis, "make-disk", "--auto", "--split", "--library", library,
                     "--control-disk", os.path.join(made, "control"),
                     "--data-disk", os.path.join(made, "data")],
            before=lambda: shutil.rmtree(made, ignore_errors=True)), dict(
            command=[PYTHON, os.path.join(HERE, "library_numpy.py"), library, envi],
            before=lambda: shutil.rmtree(envi, ignore_errors=True)))
        row("make-disk of 1,000 spectra / Python ENVI", ms(ours), ms(theirs),
            "%.1fx faster" % (theirs / ours))
        row("make-disk peak memory", "%d MiB" % (peak // 1024), "", "")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
