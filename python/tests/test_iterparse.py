"""iterparse, parse, fromstring and check against ElementTree, event for
event."""

import io
import xml.etree.ElementTree as ET

import pytest

import olvex
from conftest import assert_same_element, mixed_document

ALL_EVENTS = ("start", "end", "comment", "pi", "start-ns", "end-ns")


def describe(event, item):
    if event in ("start", "end", "comment", "pi"):
        return (event, item.tag, item.text, dict(item.attrib))
    return (event, item)


@pytest.mark.parametrize("events", [("end",), ("start", "end"), ALL_EVENTS, ("comment", "pi"), ("start-ns",)])
def test_events_match_elementtree(document, events):
    name, data, tag = document
    expected = [describe(e, i) for e, i in ET.iterparse(io.BytesIO(data), events=events)]
    iterator = olvex.iterparse(io.BytesIO(data), events=events)
    assert iterator.root is None
    actual = [describe(e, i) for e, i in iterator]
    assert actual == expected
    assert_same_element(iterator.root, ET.fromstring(data))


def test_events_around_the_document_element():
    data = b"<?a x?><!--c--><r xmlns='u' xmlns:p='v'>a<!--d-->b<p:x/>t<?q?>u</r><!--e-->"
    actual = [describe(e, i) for e, i in olvex.iterparse(data, events=ALL_EVENTS)]
    expected = [describe(e, i) for e, i in ET.iterparse(io.BytesIO(data), events=ALL_EVENTS)]
    assert actual == expected


def test_tag_filter():
    data = b"<r><a/><b><a>x</a></b></r>"
    assert [(e, i.tag) for e, i in olvex.iterparse(data, events=("start", "end"), tag="a")] == [
        ("start", "a"), ("end", "a"), ("start", "a"), ("end", "a")]


def test_clear_frees_what_was_read():
    data = mixed_document(2000)
    for event, element in olvex.iterparse(data):
        if element.tag == "record":
            element.clear()
    iterator = olvex.iterparse(data)
    for event, element in iterator:
        if element.tag == "record":
            element.clear()
    assert all(len(record) == 0 and record.text is None for record in iterator.root)


def test_parse_fromstring_check(tmp_path):
    data = mixed_document(50)
    path = tmp_path / "doc.xml"
    path.write_bytes(data)
    tree = olvex.parse(path)
    assert isinstance(tree, ET.ElementTree)
    assert_same_element(tree.getroot(), ET.parse(path).getroot())
    assert_same_element(olvex.fromstring(data), ET.fromstring(data))
    assert isinstance(olvex.fromstring(data), olvex.Element)
    assert ET.tostring(olvex.fromstring(data)) == ET.tostring(ET.fromstring(data))
    assert_same_element(olvex.fromstring(data.decode()), ET.fromstring(data.decode()))
    assert olvex.check(path) is None and olvex.check(io.BytesIO(data)) is None


@pytest.mark.parametrize("call, error", [
    (lambda: olvex.iterparse(b"<r/>", events=("middle",)), ValueError),
    (lambda: olvex.iterparse(b"<r/>", events=(1,)), TypeError),
    (lambda: olvex.iterparse(b"<r/>", tag=b"r"), TypeError),
    (lambda: olvex.fromstring(12), TypeError),
    (lambda: olvex.fromstring("not a document"), olvex.XMLSyntaxError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        list(call())
