"""Every kind of source gives the same records, read in chunks."""

import gzip
import io
import os
import pathlib
import socket
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET

import pytest

import olvex
from conftest import mixed_document

DATA = mixed_document(1000)


def untailed(element):
    element.tail = None
    return ET.tostring(element)


EXPECTED = [untailed(e) for e in ET.fromstring(DATA).iter("record")]


class ShortReads(io.RawIOBase):
    """Hands out at most a few bytes per read, as a pipe or socket may."""

    def __init__(self, data, most=7):
        self.data, self.most, self.position, self.sizes = data, most, 0, []

    def readable(self):
        return True

    def read(self, size=-1):
        self.sizes.append(size)
        piece = self.data[self.position:self.position + min(size, self.most)]
        self.position += len(piece)
        return piece


def strings(records):
    return [ET.tostring(r) for r in records]


def sources(tmp_path):
    path = tmp_path / "doc.xml"
    path.write_bytes(DATA)
    packed = tmp_path / "doc.xml.gz"
    with gzip.open(packed, "wb") as out:
        out.write(DATA)
    return {
        "str path": lambda: str(path),
        "PathLike": lambda: path,
        "bytes": lambda: DATA,
        "bytearray": lambda: bytearray(DATA),
        "memoryview": lambda: memoryview(DATA),
        "str": lambda: DATA.decode(),
        "open file": lambda: open(path, "rb"),
        "gzip": lambda: gzip.open(packed),
        "BytesIO": lambda: io.BytesIO(DATA),
        "short reads": lambda: ShortReads(DATA),
    }


@pytest.mark.parametrize("kind", ["str path", "PathLike", "bytes", "bytearray", "memoryview", "str",
                                  "open file", "gzip", "BytesIO", "short reads"])
def test_every_source_gives_the_same_records(tmp_path, kind):
    source = sources(tmp_path)[kind]()
    assert strings(olvex.records(source, "record")) == EXPECTED


def test_file_objects_are_read_in_chunks():
    source = ShortReads(DATA, most=10**9)
    assert strings(olvex.records(source, "record")) == EXPECTED
    assert len(source.sizes) > 1 and max(source.sizes) < len(DATA)


def test_bytes_path_is_a_path_not_a_document(tmp_path):
    # bytes are a document; only os.fsencode'd paths through PathLike are paths.
    path = tmp_path / "doc.xml"
    path.write_bytes(DATA)
    with pytest.raises(olvex.XMLSyntaxError):
        list(olvex.records(os.fsencode(path), "record"))


def test_pipe_and_socket(tmp_path):
    reader, writer = socket.socketpair()
    sender = threading.Thread(target=lambda: (writer.sendall(DATA), writer.close()))
    sender.start()
    with reader.makefile("rb") as stream:
        assert strings(olvex.records(stream, "record")) == EXPECTED
    sender.join()
    reader.close()
    process = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read())"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    feeder = threading.Thread(target=lambda: (process.stdin.write(DATA), process.stdin.close()))
    feeder.start()
    assert strings(olvex.records(process.stdout, "record")) == EXPECTED
    feeder.join()
    process.stdout.close()
    process.wait()


def test_declared_encoding_of_bytes_and_str():
    latin = '<?xml version="1.0" encoding="ISO-8859-1"?><r><i>caf\xe9</i></r>'
    assert next(olvex.records(latin.encode("latin-1"), "i")).text == "caf\xe9"
    # A str is text already: its declaration no longer names its encoding.
    assert next(olvex.records(latin, "i")).text == "caf\xe9"
    utf16 = '<?xml version="1.0" encoding="UTF-16"?><r><i>x</i></r>'.encode("utf-16")
    assert next(olvex.records(utf16, "i")).text == "x"


@pytest.mark.parametrize(
    "make, error, text",
    [
        (lambda p: p / "missing.xml", FileNotFoundError, None),
        (lambda p: p, IsADirectoryError, None),
        (lambda p: io.StringIO("<r/>"), TypeError, "returned str"),
        (lambda p: object(), TypeError, "source must be"),
    ],
)
def test_source_errors(tmp_path, make, error, text):
    with pytest.raises(error, match=text):
        list(olvex.records(make(tmp_path), "r"))


def test_closed_file(tmp_path):
    stream = io.BytesIO(DATA)
    stream.close()
    with pytest.raises(ValueError, match="closed"):
        list(olvex.records(stream, "record"))


def test_read_errors_pass_through_unchanged():
    class Failing(ShortReads):
        def read(self, size=-1):
            if self.position > 1000:
                raise ConnectionResetError("the peer went away")
            return super().read(size)

    seen = []
    with pytest.raises(ConnectionResetError, match="the peer went away") as raised:
        for record in olvex.records(Failing(DATA, most=100), "record"):
            seen.append(ET.tostring(record))
    assert type(raised.value) is ConnectionResetError
    assert seen == EXPECTED[:len(seen)]


def test_next_from_inside_read_is_refused():
    class Reentrant(ShortReads):
        def read(self, size=-1):
            next(self.iterator)

    source = Reentrant(DATA)
    source.iterator = olvex.records(source, "record")
    with pytest.raises(ValueError, match="already executing"):
        next(source.iterator)
