#!/usr/bin/env python3
"""Lists the string literals that reach a drawing call of the programs
(the toolkit's text, button, label, menu and tooltip calls and the
desktop's own widgets; the cabinet's text rendering) without coming from
the texts tables, and fails when one is not in the allow file.

A literal counts when what it would show holds a letter: an ImGui label's
part after "##" is an identifier and is not shown, printf conversions and
"{}" placeholders are not words. Tests, tools, benchmarks and fuzz
targets are left out.

usage: shown_texts.py [--root DIR] [--allow FILE]
The allow file holds "path | literal | reason" lines; a line that matches
nothing any more fails too, so the file stays true."""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cxx_tokens import call_arguments, tokenize  # noqa: E402

ALL = None
# Calls whose arguments are shown, by name, and which of their arguments
# are (ALL: every one, a format and its values). Names with "ImGui::" must
# be written so; the others match whatever qualifies them.
DRAWING_CALLS = {
    # Dear ImGui
    "ImGui::Text": ALL, "ImGui::TextUnformatted": ALL, "ImGui::TextWrapped": ALL,
    "ImGui::TextDisabled": ALL, "ImGui::TextColored": ALL, "ImGui::BulletText": ALL,
    "ImGui::LabelText": ALL, "ImGui::SetTooltip": ALL, "ImGui::Button": {0}, "ImGui::SmallButton": {0},
    "ImGui::Selectable": {0}, "ImGui::Checkbox": {0}, "ImGui::RadioButton": {0},
    "ImGui::CollapsingHeader": {0}, "ImGui::TreeNode": ALL, "ImGui::BeginMenu": {0},
    "ImGui::MenuItem": {0, 1}, "ImGui::BeginTabItem": {0}, "ImGui::BeginCombo": {0, 1},
    "ImGui::Combo": {0}, "ImGui::InputText": {0}, "ImGui::InputTextWithHint": {0, 1},
    "ImGui::InputTextMultiline": {0}, "ImGui::InputInt": {0}, "ImGui::InputFloat": {0},
    "ImGui::SliderInt": {0, 4}, "ImGui::SliderFloat": {0, 4}, "ImGui::DragInt": {0, 5},
    "ImGui::DragFloat": {0, 5}, "ImGui::BeginPopupModal": {0}, "ImGui::ProgressBar": {2},
    "AddText": ALL,
    # The desktop's widgets
    "primary_button": {0}, "danger_button": {0}, "success_button": {0}, "action_button": {0},
    "toggle_button": {0}, "tab_button": {0}, "compact_icon_button": {0}, "step_button": {0},
    "push_button": {1}, "classic_button": {0}, "paint_text": {4}, "wide_menu_button": {0, 1, 2},
    "list_row_button": {0}, "toolbar_button": {0}, "label_value_row": {0}, "caption_value_row": {0},
    "section_header": {0}, "section_header_alt": {0}, "chip_button": {1}, "bullet_row": {2},
    "text_field_with_hint": {1}, "context_menu_row": {1, 2}, "cell_text": {0}, "label": {0},
    "wrapped_label": {0}, "link_label": {1}, "pick_folder_dialog": {1}, "pick_file_dialog": {1},
    "pick_save_file_dialog": {1}, "shown": ALL, "with_emoji_stand_ins": ALL,
    "framed_lines": ALL,
    # The cabinet's text rendering
    "render_text": {0}, "render_text_gradient": {0}, "render_text_flat": {0}, "render_bitmap_text": {0},
    "render_label": {0}, "render_plain": {0}, "cached_text": {3}, "kept_text": {2},
}

# Calls inside a shown argument that show only some of their own
# arguments: an identifier, a path, a placeholder's name is not shown.
PARTLY_SHOWN = {"ImGui::GetID": set(), "path": set(), "fill_placeholders": {0},
                "fill_key_placeholders": {0}, "replace_all": {0, 2}}

PROGRAM_TREES = ["desktop/src", "vizodu", "platform", "common"]
LEFT_OUT = re.compile(r"(^|/)(tests|testing|tools|bench|fuzz)(/|$)")
SOURCE = re.compile(r"\.(cpp|h|inc)$")

_PRINTF = re.compile(r"%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGaAcspn%]")
_FMT = re.compile(r"\{[^{}]*\}")


def shown_part(literal):
    """What a literal shows: an ImGui label up to "##", with printf
    conversions and "{}" placeholders taken out."""
    visible = literal.split("##", 1)[0]
    visible = _PRINTF.sub("", visible)
    return _FMT.sub("", visible)


def holds_words(literal):
    return any(c.isalpha() for c in shown_part(literal))


def call_name(tokens, i):
    """The drawing call named by tokens[i] when tokens[i + 1] is "(", else None."""
    t = tokens[i]
    if t.kind != "id" or i + 1 >= len(tokens) or tokens[i + 1].text != "(":
        return None
    if t.text in DRAWING_CALLS:
        return t.text
    last = t.text.rsplit("::", 1)[-1]
    if last in DRAWING_CALLS and not t.text.startswith("ImGui::"):
        prev = tokens[i - 1] if i > 0 else None
        # A declaration or definition ("void label(") is not a call.
        if prev is not None and prev.kind == "id" and prev.text not in ("return", "co_return", "else"):
            return None
        return last
    return None


def literals_shown(arg):
    """The literals of an argument, leaving out the arguments of a call
    inside it that are not shown, and the literals of a nested drawing call
    (counted on its own)."""
    out, i = [], 0
    while i < len(arg):
        t = arg[i]
        if t.kind == "id" and i + 1 < len(arg) and arg[i + 1].text == "(":
            last = t.text.rsplit("::", 1)[-1]
            inner = PARTLY_SHOWN.get(t.text, PARTLY_SHOWN.get(last))
            if inner is not None or last in DRAWING_CALLS:
                args, after = call_arguments(arg, i + 1)
                for index, a in enumerate(args):
                    if inner is not None and index in inner:
                        out += literals_shown(a)
                i = after
                continue
        if t.kind == "str":
            out.append(t)
        i += 1
    return out


def findings_in(path, source):
    tokens = tokenize(source)
    found = []
    for i in range(len(tokens)):
        name = call_name(tokens, i)
        if name is None:
            continue
        args, _ = call_arguments(tokens, i + 1)
        shown = DRAWING_CALLS[name]
        for index, arg in enumerate(args):
            if shown is not ALL and index not in shown:
                continue
            for lit in literals_shown(arg):
                if holds_words(lit.text):
                    found.append((path, lit.line, name, lit.text))
    return found


def program_sources(root):
    for tree in PROGRAM_TREES:
        base = os.path.join(root, tree)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for f in sorted(files):
                rel = os.path.relpath(os.path.join(folder, f), root)
                if SOURCE.search(f) and not LEFT_OUT.search(rel):
                    yield rel


def read_allow(path):
    allowed = []
    if not path or not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) != 3 or not parts[2]:
                raise SystemExit(f"{path}:{number}: want \"path | literal | reason\": {line}")
            allowed.append((parts[0], parts[1], number))
    return allowed


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--allow", default=os.path.join(here, "shown_texts.allow"))
    opts = parser.parse_args(argv)

    findings = []
    for rel in program_sources(opts.root):
        with open(os.path.join(opts.root, rel), encoding="utf-8", errors="replace") as f:
            findings += findings_in(rel, f.read())
    allowed = read_allow(opts.allow)
    used = set()
    bad = 0
    for path, line, call, text in findings:
        match = [a for a in allowed if a[0] == path and a[1] == text]
        if match:
            used.update(a[2] for a in match)
            continue
        print(f"{path}:{line}: {call} shows \"{text}\", not a text of the texts table")
        bad += 1
    for path, text, number in allowed:
        if number not in used:
            print(f"{opts.allow}:{number}: \"{text}\" in {path} is shown no more; drop the line")
            bad += 1
    if bad:
        print(f"shown_texts: {bad} problems (shown texts come from the texts tables)")
        return 1
    print(f"shown_texts: every shown literal comes from the texts tables ({len(findings)} allowed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
