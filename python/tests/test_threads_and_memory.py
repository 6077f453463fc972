"""Threads reading files at once, and reference counts that stay flat."""

import concurrent.futures
import gc
import sys
import xml.etree.ElementTree as ET

import olvex
from conftest import attribute_document, mixed_document


def test_thread_pool_reads_files_at_once(tmp_path):
    paths = []
    for index in range(8):
        path = tmp_path / ("part%d.xml" % index)
        path.write_bytes(mixed_document(200 + index * 10, seed=index))
        paths.append(path)

    def count(path):
        return sum(1 for _ in olvex.records(path, "value")), sum(1 for _ in olvex.records(path, "record", as_dict=True))

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        counts = list(pool.map(count, paths * 2))
    expected = [(len(ET.parse(p).getroot().findall(".//value")), len(ET.parse(p).getroot().findall("record")))
                for p in paths]
    assert counts == expected * 2


def test_reference_counts_do_not_grow():
    data = attribute_document(10000)
    mixed = mixed_document(2000)
    shapes = ({}, {"as_dict": True})

    def read_all():
        for options in shapes:
            for record in olvex.records(data, "row", **options):
                pass
        # Every part of an element made, some in two ways.
        for record in olvex.records(mixed, "record"):
            for node in record.iter():
                node.items(), node.get("id"), node.attrib, node.items(), list(node.itertext())
        for event, element in olvex.iterparse(data, events=("start", "end")):
            pass

    read_all()
    gc.collect()
    before = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    blocks = sys.getallocatedblocks()
    read_all()
    gc.collect()
    # 10,000 records of each kind leave nothing behind: a leak of one object
    # per record would show as thousands of blocks.
    assert sys.getallocatedblocks() - blocks < 500
    if before is not None:
        assert sys.gettotalrefcount() - before < 500
