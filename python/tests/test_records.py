"""olvex.records in both shapes against ElementTree's and xmltodict's own
reading of the same documents."""

import copy
import io
import xml.etree.ElementTree as ET

import pytest
import xmltodict

import olvex
from conftest import assert_same_element


def record_tag(data, tag):
    return tag if tag else ET.fromstring(data)[0].tag


def test_version_is_the_library_version():
    assert olvex.__version__.count(".") == 2
    assert all(part.isdigit() for part in olvex.__version__.split("."))


def test_elements_match_elementtree(document):
    name, data, tag = document
    tag = record_tag(data, tag)
    expected = list(ET.fromstring(data).iter(tag))
    actual = list(olvex.records(data, tag))
    assert len(actual) == len(expected) > 0
    for record, reference in zip(actual, expected):
        assert isinstance(record, ET.Element)
        assert record.tail is None
        assert_same_element(record, reference, check_tail=False)
        untailed = copy.copy(reference)
        untailed.tail = None
        assert ET.tostring(record) == ET.tostring(untailed)


def test_element_interface_works_on_records():
    data = b"<r><row id='1'><a x='1'>one</a><b>two<c>three</c>four</b><a>five</a></row></r>"
    record = next(olvex.records(data, "row"))
    assert record.get("id") == "1" and record.get("none", "d") == "d"
    assert [child.tag for child in record] == ["a", "b", "a"] and len(record) == 3
    assert record[1][0].text == "three" and record[1][0].tail == "four"
    assert record.findtext("b/c") == "three"
    assert [a.text for a in record.findall("a")] == ["one", "five"]
    assert record.find("a[@x='1']").text == "one"
    assert [e.tag for e in record.iter()] == ["row", "a", "b", "c", "a"]
    assert "".join(record.itertext()) == "onetwothreefourfive"
    assert ET.tostring(record) == b'<row id="1"><a x="1">one</a><b>two<c>three</c>four</b><a>five</a></row>'


def test_nested_records_belong_to_the_outer_one():
    data = b"<r><x><x>inner</x></x><x>second</x></r>"
    records = list(olvex.records(data, "x"))
    assert [ET.tostring(r) for r in records] == [b"<x><x>inner</x></x>", b"<x>second</x>"]


def test_namespaced_records():
    data = b'<f xmlns="urn:a" xmlns:p="urn:p"><e p:k="v"><p:t>x</p:t></e><e/></f>'
    records = list(olvex.records(data, "{urn:a}e"))
    assert len(records) == 2
    assert records[0].attrib == {"{urn:p}k": "v"} and records[0][0].tag == "{urn:p}t"
    assert list(olvex.records(data, "e")) == []


def test_dicts_match_xmltodict(document):
    name, data, tag = document
    tag = record_tag(data, tag)
    if tag.startswith("{"):
        pytest.skip("xmltodict keys names as written, without namespaces")
    expected = [xmltodict.parse(ET.tostring(e))[e.tag] for e in ET.fromstring(data).iter(tag)]
    actual = list(olvex.records(io.BytesIO(data), tag, as_dict=True))
    assert actual == expected


@pytest.mark.parametrize(
    "xml, expected",
    [
        (b"<r><i/></r>", None),
        (b"<r><i>text</i></r>", "text"),
        (b"<r><i a='1'/></r>", {"@a": "1"}),
        (b"<r><i a='1'> text </i></r>", {"@a": "1", "#text": "text"}),
        (b"<r><i><a>1</a><a>2</a><b/><a>3</a></i></r>", {"a": ["1", "2", "3"], "b": None}),
        (b"<r><i>x<b>y</b>z</i></r>", {"b": "y", "#text": "xz"}),
    ],
)
def test_dict_shapes(xml, expected):
    assert list(olvex.records(xml, "i", as_dict=True)) == [expected] == [xmltodict.parse(xml)["r"]["i"]]


def test_dicts_feed_pandas():
    pandas = pytest.importorskip("pandas")
    data = b"<t>" + b"".join(b"<row n='%d'><name>n%d</name><v>%d</v></row>" % (i, i, i * 2) for i in range(5)) + b"</t>"
    frame = pandas.DataFrame(olvex.records(data, "row", as_dict=True))
    assert list(frame.columns) == ["@n", "name", "v"]
    assert list(frame["v"]) == ["0", "2", "4", "6", "8"]


def test_records_span_stretches():
    # More than one stretch of events, so records are built in several turns.
    data = b"<r>" + b"".join(b"<i n='%d'>%s</i>" % (i, b"x" * (i % 50)) for i in range(40000)) + b"</r>"
    seen = [int(record.get("n")) for record in olvex.records(data, "i")]
    assert seen == list(range(40000))


def test_options_reach_the_reader():
    data = b"<!DOCTYPE r [<!ENTITY e 'ent'>]><r><i a='x\ny'>&e;\r\n</i></r>"
    record = next(olvex.records(data, "i"))
    assert record.text == "ent\n" and record.get("a") == "x y"
    raw = next(olvex.records(data, "i", normalize_line_ends=False, normalize_attribute_values=False))
    assert raw.text == "ent\r\n" and raw.get("a") == "x\ny"
    with pytest.raises(olvex.XMLSyntaxError, match="DTD is not supported"):
        list(olvex.records(data, "i", allow_document_type_declaration=False))
    names = b"<r xmlns:p='urn:p'><p:i/></r>"
    assert [e.tag for e in olvex.records(names, "p:i", process_namespaces=False)] == ["p:i"]
    assert next(olvex.records(b"<r><i> <b/> </i></r>", "i", skip_ignorable_whitespace=True)).text is None


@pytest.mark.parametrize(
    "arguments, error",
    [
        ((b"<r/>", 3), TypeError),
        ((b"<r/>", ""), ValueError),
        ((42, "r"), TypeError),
        ((b"<r/>", "r", {"no_such_option": True}), TypeError),
        ((b"<r/>", "r", {"process_namespaces": 1}), TypeError),
        ((b"<r/>", "r", {"maximum_depth": -1}), ValueError),
    ],
)
def test_bad_arguments(arguments, error):
    options = arguments[2] if len(arguments) > 2 else {}
    with pytest.raises(error):
        list(olvex.records(arguments[0], arguments[1], **options))
