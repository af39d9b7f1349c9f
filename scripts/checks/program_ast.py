#!/usr/bin/env python3
"""The programs' translation units, parsed once by libclang for every check
that reads the C++ itself (state_fields.py, kept_functions.py).

A program is an executable of the build that is not a test, a benchmark
or a fuzz target (`vlm_vizodu`, `vlm_desktop`, `vlm_apply_update`, the demo
and theme tools); its units are the objects its link takes in, read from
the build's own graph (`ninja -t inputs`), third-party sources aside. Each
unit is parsed once and walked once; what each check wants of it is kept
in the build folder (`program_ast_cache/`) until a project file the unit
reads changes, so the checks that follow read the cache. The standard
library and the other system headers are parsed once a run, into a
precompiled header every unit starts from.

usage: program_ast.py --build DIR [--jobs N]   (fills the cache; CTest runs
       it before the checks that read it)"""
import argparse
import functools
import hashlib
import json
import os
import pickle
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ProcessPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import clang.cindex as ci  # noqa: E402

LIBCLANG_CANDIDATES = ["/usr/lib/llvm-16/lib/libclang.so.1", "/usr/lib/llvm-16/lib/libclang-16.so.1"]
# Sources of no program: tests, their support, benchmarks, fuzz targets.
NOT_PROGRAM = re.compile(r"(^|/)(tests|testing|bench|fuzz)(/|$)|_tests\.dir/")
THIRD_PARTY = re.compile(r"(^|/)cmake/deps/")
# The units the state check reads (the programs' application state).
STATE_UNITS = re.compile(r"(desktop/src/(app|main|ui/windows)/|vizodu/src/main/)")
STATE_LEFT_OUT = re.compile(r"(^|/)(tests|testing|tools|bench|fuzz)(/|$)|_tests\.dir/")
CLANG_ARGS = ["-std=c++2b", "-pthread", "-Wno-everything", "-U__cpp_concepts", "-D__cpp_concepts=202002L",
              "-resource-dir", "/usr/lib/llvm-16/lib/clang/16"]
K = ci.CursorKind


def load_libclang():
    if ci.Config.loaded:
        return
    for path in LIBCLANG_CANDIDATES:
        if os.path.exists(path):
            ci.Config.set_library_file(path)
            return


@functools.lru_cache(maxsize=None)
def real(path):
    return os.path.realpath(path)


@functools.lru_cache(maxsize=None)
def rel(path, root):
    path = real(path)
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else None


def file_digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()
    except OSError:
        return None


def read_allow(path, shape):
    """The allow file's lines ("NAME | reason", `shape` saying what NAME
    is) by name, with their line numbers."""
    allowed = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                name, sep, reason = line.partition(" | ")
                if not sep or not reason.strip():
                    raise SystemExit(f"{path}:{number}: want \"{shape} | reason\": {line}")
                allowed[name.strip()] = number
    return allowed


def parse_args_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for i, a in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        # GCC's compiled headers (the build's cmake_pch.hxx, whose .gch
        # beside it clang cannot read) only save the compile time: every
        # source includes what it uses itself.
        if a == "-include" and i + 1 < len(args) and "cmake_pch" in os.path.basename(args[i + 1]):
            skip = True
            continue
        if a == entry["file"] or a.endswith((".cxx", ".cpp")) or a.startswith(("-O", "-g", "-W", "-f", "-M")):
            continue
        out.append(a)
    return out + CLANG_ARGS


def object_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    return args[args.index("-o") + 1] if "-o" in args else None


def program_units(build, root):
    """(source, clang arguments) of every unit a program links, by the
    build's own graph."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    by_object = {}
    for e in entries:
        obj = object_of(e)
        if obj:
            by_object[obj] = e
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    programs = []
    for line in targets.splitlines():
        name, _, rule = line.partition(": ")
        if not rule.startswith("CXX_EXECUTABLE_LINKER"):
            continue
        own = [e for o, e in by_object.items() if f"CMakeFiles/{os.path.basename(name)}.dir/" in o]
        sources = [os.path.realpath(os.path.join(e["directory"], e["file"])) for e in own]
        if sources and not any(NOT_PROGRAM.search(rel(s, root) or s) for s in sources):
            programs.append(name)
    inputs = subprocess.run(["ninja", "-C", build, "-t", "inputs", *programs], capture_output=True, text=True,
                            check=True).stdout.split()
    batches = {}
    units = []
    for obj in sorted(set(inputs)):
        e = by_object.get(obj)
        if e is None:
            continue
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if THIRD_PARTY.search(path):
            continue
        args = parse_args_of(e)
        if "/Unity/" in obj:
            # A library's batches are read as one unit: its headers are
            # parsed and walked once instead of once a batch.
            batches.setdefault((obj.split("/Unity/")[0], tuple(args)), []).append(path)
        else:
            units.append((path, args))
    cache = os.path.join(build, "program_ast_cache")
    for (target, args), paths in sorted(batches.items()):
        if len(paths) == 1:
            units.append((paths[0], list(args)))
            continue
        merged = os.path.join(cache, "units", target + ".cxx")
        text = "".join(f'#include "{p}"\n' for p in paths)
        os.makedirs(os.path.dirname(merged), exist_ok=True)
        try:
            with open(merged) as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            with open(merged, "w") as f:
                f.write(text)
        units.append((merged, list(args)))
    return programs, units


def own_digest():
    return hashlib.sha1("".join(file_digest(os.path.join(HERE, n)) or "" for n in
                                ("program_ast.py", "call_graph.py", "state_fields.py")).encode()).hexdigest()


def walk(tu, root, state, graph):
    """One walk of the unit's own code: the state check sees the nodes
    outside tests and tools, the call graph every node of the project."""
    sys.setrecursionlimit(20000)
    parents = []

    def visit(cursor, container, state_on):
        if state_on:
            state.note(cursor, parents)
        inner = graph.enter(cursor, container)
        parents.append(cursor)
        for child in cursor.get_children():
            visit(child, inner, state_on)
        parents.pop()

    for top in tu.cursor.get_children():
        f = top.location.file
        if f is None:
            continue
        where = rel(f.name, root)
        if where is None or THIRD_PARTY.search(where):
            continue
        visit(top, None, state is not None and not STATE_LEFT_OUT.search(where))


def cache_entry(job):
    path, args, root, cache, pch, with_state = job
    if not cache:
        return None
    key = hashlib.sha1("\0".join([path, own_digest(), str(with_state)] + args).encode()).hexdigest()
    return os.path.join(cache, key + ".pickle")


def cached(job):
    """One unit's facts from the cache, or None when a project file it reads
    has changed since."""
    entry = cache_entry(job)
    if entry is None:
        return None
    try:
        with open(entry, "rb") as f:
            kept = pickle.load(f)
        if all(file_digest(name) == digest for name, digest in kept["files"].items()):
            return kept["result"]
    except (OSError, EOFError, pickle.PickleError, KeyError):
        pass
    return None


def parse(path, args, pch):
    """The unit parsed (with the shared header when it fits), and its errors."""
    load_libclang()
    index = ci.Index.create()
    tu, errors = None, []
    for extra in ([["-include-pch", pch]] if pch else []) + [[]]:
        # A unit the shared header does not fit (its own definitions
        # differ) is parsed whole.
        try:
            tu = index.parse(path, args=args + extra, options=ci.TranslationUnit.PARSE_INCOMPLETE)
        except ci.TranslationUnitLoadError:
            tu = None
            continue
        errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
        if not extra or not errors:
            break
        if os.environ.get("VLM_CHECKS_TIMES"):
            print(f"{path}: parsed again without the shared header: {errors[0].spelling}", file=sys.stderr)
    return tu, [f"{d.location.file}:{d.location.line}: {d.spelling}" for d in errors[:5]]


def parse_unit(job):
    """What the checks want of one unit: parsed, walked, and kept. A
    library's batches read as one that do not fit together (two files'
    own names meet) are read batch by batch."""
    path, args, root, cache, pch, with_state = job
    import call_graph
    import state_fields
    started = time.process_time()
    tu, errors = parse(path, args, pch)
    parts = [tu]
    if errors and "/program_ast_cache/units/" in path:
        if os.environ.get("VLM_CHECKS_TIMES"):
            print(f"{path}: read batch by batch: {errors[0]}", file=sys.stderr)
        parts, errors = [], []
        for member in re.findall(r'#include "([^"]+)"', open(path).read()):
            tu, more = parse(member, args, pch)
            parts.append(tu)
            errors += more
    if any(tu is None for tu in parts):
        return {"path": path, "state": None, "graph": None, "errors": [f"{path}: libclang could not parse it"]}
    parsed = time.process_time()
    state = state_fields.Walker(root) if with_state else None
    graph = call_graph.Graph(root)
    for tu in parts:
        walk(tu, root, state, graph)
    if os.environ.get("VLM_CHECKS_TIMES"):
        print(f"{rel(path, root)}: parse {parsed - started:.1f} s, walk {time.process_time() - parsed:.1f} s",
              file=sys.stderr)
    result = {"path": path, "state": state.result() if state else None, "graph": graph.result(),
              "errors": errors}
    entry = cache_entry(job)
    if entry and not errors:
        files = {path: file_digest(path)}
        for tu in parts:
            for inc in tu.get_includes():
                name = os.path.realpath(inc.include.name)
                if name.startswith(root + os.sep):
                    files[name] = file_digest(name)
        os.makedirs(cache, exist_ok=True)
        with open(entry + ".tmp", "wb") as f:
            pickle.dump({"files": files, "result": result}, f)
        os.replace(entry + ".tmp", entry)
    return result


SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
# System headers left out of the shared header: ones whose meaning depends
# on what a source defines before including them, or that define macros
# that rename the project's words.
NOT_SHARED = re.compile(r"^(X11/|GL/|EGL/|epoxy/|stb|backends/|imgui|SDL|linux/|sys/|netinet|arpa|curl|"
                        r"openssl|gtest|gmock|unicode|archive|xlsxwriter|webp|jpeglib|tiffio|ft2build|hb|"
                        r"fribidi|cairo|expat|pugixml|asio|signal|spawn|dlfcn|execinfo|poll|sched|fcntl|"
                        r"unistd|malloc|pthread|dirent|zlib|lzma|sqlite|time\.h|stdlib\.h)")


def shared_header(units, build, root):
    """A precompiled header of the standard library and the header-only
    libraries every unit includes, made once a run (None if it fails)."""
    headers = set()
    for path, _ in units:
        for name in [path] + unity_members(path):
            try:
                with open(name, encoding="utf-8", errors="replace") as f:
                    headers.update(h for h in SYSTEM_INCLUDE.findall(f.read()) if not NOT_SHARED.match(h))
            except OSError:
                pass
    headers = sorted(h for h in headers if "/" not in h or h.startswith(("fmt/", "spdlog/", "nlohmann/")))
    common = None
    for _, args in units:
        defines = [a for a in args if a.startswith(("-D", "-U", "-std"))]
        common = defines if common is None else [a for a in common if a in defines]
    out = os.path.join(build, "program_ast_cache")
    os.makedirs(out, exist_ok=True)
    text = "".join(f"#include <{h}>\n" for h in headers)
    args = ["-x", "c++-header"] + (common or []) + CLANG_ARGS
    tag = hashlib.sha1((text + "\0".join(args)).encode()).hexdigest()[:12]
    pch = os.path.join(out, f"shared-{tag}.pch")
    if os.path.exists(pch):
        return pch
    header = os.path.join(out, f"shared-{tag}.h")
    with open(header, "w") as f:
        f.write(text)
    load_libclang()
    tu = ci.Index.create().parse(header, args=args, options=ci.TranslationUnit.PARSE_INCOMPLETE)
    if any(d.severity >= ci.Diagnostic.Error for d in tu.diagnostics):
        return None
    tu.save(pch + ".tmp")
    os.replace(pch + ".tmp", pch)
    return pch


def unity_members(path, depth=0):
    """The sources a batch (or a batch of batches) includes."""
    if depth > 1 or not path.endswith(".cxx"):
        return []
    try:
        with open(path) as f:
            members = re.findall(r'#include "([^"]+)"', f.read())
    except OSError:
        return []
    return members + [m for p in members for m in unity_members(p, depth + 1)]


def load(build, root, jobs, sources=None):
    """The parsed facts of every program unit: (programs, results, errors).
    `sources` instead: those files alone, with the project's root on the
    include path (the checks' own tests)."""
    if sources:
        jobs_list = [(os.path.realpath(s), ["-I" + root] + CLANG_ARGS, root, None, None, True) for s in sources]
        results = [parse_unit(j) for j in jobs_list]
        return ["(sources)"], results, [e for r in results for e in r["errors"]]
    build = os.path.realpath(build)
    programs, units = program_units(build, root)
    cache = os.path.join(build, "program_ast_cache")
    jobs_list = [(path, args, root, cache, None, bool(STATE_UNITS.search(path)) and not STATE_LEFT_OUT.search(path))
                 for path, args in units]
    results = [cached(j) for j in jobs_list]
    todo = [j for j, r in zip(jobs_list, results) if r is None]
    if todo:
        pch = shared_header([(j[0], j[1]) for j in todo], build, root)
        todo = [j[:4] + (pch,) + j[5:] for j in todo]
        with ProcessPoolExecutor(max_workers=jobs) as pool:
            parsed = iter(list(pool.map(parse_unit, todo)))
        results = [r if r is not None else next(parsed) for r in results]
    errors = [e for r in results for e in r["errors"]]
    return programs, results, errors


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(HERE, "..", "..")))
    parser.add_argument("--build", required=True)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    opts = parser.parse_args(argv)
    programs, results, errors = load(opts.build, os.path.realpath(opts.root), opts.jobs)
    if errors:
        print("program_ast: the sources did not parse:\n  " + "\n  ".join(errors))
        return 1
    print(f"program_ast: {len(results)} units of {len(programs)} programs parsed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
