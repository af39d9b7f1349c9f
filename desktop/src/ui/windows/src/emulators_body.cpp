/*
 * Draws the body of the emulator download window with ImGui and acts on its clicks in the same
 * pass. emulators_window_body chooses a loading, failure or catalogue view from the catalogue
 * state; catalogue_view first takes in logos and feeds the download queue, then draws filter,
 * tabs, featured cards, list, footer and action row. Cards and rows read an EntryView rebuilt in
 * each frame, while selection, queue, download states and scroll offsets persist in
 * EmulatorsWindowState. As drawing happens per frame, code that animates or waits for a download
 * asks for the next repaint itself.
 */
#include "desktop/src/ui/windows/emulators_body.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/log.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/scrollbar.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;
using updater::EmuEntry;

namespace {

constexpr std::string_view kEmulatorsBodyTarget = "vlm_desktop::ui::windows";

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }
ImU32 rgb32(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

std::string shown(std::string_view text) { return with_emoji_stand_ins(text); }

void space(float px) { ImGui::Dummy(ImVec2(0, px)); }

// Passes both ends of the text to ImGui, since a string_view need not end in a null character.
void label(std::string_view text, float size, ImVec4 colour) {
    const ScopedFontSize font(size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// ImGui wants the wrap position in window coordinates, so the width is added to the present cursor
// position.
void wrapped_label(std::string_view text, float size, ImVec4 colour, float width) {
    const ScopedFontSize font(size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void repaint(const EmulatorsBodyEnv& env, int ms) {
    if (env.gui) env.gui->request_repaint(Millis(ms));
}

// Without an opener the click does nothing; a failure to open is written to the log and not shown
// to the user.
void open_target(const EmulatorsBodyEnv& env, const std::string& target) {
    if (!env.opener) return;
    if (auto r = env.opener->open(target); !r)
        vlm::log::debug(kEmulatorsBodyTarget, fmt::format("[DC] no se pudo abrir {}: {}", target, r.error().chain()));
}

// A clickable label; true when clicked.
bool link_label(const char* id, std::string_view text, float size, ImVec4 colour, bool clickable) {
    label(text, size, colour);
    if (!clickable) return false;
    // The text just drawn is ImGui's last item, so the hover and click tests cover its rectangle.
    // No other item may come between, and list_row relies on the same thing for its tooltip after
    // the call.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PushID(id);
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImGui::PopID();
    return clicked;
}

// Everything a card or row needs about one entry in this frame.
struct EntryView {
    CatalogueIndex index = 0;
    // Points into the catalogue copy that catalogue_view holds for the frame.
    const EmuEntry* entry = nullptr;
    // Null when no download is recorded for the entry. It points into state.download_states, so
    // erasing that record leaves it dangling.
    const DownloadState* state = nullptr;
    fs::path folder;
    bool installed = false, queued = false, downloadable = false;
};

// Gathers the facts that card_cell and row_cell need to choose a state cell, so cards and rows
// judge an entry from the same data.
EntryView entry_view(const EmulatorsWindowState& state, CatalogueIndex index, const EmuEntry& e,
                     const fs::path& program) {
    EntryView v;
    v.index = index;
    v.entry = &e;
    auto s = state.download_states.find(index);
    if (s != state.download_states.end()) v.state = &s->second;
    v.folder = updater::emulator_install_folder(program, e);
    v.installed = entry_installed(v.folder);
    v.queued = std::find(state.queue.begin(), state.queue.end(), index) != state.queue.end();
    v.downloadable = entry_downloadable(e);
    return v;
}

std::string note_of(const EmuEntry& e, std::uint8_t language) {
    return std::string(updater::map_lookup_by_short_key(e, updater::language_code(language)));
}

// The square is reserved before the texture is looked up, so the layout stays the same whether or
// not a logo has arrived.
void logo_square(const EmuEntry& e, float side, const EmulatorsBodyEnv& env, const EmulatorsWindowState& state) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    if (!env.texture || !state.logo_textures.contains(e.name)) return;
    if (ImTextureID t = env.texture(logo_texture_name(e.name)))
        ImGui::GetWindowDrawList()->AddImage(t, p, ImVec2(p.x + side, p.y + side));
}

// ---- State cells.

void progress_cell(const updater::DownloadProgress& p, const UiTexts& texts) {
    const float f = std::clamp(p.fraction, 0.0f, 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ProgressBar(f, ImVec2(110, 10), "");
    if (f < 1.0f) {
        // The busy sweep over the bar.
        const float t = static_cast<float>(ImGui::GetTime());
        // The 30 px stripe moves at 80 px a second over a path of 140 px, from fully left of the
        // bar to its right end. After 1 s it stands at 80 - 30 = 50 px. The clip rectangle hides
        // what sticks out.
        const float x = at.x + std::fmod(t * 80.0f, 110.0f + 30.0f) - 30.0f;
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->PushClipRect(at, ImVec2(at.x + 110, at.y + 10), true);
        list->AddRectFilled(ImVec2(x, at.y), ImVec2(x + 30, at.y + 10), IM_COL32(255, 255, 255, 40));
        list->PopClipRect();
    }
    // A total of 0 means the size is unknown, so a word replaces the numbers. With 5242880 of
    // 10485760 bytes the text is "5.0/10.0 MB".
    const std::string amount =
        p.bytes_total != 0 ? fmt::format("{:.1f}/{:.1f} MB", p.bytes_done / 1048576.0, p.bytes_total / 1048576.0)
                           : std::string(texts.downloading);
    label(amount, 10, rgb(180, 195, 210));
}

void installed_cell(const EntryView& v, const UiTexts& texts, const EmulatorsBodyEnv& env) {
    std::string mark(texts.installed_mark);
    // An installed entry may have no download record; it then gets the plain mark without the
    // unverified note.
    if (v.state && !v.state->verified) mark += fmt::format(" ({})", texts.download_unverified);
    label(mark, 12, rgb(80, 200, 120));
    // The tooltip belongs to the mark, so this test has to run before the next item is drawn.
    if (v.state && !v.state->verified && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(texts.download_unverified_hint).c_str());
    if (v.state && !v.state->kept_beside.empty()) {
        std::string files;
        for (const auto& f : v.state->kept_beside) files += (files.empty() ? "" : ", ") + f;
        wrapped_label(fill_placeholders(texts.install_kept_beside, {{"files", files}}), 10, rgb(220, 190, 90), 240);
    }
    // The part after ## is not displayed; the entry index in it keeps the ids of equal buttons
    // apart.
    if (primary_button(fmt::format("{}##installed{}", shown(texts.open_folder), v.index).c_str(), 120).clicked)
        open_target(env, v.folder.string());
}

// Reads v.state without a null test, so it may be called only for an entry that has a download
// record.
void failed_cell(EmulatorsWindowState& state, const EntryView& v, const UiTexts& texts) {
    label(fmt::format("{} \u2014 {}", texts.error_word, short_failure_text(v.state->failure)), 10, rgb(220, 80, 80));
    // The label carries the shortened text and the tooltip the whole failure. Going through "%s"
    // keeps percent signs in the message from being read as format codes.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", v.state->failure.c_str());
    // Retry starts nothing by itself: it erases the record, and the next frame chooses a cell as
    // if there had been no attempt. v.state must not be read after this.
    if (primary_button(fmt::format("{}##retry{}", shown(texts.retry), v.index).c_str(), 120).clicked)
        state.download_states.erase(v.index);
}

// The 120 x 26 action box starting at the cursor, its content centred.
template <class Content>
void action_box(float top_gap, Content content) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + top_gap));
    // Grouping makes the content a single item, so the caller can ask for the rectangle of the
    // whole box afterwards; list_row uses it to find the bottom of the row.
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
}

// Draws the cell chosen by card_cell or row_cell and carries out its click. `card` changes the
// download path: a card puts the entry in the queue, while a list row starts the download at once.
// `style` is the card level and affects only the log text.
void state_cell(EmulatorsWindowState& state, const EntryView& v, EmuCell cell, const UiTexts& texts,
                const EmulatorsBodyEnv& env, bool card, int style) {
    switch (cell) {
        case EmuCell::OpenFolder:
            if (primary_button(fmt::format("{}##open{}", shown(texts.open_folder), v.index).c_str(), 120).clicked)
                open_target(env, v.folder.string());
            break;
        case EmuCell::Queued:
            label(texts.queued_mark, 11, rgb(200, 200, 100));
            break;
        case EmuCell::Download:
            if (card) {
                // The && order matters: the entry is queued only on a click, and the log line is
                // written only if queue_card_download accepted it.
                if (toggle_button(fmt::format("{}##card{}", shown(texts.download_button), v.index).c_str(), 120, true)
                        .clicked &&
                    queue_card_download(state, v.index))
                    vlm::log::info(kEmulatorsBodyTarget, fmt::format("[download_emu] {} {} encolado",
                                                        style == 1 ? "esencial" : "media", v.entry->name));
            } else if (success_button(fmt::format("{}##dl{}", shown(texts.download_button), v.index).c_str(), 120)
                           .clicked) {
                start_emulator_download(state, v.index, *v.entry, env.program_folder);
            }
            break;
        case EmuCell::Nothing:
            if (card) label("\u2014", 11.5f, rgb(130, 130, 130));
            break;
        case EmuCell::Website: {
            // The link text is drawn in either case, but it reacts to the mouse only if the
            // homepage can be opened.
            const bool ok = homepage_openable(v.entry->homepage);
            if (link_label("website", texts.website, 10.5f, rgb(120, 170, 220), ok)) open_target(env, v.entry->homepage);
            break;
        }
        case EmuCell::Progress:
            progress_cell(state.progress->progress(v.index), texts);
            // Keeps the bar and its sweep moving while no input arrives.
            repaint(env, 100);
            break;
        case EmuCell::Installed:
            installed_cell(v, texts, env);
            break;
        case EmuCell::Retry:
            if (primary_button(fmt::format("{}##retry{}", shown(texts.retry), v.index).c_str(), 120).clicked)
                state.download_states.erase(v.index);
            break;
        case EmuCell::Failed:
            failed_cell(state, v, texts);
            break;
    }
}

// ---- Cards and rows.

struct CardStyle {
    // Handed to add_premultiplied_rect_filled, so its colour channels are not multiplied by the
    // alpha again.
    Rgba fill;
    const char* symbol;
    ImVec4 name, notes;
};

// Draws one featured entry: logo, name and note on the left, the action area on the right. Level 1
// has its own style, and other levels share the second one.
void card(EmulatorsWindowState& state, const EntryView& v, int level, const UiTexts& texts,
          const EmulatorsBodyEnv& env) {
    static const CardStyle kStyles[] = {
        {{75, 57, 11, 18}, "\u2605", rgb(255, 220, 80), rgb(210, 195, 155)},
        {{17, 35, 50, 14}, "\u25C8", rgb(160, 205, 240), rgb(145, 170, 190)},
    };
    const CardStyle& s = kStyles[level == 1 ? 0 : 1];
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The background needs the card's height, which is known only after the content is laid out.
    // Content therefore goes to channel 1 first and the fill to channel 0 later; the merge puts
    // the fill underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p0.x + 6, p0.y + 4));
    ImGui::BeginGroup();
    const float row_top = ImGui::GetCursorPosY();
    logo_square(*v.entry, 40, env, state);
    ImGui::SameLine(0, 6);
    // Leaves room for the margins, the logo and the 120 px button. At w = 700 the text starts at
    // 52 and may be 508 wide, so it ends at 560, while the button begins at 574.
    const float info_w = std::max(w - 192.0f, 80.0f);
    ImGui::BeginGroup();
    space(2);
    {
        const ScopedFontSize font(13);
        ImGui::PushStyleColor(ImGuiCol_Text, s.name);
        const std::string name = fmt::format("{}  {}", s.symbol, entry_display_text(*v.entry));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + info_w);
        ImGui::TextUnformatted(name.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    if (const std::string note = note_of(*v.entry, env.language); !note.empty())
        wrapped_label(note, 10.5f, s.notes, info_w);
    space(2);
    ImGui::EndGroup();
    const float info_h = ImGui::GetItemRectSize().y;
    // The action area against the right edge, vertically centred.
    ImGui::SameLine(0, 0);
    const float right = p0.x + w - 6 - 120;
    ImGui::SetCursorScreenPos(ImVec2(right, ImGui::GetCursorScreenPos().y));
    // Centres a 26 px button in the taller of the text and the 40 px logo. Text 60 px high moves
    // it down by 17 px, text 30 px high by 7 px.
    ImGui::SetCursorPosY(row_top + std::max((std::max(info_h, 40.0f) - 26) * 0.5f, 0.0f));
    action_box(0, [&] {
        state_cell(state, v, card_cell(v.state, v.installed, v.queued, v.downloadable), texts, env, true, level);
    });
    ImGui::EndGroup();
    // The group has just ended, so the item rectangle spans the whole content, including an action
    // cell taller than the text.
    const ImVec2 p1(p0.x + w, ImGui::GetItemRectMax().y + 4);
    list->ChannelsSetCurrent(0);
    add_premultiplied_rect_filled(list, p0, p1, s.fill, 4);
    list->ChannelsMerge();
    // Moving the cursor alone does not extend the window's content in ImGui; the empty item after
    // it does, and the next card starts below it.
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y));
    ImGui::Dummy(ImVec2(w, 0));
}

// Draws one catalogue entry as a table row. As in card, the content is laid out first on the upper
// channel, because the stripe behind it needs the final height.
void list_row(EmulatorsWindowState& state, const EntryView& v, std::size_t position, float row_w,
              const UiTexts& texts, const EmulatorsBodyEnv& env) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // The checkbox has the same label in each row, so the entry index has to be part of its id.
    ImGui::PushID(static_cast<int>(v.index));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    bool ticked = state.selection.contains(v.index);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 24);
    // The tick is written to the selection at once, so the action row drawn later in this frame
    // already counts it.
    if (ImGui::Checkbox("##sel", &ticked)) {
        if (ticked)
            state.selection.insert(v.index);
        else
            state.selection.erase(v.index);
    }
    ImGui::SameLine(0, 4);
    // The checkbox was pushed down by 24 px and SameLine keeps that height, so the vertical
    // position is set again from the top of the row.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p0.y + 6));
    logo_square(*v.entry, 48, env, state);
    ImGui::SameLine(0, 8);
    // Keeps 236 px for checkbox, logo, gaps and the state column; a row 800 px wide gives the text
    // 564 px. Narrow windows still get 100 px.
    const float info_w = std::max(row_w - 236.0f, 100.0f);
    ImGui::BeginGroup();
    space(6);
    const EmuEntry& e = *v.entry;
    {
        const std::string name =
            e.version.empty() ? entry_display_text(e) : fmt::format("{} v{}", entry_display_text(e), e.version);
        wrapped_label(name, 13, rgb(255, 255, 255), info_w);
    }
    if (!e.systems.empty()) {
        std::string systems;
        for (std::size_t i = 0; i < e.systems.size(); ++i) systems += (i ? " \u00B7 " : "") + e.systems[i];
        wrapped_label(systems, 11, rgb(180, 195, 210), info_w);
    }
    if (const std::string note = note_of(e, env.language); !note.empty())
        wrapped_label(note, 10.5f, rgb(150, 165, 178), info_w);
    if (!e.homepage.empty()) {
        const bool ok = homepage_openable(e.homepage);
        if (link_label("home", e.homepage, 9.5f, rgb(100, 140, 190), ok)) open_target(env, e.homepage);
        // Still refers to the link text, because link_label submits no item after it.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.homepage.c_str());
    }
    space(6);
    ImGui::EndGroup();
    ImGui::EndGroup();
    // The row is at least 60 px high, which is the 48 px logo with 6 px above and below.
    const float bottom = std::max(ImGui::GetItemRectMax().y, p0.y + 60);
    // The state column: 120 x 26, 8 px from the right edge, centred on the row.
    const float cell_x = p0.x + row_w - 8 - 120;
    ImGui::SetCursorScreenPos(ImVec2(cell_x, p0.y + (bottom - p0.y) * 0.5f - 18));
    action_box(0, [&] {
        state_cell(state, v, row_cell(v.state, v.installed, v.queued, v.downloadable, !e.homepage.empty()), texts,
                   env, false, 0);
    });
    // A tall state cell, such as an installed entry that lists kept files, can reach below the
    // text, so the row grows to hold it.
    const float row_bottom = std::max(bottom, ImGui::GetItemRectMax().y + 4);
    ImGui::PopID();
    list->ChannelsSetCurrent(0);
    // The stripe follows the position in the filtered list and not the catalogue index, so rows
    // keep alternating whatever the filter hides.
    if (position % 2 == 0) add_premultiplied_rect_filled(list, p0, ImVec2(p0.x + row_w, row_bottom), {42, 42, 42, 6}, 0);
    list->ChannelsMerge();
    list->AddLine(ImVec2(p0.x, row_bottom), ImVec2(p0.x + row_w, row_bottom), IM_COL32(61, 61, 61, 48), 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(p0.x, row_bottom));
    ImGui::Dummy(ImVec2(row_w, 0));
}

// ---- Views.

void loading_row(const UiTexts& texts, ImVec4 colour) {
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(std::max(avail * 0.5f - 60, 0.0f), 0));
    ImGui::SameLine(0, 0);
    // A small spinner: an arc turning with the toolkit's time.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float r = 7;
    ImGui::Dummy(ImVec2(2 * r, 2 * r));
    // The arc covers 4.2 of about 6.28 radians, roughly two thirds of the circle, and turns at 6
    // radians a second, a little over one second per turn.
    const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PathArcTo(ImVec2(p.x + r, p.y + r), r - 1, t, t + 4.2f, 24);
    list->PathStroke(ImGui::GetColorU32(colour), 0, 2);
    ImGui::SameLine(0, 8);
    label(texts.loading_list, 13, colour);
}

void loading_view(const UiTexts& texts) {
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 230));
    loading_row(texts, to_imgui_vec(context_palette()[PaletteSlot::text]));
    ImGui::Dummy(ImVec2(w, 230));
}

void failure_view(EmulatorsWindowState& state, const UiTexts& texts) {
    space(12);
    label(texts.could_not_load_emulator_list, 12, rgb(220, 80, 80));
    space(6);
    // Retry resets the catalogue state to its default value; the loading itself is not started
    // here.
    if (primary_button(shown(texts.retry).c_str(), 100).clicked) state.catalogue_state = {};
}

// Each tab is an invisible button that takes the click, with the visible shape painted over its
// rectangle. The shape is chosen after the button is submitted, because hovering is known only
// then.
void tab_strip(EmulatorsWindowState& state, const UiTexts& texts) {
    const float w = std::floor(ImGui::GetContentRegionAvail().x * 0.5f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int i = 0; i < 2; ++i) {
        const bool others = i == 1;
        if (i == 1) ImGui::SameLine(0, 0);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::PushID(i);
        const bool clicked = ImGui::InvisibleButton("##tab", ImVec2(w, 26));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const bool selected = state.tab_others == others;
        const ImVec2 q(p.x + w, p.y + 26);
        const ImDrawFlags top = ImDrawFlags_RoundCornersTop;
        if (selected) {
            list->AddRectFilled(p, q, rgb32(55, 70, 90), 4, top);
            list->AddRect(p, q, rgb32(80, 110, 150), 4, top, 1);
        } else {
            list->AddRectFilled(p, q, hovered ? rgb32(42, 52, 68) : rgb32(32, 40, 52), 4, top);
        }
        const std::string text = shown(others ? texts.others_tab : texts.emulators_tab);
        paint_text(list, ImVec2(p.x + w * 0.5f, p.y + 13), TextAnchor::centre, 12.5f, text.c_str(),
                   selected ? Rgba{220, 230, 245, 255} : Rgba{140, 155, 175, 255});
        if (clicked) {
            // A click on either tab, even the open one, clears the search text and the saved
            // offsets of both lists, and drops a pending scroll request of the clicked tab.
            state.tab_others = others;
            (others ? state.scroll_request_others : state.scroll_request_emulators).reset();
            state.search_text.clear();
            state.scroll_emulators = state.scroll_others = 0;
        }
    }
}

void filter_box(std::string& text, EmulatorsWindowState& state, const UiTexts& texts) {
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 8);
    // Editing the filter changes the length of the list, so the saved offsets of both tabs go back
    // to 0.
    if (ui::text_field_with_hint("##emu_filter", shown(texts.filter_hint).c_str(), &text))
        state.scroll_emulators = state.scroll_others = 0;
}

void footer(EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue, bool& show_cancel_queue,
            const UiTexts& texts, const EmulatorsBodyEnv& env) {
    // With no footer to show, nothing is drawn and no height is used. catalogue_view makes the
    // same call to reserve 26 px, the 22 px bar plus the 4 px gap below it.
    const auto view = download_footer(state, catalogue, texts);
    if (!view) return;
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The 96 px are the 90 px cancel button and the 6 px gap before it.
    const float bar_w = view->cancel_button ? W - 96 : W;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + bar_w, p.y + 22), rgb32(40, 50, 65), 4);
    if (view->fraction > 0) {
        ImU32 fill = rgb32(60, 170, 100);
        if (view->idle) {
            const double t = ImGui::GetTime();
            // The sine is brought into the range 0 to 1, so the green channel swings between 100
            // and 170.
            const int g = static_cast<int>(100 + 70 * (0.5 + 0.5 * std::sin(2 * t)));
            fill = rgb32(30, g, 60);
            repaint(env, 0);
        }
        // The fill is at least 8 px wide: 1 % of a 500 px bar would be 5 px and is drawn as 8.
        list->AddRectFilled(p, ImVec2(p.x + std::max(view->fraction * bar_w, 8.0f), p.y + 22), fill, 4);
    }
    list->AddRect(p, ImVec2(p.x + bar_w, p.y + 22), rgb32(70, 90, 115), 4, 0, 1);
    paint_text(list, ImVec2(p.x + bar_w * 0.5f, p.y + 11), TextAnchor::centre, 10.5f, shown(view->text).c_str(),
               Rgba{255, 255, 255, 255});
    ImGui::Dummy(ImVec2(bar_w, 22));
    if (view->cancel_button) {
        ImGui::SameLine(0, 6);
        // Only raises the flag; the queue is left untouched here.
        if (danger_button(std::string(texts.cancel).c_str(), 90).clicked) show_cancel_queue = true;
    }
    space(4);
}

void action_row(EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue,
                const std::vector<VisibleEntry>& visible, bool& show_window, const UiTexts& texts,
                const EmulatorsBodyEnv& env) {
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x0 = p.x, r = x0 + W - 20;
    // Adds the entries shown to the selection and keeps ticks on entries hidden by the filter or
    // the other tab. The next button clears those hidden ticks as well.
    if (primary_button(std::string(texts.mark_all_shown).c_str(), 86).clicked)
        for (const auto& v : visible) state.selection.insert(v.index);
    ImGui::SameLine(0, 4);
    if (primary_button(std::string(texts.mark_none).c_str(), 86).clicked) state.selection.clear();
    // The counter appears only if it fits between the left buttons and the right block. With r =
    // x0 + W - 20, that needs W above 476.
    if (r - 268 > x0 + 188) {
        const std::string counter = selection_counter_text(texts, state.selection.size(), visible.size());
        paint_text(ImGui::GetWindowDrawList(), ImVec2(x0 + 188, p.y + 13), TextAnchor::left, 11, counter.c_str(),
                   Rgba{160, 175, 190, 255});
    }
    const BatchCounts counts = batch_counts(state, catalogue);
    // One block at a time occupies the right side, chosen from the batch counts and whether a
    // batch is active.
    switch (action_block(counts, state.batch_active)) {
        case ActionBlock::Close:
            ImGui::SetCursorScreenPos(ImVec2(r - 264, p.y));
            if (primary_button(shown(texts.close).c_str(), 264).clicked) show_window = false;
            break;
        case ActionBlock::BatchButtons:
            ImGui::SetCursorScreenPos(ImVec2(r - 264, p.y));
            // The third argument only tells the button how to look, so the selection is tested
            // again before anything is queued.
            if (toggle_button(shown(texts.download_selected).c_str(), 155, !state.selection.empty()).clicked &&
                !state.selection.empty()) {
                queue_selected_downloads(state, catalogue, env.program_folder);
                repaint(env, 0);  // the queue starts in the next frame, drawn the moment it does
            }
            // The two buttons fill the 264 px block: 155, a gap of 4, and 105.
            ImGui::SetCursorScreenPos(ImVec2(r - 105, p.y));
            {
                // `on` governs both the look and the action, so a click while nothing can be
                // downloaded has no effect.
                const bool on = download_all_available(state, visible, env.program_folder);
                if (toggle_button(shown(texts.download_all).c_str(), 105, on).clicked && on) {
                    queue_all_visible_downloads(state, visible, env.program_folder);
                    repaint(env, 0);
                }
            }
            break;
        case ActionBlock::BytesDownloaded:
            // Nothing is painted until the first bytes have arrived.
            if (const std::uint64_t bytes = state.progress->downloaded_bytes_total(); bytes != 0)
                paint_text(ImGui::GetWindowDrawList(), ImVec2(r - 264, p.y + 13), TextAnchor::left, 11,
                           downloaded_bytes_text(bytes).c_str(), Rgba{140, 200, 140, 255});
            break;
    }
    // The blocks above were placed at absolute positions, so the cursor is put below the row by
    // hand, whichever block was drawn.
    ImGui::SetCursorScreenPos(ImVec2(x0, p.y + 26));
    ImGui::Dummy(ImVec2(W, 0));
}

// Draws the loaded catalogue. The order is part of the logic: the queue is fed before the rows so
// that they show new downloads at once, and the action row comes last, so what it queues is seen
// in the next frame.
void catalogue_view(EmulatorsWindowState& state, bool& show_window, bool& show_cancel_queue, const UiTexts& texts,
                    const EmulatorsBodyEnv& env) {
    // The visible list and the entry views keep pointers into this copy, so it has to live until
    // the end of the function. It also keeps them valid if state.catalogue changes meanwhile.
    const std::vector<EmuEntry> copy = state.catalogue;
    receive_logo_textures(state, copy, [&](const std::string& name, int w, int h, const std::vector<std::uint8_t>& px) {
        return env.gui && env.gui->upload_texture(name, w, h, px);
    });
    const std::size_t running = running_downloads(state);
    // The count is unsigned, so without this test a number of running downloads above the limit
    // would wrap the subtraction to a huge value.
    if (running < kMaxQueuedRunning)
        pump_download_queue(state, copy, kMaxQueuedRunning - running, env.program_folder);
    // Counted again because the pump may just have started some. While anything runs or waits, the
    // window wakes itself to move the queue on.
    if (running_downloads(state) != 0 || !state.queue.empty()) repaint(env, 200);

    // This style variable and the three colours are popped at the very end, so an early return
    // added in between would leave the ImGui stacks unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 14);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(80, 95, 115));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgb(110, 130, 155));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rgb(140, 165, 195));

    // Downloads started from here tell their failures in this language.
    state.language = env.language;
    std::string filter = state.search_text;
    filter_box(filter, state, texts);
    // Stored before the tabs are drawn, because a tab click clears search_text and a later store
    // would bring the old text back. In the frame of the click the list still uses the local copy.
    state.search_text = filter;
    space(4);
    tab_strip(state, texts);
    const bool others = state.tab_others;
    const auto visible = emulators_visible_list(copy, others, filter, env.language);

    if (!others) {
        // Featured cards belong to the first tab only, with level 1 above level 2.
        for (int level : {1, 2}) {
            for (const auto& f : featured_section(copy, static_cast<std::uint8_t>(level))) {
                card(state, entry_view(state, f.index, *f.entry, env.program_folder), level, texts, env);
                space(3);
            }
        }
        if (has_featured_entries(copy)) {
            space(4);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + ImGui::GetContentRegionAvail().x, p.y),
                                                IM_COL32(96, 96, 96, 30 * 255 / 96), 1);
            space(6);
        }
    }
    space(6);

    // The list.
    vlm::log::debug(kEmulatorsBodyTarget, fmt::format("[DC2] avail_before_scroll={:.1f} tab={}", ImGui::GetContentRegionAvail().y,
                                         others ? "others" : "emulators"));
    // Gives the list what remains after 56 px for the parts below it and 26 px for the footer if
    // there is one. With 700 px left and a footer the list gets 618; it does not go below 320,
    // even if the window then has to scroll.
    const float V = std::max(ImGui::GetContentRegionAvail().y - 56 - (download_footer(state, copy, texts) ? 26 : 0),
                             320.0f);
    // References, so the writes below land in the open tab's own offset and request.
    float& saved = others ? state.scroll_others : state.scroll_emulators;
    std::optional<float>& request = others ? state.scroll_request_others : state.scroll_request_emulators;
    const EmulatorListKeys keys = env.input ? emulator_list_keys(*env.input) : EmulatorListKeys{};
    const auto keyed = keyboard_scroll(saved, visible.size(), V, keys.scroll);
    if (keyed) saved = *keyed;
    selection_keys(state.selection, visible, keys.ctrl_a, keys.ctrl_d);

    const float W = ImGui::GetContentRegionAvail().x;
    const float list_w = std::max(W - 14, 0.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // A key press wins over a scrollbar drag left from the previous frame. The request is cleared
    // in both cases, so it cannot take effect later.
    std::optional<float> forced = keyed;
    if (request) {
        if (!forced) forced = *request;
        request.reset();
    }
    // Has to come before BeginChild, because ImGui applies it to the next window that begins.
    if (forced) ImGui::SetNextWindowScroll(ImVec2(0, *forced));
    // ImGui's own scrollbar is off and its place, 14 px at the right, is left to the themed one.
    // Separate ids let ImGui keep a scroll position for each tab.
    ImGui::BeginChild(others ? "##emu_list_others" : "##emu_list_emulators", ImVec2(list_w, V), false,
                      ImGuiWindowFlags_NoScrollbar);
    std::size_t position = 0;
    for (const auto& v : visible) {
        list_row(state, entry_view(state, v.index, *v.entry, env.program_folder), position++, list_w, texts, env);
    }
    // The scroll values belong to the child window, so they are read before EndChild.
    float offset = ImGui::GetScrollY();
    const float content = ImGui::GetScrollMaxY() + V;
    ImGui::EndChild();
    const BarRect bar{p.x + list_w, p.y, p.x + W, p.y + V};
    // The list is already drawn when the bar is dragged, so the new offset is stored as a request
    // and applied before the child begins in the next frame.
    if (themed_scrollbar(others ? "##emu_bar_others" : "##emu_bar_emulators", bar, offset,
                         std::max(content - V, 0.0f), V, content)) {
        request = offset;
        repaint(env, 0);
    }
    // Also picks up scrolling done inside the child, such as by the mouse wheel; differences up to
    // half a pixel are ignored.
    if (std::abs(offset - saved) > 0.5f) saved = offset;
    vlm::log::debug(kEmulatorsBodyTarget, fmt::format("[DC2] avail_before_footer={:.1f} tab={}", ImGui::GetContentRegionAvail().y,
                                         others ? "others" : "emulators"));

    space(6);
    ImGui::Separator();
    space(4);
    footer(state, copy, show_cancel_queue, texts, env);
    action_row(state, copy, visible, show_window, texts, env);
    space(4);
    vlm::log::debug(kEmulatorsBodyTarget, fmt::format("[DC2] avail_after_footer={:.1f} tab={}", ImGui::GetContentRegionAvail().y,
                                         others ? "others" : "emulators"));
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
}

}  // namespace

// Collects one frame's key presses into flags, so several can be set together. Scroll keys accept
// auto-repeat and go on while held; Ctrl+A and Ctrl+D react only to the first press.
EmulatorListKeys emulator_list_keys(const FrameInput& input) {
    EmulatorListKeys k;
    for (const auto& e : input.events()) {
        if (e.kind != InputEvent::Kind::Key || !e.pressed) continue;
        const std::string& key = e.key;
        if (key == "Home") k.scroll.home = true;
        else if (key == "End") k.scroll.end = true;
        else if (key == "PageUp") k.scroll.page_up = true;
        else if (key == "PageDown") k.scroll.page_down = true;
        else if (key == "ArrowUp") k.scroll.up = true;
        else if (key == "ArrowDown") k.scroll.down = true;
        else if ((e.modifiers & KMOD_CTRL) != 0 && !e.repeat) {
            if (key == "A") k.ctrl_a = true;
            if (key == "D") k.ctrl_d = true;
        }
    }
    return k;
}

std::string emulators_window_title(const UiTexts& texts) { return "\u2B07  " + std::string(texts.download_center); }

void emulators_window_body(EmulatorsWindowState& state, bool& show_window, bool& show_cancel_queue,
                           const UiTexts& texts, const EmulatorsBodyEnv& env) {
    const float avail_h = ImGui::GetContentRegionAvail().y;
    // The height can grow but not shrink: starting from 599, an available height of 700 raises it
    // to 700, and a later 500 leaves it there.
    const float used = std::max(avail_h, state.min_height.value_or(599.0f));
    state.min_height = used;
    const ImVec2 start = ImGui::GetCursorPos();
    space(6);
    switch (state.catalogue_state.kind) {
        case CatalogueState::Kind::NotLoaded:
        case CatalogueState::Kind::Loading:
            loading_view(texts);
            // Turns the spinner and makes sure a finished load is noticed without any input.
            repaint(env, 100);
            break;
        case CatalogueState::Kind::Failed:
            failure_view(state, texts);
            break;
        case CatalogueState::Kind::Loaded:
            // The first frame after loading still shows the loading view and asks for another
            // frame at once; the catalogue is drawn from then on.
            if (state.catalogue_just_loaded) {
                state.catalogue_just_loaded = false;
                loading_view(texts);
                repaint(env, 0);
            } else {
                catalogue_view(state, show_window, show_cancel_queue, texts, env);
            }
            break;
    }
    space(8);
    // The body never gets shorter while the window stays open.
    if (ImGui::GetCursorPosY() < start.y + used) {
        ImGui::SetCursorPosY(start.y + used);
        // As in card, the empty item makes ImGui count the moved cursor as part of the content
        // height.
        ImGui::Dummy(ImVec2(0, 0));
    }
}

}  // namespace vlm_desktop::ui
