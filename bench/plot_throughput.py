#!/usr/bin/env python3
"""Draws the throughput chart of docs/performance.md from the JSON that the
benchmarks write with --benchmark_out_format=json, using gnuplot (Debian:
gnuplot-nox).

    bench/plot_throughput.py PARSER.json WRITER.json OUTPUT.png

Each bar is one benchmark's bytes per second in MB/s: the median of the
repetitions when the run had several, otherwise the single run, as the
benchmarks' own report takes it.
"""

import json
import subprocess
import sys

# Benchmark name: (task, library). The columns appear in this order.
LIBRARIES = ["Olvex", "expat", "libxml2", "pugixml"]
BENCHMARKS = {
    "Olvex_Parse": ("parse", "Olvex"),
    "Expat_Parse": ("parse", "expat"),
    "LibXml2_SAX_Parse": ("parse", "libxml2"),
    "Pugixml_Parse": ("parse", "pugixml"),
    "Olvex_Write": ("write", "Olvex"),
    "LibXml2_Write": ("write", "libxml2"),
}
TASKS = {"parse": "parse (SAX; pugixml: tree)", "write": "write (libxml2: xmlTextWriter)"}


def throughput(paths):
    """MB/s per (task, library), from the runs of every file."""
    result = {}
    medians = set()
    for path in paths:
        with open(path, encoding="utf-8") as file:
            runs = json.load(file)["benchmarks"]
        for run in runs:
            name = run.get("run_name", run["name"]).split("/")[0]
            median = run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median"
            if name not in BENCHMARKS or "bytes_per_second" not in run or run.get("error_occurred"):
                continue
            if not (median or run.get("run_type", "iteration") == "iteration"):
                continue
            key = BENCHMARKS[name]
            if median or key not in medians:
                result[key] = run["bytes_per_second"] / 1e6
            if median:
                medians.add(key)
    return result


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    values = throughput(argv[1:3])
    if not values:
        sys.exit("no benchmark with a throughput in " + " ".join(argv[1:3]))
    rows = []
    for task, label in TASKS.items():
        cells = ["%.1f" % values[(task, library)] if (task, library) in values else "NaN" for library in LIBRARIES]
        rows.append('"%s" %s' % (label, " ".join(cells)))
    # The bars take their titles from a header line, the labels take none.
    bars = "task " + " ".join(LIBRARIES) + "\n" + "\n".join(rows) + "\ne\n"
    labels = "\n".join(rows) + "\ne\n"
    count = len(LIBRARIES)
    # Clustered bars are 1/(count + 1) wide; bar k of a cluster sits this far
    # from the cluster's middle.
    offsets = [(k - (count - 1) / 2) / (count + 1) for k in range(count)]
    script = [
        'set terminal pngcairo size 900,520 font "DejaVu Sans,11"',
        'set output "%s"' % argv[3],
        'set title "Throughput on the generated 32 MB document (MB/s, higher is better)"',
        "set style data histograms",
        "set style histogram clustered gap 1",
        "set style fill solid 0.85 border -1",
        "set boxwidth 1",
        "set key outside right top",
        "set xrange [-0.6:%f]" % (len(TASKS) - 0.4),
        "set grid ytics",
        "set yrange [0:*]",
        "set ylabel 'MB/s'",
        "set datafile missing 'NaN'",
        "plot " + ", ".join(
            ["'-' using %d:xtic(1) title columnheader(%d)" % (column, column) for column in range(2, count + 2)]
            + ["'-' using ($0%+.2f):%d:(sprintf('%%.0f', $%d)) with labels offset 0,0.7 notitle"
               % (offsets[k], k + 2, k + 2) for k in range(count)]),
    ]
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n" + bars * count + labels * count, text=True, check=True)


if __name__ == "__main__":
    main(sys.argv)
