#!/usr/bin/env python3
"""Draws the throughput chart of docs/performance.md from the JSON that
OlvexThroughputBenchmark writes with --benchmark_out_format=json, using
gnuplot (Debian: gnuplot-nox).

    bench/plot_throughput.py THROUGHPUT.json OUTPUT.png

Each figure is one benchmark's bytes per second in MB/s: the median of the
repetitions when the run had several, otherwise the single run, as the
benchmark's own summary takes it. The chart has two panels, reading above
and writing and copying below, with a group of bars per task and document
that a peer ran too: one bar per peer and one per entry point of Olvex, each
as its throughput relative to the fastest C/C++ peer in that group (expat,
libxml2, pugixml or rapidxml; quick-xml is Rust) and labelled with its MB/s.
Every figure is also printed as Markdown tables, one per task.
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
    "Olvex_Views_String": "Olvex views, string",
    "Olvex_Views_Source": "Olvex views, Source 64 KB",
    "Olvex_Pull_Views_String": "Olvex pull reader views, string",
    "Olvex_Pull_Views_Source": "Olvex pull reader views, Source 64 KB",
}
DOCUMENTS = {
    "mixed": "mixed",
    "attributes": "attribute-heavy",
    "text": "long text",
    "paragraphs": "paragraphs",
    "multibyte": "multi-byte text",
    "utf16": "mixed, UTF-16LE",
    "deep": "deep nesting",
    "references": "CDATA, references",
    "latin1": "ISO-8859-1 text",
    "namespaces": "Atom-like, namespaces",
}
TASKS = {"ReadNamespaces": "read"}
C_PEERS = {"expat", "libxml2", "pugixml", "rapidxml"}
# Bar colours: blues and greens for the peers, reds and oranges for Olvex.
COLOURS = {
    "expat": "#9ecae1", "libxml2": "#4292c6", "pugixml": "#08519c", "rapidxml": "#74c476", "quick-xml": "#238b45",
    "Olvex": "#cb181d", "Olvex string": "#fcbba1", "Olvex wide": "#fc9272", "Olvex Source 64 KB": "#ef3b2c",
    "Olvex memory source": "#cb181d", "Olvex file source": "#67000d", "Olvex UTF-8": "#ef3b2c",
    "Olvex Source 64 KB, namespaces": "#fd8d3c", "Olvex views, string": "#fdae6b",
    "Olvex views, Source 64 KB": "#e6550d",
}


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


def groups(values, order):
    """(task, document, [(label, MB/s)], best C/C++ peer's MB/s) for each
    group in which Olvex and a C/C++ peer both ran, peers first."""
    result = []
    for task, document in first_seen((key[0], key[1]) for key in order):
        names = [key[2] for key in order if key[:2] == (task, document)]
        peers = [name for name in names if not name.startswith("Olvex")]
        ours = [name for name in names if name.startswith("Olvex")]
        best = max((values[(task, document, name)] for name in peers if label(name) in C_PEERS), default=None)
        if ours and best:
            bars = [(label(name), values[(task, document, name)]) for name in peers + ours]
            result.append((task, document, bars, best))
    return result


def panel(title, chosen, span, key):
    """The gnuplot commands and inline data of one panel, SPAN bars wide,
    with its legend where KEY puts it."""
    # Bars sit one apart, with a gap of two between groups.
    data = []
    tics = []
    shown = []
    x = 0
    for task, document, bars, best in chosen:
        first = x
        for name, value in bars:
            data.append("%d %.4f %.1f %d" % (x, value / best, value, int(COLOURS[name][1:], 16)))
            shown.append(name)
            x += 1
        tics.append('"%s\\n%s" %.1f' % (TASKS.get(task, task.lower()), DOCUMENTS.get(document, document),
                                          (first + x - 1) / 2))
        x += 2
    highest = max(float(line.split()[1]) for line in data)
    script = [
        "set title \"%s\"" % title,
        "set xrange [-1.5:%f]" % (span + 0.5),
        "set yrange [0:%f]" % (highest * 1.18),
        "set xtics (%s) scale 0" % ", ".join(tics),
        "set ytics 0.5",
        "set grid ytics",
        "set ylabel 'throughput / fastest C/C++ peer'",
        "set style fill solid 0.9 border rgb '#404040'",
        "set boxwidth 0.85",
        "set key %s samplen 1.5 font ',9'" % key,
        "set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linewidth 1.5 lc rgb '#333333'",
    ]
    block = "\n".join(data) + "\ne\n"
    plots = ["'-' using 1:2:4 with boxes lc rgb variable notitle",
             "'-' using 1:2:(sprintf('%.0f', $3)) with labels rotate by 90 left offset 0,0.4 font ',8' notitle"]
    plots += ["NaN with boxes lc rgb '%s' title '%s'" % (COLOURS[name], name) for name in first_seen(shown)]
    return script + ["plot " + ", ".join(plots), block + block.rstrip("\n"), "unset arrow"]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    values, order = throughput(argv[1])
    if not values:
        sys.exit("no benchmark with a throughput in " + argv[1])
    print_tables(values, order)
    chosen = groups(values, order)
    reading = [group for group in chosen if group[0].startswith("Read")]
    writing = [group for group in chosen if not group[0].startswith("Read")]
    if not chosen:
        sys.exit("no document that Olvex and a C/C++ peer both ran")
    shown = first_seen(name for group in chosen for name, _ in group[2])
    unknown = [name for name in shown if name not in COLOURS]
    if unknown:
        sys.exit("no colour for " + ", ".join(unknown))
    # The panels share one scale of bars: each is as wide as its bars need,
    # with room for the lower one's legend on its right.
    spans = [sum(len(group[2]) + 2 for group in panel_groups) - 2 for panel_groups in (reading, writing)]
    width = 20 * max(spans) + 200
    script = [
        'set terminal pngcairo size %d,1000 font "DejaVu Sans,10"' % width,
        'set output "%s"' % argv[2],
        "set multiplot title \"Throughput on generated documents, relative to the fastest C/C++ peer on each, "
        "the dashed line (higher is better; labels: MB/s)\" font ',12'",
        "set bmargin 4",
        "set lmargin 10",
    ]
    panels = (("Reading", reading, spans[0], 0.42, 0.53, "inside left top vertical maxrows 6"),
              ("Writing and copying", writing, spans[1], 0, 0.41, "outside right top vertical"))
    for title, panel_groups, span, origin, height, key in panels:
        if panel_groups:
            script += ["set origin 0,%f" % origin, "set size %f,%f" % (min(1, (20 * span + 500) / width), height)]
            script += panel(title, panel_groups, span, key)
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)


if __name__ == "__main__":
    main(sys.argv)
