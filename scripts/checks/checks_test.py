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


if __name__ == "__main__":
    unittest.main()
