"""What one translation unit tells of the programs' call graph, read from
the C++ by libclang: the project's function definitions, and for each
function (or class, or namespace-scope variable) what it refers to.

A reference is anything that may run the function: a call, taking its
address, naming it in a pointer or a slot, an overloaded operator, a
constructor. What the AST does not show is counted the safe way:
- a class named anywhere keeps its constructors, destructor, conversions
  and operators (the standard library constructs, destroys, compares and
  hashes what a container or an algorithm holds, out of sight), and its
  bases;
- a constructor keeps its class (the member initialisers);
- a lambda belongs to the function it is written in;
- a virtual function keeps what overrides it, and a function that
  overrides a virtual of a library outside the project is a root (the
  library calls it), as are the members of a specialisation of such a
  library's template (`fmt::formatter<T>`, `std::hash<T>`);
- a name a template calls on a dependent type keeps every function of
  that name;
- what sits at namespace scope outside any function (a `static_assert`)
  is a root;
- a template's specialisation is counted as its pattern.
The graph is read at link level by `kept_functions.py`."""
import ctypes
import os

import clang.cindex as ci

import program_ast

K = ci.CursorKind
FUNCTIONS = {K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION,
             K.FUNCTION_TEMPLATE}
RECORDS = {K.STRUCT_DECL, K.CLASS_DECL, K.UNION_DECL, K.CLASS_TEMPLATE,
           K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION}
NAMESPACES = {K.NAMESPACE, K.LINKAGE_SPEC, K.TRANSLATION_UNIT, K.UNEXPOSED_DECL}
# The members a class keeps by being named (used out of sight by the
# library that holds it, or by the language: range-for, destruction).
KEPT_BY_CLASS = ("begin", "end", "swap")
ROOT = "<root>"
FILE_MARK = "@@file:"  # what follows it in a key: the file of a declaration of internal linkage

_overridden = None


def overridden_cursors(cursor):
    """The virtual functions `cursor` overrides (clang_getOverriddenCursors,
    which the Python bindings leave out)."""
    global _overridden
    lib = ci.conf.lib
    if _overridden is None:
        lib.clang_getOverriddenCursors.argtypes = [ci.Cursor, ctypes.POINTER(ctypes.POINTER(ci.Cursor)),
                                                   ctypes.POINTER(ctypes.c_uint)]
        lib.clang_getOverriddenCursors.restype = None
        lib.clang_disposeOverriddenCursors.argtypes = [ctypes.POINTER(ci.Cursor)]
        lib.clang_disposeOverriddenCursors.restype = None
        _overridden = True
    out = ctypes.POINTER(ci.Cursor)()
    count = ctypes.c_uint(0)
    lib.clang_getOverriddenCursors(cursor, ctypes.byref(out), ctypes.byref(count))
    found = []
    for i in range(count.value):
        c = ci.Cursor()
        ctypes.memmove(ctypes.byref(c), ctypes.byref(out[i]), ctypes.sizeof(ci.Cursor))
        found.append((key_of(c), in_root(c)))
    if count.value:
        lib.clang_disposeOverriddenCursors(out)
    return found


_root = None


def in_root(cursor):
    f = cursor.location.file
    if f is None:
        return False
    name = f.name
    return name.startswith(_root + os.sep) and "/cmake/deps/" not in name


def pattern_of(cursor):
    """A specialisation's template (repeatedly: a member of a class
    template's specialisation, then its pattern)."""
    for _ in range(4):
        t = ci.conf.lib.clang_getSpecializedCursorTemplate(cursor)
        if t is None:
            return cursor
        cursor = t
    return cursor


def key_of(cursor):
    """The graph's name for a declaration: its USR, with the file for one
    of internal linkage (two units may each have a `helper` of their own)."""
    usr = cursor.get_usr()
    try:
        linkage = cursor.linkage
    except ValueError:
        linkage = None
    if linkage in (ci.LinkageKind.INTERNAL, ci.LinkageKind.UNIQUE_EXTERNAL, ci.LinkageKind.NO_LINKAGE):
        f = cursor.canonical.location.file
        return usr + FILE_MARK + (program_ast.real(f.name) if f else "")
    return usr


def qualified_name(cursor):
    parts = []
    c = cursor
    while c is not None and c.kind != K.TRANSLATION_UNIT:
        if c.kind not in (K.LINKAGE_SPEC, K.UNEXPOSED_DECL):
            parts.append(c.spelling or "(anonymous)")
        c = c.semantic_parent
    return "::".join(reversed(parts))


def member_named(cursor):
    """The member a dependent access names (`v.text`, `self().add`): the
    word after its last `.` or `->`."""
    tokens = [t.spelling for t in cursor.get_tokens()]
    for i in range(len(tokens) - 2, -1, -1):
        if tokens[i] in (".", "->"):
            return tokens[i + 1] if tokens[i + 1] != "template" or i + 2 >= len(tokens) else tokens[i + 2]
    return None


def record_of_type(t):
    t = t.get_canonical()
    while t.kind in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE):
        t = t.get_pointee().get_canonical()
    decl = t.get_declaration()
    if decl is None or decl.kind not in RECORDS:
        return None
    return pattern_of(decl)


class Graph:
    """The facts of one unit: `defs` (key -> (name, path, line)), `edges`
    (key -> keys), `names` (key -> names a template calls unresolved),
    `roots` and `by_name` (function name -> keys)."""

    def __init__(self, root):
        global _root
        _root = root
        self.root = root
        self.defs = {}
        self.edges = {}
        self.names = {}
        self.roots = set()
        self.by_name = {}
        self.library_specialisations = set()

    def edge(self, frm, to):
        self.edges.setdefault(frm, set()).add(to)

    def enter(self, cursor, container):
        """Called on each node before its children; returns the container
        its children's references belong to."""
        kind = cursor.kind
        if kind in FUNCTIONS:
            return self.function(cursor, container)
        if kind in RECORDS:
            if not cursor.is_definition():
                return container
            target = pattern_of(cursor)
            key = key_of(target)
            if container is not None:
                self.edge(container, key)  # a class written inside a function
            if cursor.kind == K.STRUCT_DECL or cursor.kind == K.CLASS_DECL:
                tmpl = ci.conf.lib.clang_getSpecializedCursorTemplate(cursor)
                if tmpl is not None and not in_root(tmpl):
                    self.roots.add(key)  # std::hash<T>, fmt::formatter<T>: the library uses it
                    self.library_specialisations.add(key)
            return key
        if kind == K.VAR_DECL and container is None:
            return key_of(cursor)  # a namespace-scope variable: what its initialiser names
        if kind == K.CXX_BASE_SPECIFIER:
            return container
        self.reference(cursor, kind, container)
        return container

    def function(self, cursor, container):
        target = pattern_of(cursor) if cursor.kind != K.FUNCTION_TEMPLATE else cursor
        key = key_of(target)
        if not cursor.is_definition():
            self.record_kept_by_class(cursor, key)
            return key  # a declaration's default arguments and types count for it
        if cursor.is_default_method() or cursor.is_deleted_method():
            self.record_kept_by_class(cursor, key)
            return key
        f = cursor.location.file
        path = program_ast.real(f.name) if f else ""
        self.defs.setdefault(key, (qualified_name(cursor), path, cursor.location.line))
        self.by_name.setdefault(cursor.spelling, set()).add(key)
        if cursor.spelling == "main" and cursor.kind == K.FUNCTION_DECL and \
                cursor.semantic_parent.kind == K.TRANSLATION_UNIT:
            self.roots.add(key)
        self.record_kept_by_class(cursor, key)
        parent = cursor.semantic_parent
        if parent is not None and parent.kind in RECORDS and key_of(pattern_of(parent)) in \
                self.library_specialisations:
            self.roots.add(key)
        if cursor.kind == K.CONSTRUCTOR:
            parent = cursor.semantic_parent
            if parent is not None:
                self.edge(key, key_of(pattern_of(parent)))
        if cursor.kind in (K.CXX_METHOD, K.DESTRUCTOR) and cursor.is_virtual_method():
            for base, inside in overridden_cursors(cursor):
                if inside:
                    self.edge(base, key)
                else:
                    self.roots.add(key)
        if cursor.spelling.startswith("operator") and cursor.kind == K.FUNCTION_DECL:
            for arg in cursor.get_arguments():
                record = record_of_type(arg.type)
                if record is not None:
                    self.edge(key_of(record), key)
        if container is not None and cursor.semantic_parent is not None and \
                cursor.semantic_parent.kind in FUNCTIONS:
            self.edge(container, key)
        return key

    def record_kept_by_class(self, cursor, key):
        kind = cursor.kind
        name = cursor.spelling
        if kind in (K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION) or (
                kind in (K.CXX_METHOD, K.FUNCTION_TEMPLATE) and
                (name.startswith(("operator", "~")) or name in KEPT_BY_CLASS)) or kind == K.FUNCTION_TEMPLATE:
            parent = cursor.semantic_parent
            if parent is not None and parent.kind in RECORDS and (
                    kind != K.FUNCTION_TEMPLATE or name == parent.spelling or name.startswith(("operator", "~")) or
                    name in KEPT_BY_CLASS):
                self.edge(key_of(pattern_of(parent)), key)

    def reference(self, cursor, kind, container):
        if kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.CALL_EXPR, K.TYPE_REF, K.TEMPLATE_REF):
            ref = cursor.referenced
            if ref is None:
                if kind == K.MEMBER_REF_EXPR:
                    name = cursor.spelling or member_named(cursor)
                    if name:
                        self.names.setdefault(container or ROOT, set()).add(name)
                return
            rk = ref.kind
            if rk in (K.TYPEDEF_DECL, K.TYPE_ALIAS_DECL):
                record = record_of_type(ref.underlying_typedef_type)
                if record is None:
                    return
                ref, rk = record, record.kind
            if rk in FUNCTIONS or rk in RECORDS or rk == K.VAR_DECL:
                if rk == K.VAR_DECL and ref.semantic_parent is not None and \
                        ref.semantic_parent.kind not in NAMESPACES and ref.semantic_parent.kind not in RECORDS:
                    return  # a local variable
                key = key_of(pattern_of(ref))
                self.edge(container or ROOT, key)
                if FILE_MARK in key and rk in FUNCTIONS and key.endswith(".cpp"):
                    # A file's own function called from another file: two
                    # files of one batch, where a neighbour's overload of a
                    # name may be picked over the file's own; both count.
                    here = cursor.location.file
                    if here is not None and not key.endswith(FILE_MARK + program_ast.real(here.name)):
                        self.names.setdefault(container or ROOT, set()).add(ref.spelling)
        elif kind == K.OVERLOADED_DECL_REF:
            lib = ci.conf.lib
            for i in range(lib.clang_getNumOverloadedDecls(cursor)):
                d = lib.clang_getOverloadedDecl(cursor, i)
                if d is not None:
                    if d.kind == K.USING_DECLARATION:
                        self.names.setdefault(container or ROOT, set()).add(d.spelling)
                    else:
                        self.edge(container or ROOT, key_of(pattern_of(d)))
            if cursor.spelling:
                self.names.setdefault(container or ROOT, set()).add(cursor.spelling)

    def result(self):
        return {"defs": self.defs, "edges": self.edges, "names": self.names, "roots": self.roots,
                "by_name": self.by_name}
