import os
import xml.etree.ElementTree as ET
from typing import Any, Iterable, Iterator, Optional, Protocol, Tuple, Union

class _BinaryReader(Protocol):
    def read(self, size: int, /) -> bytes: ...

Source = Union[str, bytes, bytearray, memoryview, "os.PathLike[str]", _BinaryReader]
Event = Union[
    Tuple[str, ET.Element],
    Tuple[str, Tuple[str, str]],
    Tuple[str, None],
]

__version__: str

class XMLSyntaxError(SyntaxError):
    position: Tuple[Optional[int], Optional[int]]
    byte_offset: Optional[int]
    def __init__(
        self,
        msg: str,
        filename: Optional[str] = ...,
        lineno: Optional[int] = ...,
        offset: Optional[int] = ...,
        byte_offset: Optional[int] = ...,
    ) -> None: ...

class RecordIterator(Iterator[Any]):
    def __iter__(self) -> RecordIterator: ...
    def __next__(self) -> Any: ...

class EventIterator(Iterator[Event]):
    root: Optional[ET.Element]
    def __iter__(self) -> EventIterator: ...
    def __next__(self) -> Event: ...

def records(source: Source, tag: str, *, as_dict: bool = ..., **options: Union[bool, int]) -> RecordIterator: ...
def iterparse(
    source: Source,
    events: Optional[Iterable[str]] = ...,
    tag: Optional[str] = ...,
    **options: Union[bool, int],
) -> EventIterator: ...
def parse(source: Source, **options: Union[bool, int]) -> ET.ElementTree: ...
def fromstring(text: Union[str, bytes, bytearray, memoryview], **options: Union[bool, int]) -> ET.Element: ...
def check(source: Source, **options: Union[bool, int]) -> None: ...
