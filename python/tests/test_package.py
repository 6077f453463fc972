"""The package's public names: each has a docstring and a stub."""

import ast
import pathlib

import olvex


def test_public_names_have_docstrings_and_stubs():
    stubs = ast.parse((pathlib.Path(olvex.__file__).parent / "__init__.pyi").read_text())
    stubbed = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    for name in olvex.__all__ + ["RecordIterator", "EventIterator"]:
        assert name in stubbed, name
        if name != "__version__":
            assert getattr(olvex, name).__doc__, name
    for method in ("start", "end", "text", "comment", "pi", "element", "write", "close"):
        assert getattr(olvex.XMLWriter, method).__doc__, method
