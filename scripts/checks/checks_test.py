#!/usr/bin/env python3
"""Each source check run on a small planted tree: it must name the planted
fault and fail, and pass the same tree without it.

usage: checks_test.py [unittest arguments]"""
import contextlib
import io
import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


def run_check(main, argv):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = main(argv)
    return code, out.getvalue()


class ShownTexts(unittest.TestCase):
    def setUp(self):
        import shown_texts
        self.main = shown_texts.main
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.allow = os.path.join(self.root, "allow")

    def tearDown(self):
        self.dir.cleanup()

    def check(self, allow_lines=()):
        with open(self.allow, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in allow_lines))
        return run_check(self.main, ["--root", self.root, "--allow", self.allow])

    def test_a_literal_word_in_a_drawing_call_fails(self):
        plant(self.root, {"desktop/src/app/w.cpp": """
            void draw(const UiTexts& t) {
                ImGui::TextUnformatted(t.close.data());          // from the table
                if (ui::primary_button("Cerrar", 80).clicked) {}  // planted
                ImGui::Text(ready ? "%s" : "Listo %d", 3);         // planted, in a choice
                draw->AddText(at, colour, "Hola");                 // planted, a draw list
                ui::section_header(std::string("Tablas"), p);      // planted, wrapped
                cached_text(sink, cache, "key", "Sin datos", 12);  // the cabinet's text, planted
            }
        """})
        code, out = self.check()
        self.assertEqual(code, 1, out)
        for planted, line in (("Cerrar", 4), ("Listo %d", 5), ("Hola", 6), ("Tablas", 7), ("Sin datos", 8)):
            self.assertIn(f'desktop/src/app/w.cpp:{line}: ', out)
            self.assertIn(f'"{planted}"', out)
        self.assertNotIn('"key"', out)

    def test_identifiers_formats_and_placeholder_names_are_not_shown_words(self):
        plant(self.root, {
            "desktop/src/app/w.cpp": """
                void draw(const UiTexts& t) {
                    ImGui::Button("##hidden_id");
                    ImGui::Selectable((std::string(t.save) + "##row").c_str());
                    ImGui::Text("%s: %d", t.name.data(), 4);
                    ui::label(fill_placeholders(t.count_games, {{"count", "4"}}), 12);
                    ui::text_field("search_box", &value);   // an id, not shown
                    ImGui::BeginChild("list", size);        // not a drawing call
                    ImGui::TextUnformatted("\\u2014 \\xE2\\x86\\x92 ->");  // marks
                }
                void label(std::string_view text, float size) {}  // a definition
            """,
            "desktop/src/app/tests/w_test.cpp": 'void t() { ImGui::Text("Hola"); }\n',
            "tools/w.cpp": 'void t() { ImGui::Text("Hola"); }\n',
        })
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_the_allow_file_admits_a_literal_and_fails_when_it_is_gone(self):
        plant(self.root, {"vizodu/src/main/m.cpp": 'void f() { render_plain("Velmora", 12); }\n'})
        code, out = self.check(["vizodu/src/main/m.cpp | Velmora | the program's name"])
        self.assertEqual(code, 0, out)
        plant(self.root, {"vizodu/src/main/m.cpp": 'void f() { render_plain(t.name, 12); }\n'})
        code, out = self.check(["vizodu/src/main/m.cpp | Velmora | the program's name"])
        self.assertEqual(code, 1, out)
        self.assertIn("shown no more", out)


class WorkerThreads(unittest.TestCase):
    def test_a_bare_thread_in_the_desktop_fails_until_it_is_listed(self):
        import worker_threads
        with tempfile.TemporaryDirectory() as root:
            plant(root, {
                "desktop/src/app/job.cpp": """
                    void start() {
                        auto t = vlm::Thread::spawn("job", [] {});  // wakes the window as it ends
                        std::thread::id me = std::this_thread::get_id();
                        std::thread([] { work(); }).detach();       // planted
                    }
                """,
                "desktop/src/app/tests/job_test.cpp": "void t() { std::thread([] {}).join(); }\n",
            })
            allow = os.path.join(root, "allow")
            open(allow, "w").close()
            code, out = run_check(worker_threads.main, ["--root", root, "--allow", allow])
            self.assertEqual(code, 1, out)
            self.assertIn("desktop/src/app/job.cpp:5: a bare thread", out)
            self.assertNotIn("job.cpp:3", out)
            self.assertNotIn("job.cpp:4", out)
            self.assertNotIn("job_test.cpp", out)
            with open(allow, "w") as f:
                f.write("desktop/src/app/job.cpp | joined at once\ndesktop/src/app/gone.cpp | went away\n")
            code, out = run_check(worker_threads.main, ["--root", root, "--allow", allow])
            self.assertEqual(code, 1, out)
            self.assertIn("gone.cpp starts no bare thread any more", out)


class StateFields(unittest.TestCase):
    """A planted desktop state: one member written only, one read only, a
    slot called but set only by a test, and members joined every way the
    programs join them."""

    def test_one_sided_members_and_unset_slots_fail_and_the_allow_file_admits_them(self):
        try:
            import state_fields
        except ImportError as e:  # the libclang bindings: scripts/install-deps.sh
            self.fail(f"no libclang bindings: {e}")
        with tempfile.TemporaryDirectory() as root:
            plant(root, {
                "desktop/src/app/frame/desktop_app.h": """
                    #include <functional>
                    #include <map>
                    #include <optional>
                    #include <vector>
                    struct Part { int shown = 0; int never_shown = 0; };
                    struct DesktopApp {
                        int written_only = 0;
                        int read_only;
                        int counted = 0;
                        std::vector<int> rows;
                        std::map<int, bool> results;
                        std::optional<Part> part;
                        std::function<void(int)> preview;
                        std::function<void()> wake;
                    };
                """,
                "desktop/src/app/frame/frame.cpp": """
                    #include "desktop/src/app/frame/desktop_app.h"
                    void step(DesktopApp& app, int n) {
                        app.written_only = n;
                        ++app.counted;
                        app.rows.push_back(n);
                        app.results[n] = true;
                        app.part = Part{n, n};
                        app.wake = [] {};
                        if (app.preview) app.preview(app.read_only);
                    }
                    int show(const DesktopApp& app) {
                        int sum = app.counted + static_cast<int>(app.rows.size()) + app.part->shown;
                        if (auto it = app.results.find(1); it != app.results.end()) ++sum;
                        if (app.wake) app.wake();
                        return sum;
                    }
                """,
                "desktop/src/app/frame/tests/frame_test.cpp": """
                    #include "desktop/src/app/frame/desktop_app.h"
                    void t(DesktopApp& app) { app.preview = [](int) {}; app.read_only = app.written_only; }
                """,
            })
            sources = [os.path.join(root, "desktop/src/app/frame/frame.cpp"),
                       os.path.join(root, "desktop/src/app/frame/tests/frame_test.cpp")]
            allow = os.path.join(root, "allow")
            open(allow, "w").close()
            code, out = run_check(state_fields.main, ["--root", root, "--allow", allow, "--jobs", "1", "--sources",
                                                      *sources])
            self.assertEqual(code, 1, out)
            for planted, what in (("DesktopApp::written_only", "written but never read"),
                                  ("DesktopApp::read_only", "read but never written"),
                                  ("DesktopApp::preview", "called but never set"),
                                  ("Part::never_shown", "written but never read")):
                self.assertIn(f"{planted} is {what}", out)
            for joined in ("counted", "rows", "results", "part", "wake", "Part::shown"):
                self.assertNotIn(f"{joined} is", out.replace("never_shown", "-"))
            with open(allow, "w") as f:
                f.write("DesktopApp::written_only | a log's\nDesktopApp::read_only | a file's\n"
                        "DesktopApp::preview | a test's\nPart::never_shown | a test's\n")
            code, out = run_check(state_fields.main, ["--root", root, "--allow", allow, "--jobs", "1", "--sources",
                                                      *sources])
            self.assertEqual(code, 0, out)


class KeptFunctions(unittest.TestCase):
    """A planted library and program: a function only a test calls, one only
    a dead function calls, and functions the program reaches every way the
    AST shows or hides a call (an override, a constructor made by the
    standard library, an operator a sort uses, a pointer, a lambda, a
    visitor's dependent call)."""

    def test_functions_only_tests_call_fail_and_the_allow_file_keeps_them(self):
        try:
            import kept_functions
        except ImportError as e:  # the libclang bindings: scripts/install-deps.sh
            self.fail(f"no libclang bindings: {e}")
        with tempfile.TemporaryDirectory() as root:
            plant(root, {
                "vizodu/core/src/lib.cpp": """
                    #include <algorithm>
                    #include <functional>
                    #include <memory>
                    #include <string_view>
                    #include <vector>
                    #include "vizodu/core/testing/builders.h"
                    namespace lib {
                    struct Base { virtual ~Base() = default; virtual int run() = 0; };
                    struct Impl : Base { int run() override { return helper(); } static int helper() { return 1; } };
                    struct Made { Made(int) {} ~Made() { cleanup(); } static void cleanup() {} };
                    struct Key { int k; bool operator<(const Key& o) const { return k < o.k; } };
                    template <class D> struct Every {
                        template <class T> void text(std::string_view, T& x) { self().add(x); }
                        D& self() { return static_cast<D&>(*this); }
                    };
                    struct Counter : Every<Counter> { int n = 0; template <class T> void add(T&) { ++n; } };
                    template <class V> void visit(int& x, V& v) { v.text("x", x); }
                    static int by_pointer(int a) { return a + 1; }
                    int only_tests_call(int a) { return a * 2; }
                    int only_a_dead_function_calls() { return 3; }
                    int dead_caller() { return only_a_dead_function_calls(); }
                    int used() {
                        std::unique_ptr<Base> b = std::make_unique<Impl>();
                        auto m = std::make_unique<Made>(2);
                        std::vector<Key> keys{{2}, {1}};
                        std::sort(keys.begin(), keys.end());
                        int (*f)(int) = by_pointer;
                        std::function<int()> later = [] { return Impl::helper(); };
                        Counter c;
                        int x = 0;
                        visit(x, c);
                        return b->run() + f(1) + later() + c.n;
                    }
                    }  // namespace lib
                    int main() { return lib::used(); }
                """,
                "vizodu/core/testing/builders.h": "namespace lib { inline int test_builder() { return 5; } }\n",
                "vizodu/core/tests/lib_test.cpp": """
                    namespace lib { int only_tests_call(int); }
                    int t() { return lib::only_tests_call(2); }
                """,
            })
            sources = [os.path.join(root, "vizodu/core/src/lib.cpp")]
            allow = os.path.join(root, "allow")

            def check(lines):
                with open(allow, "w") as f:
                    f.write("".join(line + "\n" for line in lines))
                return run_check(kept_functions.main, ["--root", root, "--allow", allow, "--sources", *sources])

            code, out = check([])
            self.assertEqual(code, 1, out)
            for planted, line in (("lib::only_tests_call", 20), ("lib::only_a_dead_function_calls", 21),
                                  ("lib::dead_caller", 22)):
                self.assertIn(f"vizodu/core/src/lib.cpp:{line}: {planted} is kept by no program", out)
            self.assertEqual(out.count("is kept by no program"), 3, out)
            self.assertNotIn("test_builder", out)
            # An allowed function keeps what it calls; a line naming what is gone fails.
            code, out = check(["lib::only_tests_call | read by the peers' tools", "lib::dead_caller | kept for a file"])
            self.assertEqual(code, 0, out)
            code, out = check(["lib::only_tests_call | x", "lib::dead_caller | x", "lib::used | reached anyway",
                               "lib::gone | removed"])
            self.assertEqual(code, 1, out)
            self.assertIn("lib::used is no function the programs leave out any more", out)
            self.assertIn("lib::gone is no function the programs leave out any more", out)


if __name__ == "__main__":
    unittest.main()
