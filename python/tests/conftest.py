"""Shared fixtures: documents generated in the shapes of the benchmark
documents (mixed records, attribute-heavy rows, an Atom-like feed with
namespaces), the example documents, and a tree comparison."""

import os
import pathlib
import random

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("OLVEX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def mixed_document(records, seed=1):
    """Records with attributes, text with references, comments, CDATA and
    nested elements, indented like a data file."""
    rng = random.Random(seed)
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n']
    for index in range(records):
        parts.append('  <record id="%d" kind="%s">\n' % (index, rng.choice(["a", "b&amp;c", "d&lt;e"])))
        parts.append("    <title>Title %d &amp; more &#233;</title>\n" % index)
        if index % 3 == 0:
            parts.append("    <!-- note %d -->\n" % index)
        parts.append("    <body>text <em>emphasis</em> tail <![CDATA[<raw>]]> end</body>\n")
        for value in range(rng.randint(0, 3)):
            parts.append('    <value unit="kg">%d</value>\n' % value)
        parts.append("  </record>\n")
    parts.append("</catalog>\n")
    return "".join(parts).encode()


def attribute_document(rows):
    """Empty elements with six to twelve short attributes."""
    parts = ["<rows>\n"]
    for index in range(rows):
        attributes = " ".join('a%d="v%d&amp;%d"' % (a, index, a) for a in range(6 + index % 7))
        parts.append("  <row %s/>\n" % attributes)
    parts.append("</rows>\n")
    return "".join(parts).encode()


def atom_document(entries):
    """An Atom-like feed: a default namespace, prefixes on elements and
    attributes, a declaration of its own on every tenth entry."""
    parts = [
        '<feed xmlns="http://www.w3.org/2005/Atom" xmlns:m="urn:media" xmlns:g="urn:geo">\n'
    ]
    for index in range(entries):
        extra = ' xmlns:x="urn:extra%d"' % index if index % 10 == 0 else ""
        parts.append('  <entry%s m:id="%d">\n' % (extra, index))
        parts.append("    <title>Entry %d</title>\n" % index)
        parts.append('    <link href="http://example.com/%d" rel="alternate"/>\n' % index)
        parts.append('    <m:content type="text">Some content &amp; more</m:content>\n')
        parts.append("    <g:point>1.5 2.5</g:point>\n")
        if extra:
            parts.append("    <x:extra>here</x:extra>\n")
        parts.append("  </entry>\n")
    parts.append("</feed>\n")
    return "".join(parts).encode()


DOCUMENTS = {
    "mixed": (mixed_document(60), "record"),
    "attributes": (attribute_document(80), "row"),
    "atom": (atom_document(40), "{http://www.w3.org/2005/Atom}entry"),
    "sample": ((SOURCE_DIR / "examples" / "sample.xml").read_bytes(), None),
    "catalogue": ((SOURCE_DIR / "docs" / "examples" / "catalogue.xml").read_bytes(), None),
}


@pytest.fixture(params=sorted(DOCUMENTS))
def document(request):
    """(name, bytes, record tag or None) of each test document."""
    data, tag = DOCUMENTS[request.param]
    return request.param, data, tag


def assert_same_element(actual, expected, path="", check_tail=True):
    """Tag, attributes, text, tail and children, recursively."""
    where = path + "/" + expected.tag
    assert actual.tag == expected.tag, where
    assert dict(actual.attrib) == dict(expected.attrib), where
    assert actual.text == expected.text, where
    if check_tail:
        assert actual.tail == expected.tail, where
    assert len(actual) == len(expected), where
    for child, expected_child in zip(actual, expected):
        assert_same_element(child, expected_child, where)
