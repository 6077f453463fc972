#!/usr/bin/env python3
"""Times `olvex check` against expat's `xmlwf -n` on documents shaped to make
a namespace-aware reader slow, and measures the peak memory of each.

    python3 bench/HostileShapes.py OLVEX [--count N] [--runs R] [--uri-mb M]
                                   [--work DIR] [--xmlwf PATH]

OLVEX is a release build of the tool (cmake --preset bench builds one in
build/bench/cli/olvex). xmlwf comes with Debian's expat package; it is a
peer to compare with, not something the library needs. The documents are
written into DIR (a temporary folder by default, removed at the end):

- many-prefixes: one element with N declarations xmlns:pI="uI", each prefix
  used by one attribute pI:a="1";
- deep-declarations: N nested elements, each declaring a new prefix and
  using the outermost one (z:a);
- one-prefix: one declaration and N attributes with its prefix, the linear
  shape to compare the others with;
- long-namespace-name: an element in a namespace whose name is M MB long.

Each program reads each document R times, the runs of the two interleaved,
and the best time counts, since the machine may be shared and noisy; the
peak resident size is the largest that /usr/bin/time reports over the runs.
Both programs must accept every document.
"""

import argparse
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile


def write_empty_element(path, start, attributes):
    with open(path, "w") as out:
        out.write(start)
        for attribute in attributes:
            out.write(attribute)
        out.write("/>\n")


def write_many_prefixes(path, count):
    write_empty_element(path, "<r", itertools.chain((f' xmlns:p{i}="u{i}"' for i in range(count)),
                                                    (f' p{i}:a="1"' for i in range(count))))


def write_deep_declarations(path, count):
    with open(path, "w") as out:
        out.write('<z:r xmlns:z="uz">')
        for i in range(count):
            out.write(f'<e xmlns:p{i}="u{i}" z:a="1">')
        out.write("</e>" * count)
        out.write("</z:r>\n")


def write_one_prefix(path, count):
    write_empty_element(path, '<r xmlns:p="u"', (f' p:a{i}="1"' for i in range(count)))


def write_long_namespace_name(path, megabytes):
    chunk = "u" * (1 << 20)
    with open(path, "w") as out:
        out.write('<p:r xmlns:p="')
        for _ in range(megabytes):
            out.write(chunk)
        out.write('"/>\n')


def measure(command):
    """Seconds elapsed and peak resident kilobytes of one run."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    report = result.stderr
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{report[-2000:]}")
    elapsed = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", report)
    hours, minutes, seconds = elapsed.groups()
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1))
    return int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds), peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("olvex")
    parser.add_argument("--count", type=int, default=300000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--uri-mb", type=int, default=100)
    parser.add_argument("--work")
    parser.add_argument("--xmlwf", default=shutil.which("xmlwf"))
    arguments = parser.parse_args()
    if not arguments.xmlwf:
        sys.exit("xmlwf not found: install Debian's expat package, or name it with --xmlwf")

    work = arguments.work or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    shapes = [
        ("many-prefixes", lambda path: write_many_prefixes(path, arguments.count)),
        ("deep-declarations", lambda path: write_deep_declarations(path, arguments.count)),
        ("one-prefix", lambda path: write_one_prefix(path, arguments.count)),
        ("long-namespace-name", lambda path: write_long_namespace_name(path, arguments.uri_mb)),
    ]
    programs = [
        ("olvex check", [arguments.olvex, "check", "-q"]),
        ("xmlwf -n", [arguments.xmlwf, "-n"]),
    ]
    print(f"{'document':<22}{'size':>10}  {'program':<12}{'best s':>9}{'peak MB':>10}")
    try:
        for name, write in shapes:
            path = os.path.join(work, name + ".xml")
            write(path)
            size = os.path.getsize(path)
            best = {program: float("inf") for program, _ in programs}
            peak = {program: 0 for program, _ in programs}
            for _ in range(arguments.runs):
                for program, command in programs:
                    seconds, kilobytes = measure(command + [path])
                    best[program] = min(best[program], seconds)
                    peak[program] = max(peak[program], kilobytes)
            for program, _ in programs:
                print(f"{name:<22}{size / 1e6:>8.1f}MB  {program:<12}{best[program]:>9.2f}"
                      f"{peak[program] / 1024:>10.0f}")
            ratio = best["olvex check"] / max(best["xmlwf -n"], 0.01)
            print(f"{'':<22}{'':>10}  ratio {ratio:.2f}, olvex peak {peak['olvex check'] * 1024 / size:.2f}x the size")
            os.remove(path)
    finally:
        if not arguments.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
