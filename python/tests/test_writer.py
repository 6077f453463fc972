"""XMLWriter's output read back, and its refusals."""

import io
import xml.etree.ElementTree as ET

import pytest

import olvex
from conftest import assert_same_element, atom_document, mixed_document


def test_calls_read_back():
    out = io.BytesIO()
    with olvex.XMLWriter(out) as writer:
        writer.start("r", {"a": "1 & 2", "b": "<\"'>"})
        writer.element("x", {"k": "v"}, "t < u & ]]> v")
        writer.comment("note")
        writer.pi("target", "data")
        writer.start("{urn:n}y")
        writer.text("tab\tline\n")
        writer.end("{urn:n}y")
        writer.element("empty")
        writer.end()
    root = ET.fromstring(out.getvalue())
    assert root.attrib == {"a": "1 & 2", "b": "<\"'>"}
    assert root[0].attrib == {"k": "v"} and root[0].text == "t < u & ]]> v"
    assert root[1].tag == "{urn:n}y" and root[1].text == "tab\tline\n"
    assert root[2].tag == "empty" and len(root) == 3


@pytest.mark.parametrize("data", [mixed_document(30), atom_document(20)])
def test_elements_round_trip(tmp_path, data):
    path = tmp_path / "out.xml"
    root = ET.fromstring(data)
    with olvex.XMLWriter(path) as writer:
        writer.write(root)
    assert_same_element(olvex.parse(path).getroot(), root, check_tail=False)


def test_large_output_streams_in_blocks():
    class Recorder:
        def __init__(self):
            self.blocks = []

        def write(self, data):
            self.blocks.append(bytes(data))

    target = Recorder()
    with olvex.XMLWriter(target) as writer:
        writer.start("r")
        for index in range(20000):
            writer.element("i", {"n": str(index)}, "text")
        writer.end()
    assert len(target.blocks) > 1
    assert sum(1 for _ in olvex.records(b"".join(target.blocks), "i")) == 20000


@pytest.mark.parametrize(
    "calls, message",
    [
        (lambda w: w.start("1bad"), "Invalid name."),
        (lambda w: (w.start("a"), w.text("\x01")), "Invalid character."),
        (lambda w: (w.element("a"), w.element("b")), "Only one document element allowed."),
        (lambda w: w.end(), "Extra closing tag"),
        (lambda w: (w.start("a"), w.end("b")), "Non-matching closing tag"),
        (lambda w: (w.start("a"), w.comment("x--y")), "comment"),
        (lambda w: w.start("a"), "not closed"),
    ],
)
def test_refusals(tmp_path, calls, message):
    path = tmp_path / "kept.xml"
    path.write_bytes(b"<old/>")
    with pytest.raises(ValueError, match=message):
        with olvex.XMLWriter(path) as writer:
            calls(writer)
    assert path.read_bytes() == b"<old/>"


def test_bad_targets():
    with pytest.raises(TypeError):
        olvex.XMLWriter(42)
    with pytest.raises(ValueError):
        olvex.XMLWriter("/no/such/folder/out.xml")
