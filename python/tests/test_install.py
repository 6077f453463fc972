"""pip installs the package from the checkout, offline.

pip reading the project (its name and version, without a network and
without build isolation) is checked on every run: it takes seconds. The
whole install builds the library and the extension from nothing through
CMake, about five minutes on two cores, so it runs only when
OLVEX_TEST_PIP_INSTALL=1 is set.
"""

import json
import os
import pathlib
import subprocess
import sys

import pytest

import olvex
from conftest import SOURCE_DIR

PIP = [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index", "--quiet"]


def test_pip_reads_the_project_offline(tmp_path):
    report = tmp_path / "report.json"
    subprocess.run(PIP + ["--dry-run", "--report", str(report), str(SOURCE_DIR)], check=True, cwd=tmp_path)
    installs = json.loads(report.read_text())["install"]
    assert [(i["metadata"]["name"], i["metadata"]["version"]) for i in installs] == [("olvex", olvex.__version__)]


@pytest.mark.skipif(os.environ.get("OLVEX_TEST_PIP_INSTALL") != "1",
                    reason="builds the package from nothing (minutes); set OLVEX_TEST_PIP_INSTALL=1")
def test_pip_install_gives_a_working_package(tmp_path):
    target = tmp_path / "site"
    subprocess.run(PIP + ["--target", str(target), str(SOURCE_DIR)], check=True, cwd=tmp_path)
    installed = sorted(path.name for path in (target / "olvex").iterdir() if not path.name.startswith("__pycache__"))
    assert "__init__.pyi" in installed and "py.typed" in installed
    assert any(name.startswith("_olvex.") for name in installed)
    # A fresh interpreter that sees only the installed copy.
    program = ("import olvex, xml.etree.ElementTree as ET; "
               "print(olvex.__file__, olvex.__version__, "
               "[ET.tostring(r) for r in olvex.records(b'<r><i a=\"1\">x</i></r>', 'i')])")
    environment = dict(os.environ, PYTHONPATH=str(target))
    output = subprocess.run([sys.executable, "-c", program], check=True, capture_output=True, text=True,
                            env=environment, cwd=tmp_path).stdout.split(" ", 2)
    assert pathlib.Path(output[0]).is_relative_to(target)
    assert output[1] == olvex.__version__
    assert output[2].strip() == "[b'<i a=\"1\">x</i>']"
