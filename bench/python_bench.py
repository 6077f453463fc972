"""Python readers on the benchmark documents, every record touched whole.

    python3 bench/python_bench.py --module build/release/python [--writer PATH] [--rounds 5] [--mb 32]

Builds the mixed, attribute-heavy and Atom-like documents with
OlvexWriteDocument (the bench preset builds it; the documents are those of
the C++ benchmarks), then times each reader on each, interleaved round by
round so that a busy machine slows every reader alike, and prints the
median throughput in MB/s as a Markdown table with the ratios the
performance page quotes: once by the time elapsed, once by the CPU time of
the process (all its threads), which a busy machine disturbs less. Build the module in a release build
(-DCMAKE_BUILD_TYPE=Release -DOLVEX_BUILD_PYTHON=ON).

Every reader touches each record the same way: each element's tag, every
attribute's name and value, text and tail (for dicts, every key and value).
Peers: ElementTree's iterparse (pyexpat building the elements in C, with
clear()), lxml's iterparse (with clear() and the siblings deleted),
pyexpat with handlers that only touch each name, value and text, and
xmltodict (streaming, one callback per record).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"
DOCUMENTS = [("mixed", "record"), ("attributes", "item"), ("atom", ATOM + "entry")]


def touch_element(element):
    count = 0
    for node in element.iter():
        count += len(node.tag) if isinstance(node.tag, str) else 1
        for name, value in node.items():
            count += len(name) + len(value)
        count += len(node.text or "") + len(node.tail or "")
    return count


def touch_value(value):
    if isinstance(value, dict):
        return sum(len(key) + touch_value(item) for key, item in value.items())
    if isinstance(value, list):
        return sum(touch_value(item) for item in value)
    return len(value) if value else 0


def olvex_records(path, tag):
    import olvex
    return sum(touch_element(record) for record in olvex.records(path, tag))


def olvex_dicts(path, tag):
    import olvex
    return sum(touch_value(record) for record in olvex.records(path, tag, as_dict=True))


def touch_records_of(events, tag):
    """Touches and clears each record that an iterparse's end events give."""
    count = 0
    for event, element in events:
        if element.tag == tag:
            count += touch_element(element)
            element.clear()
    return count


def olvex_iterparse(path, tag):
    import olvex
    return touch_records_of(olvex.iterparse(path), tag)


def etree_iterparse(path, tag):
    return touch_records_of(ET.iterparse(path), tag)


def lxml_iterparse(path, tag):
    from lxml import etree
    count = 0
    for event, element in etree.iterparse(path, tag=tag):
        count += touch_element(element)
        element.clear(keep_tail=True)
        while element.getprevious() is not None:
            del element.getparent()[0]
    return count


def pyexpat_handlers(path, tag):
    import xml.parsers.expat
    parser = xml.parsers.expat.ParserCreate(namespace_separator="}")
    total = [0]

    def start(name, attributes):
        total[0] += len(name) + sum(len(k) + len(v) for k, v in attributes.items())

    def end(name):
        total[0] += len(name)

    def text(data):
        total[0] += len(data)

    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, text
    parser.buffer_text = True
    with open(path, "rb") as stream:
        parser.ParseFile(stream)
    return total[0]


def xmltodict_stream(path, tag):
    import xmltodict
    total = [0]

    def record(item_path, item):
        total[0] += touch_value(item)
        return True

    with open(path, "rb") as stream:
        xmltodict.parse(stream, item_depth=2, item_callback=record)
    return total[0]


READERS = [
    ("olvex.records (elements)", olvex_records),
    ("olvex.records (as_dict)", olvex_dicts),
    ("olvex.iterparse", olvex_iterparse),
    ("ElementTree iterparse", etree_iterparse),
    ("lxml iterparse", lxml_iterparse),
    ("pyexpat handlers", pyexpat_handlers),
    ("xmltodict", xmltodict_stream),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", help="the folder holding the built olvex package")
    parser.add_argument("--writer", default="build/bench/bench/OlvexWriteDocument", help="OlvexWriteDocument")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mb", type=int, default=32, help="size of each document in MiB")
    parser.add_argument("--documents", help="a folder of mixed.xml, attributes.xml, atom.xml to use as they are")
    arguments = parser.parse_args()
    if arguments.module:
        sys.path.insert(0, arguments.module)
    folder = arguments.documents or tempfile.mkdtemp(prefix="olvex-bench-")
    os.makedirs(folder, exist_ok=True)
    for name, _ in DOCUMENTS:
        path = os.path.join(folder, name + ".xml")
        if not os.path.exists(path):
            subprocess.check_call([arguments.writer, name, str(arguments.mb), path])
    clocks = [("elapsed", time.perf_counter), ("CPU", time.process_time)]
    times = {(clock, reader, name): [] for clock, _ in clocks for reader, _ in READERS for name, _ in DOCUMENTS}
    for round_number in range(arguments.rounds):
        for name, tag in DOCUMENTS:
            path = os.path.join(folder, name + ".xml")
            for reader, function in READERS:
                starts = [clock() for _, clock in clocks]
                function(path, tag)
                for (clock_name, clock), start in zip(clocks, starts):
                    times[(clock_name, reader, name)].append(clock() - start)
        print("round %d of %d done" % (round_number + 1, arguments.rounds), file=sys.stderr)
    sizes = {name: os.path.getsize(os.path.join(folder, name + ".xml")) / 1e6 for name, _ in DOCUMENTS}
    speed = {key: sizes[key[2]] / statistics.median(value) for key, value in times.items()}
    names = [name for name, _ in DOCUMENTS]
    ratios = [
        ("records / lxml iterparse", "olvex.records (elements)", "lxml iterparse"),
        ("records / ElementTree iterparse", "olvex.records (elements)", "ElementTree iterparse"),
        ("as_dict / xmltodict", "olvex.records (as_dict)", "xmltodict"),
        ("olvex.iterparse / ElementTree iterparse", "olvex.iterparse", "ElementTree iterparse"),
    ]
    for clock, _ in clocks:
        print("| Reader (MB/s of %s time, median of %d) | %s |" % (clock, arguments.rounds, " | ".join(names)))
        print("|---|" + "---:|" * len(names))
        for reader, _ in READERS:
            print("| %s | %s |" % (reader, " | ".join("%.0f" % speed[(clock, reader, name)] for name in names)))
        for label, mine, theirs in ratios:
            print("| %s | %s |" % (label, " | ".join(
                "%.1fx" % (speed[(clock, mine, n)] / speed[(clock, theirs, n)]) for n in names)))
        print()

if __name__ == "__main__":
    main()
