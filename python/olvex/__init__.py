"""Olvex for Python: XML read at C++ speed into ElementTree's shapes.

``records`` hands over the elements of one name as finished objects, built in
C++ (``Element``, with ElementTree's interface, or xmltodict's dicts);
``iterparse``, ``parse``, ``fromstring`` and ``check`` read whole documents
as ElementTree does, into ``Element`` objects too. Every
source is read in chunks with the GIL released while a chunk is parsed, so
threads reading different files use every core.

A source is a path (``str`` or ``os.PathLike``), a ``bytes``, ``bytearray``
or ``memoryview``, a ``str`` that starts with ``<`` (the document itself), or
a binary file object (anything with ``read(n)`` returning bytes).

The reader options are keyword arguments, all defaulting to the conforming
reading that ElementTree and lxml do: ``require_well_formedness``,
``allow_document_type_declaration``, ``normalize_line_ends``,
``normalize_attribute_values``, ``process_namespaces`` and
``apply_declared_encoding`` (True); ``skip_ignorable_whitespace`` and
``allow_multiple_document_elements`` (False); ``text_piece_size``,
``maximum_token_size`` and ``maximum_depth`` (0, no limit).

External entities and the external subset are passed over unless
``entities="local"`` (default ``"none"``) reads them through the library's
safe file resolver: only files inside the document's folder (a path
source), or inside ``entity_folder=PATH`` (needed for any other source;
for a path it replaces the document's folder). ``catalogue=PATH``, with
``"local"``, maps public identifiers to files by lines of
``public-id<TAB>path``. A reference passed over leaves no node: the text
around it is kept, and ``iterparse`` reports it as the event "entity".
"""

from xml.etree.ElementTree import ElementTree as _ElementTree


class XMLSyntaxError(SyntaxError):
    """A document that is not well-formed, or one the reader refuses
    (an unsupported encoding, a limit passed).

    ``msg`` is the library's text, ``lineno`` and ``offset`` the line and the
    column (both from 1), ``position`` the two together, ``filename`` the
    path read (None for other sources) and ``byte_offset`` the input's bytes
    before the place.
    """

    def __init__(self, msg, filename=None, lineno=None, offset=None, byte_offset=None):
        super().__init__(msg, (filename, lineno, offset, None))
        self.position = (lineno, offset)
        self.byte_offset = byte_offset

    def __reduce__(self):
        return (type(self), (self.msg, self.filename, self.lineno, self.offset, self.byte_offset))


from . import _olvex  # noqa: E402 (raises XMLSyntaxError, defined above)

__version__ = _olvex.version()
"""The version of the Olvex library, as "MAJOR.MINOR.PATCH"."""

XMLWriter = _olvex.XMLWriter
Element = _olvex.Element
RecordIterator = _olvex.RecordIterator
EventIterator = _olvex.EventIterator


def records(source, tag, *, as_dict=False, **options):
    """Yields every element named ``tag`` as one finished object.

    ``tag`` is a plain name, or ``{uri}local`` for a name in a namespace.
    Elements of that name inside a record belong to it. Each record is
    built in C++ once its end tag is read, so memory holds one record (and
    the stretch of input being read), whatever the document's size.

    With ``as_dict=False`` a record is an ``olvex.Element``: ElementTree's
    interface (``tag``, ``attrib``, ``text``, ``tail``, children by index and
    iteration, ``get``, ``items``, ``find``/``findall``/``findtext``/
    ``iterfind``, ``iter``, ``itertext``, ``append`` and the rest), with the
    content ElementTree parses, written by ``xml.etree.ElementTree.tostring``.
    Its parts become Python objects when first read. Its ``tail`` is None,
    since it is handed over before what follows is read.
    With ``as_dict=True`` it is xmltodict's shape of the record's content:
    attributes under ``@name``, children under their tag (lists when
    repeated), text stripped of surrounding whitespace under ``#text`` beside
    attributes or children, else the text alone; an empty element is None.

    Raises XMLSyntaxError for a malformed document (or entity read), after
    the records before the fault; TypeError or ValueError for bad arguments;
    OSError for a path that cannot be read; and whatever a file object's
    ``read`` raises.
    """
    return _olvex.records(source, tag, as_dict, False, options)


def iterparse(source, events=("end",), tag=None, **options):
    """Reads a document into an ElementTree tree, yielding ``(event, object)``
    pairs as ElementTree's ``iterparse`` does.

    ``events`` holds any of "start", "end" (the element), "comment", "pi"
    (a Comment or ProcessingInstruction element, not put in the tree),
    "start-ns" (a ``(prefix, uri)`` pair), "end-ns" (None) and "entity" (the
    name of an entity reference passed over, which the tree leaves out;
    one from an attribute value comes before its element's "start"). ``tag``, when
    given, keeps only the start and end events of elements of that name.
    The elements are ``olvex.Element`` objects, the tree growing as the
    events are read; comments and instructions are ElementTree's own. The
    iterator's ``root`` is the document element once every event is read.
    Calling ``clear()`` on an element at its "end" frees what it holds.
    """
    return _olvex.iterparse(source, events, tag, False, options)


def parse(source, **options):
    """Reads a whole document. Returns an ``xml.etree.ElementTree.ElementTree``
    of ``olvex.Element`` objects."""
    iterator = _olvex.iterparse(source, (), None, False, options)
    for _ in iterator:
        pass
    return _ElementTree(iterator.root)


def fromstring(text, **options):
    """Reads a document given whole as ``str`` or bytes-like object.
    Returns its document element, an ``olvex.Element``."""
    if not isinstance(text, str) and not isinstance(text, (bytes, bytearray, memoryview)):
        raise TypeError("text must be str or a bytes-like object, not %s" % type(text).__name__)
    iterator = _olvex.iterparse(text, (), None, True, options)
    for _ in iterator:
        pass
    return iterator.root


def check(source, **options):
    """Reads a document without building anything. Returns None when it is
    well-formed; raises XMLSyntaxError at its first fault."""
    _olvex.check(source, False, options)


__all__ = [
    "Element",
    "XMLSyntaxError",
    "XMLWriter",
    "check",
    "fromstring",
    "iterparse",
    "parse",
    "records",
    "__version__",
]
