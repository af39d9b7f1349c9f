#!/usr/bin/env python3
"""Lists the project's functions that no program keeps: functions only
tests, benchmarks or fuzz targets call.

The programs are the build's executables other than tests, benchmarks and
fuzz targets (`vlm_vizodu`, `vlm_desktop`, `vlm_apply_update`, the demo and
theme tools), and what they keep is what their `main` functions reach in
the call graph of the units their links take in (call_graph.py reads it
from the C++ with libclang, program_ast.py parses each unit once for every
check). Functions written in test support (`tests/`, `testing/`) are the
tests' own and are not listed. A function that is meant to be kept without
a caller in the programs is listed in the allow file
("qualified::name | reason") and counts as reached, with what it calls; a
line that names no such function any more, or one the programs now reach,
fails too.

usage: kept_functions.py --build DIR [--root DIR] [--allow FILE] [--jobs N] [--list FILE]
       kept_functions.py --root DIR --sources FILE...  (those files alone: the check's own test)"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import call_graph  # noqa: E402
import program_ast  # noqa: E402


def merge(results):
    defs, edges, names, roots, by_name = {}, {}, {}, {call_graph.ROOT}, {}
    for r in results:
        g = r["graph"]
        for k, v in g["defs"].items():
            defs.setdefault(k, v)
        for table, into in ((g["edges"], edges), (g["names"], names), (g["by_name"], by_name)):
            for k, v in table.items():
                into.setdefault(k, set()).update(v)
        roots |= g["roots"]
    return defs, edges, names, roots, by_name


def reached(start, edges, names, by_name):
    seen = set(start)
    todo = list(start)
    while todo:
        node = todo.pop()
        nxt = set(edges.get(node, ()))
        for name in names.get(node, ()):
            nxt |= by_name.get(name, set())
        for n in nxt:
            if n not in seen:
                seen.add(n)
                todo.append(n)
    return seen


def unkept(results, root):
    """(unkept function definitions [(path, line, name, key)], reach) —
    `reach(extra roots)` the set of keys reached from the mains and those."""
    defs, edges, names, roots, by_name = merge(results)

    def reach(extra=()):
        return reached(roots | set(extra), edges, names, by_name)

    kept = reach()
    out = []
    for key, (name, path, line) in defs.items():
        where = program_ast.rel(path, root) if path else None
        if where is None or program_ast.NOT_PROGRAM.search(where) or program_ast.THIRD_PARTY.search(where):
            continue
        if key not in kept:
            out.append((where, line, name, key))
    out.sort()
    return out, reach


def run(results, root, allow_path, list_path=None):
    found, reach = unkept(results, root)
    allowed = program_ast.read_allow(allow_path, "qualified::name")
    allowed_keys = {key for where, line, name, key in found if name in allowed}
    kept_with_allowed = reach(allowed_keys)
    bad, used = 0, set()
    listed = []
    for where, line, name, key in found:
        text = f"{where}:{line}: {name} is kept by no program; only tests call it"
        listed.append(text)
        if name in allowed:
            used.add(name)
            continue
        if key in kept_with_allowed:
            continue  # called by an allowed function
        print(text)
        bad += 1
    if list_path:
        with open(list_path, "w", encoding="utf-8") as f:
            f.write("".join(t + "\n" for t in listed))
    for name, number in allowed.items():
        if name not in used:
            print(f"{allow_path}:{number}: {name} is no function the programs leave out any more; drop the line")
            bad += 1
    if bad:
        print(f"kept_functions: {bad} problems")
        return 1
    print(f"kept_functions: every function is kept by a program ({len(allowed)} kept by the allow file)")
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(HERE, "..", "..")))
    parser.add_argument("--build")
    parser.add_argument("--allow", default=os.path.join(HERE, "kept_functions.allow"))
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--list", help="also write the findings to this file")
    parser.add_argument("--sources", nargs="*")
    opts = parser.parse_args(argv)
    root = os.path.realpath(opts.root)
    _, results, errors = program_ast.load(opts.build, root, opts.jobs, opts.sources)
    if errors:
        print("kept_functions: the sources did not parse:\n  " + "\n  ".join(errors))
        return 1
    return run(results, root, opts.allow, opts.list)


if __name__ == "__main__":
    sys.exit(main())
