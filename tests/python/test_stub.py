# SPDX-License-Identifier: MIT
# The typed stub beside the compiled core names exactly what the core has, with the same
# parameters, so that an editor's completion and a type checker see the real module.
import ast
import re
from pathlib import Path

import pytest

import clockbench
import clockbench._clockbench as core
from conftest import run_python

STUB = Path(core.__file__).with_name("_clockbench.pyi")
PROTOCOL = {"__getitem__", "__setitem__", "__contains__", "__iter__", "__next__", "__len__",
            "__enter__", "__exit__"}


def stub():
    return ast.parse(STUB.read_text())


def stub_members(node):
    names = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            names.setdefault(item.name, item)
        elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
            names[item.target.id] = item
    return names


def core_classes():
    return {n: c for n, c in vars(core).items() if isinstance(c, type) and c.__module__ ==
            "clockbench" and not issubclass(c, BaseException)}


def parameters(doc):
    # pybind11's first docstring line: name(self: T, a: T = d, /, *, b: T = d, **kwargs) -> R
    inner = re.match(r"\w+\((.*)\) ->", doc.splitlines()[0]).group(1)
    names = [p.split(":")[0].split("=")[0].strip() for p in re.split(r",\s*(?![^\[]*\])", inner)]
    return [n for n in names if n and n not in ("self", "/", "*") and not n.startswith("*")]


def stub_parameters(fn):
    args = fn.args
    return [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs if a.arg != "self"]


def same_parameters(member, stubbed, real):
    # A protocol method's arguments are positional: only their number matters.
    return len(stubbed) == len(real) if member in PROTOCOL else stubbed == real


def test_the_stub_and_the_marker_are_installed_beside_the_core():
    assert STUB.is_file() and STUB.with_name("py.typed").is_file()


def test_module_functions_and_classes_match():
    tree = stub()
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    assert set(functions) == {n for n, f in vars(core).items()
                              if callable(f) and not isinstance(f, type) and not n.startswith("_")}
    assert set(classes) == set(core_classes())
    for name, fn in functions.items():
        assert stub_parameters(fn) == parameters(getattr(core, name).__doc__), name
    assert set(clockbench.__all__) >= set(functions) | set(classes)


@pytest.mark.parametrize("name", sorted(core_classes()))
def test_class_members_match(name):
    cls = core_classes()[name]
    node = next(n for n in stub().body if isinstance(n, ast.ClassDef) and n.name == name)
    members = stub_members(node)
    real = {n for n in vars(cls) if not n.startswith("_") or n in PROTOCOL}
    assert set(members) == real
    for member, item in members.items():
        attribute = vars(cls)[member]
        if isinstance(item, ast.FunctionDef) and not isinstance(attribute, property) and \
                not any(isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list):
            if member != "__exit__":
                assert same_parameters(member, stub_parameters(item),
                                       parameters(attribute.__doc__)), (name, member)


def test_importing_the_module_imports_no_typing():
    # The types are for editors and checkers (the stub, text annotations); a script that only
    # imports the module pays for none of them, nor for the modules around the C ones it uses
    # (signal and threading bring in enum, functools and collections).
    heavy = "{'typing', 're', 'enum', 'signal', 'threading', 'functools', 'collections'}"
    done = run_python(f"import sys, clockbench\nprint(sorted({heavy} & set(sys.modules)))")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"
