// The scraper settings window (sources, credentials, options) and the
// scrape window (sources in use, media kinds, status, start and cancel).
#include <algorithm>
#include <chrono>
#include <span>
#include <type_traits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "common/log.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/dialog_draw.h"
#include "desktop/src/ui/widgets/section_header.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::ui {

using app::DesktopApp;
using config::ScraperSource;
using P = PaletteSlot;

namespace {

// Draws the two scraper windows with Dear ImGui, afresh from the configuration and app state on
// each frame. scraper_window_bodies hands out the two bodies by window name; the settings body
// shows one of three tab pages, and the scrape body shows sources, media kinds, status and
// buttons. Widgets change app.config.scraper directly, while the choice of usable sources and the
// start and cancel of a job are left to the functions that decide them. Whether a credential is
// revealed lives in ImGui's storage, not in the app. Style, ID and child calls must stay paired
// through every path.
constexpr std::string_view kScraperBodiesTarget = "vlm_desktop::ui::windows";
constexpr Rgba kGreen{100, 200, 100, 255}, kRed{180, 80, 80, 255}, kGrey{130, 130, 130, 255};
constexpr std::string_view kTwitchApps = "https://dev.twitch.tv/console/apps";
constexpr std::string_view kTgdbSite = "https://thegamesdb.net";
constexpr std::string_view kTgdbRegister = "https://forums.thegamesdb.net/ucp.php?mode=register";
constexpr std::string_view kTgdbKey = "https://api.thegamesdb.net/key.php";
constexpr std::string_view kLocalRedirect = "https://localhost";
// Signs drawn beside the rows (the desktop font carries their blocks).
constexpr std::string_view kDot = "\u25CF", kRing = "\u25CB", kUp = "\u25B2", kDown = "\u25BC", kGear = "\u2699",
                           kCross = "\u2716", kSpinner = "\u25CC";

// Turns an empty program folder into "no folder", the form is_source_configured and usable_sources
// expect.
std::optional<std::filesystem::path> exe_folder(const DesktopApp& app) {
    if (app.program_dir.empty()) return std::nullopt;
    return app.program_dir;
}

// The two service names are fixed in every language; only the local source is translated. That
// name is a view into texts, so it must not outlive them.
std::string_view source_name(ScraperSource s, const UiTexts& texts) {
    switch (s) {
        case ScraperSource::IGDB: return "IGDB";
        case ScraperSource::TheGamesDB: return "TheGamesDB";
        case ScraperSource::LocalDB: return texts.source_local;
    }
    return {};
}

// Without an opener in the environment the click does nothing.
void open_address(DialogEnv& env, std::string_view address) {
    if (!env.opener) return;
    (void)env.opener->open(std::string(address));  // a browser that cannot start is not reported
}

void web_button(DialogEnv& env, std::string_view text, std::string_view address) {
    // At least 140 wide, and otherwise the text plus 20, so that a long translation is not cut
    // off.
    if (primary_button(shown(text).c_str(), std::max(140.0f, text_width(text, ImGui::GetFontSize()) + 20)).clicked)
        open_address(env, address);
    // The hover test refers to the item drawn last, so it has to follow the button directly. The
    // address goes through "%s" because SetTooltip takes a format string, and a percent sign in it
    // would be read as a directive.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(address).c_str());
}

// Whether a masked row shows its text in clear: asked for with its button,
// and forgotten once the row is not drawn for a frame (another tab, the
// window closed).
bool& revealed_state(ImGuiStorage& storage) {
    // GetID mixes in the ID stack, so the caller's PushID gives each row its own pair of keys.
    const ImGuiID drawn_id = ImGui::GetID("##drawn"), shown_id = ImGui::GetID("##revealed");
    const int frame = ImGui::GetFrameCount();
    bool* revealed = storage.GetBoolRef(shown_id, false);
    // A row drawn in the previous frame, or already in this one, keeps its state. At frame 42 a
    // row last drawn at 41 stays revealed, while one last drawn at 30 is masked again. The default
    // of -2 matches neither test, so a row never drawn before starts masked.
    if (storage.GetInt(drawn_id, -2) != frame - 1 && storage.GetInt(drawn_id, -2) != frame) *revealed = false;
    storage.SetInt(drawn_id, frame);
    return *revealed;
}

// How a field shows its setting: in clear; behind dots with a button
// beside it that shows it in clear on request ("Show") and masks it again
// ("Hide"); or behind dots always (a secret never shown on screen).
enum class Shown { clear, masked_with_show, never };

// A labelled single-line field bound to a setting.
void credential_row(std::string_view caption, std::string& value, Shown how, std::string_view hint,
                    const ThemePalette& p, const UiTexts& texts) {
    // "never" is masked without a toggle, so its state comes from the local false below and the
    // field always gets the password flag.
    const bool masked = how != Shown::clear, toggle = how == Shown::masked_with_show;
    // "##field" is the same in every row; the caption pushed here keeps the rows apart. Two rows
    // with the same caption in one parent would share their state.
    ImGui::PushID(caption.data());
    label(caption, 11.5f, p[P::muted_text]);
    ImGui::SameLine(120);
    bool never_revealed = false;
    bool* revealed = toggle ? &revealed_state(*ImGui::GetStateStorage()) : &never_revealed;
    // Sized for the wider of the two captions, so the button and the field keep their widths when
    // "Show" turns into "Hide".
    const float toggle_width =
        toggle ? std::max(text_width(texts.reveal_credential, ImGui::GetFontSize()),
                          text_width(texts.hide_credential, ImGui::GetFontSize())) + 20
               : 0;
    // Takes the remaining width less a margin of 12 and, with a toggle, the button and its gap of
    // 6. It applies to the next item only, so it must come before the field.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 12 - (toggle ? toggle_width + 6 : 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui_vec(p[P::field_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[P::panel_border]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
    const std::string hint_text(hint);
    {
        ScopedFontSize size(11.5f);  // the field, its hint and its caption at one size
        ui::text_field_with_hint("##field", hint_text.c_str(), &value,
                                 masked && !*revealed ? ImGuiInputTextFlags_Password : 0);
    }
    // Both counts match the three variables and three colours pushed above. They are popped before
    // the toggle is drawn, so the button keeps its usual look.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    if (toggle) {
        ImGui::SameLine(0, 6);
        // The field is already drawn at this point, so a click shows or masks the text from the
        // next frame on.
        if (primary_button(shown(*revealed ? texts.hide_credential : texts.reveal_credential).c_str(), toggle_width)
                .clicked)
            *revealed = !*revealed;
    }
    ImGui::PopID();
}

void bullet(std::string_view text, const ThemePalette& p) { label(text, 11, p[P::muted_text], 500); }

void general_page(DesktopApp& app, const UiTexts& texts, const ThemePalette& p) {
    config::ScraperConfig& cfg = app.config.scraper;
    section_header(texts.source_order, p);
    // Puts missing sources back into the list first, so that each one has a row and can be
    // ordered.
    complete_sources(cfg.sources);
    const bool local_found = is_source_configured(cfg, ScraperSource::LocalDB, exe_folder(app));
    // The local source has no checkbox: its switch follows the presence of the database file and
    // is rewritten whenever this page is drawn.
    cfg.local_db_enabled = local_found;
    // A click is only noted here and applied after the loop, so the list does not change while its
    // rows are being drawn.
    std::optional<std::pair<std::size_t, std::size_t>> move;
    for (std::size_t i = 0; i < cfg.sources.size(); ++i) {
        const ScraperSource s = cfg.sources[i];
        // The rows use the same button and "##on" labels; the index keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        label(fmt::format("{}.", i + 1), 11.5f, p[P::muted_text]);
        ImGui::SameLine(0, 4);
        label(kDot, 10, is_source_configured(cfg, s, exe_folder(app)) ? kGreen : kRed);
        ImGui::SameLine();
        label(source_name(s, texts), 12, p[P::text]);
        // Lines the controls up 90 from the right edge, but never left of the cursor, so a long
        // source name pushes them along and is not overdrawn.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 90));
        // On the first row i - 1 would wrap around; swap_sources drops such a pair.
        if (compact_icon_button(std::string(kUp).c_str(), i == 0, p)) move = std::pair{i - 1, i};
        ImGui::SameLine();
        if (compact_icon_button(std::string(kDown).c_str(), i + 1 >= cfg.sources.size(), p)) move = std::pair{i, i + 1};
        ImGui::SameLine(0, 8);
        if (s == ScraperSource::IGDB)
            ImGui::Checkbox("##on", &cfg.igdb_enabled);
        else if (s == ScraperSource::TheGamesDB)
            ImGui::Checkbox("##on", &cfg.tgdb_enabled);
        else
            label(local_found ? kDot : kRing, 14, local_found ? kGreen : kRed);
        ImGui::PopID();
    }
    if (move) swap_sources(cfg.sources, move->first, move->second);
    section_header(texts.scraping_options, p);
    space(8);
    ImGui::Checkbox(shown(texts.overwrite_existing_data).c_str(), &cfg.overwrite_existing);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(texts.overwrite_existing_data_tooltip).c_str());
    ImGui::Checkbox(shown(texts.overwrite_existing_media).c_str(), &cfg.overwrite_existing_media);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(texts.overwrite_existing_media_tooltip).c_str());
    label(texts.minimum_disk_space, 11.5f, p[P::text]);
    ImGui::SameLine();
    // The text is rebuilt from the setting on each draw. apply_min_free_text leaves the setting
    // alone when it refuses an entry, so its result can be ignored.
    std::string field = std::to_string(cfg.min_free_mb);
    ImGui::SetNextItemWidth(80);
    if (ui::text_field("##min_free", &field)) (void)apply_min_free_text(cfg, field);
}

void igdb_page(DesktopApp& app, const UiTexts& texts, const ThemePalette& p, DialogEnv& env) {
    config::ScraperConfig& cfg = app.config.scraper;
    section_header(texts.igdb_twitch, p);
    label(texts.igdb_description, 11, p[P::muted_text], 500);
    web_button(env, texts.register_at_twitch, kTwitchApps);
    credential_row(texts.client_id, cfg.igdb_client_id, Shown::clear, "", p, texts);
    // The secret is never shown in clear; its hint is the mask of twenty x.
    credential_row(texts.client_secret, cfg.igdb_client_secret, Shown::never, "xxxxxxxxxxxxxxxxxxxx", p, texts);
    // Without a clock the time is 0, and any nonzero expiry then reads as still valid.
    const std::uint64_t now = env.now_seconds ? env.now_seconds() : 0;
    if (auto line = igdb_token_line(cfg, now, texts)) {
        constexpr Rgba kAmber{220, 160, 60, 255};  // the expired token renews at the next scrape
        // Uses the same comparison as igdb_token_line, so the amber colour goes with the expired
        // text. The two tests have to stay alike.
        label(*line, 11.5f, cfg.igdb_token_expiry > now ? p[P::muted_text] : kAmber);
    }
    section_header(texts.information, p);
    bullet(fmt::format("{} {}", texts.bullet_register_at, kTwitchApps), p);
    bullet(texts.bullet_create_application, p);
    bullet(fmt::format("{} {}", texts.bullet_oauth_redirect, kLocalRedirect), p);
    for (auto t : {texts.bullet_copy_client, texts.bullet_oauth_token, texts.bullet_igdb_rate_limit,
                   texts.bullet_igdb_covers})
        bullet(t, p);
}

void tgdb_page(DesktopApp& app, const UiTexts& texts, const ThemePalette& p, DialogEnv& env) {
    config::ScraperConfig& cfg = app.config.scraper;
    section_header("TheGamesDB", p);
    space(6);
    label(texts.tgdb_description, 10.5f, p[P::muted_text], 500);
    web_button(env, texts.register_button, kTgdbRegister);
    ImGui::SameLine();
    web_button(env, texts.view_my_api_key, kTgdbKey);
    // Unlike the client secret on the IGDB page, the key can be shown on request, so that the user
    // can compare it with the one on the site.
    credential_row(texts.api_key, cfg.tgdb_api_key, Shown::masked_with_show, texts.api_key_hint, p, texts);
    section_header(texts.information, p);
    bullet(fmt::format("{} {}", texts.bullet_register_at, kTgdbSite), p);
    bullet(fmt::format("{} {}", texts.bullet_get_api_key, kTgdbKey), p);
    for (auto t : {texts.bullet_tgdb_coverage, texts.bullet_tgdb_rate_limit, texts.bullet_tgdb_covers,
                   texts.bullet_tgdb_fallback})
        bullet(t, p);
}

void scraper_settings_body(DesktopApp& app, const UiTexts& texts, bool& open, DialogEnv& env) {
    // The frame writes the configuration on the frame a scraper setting changes.
    const ThemePalette& p = palette(app);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    space(4);
    // Built as strings on each frame because the general tab's caption depends on the language.
    const std::string tabs[] = {std::string(kGear) + " " + std::string(texts.tab_general), "\U0001F3AE IGDB",
                                "\U0001F5C4 TheGamesDB"};
    for (std::uint8_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        if (tab_button(shown(tabs[i]).c_str(), 150, app.scraper_settings_tab == i).clicked)
            app.scraper_settings_tab = i;
    }
    space(6);
    ImGui::Separator();
    space(6);
    // Read after the buttons, so a click on a tab shows its page in the same frame.
    const std::uint8_t tab = app.scraper_settings_tab;
    // ImGui keeps the scroll position by child ID, so an ID per tab lets each page keep its own. A
    // tab number past 2 gets the suffix 4 and an empty page.
    const std::string scroll_id = fmt::format("scraper_scroll_{}", tab < 3 ? tab : 4);
    // The fixed height keeps the Close button in place whichever page is shown; longer pages
    // scroll inside.
    ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 376), false, 0);
    if (tab == 0)
        general_page(app, texts, p);
    else if (tab == 1)
        igdb_page(app, texts, p, env);
    else if (tab == 2)
        tgdb_page(app, texts, p, env);
    // Needed whatever BeginChild returned, as ImGui requires for child windows.
    ImGui::EndChild();
    space(8);
    ImGui::Separator();
    space(4);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 80));
    if (primary_button(shown(texts.close).c_str(), 80).clicked) open = false;
    ImGui::PopStyleVar(2);
}

// ---- Scrape window.

// Enter in the window starts the scrape, as its button does; not while one
// of its drop-downs is open (Enter there picks the entry).
bool enter_starts_scrape(const DialogEnv& env) {
    // The popup test covers the whole interface, not just this window's drop-downs, so an open
    // popup elsewhere also holds the key back.
    if (!env.panels || !env.panels->input || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return false;
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return false;
    // Comes last on purpose: the key is consumed only when this window will act on it, and
    // otherwise stays available to others.
    return consume_key(*env.panels->input, "Enter");
}

void scrape_window_body(DesktopApp& app, const UiTexts& texts, bool& open, DialogEnv& env) {
    const ThemePalette& p = palette(app);
    const bool running = app.scrape.scrape_handle.has_value() && !app.scrape.scrape_running;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    label(texts.data_sources, 11.5f, p[P::muted_text]);
    // Worked out again on each frame, so changes made in the settings window appear here at once,
    // in the order chosen there.
    const auto sources = usable_sources(app.config.scraper, exe_folder(app));
    if (sources.empty()) {
        label(kDot, 10, kGrey);
        ImGui::SameLine(0, 3);
        label(texts.no_sources_enabled, 11.5f, kGrey);
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i) ImGui::SameLine(0, 16);
        label(kDot, 10, kGreen);
        ImGui::SameLine(0, 3);
        const std::string_view name = sources[i] == ScraperSource::IGDB         ? texts.source_igdb_configured
                                      : sources[i] == ScraperSource::TheGamesDB ? texts.source_tgdb_second
                                                                                : std::string_view("Velmora");
        label(name, 11.5f, kGreen);
    }
    space(4);
    ImGui::Separator();
    space(2);
    // The media kinds fetched for the system's slots, a label and a
    // drop-down a row. The choices stay in the working configuration, which
    // the main window's autosave writes when it next saves.
    ImGui::BeginDisabled(running);
    config::ScraperConfig& cfg = app.config.scraper;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
    if (ImGui::BeginTable("scraper_media_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn("kind", ImGuiTableColumnFlags_WidthFixed, 190);
        // The row index r is what set_scraper_media_kind expects, so the rows must be drawn from
        // this list without skipping or sorting.
        const auto rows = scraper_media_rows(cfg, app.media_config.names, texts);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const MediaKindRow& row = rows[r];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            label(row.label, 12, p[P::muted_text]);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(190);
            ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
            const std::string id = "##" + row.id;
            ScopedFontSize at_12(12);  // the drop-down and its list
            if (ImGui::BeginCombo(id.c_str(), shown(row.shown).c_str())) {
                for (const auto& [code, name] : row.choices) {
                    // Picking the entry already in use changes nothing and does not mark the
                    // configuration as changed. If the stored kind is not among the choices, no
                    // entry is highlighted, and picking any of them replaces it.
                    if (ImGui::Selectable(shown(name).c_str(), code == row.current) && code != row.current) {
                        set_scraper_media_kind(cfg, r, code);
                        app.config_dirty = true;
                    }
                }
                // EndCombo belongs inside the if: ImGui requires it only when BeginCombo returned
                // true. The table below follows the same rule.
                ImGui::EndCombo();
            }
            ImGui::PopStyleColor();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Ends the lock before the status and the buttons, so Cancel can still be clicked during a
    // scrape.
    ImGui::EndDisabled();
    space(4);
    ImGui::Separator();
    // Status.
    ImGui::BeginChild("##scrape_status", ImVec2(0, 48), false);
    const std::string& status = app.scrape.scrape_status_text;
    if (running) {
        // An empty status falls back to the general "in progress" text. The detail after the first
        // colon and space goes on a second line, indented by 22 to sit clear of the spinner sign.
        const auto [line, detail] = split_scrape_status(status.empty() ? texts.scraping_in_progress : status);
        label(kSpinner, 11.5f, p[P::muted_text]);
        ImGui::SameLine(0, 4);
        label(line, 11.5f, p[P::muted_text]);
        if (!detail.empty()) {
            ImGui::Dummy(ImVec2(22, 0));
            ImGui::SameLine(0, 0);
            label(detail, 11.5f, p[P::text]);
        }
        // Asks for another frame after 50 ms, so progress written by the job shows up even when
        // the user does not touch the window.
        if (env.panels && env.panels->gui) env.panels->gui->request_repaint(Millis(50));
    } else if (!status.empty()) {
        label(status, 11.5f, p[P::muted_text], ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndChild();
    // Buttons, Close at the right edge.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float action_width = running ? 120 : 140;
    // Leaves room for the action button, a gap of 4 and the 80 wide Close button. With the right
    // edge at 400 and no scrape running, the row starts at 400 - 80 - 4 - 140 = 176. The widths
    // used here must match those passed to the buttons.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 80 - 4 - action_width));
    if (running) {
        if (primary_button(shown(std::string(kCross) + "  " + std::string(texts.cancel)).c_str(), 120).clicked)
            cancel_scrape(app, texts);
    } else if (primary_button(shown(texts.start_scraping).c_str(), 140).clicked || enter_starts_scrape(env)) {
        start_scrape(app, texts, env.scrape);
    }
    ImGui::SameLine(0, 4);
    if (primary_button(shown(texts.close).c_str(), 80, !running).clicked) {
        open = false;
        // Clears the message so the next opening does not show an old result.
        app.scrape.scrape_status_text.clear();
        // A selection not yet taken by start_scrape is dropped, so that it does not limit a later
        // scrape of the whole list.
        app.scrape_selection.reset();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// The bodies keep a reference to env and run later, on each frame their window is drawn, so env
// has to outlive the returned list and its copies. The names are string literals, so their views
// stay valid.
std::vector<std::pair<std::string_view, app::WindowBody>> scraper_window_bodies(DialogEnv& env) {
    std::vector<std::pair<std::string_view, app::WindowBody>> b;
    b.emplace_back("scraper_settings", [&env](DesktopApp& a, const UiTexts& t, bool& open) {
        scraper_settings_body(a, t, open, env);
    });
    b.emplace_back("scrape", [&env](DesktopApp& a, const UiTexts& t, bool& open) {
        scrape_window_body(a, t, open, env);
    });
    return b;
}

}  // namespace vlm_desktop::ui
