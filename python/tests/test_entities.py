"""External entities read through the library's file resolver
(entities="local", entity_folder, catalogue), and references passed over."""

import io

import pytest

import olvex

XHTML_ID = "-//W3C//DTD XHTML 1.0 Strict//EN"


@pytest.fixture
def files(tmp_path):
    """book/doc.xml names book/ch.xml and ../secret.xml; xhtml.xml names the
    XHTML DTD by public identifier, which the catalogue maps to a local copy."""
    book = tmp_path / "book"
    book.mkdir()
    (book / "doc.xml").write_bytes(
        b'<!DOCTYPE book [<!ENTITY ch SYSTEM "ch.xml"><!ENTITY up SYSTEM "../secret.xml">]>'
        b"<book>&ch;|&up;</book>"
    )
    (book / "ch.xml").write_bytes(b'<?xml encoding="UTF-8"?><chapter>One</chapter>')
    (tmp_path / "secret.xml").write_bytes(b"<secret>S</secret>")
    (book / "bad.xml").write_bytes(b'<!DOCTYPE p [<!ENTITY bad SYSTEM "broken.xml">]>\n<p>\n&bad;</p>')
    (book / "broken.xml").write_bytes(b"<q>\n  <1/></q>")
    (tmp_path / "dtd").mkdir()
    (tmp_path / "dtd" / "xhtml.dtd").write_bytes(b'<!ENTITY nbsp "&#160;">')
    (tmp_path / "catalogue").write_text("# public identifiers\n%s\tdtd/xhtml.dtd\n" % XHTML_ID)
    (book / "xhtml.xml").write_bytes(
        b'<!DOCTYPE html PUBLIC "%s" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">'
        b"<html>a&nbsp;b</html>" % XHTML_ID.encode()
    )
    return tmp_path


def text(root):
    return "".join(root.itertext())


@pytest.mark.parametrize(
    "source, options, expected",
    [
        # Passed over by default, as before.
        ("book/doc.xml", {}, "|"),
        ("book/doc.xml", {"entities": "none"}, "|"),
        # The document's folder; "../" leaves it and is passed over.
        ("book/doc.xml", {"entities": "local"}, "One|"),
        # A folder of one's own: the document's place inside it still counts.
        ("book/doc.xml", {"entities": "local", "entity_folder": ""}, "One|S"),
        (b"book/doc.xml", {"entities": "local", "entity_folder": "book"}, "One|"),
        (io.BytesIO, {"entities": "local", "entity_folder": "book"}, "One|"),
        # A public identifier through the catalogue; without it the URL is
        # refused and the reference passed over.
        ("book/xhtml.xml", {"entities": "local", "catalogue": "catalogue"}, "a\xa0b"),
        ("book/xhtml.xml", {"entities": "local"}, "ab"),
    ],
)
def test_sources(files, source, options, expected):
    document = files / "book" / ("xhtml.xml" if "catalogue" in options else "doc.xml")
    if source is io.BytesIO:
        source = io.BytesIO(document.read_bytes())
    elif isinstance(source, bytes):
        source = document.read_bytes()
    else:
        source = files / source
    options = {key: files / value if key != "entities" else value for key, value in options.items()}
    assert text(olvex.parse(source, **options).getroot()) == expected


def test_every_entry_point_reads_entities(files):
    path = files / "book" / "doc.xml"
    assert [record.text for record in olvex.records(path, "chapter", entities="local")] == ["One"]
    assert list(olvex.records(str(path), "chapter", as_dict=True, entities="local")) == ["One"]
    assert list(olvex.records(path, "chapter")) == []
    root = olvex.fromstring(path.read_bytes(), entities="local", entity_folder=path.parent)
    assert root[0].tag == "chapter"
    assert olvex.check(path, entities="local") is None


def test_skipped_references_are_events(files):
    path = files / "book" / "doc.xml"
    events = [(event, getattr(item, "tag", item)) for event, item in olvex.iterparse(path, ("start", "entity", "end"))]
    assert events == [("start", "book"), ("entity", "ch"), ("entity", "up"), ("end", "book")]
    events = [(event, getattr(item, "tag", item)) for event, item in olvex.iterparse(path, ("entity",), entities="local")]
    assert events == [("entity", "up")]


def test_error_inside_an_entity(files):
    path = files / "book" / "bad.xml"
    with pytest.raises(olvex.XMLSyntaxError) as raised:
        olvex.parse(path, entities="local")
    error = raised.value
    assert error.msg == "Invalid name. In 'broken.xml' at line 2, column 4."
    assert (error.filename, error.lineno) == (str(path), 3)
    # Passed over without "local".
    assert olvex.check(path) is None


@pytest.mark.parametrize(
    "source, options, error, message",
    [
        (b"<a/>", {"entities": "local"}, ValueError, "entities='local' needs entity_folder"),
        ("<a/>", {"entities": "local"}, ValueError, "entities='local' needs entity_folder"),
        (b"<a/>", {"entities": "remote"}, ValueError, "entities must be 'none' or 'local'"),
        (b"<a/>", {"entities": True}, TypeError, "entities must be a str"),
        (b"<a/>", {"catalogue": "catalogue"}, ValueError, "catalogue needs entities='local'"),
        (b"<a/>", {"entity_folder": "book"}, ValueError, "entity_folder needs entities='local'"),
        (b"<a/>", {"entity_folder": 3, "entities": "local"}, TypeError, "entity_folder must be a path"),
        (b"<a/>", {"entities": "local", "entity_folder": "missing"}, ValueError, "No such folder"),
        (b"<a/>", {"entities": "local", "entity_folder": "book", "catalogue": "book/doc.xml"}, ValueError,
         "Invalid catalogue line 1."),
        (b"<a/>", {"entities": "local", "entity_folder": "book", "catalogue": "missing"}, OSError, "missing"),
    ],
)
def test_refused_options(files, source, options, error, message):
    options = {key: files / value if isinstance(value, str) and key != "entities" else value
               for key, value in options.items()}
    for call in (olvex.check, olvex.parse, olvex.fromstring, lambda *a, **o: list(olvex.records(*a, "a", **o)),
                 lambda *a, **o: list(olvex.iterparse(*a, **o))):
        with pytest.raises(error, match=message):
            call(source, **options)
