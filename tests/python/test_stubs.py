"""The type stubs and the docstrings describe what the module has."""

import ast
import os
import pydoc

import vantrel_bmp


def stub_names():
    path = os.path.join(os.path.dirname(vantrel_bmp.__file__), "__init__.pyi")
    tree = ast.parse(open(path).read())
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            members = set()
            if isinstance(node, ast.ClassDef):
                members = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
                members |= {item.target.id for item in node.body
                            if isinstance(item, ast.AnnAssign)}
            names[node.name] = members
    return names


def test_stubs_name_every_public_name_and_member():
    names = stub_names()
    assert set(vantrel_bmp.__all__) <= set(names)
    for name in vantrel_bmp.__all__:
        thing = getattr(vantrel_bmp, name)
        if isinstance(thing, type) and issubclass(thing, BaseException):
            continue  # its attributes are the instance's (test_errors.py)
        for member in names[name]:
            assert hasattr(thing, member), "%s.%s is in the stubs only" % (name, member)
        if isinstance(thing, type):
            public = {m for m in vars(thing) if not m.startswith("_")}
            assert public <= names[name], "%s lacks stubs for %s" % (name, public - names[name])


def test_help_documents_every_public_name():
    text = pydoc.render_doc(vantrel_bmp, renderer=pydoc.plaintext)
    for name in vantrel_bmp.__all__:
        assert getattr(vantrel_bmp, name).__doc__, name
        assert name in text
