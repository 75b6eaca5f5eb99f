#!/usr/bin/env python3
"""Checks the layering of the sources under src/.

A module is a header with its sources: engine/foo.h, engine/foo.cpp, engine/foo_posix.cpp and
engine/foo_win32.cpp are the module engine/foo. The layers, lowest first, are engine, window and
the program (main.cpp). The check fails when a file includes a module of a higher layer, or when
modules include each other in a cycle, and names the offending includes.

Usage: include_graph.py SRC_DIR
       include_graph.py --finds-faults   (checks a small made-up tree that has both faults)
"""
import pathlib
import re
import sys
import tempfile

LAYERS = {"engine": 0, "window": 1, "main": 2}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
PLATFORM_SUFFIX = re.compile(r"_(posix|win32)$")


def module_of(relative: pathlib.PurePosixPath) -> str:
    stem = PLATFORM_SUFFIX.sub("", relative.stem)
    return str(relative.with_name(stem))


def layer_of(module: str) -> int:
    return LAYERS[module.split("/")[0]] if "/" in module else LAYERS["main"]


def find_cycles(graph: dict) -> list:
    """The strongly connected components with more than one module (Tarjan, iterative)."""
    index, low, on_stack, stack, order, cycles = {}, {}, set(), [], [0], []

    def visit(root):
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = order[0]
        order[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = order[0]
                    order[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))

    for module in sorted(graph):
        if module not in index:
            visit(module)
    return cycles


def check(src: pathlib.Path) -> list:
    graph, where, faults = {}, {}, []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        module = module_of(relative)
        graph.setdefault(module, set())
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not (src / included).is_file():
                continue  # a generated header or one from outside src/
            target = module_of(pathlib.PurePosixPath(included))
            graph.setdefault(target, set())
            if layer_of(target) > layer_of(module):
                faults.append(f"{relative} includes {included}, which belongs to a higher layer")
            if target != module:
                graph[module].add(target)
                where.setdefault((module, target), str(relative))
    for cycle in find_cycles(graph):
        links = [f"{where[(a, b)]} -> {b}" for a in cycle for b in sorted(graph[a]) if b in cycle]
        faults.append("modules include each other: " + ", ".join(cycle) + " (" + "; ".join(links) + ")")
    print(f"{len(graph)} modules checked")
    return faults


def finds_faults() -> int:
    """A tree where engine/a and engine/b include each other and engine/c includes window/d."""
    files = {
        "engine/a.h": '#include "engine/b.h"\n',
        "engine/b.h": "",
        "engine/b_posix.cpp": '#include "engine/b.h"\n#include "engine/a.h"\n',
        "engine/c.cpp": '#include "window/d.h"\n',
        "window/d.h": '#include "engine/a.h"\n',
        "main.cpp": '#include "window/d.h"\n',
    }
    with tempfile.TemporaryDirectory() as folder:
        for name, text in files.items():
            (pathlib.Path(folder) / name).parent.mkdir(parents=True, exist_ok=True)
            (pathlib.Path(folder) / name).write_text(text, encoding="utf-8")
        faults = check(pathlib.Path(folder))
    expected = [
        "engine/c.cpp includes window/d.h, which belongs to a higher layer",
        "modules include each other: engine/a, engine/b "
        "(engine/a.h -> engine/b; engine/b_posix.cpp -> engine/a)",
    ]
    if faults != expected:
        print("expected:", *expected, "found:", *faults, sep="\n  ")
        return 1
    return 0


def main() -> int:
    if sys.argv[1] == "--finds-faults":
        return finds_faults()
    faults = check(pathlib.Path(sys.argv[1]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
