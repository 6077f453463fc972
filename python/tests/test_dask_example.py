"""The Dask example on small generated files, against a count in Python."""

import collections
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

pytest.importorskip("dask.distributed")


def test_dask_example_counts_and_sums(tmp_path):
    expected = collections.defaultdict(lambda: [0, 0.0])
    for part in range(4):
        lines = ["<data>"]
        for index in range(50 + part * 7):
            kind = "k%d" % ((index + part) % 3)
            lines.append('<record kind="%s"><value>%d</value></record>' % (kind, index))
            expected[kind][0] += 1
            expected[kind][1] += index
        lines.append("</data>")
        (tmp_path / ("part%d.xml" % part)).write_text("\n".join(lines))
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    output = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "examples" / "dask_records.py"), str(tmp_path / "*.xml"), "record"],
        check=True, capture_output=True, text=True, cwd=tmp_path, env=environment, timeout=300).stdout
    rows = [line.split("\t") for line in output.splitlines()]
    assert {kind: (int(count), float(total)) for kind, count, total in rows} == {
        kind: (count, total) for kind, (count, total) in expected.items()}
