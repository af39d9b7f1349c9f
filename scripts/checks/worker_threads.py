#!/usr/bin/env python3
"""Lists the threads the desktop's own sources start without `vlm::Thread`.

The desktop's window sleeps until something wakes it; a worker started
through `vlm::Thread` wakes it as it ends, and every channel send does so
while it runs (common/result_wake.h). A bare `std::thread` does neither,
so a job on one could end unseen until the next mouse move. Each bare
thread is listed in the allow file ("path | reason": joined before the
frame goes on, or reporting through a channel); a new one fails, and so
does a line that matches nothing any more.

usage: worker_threads.py [--root DIR] [--allow FILE]"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cxx_tokens import tokenize  # noqa: E402

TREES = ["desktop/src"]
LEFT_OUT = re.compile(r"(^|/)(tests|testing|tools|bench|fuzz)(/|$)")
BARE = {"std::thread", "std::jthread"}


def bare_threads(source):
    """Lines where a bare thread is made: constructed (`std::thread(...)`,
    `std::thread{...}`) or declared (`std::thread worker`, a vector of them)."""
    tokens = tokenize(source)
    lines = []
    for i, t in enumerate(tokens):
        if t.kind != "id" or t.text not in BARE:
            continue
        nxt = tokens[i + 1] if i + 1 < len(tokens) else None
        if nxt is None or (nxt.kind == "punct" and nxt.text in ("::", "&", "*")):
            continue  # std::thread::id, a reference or pointer to one
        lines.append(t.line)
    return lines


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--allow", default=os.path.join(here, "worker_threads.allow"))
    opts = parser.parse_args(argv)
    allowed = {}
    if os.path.exists(opts.allow):
        with open(opts.allow, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if line and not line.startswith("#"):
                    path, sep, reason = line.partition(" | ")
                    if not sep or not reason.strip():
                        raise SystemExit(f"{opts.allow}:{number}: want \"path | reason\": {line}")
                    allowed[path.strip()] = number
    found, bad = set(), 0
    for tree in TREES:
        for folder, dirs, files in os.walk(os.path.join(opts.root, tree)):
            dirs.sort()
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(folder, name), opts.root)
                if not name.endswith((".cpp", ".h")) or LEFT_OUT.search(rel):
                    continue
                with open(os.path.join(opts.root, rel), encoding="utf-8", errors="replace") as f:
                    lines = bare_threads(f.read())
                if not lines:
                    continue
                found.add(rel)
                if rel not in allowed:
                    for line in lines:
                        print(f"{rel}:{line}: a bare thread; start the job through vlm::Thread, "
                              "whose end wakes the window")
                        bad += 1
    for rel, number in allowed.items():
        if rel not in found:
            print(f"{opts.allow}:{number}: {rel} starts no bare thread any more; drop the line")
            bad += 1
    if bad:
        print(f"worker_threads: {bad} problems")
        return 1
    print(f"worker_threads: every desktop job starts through vlm::Thread ({len(found)} files allowed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
