#!/usr/bin/env python3
"""Draws the throughput chart of docs/performance.md from the JSON that the
benchmarks write with --benchmark_out_format=json, using gnuplot (Debian:
gnuplot-nox).

    bench/plot_throughput.py PARSER.json WRITER.json OUTPUT.png

Each bar is one benchmark's bytes per second in MB/s: the median of the
repetitions when the run had several, otherwise the single run, as the
benchmarks' own report takes it. The chart compares: it shows the tasks that
more than one library ran. Every figure, compared or not, is also printed as
a Markdown table.
"""

import json
import subprocess
import sys

# Benchmarks are named LIBRARY_TASK: one bar per library in each task's
# group, the libraries in this order, the tasks in the order they first appear.
LIBRARIES = {"Olvex": "Olvex", "Expat": "expat", "LibXml2": "libxml2", "Pugixml": "pugixml"}
TASK_LABELS = {
    "Parse": "parse\\n(pugixml: into its tree)",
    "ParseWhole": "parse, as one chunk",
    "ParseLongText": "parse long ASCII text",
    "ParseMultiByteText": "parse multi-byte text",
    "Write": "write\\n(libxml2: xmlTextWriter)",
}


def split_name(name):
    """(library, task) of a benchmark name, or None for another name."""
    library, _, task = name.partition("_")
    if library not in LIBRARIES or not task:
        return None
    return LIBRARIES[library], task.replace("SAX_", "")


def throughput(paths):
    """MB/s per (task, library), from the runs of every file, and the tasks
    in order."""
    result = {}
    tasks = []
    medians = set()
    for path in paths:
        with open(path, encoding="utf-8") as file:
            runs = json.load(file)["benchmarks"]
        for run in runs:
            name = run.get("run_name", run["name"]).split("/")[0]
            median = run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median"
            split = split_name(name)
            if not split or "bytes_per_second" not in run or run.get("error_occurred"):
                continue
            if not (median or run.get("run_type", "iteration") == "iteration"):
                continue
            key = (split[1], split[0])
            if key[0] not in tasks:
                tasks.append(key[0])
            if median or key not in medians:
                result[key] = run["bytes_per_second"] / 1e6
            if median:
                medians.add(key)
    return result, tasks


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    values, tasks = throughput(argv[1:3])
    if not values:
        sys.exit("no benchmark with a throughput in " + " ".join(argv[1:3]))
    libraries = list(LIBRARIES.values())
    print("| task | " + " | ".join(libraries) + " |")
    print("|---|" + "---:|" * len(libraries))
    for task in tasks:
        cells = ["%.0f" % values[(task, library)] if (task, library) in values else "" for library in libraries]
        print("| %s | %s |" % (TASK_LABELS.get(task, task).replace("\\n", " "), " | ".join(cells)))
    tasks = [task for task in tasks if sum((task, library) in values for library in libraries) > 1]
    if not tasks:
        sys.exit("no task that more than one library ran")
    rows = []
    for task in tasks:
        cells = ["%.1f" % values[(task, library)] if (task, library) in values else "NaN" for library in libraries]
        rows.append('"%s" %s' % (TASK_LABELS.get(task, task), " ".join(cells)))
    # The bars take their titles from a header line, the labels take none.
    bars = "task " + " ".join(libraries) + "\n" + "\n".join(rows) + "\ne\n"
    labels = "\n".join(rows) + "\ne\n"
    count = len(libraries)
    # Clustered bars are 1/(count + 1) wide; bar k of a cluster sits this far
    # from the cluster's middle.
    offsets = [(k - (count - 1) / 2) / (count + 1) for k in range(count)]
    script = [
        'set terminal pngcairo size 1000,540 font "DejaVu Sans,11"',
        'set output "%s"' % argv[3],
        'set title "Throughput on generated 32 MB documents (MB/s, higher is better)"',
        "set style data histograms",
        "set style histogram clustered gap 1",
        "set style fill solid 0.85 border -1",
        "set boxwidth 1",
        "set key outside right top",
        "set bmargin 4",
        "set xrange [-0.6:%f]" % (len(tasks) - 0.4),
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
