"""XMLSyntaxError and its fields, for every entry point."""

import io
import pickle

import pytest

import olvex


@pytest.mark.parametrize(
    "data, message, line, column, offset",
    [
        (b"<a>\n  <b></a>", "Closing tag does not match the opening tag.", 2, 6, 9),
        (b"<a x='1' x='2'/>", "Duplicate attribute.", 1, 10, 9),
        (b"<a>&undefined;</a>", None, 1, None, None),
        (b"<a>\x01</a>", "Invalid character.", 1, 4, 3),
        (b"<a><p:b/></a>", "Undeclared namespace prefix.", 1, None, None),
        (b'<?xml version="1.0" encoding="no-such"?><a/>', "Unsupported encoding", 1, None, None),
        (b"", "No document element.", None, None, None),
        (b"<a/><b/>", "Only one document element allowed.", 1, None, None),
    ],
)
def test_fields(data, message, line, column, offset):
    with pytest.raises(olvex.XMLSyntaxError) as raised:
        olvex.check(data)
    error = raised.value
    assert isinstance(error, SyntaxError)
    if message:
        assert error.msg.startswith(message)
    if line:
        assert error.lineno == line
    if column:
        assert error.offset == column
    if offset is not None:
        assert error.byte_offset == offset
    assert error.position == (error.lineno, error.offset)
    assert error.filename is None


def test_filename_of_a_path(tmp_path):
    path = tmp_path / "broken.xml"
    path.write_bytes(b"<a>\n<b>\n</a>")
    with pytest.raises(olvex.XMLSyntaxError) as raised:
        olvex.parse(path)
    assert raised.value.filename == str(path)
    assert raised.value.lineno == 3


def test_limits_raise():
    with pytest.raises(olvex.XMLSyntaxError, match="deeper than the maximum depth"):
        olvex.check(b"<a><b><c/></b></a>", maximum_depth=2)
    with pytest.raises(olvex.XMLSyntaxError, match="longer than the maximum size"):
        olvex.check(b"<a>" + b"x" * 100 + b"</a>", maximum_token_size=10)


def test_records_before_the_fault_are_handed_out():
    data = b"<r><i>1</i><i>2</i><i>3</b></r>"
    seen = []
    with pytest.raises(olvex.XMLSyntaxError):
        for record in olvex.records(data, "i"):
            seen.append(record.text)
    assert seen == ["1", "2"]


def test_every_entry_point_raises_it():
    bad = b"<a><b></a>"
    for call in (lambda: olvex.check(bad), lambda: olvex.parse(io.BytesIO(bad)), lambda: olvex.fromstring(bad),
                 lambda: list(olvex.iterparse(bad)), lambda: list(olvex.records(bad, "b", as_dict=True))):
        with pytest.raises(olvex.XMLSyntaxError):
            call()


def test_it_pickles():
    error = olvex.XMLSyntaxError("Invalid character.", "f.xml", 3, 4, 20)
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.msg, copy.filename, copy.lineno, copy.offset, copy.position, copy.byte_offset) == (
        "Invalid character.", "f.xml", 3, 4, (3, 4), 20)
