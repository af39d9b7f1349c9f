#!/usr/bin/env python3
"""Lists the members of the programs' application state that the
programs' own sources write but never read, or read but never write, and
the function slots they call but never set, from the C++ itself (Debian's
libclang bindings over the build's compile commands, parsed once with
the other checks' by program_ast.py).

The state: the desktop's `DesktopApp` and the cabinet's `App`, the structs
they hold (in their own folders, through optional, vectors, maps and
pointers too), and the window runner's `RunnerSlots`. Only the programs'
translation units are read; what a test, tool or benchmark does to a
member does not count. A member meant to be one-sided is listed in the
allow file ("Type::member | reason"); a line that matches nothing any more
fails too.

usage: state_fields.py --build DIR [--root DIR] [--allow FILE] [--jobs N]
       state_fields.py --root DIR --sources FILE...  (those files alone: the check's own test)"""
import argparse
import os
import sys

import clang.cindex as ci

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_ast  # noqa: E402

# The roots of the state, and the folders whose structs count as parts of it.
ROOTS = {"DesktopApp", "App", "RunnerSlots"}
STATE_FOLDERS = ("desktop/src/app/", "vizodu/src/main/", "desktop/src/ui/windows/runner.h")
# Records the state holds that are not state: tables of constants.
NOT_STATE = {"VizoduTexts", "UiTexts", "OverlayTexts"}

# Calls of these names on a member change it; other calls only read it.
MUTATORS = {
    "push_back", "emplace_back", "push_front", "emplace_front", "pop_back", "pop_front", "insert", "emplace",
    "emplace_hint", "try_emplace", "insert_or_assign", "erase", "clear", "reset", "assign", "resize", "swap",
    "splice", "merge", "set", "store", "exchange", "fetch_add", "fetch_sub", "fetch_or", "fetch_and",
    "compare_exchange_weak", "compare_exchange_strong", "operator=", "operator[]", "append", "replace",
    "extract", "release", "emplace_value", "request", "push", "pop", "remove", "remove_if", "sort",
    "unique", "reserve", "shrink_to_fit", "operator+=", "operator-=", "operator|=", "operator&=",
    "operator<<", "operator>>",
}
# Methods of the standard library that a non-const object also answers
# without being changed.
LOOKUPS = {
    "find", "begin", "end", "rbegin", "rend", "cbegin", "cend", "at", "data", "front", "back", "lower_bound",
    "upper_bound", "equal_range", "get", "value", "operator*", "operator->", "c_str", "operator bool",
    "has_value", "size", "empty", "count", "contains", "load", "value_or", "string", "native", "str",
    "operator==", "operator!=", "operator<", "substr", "starts_with", "ends_with", "length",
}
ASSIGN_OPS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
K = ci.CursorKind


rel = program_ast.rel


def is_function_type(t):
    spelling = t.get_canonical().spelling
    return spelling.startswith("std::function<") or "(*)" in spelling


def operator_of(cursor):
    """The operator of a binary or unary operator cursor, from its tokens."""
    children = list(cursor.get_children())
    if cursor.kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR) and len(children) == 2:
        left_end = children[0].extent.end.offset
        for tok in cursor.get_tokens():
            if tok.extent.start.offset >= left_end:
                return tok.spelling
    if cursor.kind == K.UNARY_OPERATOR:
        toks = [t.spelling for t in cursor.get_tokens()]
        if toks and toks[0] in ("++", "--", "&", "*", "!", "-", "+", "~"):
            return toks[0]
        if toks and toks[-1] in ("++", "--"):
            return toks[-1]
    return None


def has_initialiser(field):
    """Whether a member declaration gives a default value (`= x`, `{x}`)."""
    tokens = list(field.get_tokens())
    for at, t in enumerate(tokens):
        if t.spelling == field.spelling and t.location.offset == field.location.offset:
            return at + 1 < len(tokens) and tokens[at + 1].spelling in ("=", "{")
    return False


class Walker:
    def __init__(self, root):
        self.root = root
        self.fields = {}   # usr -> (record, member, is_slot, rel path, line)
        self.records = {}  # record usr -> (name, rel path)
        self.held = {}     # record usr -> set of record usrs of its members' types
        self.uses = {}     # usr -> set of "read", "write", "call", "set"

    # --- the state's records and members
    def note_record(self, cursor):
        where = rel(cursor.location.file.name, self.root) if cursor.location.file else None
        if where is None or not where.startswith(STATE_FOLDERS) or not cursor.is_definition():
            return  # only the state's own folders hold its parts
        usr = cursor.get_usr()
        if usr in self.records:
            return
        self.records[usr] = (cursor.spelling, where)
        held = set()
        for c in cursor.get_children():
            if c.kind == K.FIELD_DECL:
                self.fields[c.get_usr()] = (cursor.spelling, c.spelling, is_function_type(c.type), where,
                                            c.location.line)
                if has_initialiser(c):
                    self.use(c.get_usr(), "write")  # a default member initialiser
                    self.use(c.get_usr(), "set")
                for ref in self.type_records(c.type):
                    held.add(ref)
            elif c.kind in (K.STRUCT_DECL, K.CLASS_DECL):
                self.note_record(c)
        self.held[usr] = held

    def type_records(self, t, depth=0):
        """The record declarations a member's type names, through template
        arguments (optional, vector, map, pointers)."""
        out = []
        if depth > 4:
            return out
        t = t.get_canonical()
        while t.kind in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE):
            t = t.get_pointee().get_canonical()
        if t.kind == ci.TypeKind.CONSTANTARRAY:
            t = t.element_type.get_canonical()
        decl = t.get_declaration()
        if decl.kind in (K.STRUCT_DECL, K.CLASS_DECL, K.CLASS_TEMPLATE):
            out.append(decl.get_usr())
            if decl.is_definition():
                self.note_record(decl)
        for i in range(max(t.get_num_template_arguments(), 0)):
            arg = t.get_template_argument_type(i)
            if arg.kind != ci.TypeKind.INVALID:
                out += self.type_records(arg, depth + 1)
        return out

    def in_project(self, cursor):
        f = cursor.location.file
        return f is not None and rel(f.name, self.root) is not None

    # --- the uses
    def use(self, usr, how):
        self.uses.setdefault(usr, set()).add(how)

    def note(self, cursor, parents):
        """One node of the programs' own code, `parents` the nodes above it."""
        kind = cursor.kind
        if kind in (K.STRUCT_DECL, K.CLASS_DECL) and cursor.is_definition():
            self.note_record(cursor)
        if kind == K.MEMBER_REF_EXPR:
            ref = cursor.referenced
            if ref is not None and ref.kind == K.FIELD_DECL:
                self.classify(cursor, ref.get_usr(), parents)
        elif kind == K.MEMBER_REF:
            # A designated initialiser or a constructor's member initialiser.
            ref = cursor.referenced
            if ref is not None and ref.kind == K.FIELD_DECL:
                self.use(ref.get_usr(), "write")
                self.use(ref.get_usr(), "set")
        elif kind == K.INIT_LIST_EXPR:
            # A brace list of an aggregate sets its members in order.
            decl = cursor.type.get_canonical().get_declaration()
            if decl.kind in (K.STRUCT_DECL, K.CLASS_DECL):
                members = [c for c in decl.get_children() if c.kind == K.FIELD_DECL]
                for member in members[:len(list(cursor.get_children()))]:
                    self.use(member.get_usr(), "write")
                    self.use(member.get_usr(), "set")
        elif kind == K.DECL_REF_EXPR:
            ref = cursor.referenced
            if ref is not None and ref.kind == K.FIELD_DECL:
                # A pointer to member (&T::m): used both ways.
                for how in ("read", "write", "set", "call"):
                    self.use(ref.get_usr(), how)

    def result(self):
        return self.fields, self.records, self.held, self.uses

    def classify(self, expr, usr, parents):
        """How the member access `expr` is used, from the expressions
        around it."""
        node = expr
        i = len(parents) - 1
        # Up through parentheses, implicit casts and outer member accesses
        # (`a.b.c = 1` writes `b` as well as `c`).
        while i >= 0:
            p = parents[i]
            if p.kind in (K.PAREN_EXPR, K.UNEXPOSED_EXPR) or (p.kind == K.MEMBER_REF_EXPR and
                                                              p.referenced is not None and
                                                              p.referenced.kind == K.FIELD_DECL):
                node = p
                i -= 1
                continue
            break
        if i < 0:
            self.use(usr, "read")
            return
        p = parents[i]
        children = list(p.get_children())
        first = children[0] if children else None
        is_first = first is not None and first.extent.start.offset == node.extent.start.offset and \
            first.extent.end.offset == node.extent.end.offset
        if p.kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR):
            op = operator_of(p)
            if is_first and op in ASSIGN_OPS:
                self.use(usr, "write")
                self.use(usr, "set")
                if op != "=":
                    self.use(usr, "read")
                return
            self.use(usr, "read")
            return
        if p.kind == K.UNARY_OPERATOR:
            op = operator_of(p)
            if op in ("++", "--"):
                self.use(usr, "write")
                self.use(usr, "read")
                return
            if op == "&":
                for how in ("read", "write", "set"):
                    self.use(usr, how)
                return
            self.use(usr, "read")
            return
        if p.kind == K.CALL_EXPR:
            name = p.spelling
            callee_is_member = p.referenced is not None and p.referenced.kind == K.CXX_METHOD
            if is_first and name == "operator()":
                self.use(usr, "call")
                self.use(usr, "read")
                return
            if is_first and name in MUTATORS:
                self.use(usr, "write")
                self.use(usr, "set")
                if name not in ("operator=", "clear", "reset", "assign"):
                    self.use(usr, "read")
                return
            if is_first and callee_is_member and p.referenced.is_const_method():
                self.use(usr, "read")
                return
            if is_first and callee_is_member and (self.in_project(p.referenced) or name not in LOOKUPS):
                # A method of the member's own type: it may change it and read it.
                self.use(usr, "read")
                self.use(usr, "write")
                return
            # An argument: by non-const reference it may be written.
            ref = p.referenced
            if ref is not None and ref.kind in (K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.FUNCTION_TEMPLATE):
                args = list(p.get_arguments())
                for index, a in enumerate(args):
                    if a.extent.start.offset <= node.extent.start.offset and \
                            node.extent.end.offset <= a.extent.end.offset:
                        params = list(ref.get_arguments())
                        if index < len(params):
                            t = params[index].type
                            if t.kind == ci.TypeKind.LVALUEREFERENCE and \
                                    not t.get_pointee().is_const_qualified():
                                self.use(usr, "write")
                                self.use(usr, "set")
                            elif t.kind == ci.TypeKind.RVALUEREFERENCE:
                                self.use(usr, "write")
                        break
            self.use(usr, "read")
            return
        if p.kind == K.MEMBER_REF_EXPR:
            # A method named on it (`x.f` of `x.f()`): the call decides.
            j = i - 1
            while j >= 0 and parents[j].kind in (K.PAREN_EXPR, K.UNEXPOSED_EXPR):
                j -= 1
            call = parents[j] if j >= 0 else None
            method = p.referenced
            name = p.spelling
            if call is not None and call.kind == K.CALL_EXPR:
                if name in MUTATORS:
                    self.use(usr, "write")
                    self.use(usr, "set")
                    if name not in ("clear", "reset", "assign"):
                        self.use(usr, "read")
                    return
                if method is not None and method.kind == K.CXX_METHOD and not method.is_const_method() and \
                        (self.in_project(method) or name not in LOOKUPS):
                    self.use(usr, "write")
            self.use(usr, "read")
            return
        if p.kind == K.VAR_DECL:
            t = p.type
            if t.kind == ci.TypeKind.LVALUEREFERENCE and not t.get_pointee().is_const_qualified():
                self.use(usr, "write")
                self.use(usr, "set")
            self.use(usr, "read")
            return
        self.use(usr, "read")




def state_members(fields, records, held):
    """The members of the roots and of the structs they hold, by usr."""
    by_name = {}
    for usr, (name, where) in records.items():
        by_name.setdefault(name, []).append((usr, where))
    todo = [usr for name in ROOTS for usr, where in by_name.get(name, []) if where.startswith(STATE_FOLDERS)]
    seen = set()
    while todo:
        usr = todo.pop()
        if usr in seen or usr not in records:
            continue
        if not records[usr][1].startswith(STATE_FOLDERS):
            continue
        seen.add(usr)
        todo += held.get(usr, ())
    record_names = {records[u][0] for u in seen} - NOT_STATE
    return {usr: f for usr, f in fields.items() if f[0] in record_names and f[3].startswith(STATE_FOLDERS)}


def findings(members, uses):
    out = []
    for usr, (record, member, is_slot, where, line) in sorted(members.items(), key=lambda kv: (kv[1][3], kv[1][4])):
        how = uses.get(usr, set())
        key = f"{record}::{member}"
        if is_slot:
            if "call" in how and "set" not in how:
                out.append((key, where, line, "called but never set"))
            elif "set" not in how and "read" not in how and "call" not in how:
                out.append((key, where, line, "never used"))
            continue
        if "write" in how and "read" not in how:
            out.append((key, where, line, "written but never read"))
        elif "read" in how and "write" not in how:
            out.append((key, where, line, "read but never written"))
        elif not how:
            out.append((key, where, line, "never used"))
    return out


def run(results, root, allow_path):
    fields, records, held, uses = {}, {}, {}, {}
    for r in results:
        if r["state"] is None:
            continue
        f, rec, h, u = r["state"]
        fields.update(f)
        records.update(rec)
        for k, v in h.items():
            held.setdefault(k, set()).update(v)
        for k, v in u.items():
            uses.setdefault(k, set()).update(v)
    members = state_members(fields, records, held)
    if not members:
        print("state_fields: no state found (are the roots still named " + ", ".join(sorted(ROOTS)) + "?)")
        return 1
    allowed = program_ast.read_allow(allow_path, "Type::member")
    used, bad = set(), 0
    for key, where, line, what in findings(members, uses):
        if key in allowed:
            used.add(key)
            continue
        print(f"{where}:{line}: {key} is {what} by the programs")
        bad += 1
    for key, number in allowed.items():
        if key not in used:
            print(f"{allow_path}:{number}: {key} is no longer one-sided; drop the line")
            bad += 1
    if bad:
        print(f"state_fields: {bad} problems in {len(members)} members of the state")
        return 1
    print(f"state_fields: {len(members)} members of the state each have a writer and a reader "
          f"({len(allowed)} one-sided by design)")
    return 0


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--build")
    parser.add_argument("--allow", default=os.path.join(here, "state_fields.allow"))
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--sources", nargs="*")
    opts = parser.parse_args(argv)
    root = os.path.realpath(opts.root)
    _, results, errors = program_ast.load(opts.build, root, opts.jobs, opts.sources)
    if errors:
        print("state_fields: the sources did not parse:\n  " + "\n  ".join(errors))
        return 1
    return run(results, root, opts.allow)


if __name__ == "__main__":
    sys.exit(main())
