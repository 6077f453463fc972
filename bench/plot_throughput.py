#!/usr/bin/env python3
"""Draws the throughput chart of docs/performance.md from the JSON that
OlvexThroughputBenchmark writes with --benchmark_out_format=json, using
gnuplot (Debian: gnuplot-nox).

    bench/plot_throughput.py THROUGHPUT.json OUTPUT.png

Each figure is one benchmark's bytes per second in MB/s: the median of the
repetitions when the run had several, otherwise the single run, as the
benchmark's own summary takes it. The chart has a group of bars per task and
document, one bar per peer and two for Olvex: its slowest and its fastest
entry point there. Every figure, each entry point included, is also printed
as Markdown tables, one per task.
"""

import json
import subprocess
import sys

# Benchmarks are named TASK/DOCUMENT/CONTENDER; Olvex's contenders start
# with "Olvex", every other one is a peer.
PEERS = {"Expat": "expat", "Expat_NS": "expat", "LibXml2_SAX": "libxml2", "LibXml2": "libxml2",
         "Pugixml": "pugixml", "Rapidxml": "rapidxml", "QuickXml": "quick-xml", "QuickXml_NS": "quick-xml"}
OLVEX_LABELS = {
    "Olvex": "Olvex",
    "Olvex_String": "Olvex string",
    "Olvex_Wide": "Olvex wide",
    "Olvex_Source": "Olvex Source 64 KB",
    "Olvex_MemorySource": "Olvex memory source",
    "Olvex_FileSource": "Olvex file source",
    "Olvex_UTF8": "Olvex UTF-8",
    "Olvex_Source_NS": "Olvex Source 64 KB, namespaces",
    "Olvex_Pull_String": "Olvex pull reader, string",
    "Olvex_Pull_Source": "Olvex pull reader, Source 64 KB",
}
DOCUMENTS = {
    "mixed": "mixed",
    "attributes": "attribute-heavy",
    "text": "long text",
    "multibyte": "multi-byte text",
    "utf16": "mixed, UTF-16LE",
    "deep": "deep nesting",
    "references": "CDATA, references",
    "latin1": "ISO-8859-1 text",
    "namespaces": "Atom-like, namespaces",
}
TASKS = {"ReadNamespaces": "read"}
BARS = ["expat", "libxml2", "pugixml", "rapidxml", "quick-xml", "Olvex, slowest entry point",
        "Olvex, fastest entry point"]


def throughput(path):
    """MB/s per (task, document, contender), and the keys in the order they
    first ran."""
    with open(path, encoding="utf-8") as file:
        runs = json.load(file)["benchmarks"]
    result = {}
    order = []
    medians = set()
    for run in runs:
        parts = run.get("run_name", run["name"]).split("/")
        median = run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median"
        if len(parts) < 3 or "bytes_per_second" not in run or run.get("error_occurred"):
            continue
        if not (median or run.get("run_type", "iteration") == "iteration"):
            continue
        key = tuple(parts[:3])
        if key not in order:
            order.append(key)
        if median or key not in medians:
            result[key] = run["bytes_per_second"] / 1e6
        if median:
            medians.add(key)
    return result, order


def first_seen(items):
    return list(dict.fromkeys(items))


def label(name):
    return PEERS.get(name) or OLVEX_LABELS.get(name) or name


def print_tables(values, order):
    for task in first_seen(key[0] for key in order):
        documents = first_seen(key[1] for key in order if key[0] == task)
        contenders = first_seen(key[2] for key in order if key[0] == task)
        print("\n%s, MB/s\n" % task)
        print("| document | " + " | ".join(label(name) for name in contenders) + " | Olvex worst / best peer |")
        print("|---|" + "---:|" * (len(contenders) + 1))
        for document in documents:
            cells = ["%.0f" % values[(task, document, name)] if (task, document, name) in values else "-"
                     for name in contenders]
            ours = [values[(task, document, name)] for name in contenders
                    if name.startswith("Olvex") and (task, document, name) in values]
            peers = [values[(task, document, name)] for name in contenders
                     if not name.startswith("Olvex") and (task, document, name) in values]
            ratio = "%.2fx" % (min(ours) / max(peers)) if ours and peers else "-"
            print("| %s | %s | %s |" % (DOCUMENTS.get(document, document), " | ".join(cells), ratio))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    values, order = throughput(argv[1])
    if not values:
        sys.exit("no benchmark with a throughput in " + argv[1])
    print_tables(values, order)
    rows = []
    for task, document in first_seen((key[0], key[1]) for key in order):
        bars = {}
        ours = []
        for (t, d, name), value in values.items():
            if (t, d) != (task, document):
                continue
            if name.startswith("Olvex"):
                ours.append(value)
            else:
                bars[PEERS.get(name, name)] = value
        if not ours or not bars:
            continue
        bars[BARS[-2]] = min(ours)
        bars[BARS[-1]] = max(ours)
        cells = ["%.1f" % bars[bar] if bar in bars else "NaN" for bar in BARS]
        rows.append('"%s\\n%s" %s' % (TASKS.get(task, task.lower()), DOCUMENTS.get(document, document),
                                        " ".join(cells)))
    if not rows:
        sys.exit("no document that Olvex and a peer both ran")
    # The bars take their titles from a header line, the labels take none.
    header = "group " + " ".join('"%s"' % bar for bar in BARS)
    bars = header + "\n" + "\n".join(rows) + "\ne\n"
    labels = "\n".join(rows) + "\ne\n"
    count = len(BARS)
    highest = max(value for value in values.values())
    # Clustered bars are 1/(count + 1) wide; bar k of a cluster sits this far
    # from the cluster's middle.
    offsets = [(k - (count - 1) / 2) / (count + 1) for k in range(count)]
    script = [
        'set terminal pngcairo size %d,600 font "DejaVu Sans,10"' % max(1000, 140 * len(rows) + 100),
        'set output "%s"' % argv[2],
        'set title "Throughput on generated documents (MB/s, higher is better)"',
        "set style data histograms",
        "set style histogram clustered gap 1",
        "set style fill solid 0.85 border -1",
        "set boxwidth 1",
        "set key inside left top",
        "set bmargin 5",
        "set xrange [-0.6:%f]" % (len(rows) - 0.4),
        "set grid ytics",
        # Room above the highest bar for its label.
        "set yrange [0:%f]" % (highest * 1.12),
        "set ylabel 'MB/s'",
        "set datafile missing 'NaN'",
        "plot " + ", ".join(
            ["'-' using %d:xtic(1) title columnheader(%d)" % (column, column) for column in range(2, count + 2)]
            + ["'-' using ($0%+.2f):%d:(sprintf('%%.0f', $%d)) with labels rotate by 90 left offset 0,0.5 "
               "font ',8' notitle" % (offsets[k], k + 2, k + 2) for k in range(count)]),
    ]
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n" + bars * count + labels * count, text=True, check=True)


if __name__ == "__main__":
    main(sys.argv)
