"""olvex.records in both shapes against ElementTree's and xmltodict's own
reading of the same documents."""

import copy
import gc
import io
import pickle
import weakref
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
        assert isinstance(record, olvex.Element) and ET.iselement(record)
        assert record.tail is None
        assert_same_element(record, reference, check_tail=False)
        untailed = copy.copy(reference)
        untailed.tail = None
        assert ET.tostring(record) == ET.tostring(untailed)


ROW = b"<r><row id='1'><a x='1'>one</a><b>two<c>three</c>four</b><a>five</a></row></r>"


@pytest.mark.parametrize("read, expected", [
    (lambda r: (r.tag, r.text, r.tail, len(r)), ("row", None, None, 3)),
    (lambda r: (r.get("id"), r.get("none"), r.get("none", "d"), r.get(key="id")), ("1", None, "d", "1")),
    (lambda r: (r.attrib, r.items(), r.keys(), r[0].items()), ({"id": "1"}, [("id", "1")], ["id"], [("x", "1")])),
    (lambda r: [child.tag for child in r], ["a", "b", "a"]),
    (lambda r: (r[1][0].text, r[1][0].tail, r[-1].text, [e.tag for e in r[1:]]), ("three", "four", "five", ["b", "a"])),
    (lambda r: (r.findtext("b/c"), r.findtext("zz", "d"), r.find("zz")), ("three", "d", None)),
    (lambda r: ([a.text for a in r.findall("a")], [e.tag for e in r.iterfind(".//c")]), (["one", "five"], ["c"])),
    (lambda r: (r.find("a[@x='1']").text, r.find(".//c/..").tag, r.find("b[c='three']").text), ("one", "b", "two")),
    (lambda r: ([e.tag for e in r.iter()], [e.text for e in r.iter("a")], len(list(r.iter("*")))),
     (["row", "a", "b", "c", "a"], ["one", "five"], 5)),
    (lambda r: list(r.itertext()), ["one", "two", "three", "four", "five"]),
    (lambda r: (r[0] is r[0], r[1][0] is next(r[1].iter("c"))), (True, True)),
    (lambda r: repr(r).startswith("<Element 'row' at 0x"), True),
])
def test_element_interface(read, expected):
    record = next(olvex.records(ROW, "row"))
    assert read(record) == expected


@pytest.mark.parametrize("change, written", [
    (lambda r: setattr(r, "text", "T"), b'<row id="1">T<a x="1">one</a><b>two<c>three</c>four</b><a>five</a></row>'),
    (lambda r: (r.set("z", "9"), setattr(r[0], "tail", "!"), setattr(r[2], "tag", "e")),
     b'<row id="1" z="9"><a x="1">one</a>!<b>two<c>three</c>four</b><e>five</e></row>'),
    (lambda r: (r.append(ET.Element("q", k="v")), r.remove(r[1]), r.insert(0, r[1])),
     b'<row id="1"><a>five</a><a x="1">one</a><a>five</a><q k="v" /></row>'),
    (lambda r: (r[1].append(r.makeelement("s", {"n": "1"})), r.extend([r[0]]), r.__delitem__(0)),
     b'<row id="1"><b>two<c>three</c>four<s n="1" /></b><a>five</a><a x="1">one</a></row>'),
    (lambda r: (setattr(r, "attrib", {"n": "2"}), r[1].clear(), r.__setitem__(0, r[2])),
     b'<row n="2"><a>five</a><b /><a>five</a></row>'),
    (lambda r: r.clear(), b"<row />"),
])
def test_elements_change_as_elementtree_elements_do(change, written):
    record = next(olvex.records(ROW, "row"))
    change(record)
    assert ET.tostring(record) == written
    # The same change on ElementTree's element writes the same.
    reference = ET.fromstring(ROW)[0]
    change(reference)
    assert ET.tostring(reference) == written


@pytest.mark.parametrize("call, error", [
    (lambda r: r[3], IndexError),
    (lambda r: r.append("a"), TypeError),
    (lambda r: r.insert(0, None), TypeError),
    (lambda r: r.remove(ET.Element("a")), ValueError),
    (lambda r: setattr(r, "attrib", [("a", "b")]), TypeError),
    (lambda r: type(r)("x"), TypeError),
])
def test_element_errors(call, error):
    with pytest.raises(error):
        call(next(olvex.records(ROW, "row")))


def test_elements_copy_pickle_and_collect():
    record = next(olvex.records(ROW, "row"))
    written = ET.tostring(record)
    shallow, deep, unpickled = copy.copy(record), copy.deepcopy(record), pickle.loads(pickle.dumps(record))
    assert [ET.tostring(e) for e in (shallow, deep, unpickled)] == [written] * 3
    assert shallow[0] is record[0] and deep[0] is not record[0]
    assert type(unpickled) is olvex.Element
    # A cycle through an element's own attributes is collected.
    probe = weakref.ref(record)
    record.attrib["self"] = record
    del record, shallow, deep, unpickled
    gc.collect()
    assert probe() is None


def test_deep_records_are_walked_without_recursion():
    depth = 50000
    data = b"<r><x>" + b"<e>t" * depth + b"</e>" * depth + b"</x></r>"
    record = next(olvex.records(data, "x"))
    assert sum(1 for _ in record.iter("e")) == depth
    assert "".join(record.itertext()) == "t" * depth
    del record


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
