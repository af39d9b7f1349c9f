/*
 * Lays out, draws and runs the start screen: a logo, a hint line and a grid of buttons centred in
 * a given area. Each frame the drawing code first asks for the layout, which depends only on the
 * centre point and the logo's size, then paints and hit-tests each button at its rectangle. A
 * click is handed to one function that only sets flags and resets fields on the application state,
 * or starts a download. The button enum, the face table and the layout array share one index, so
 * their orders must agree.
 */
#include "desktop/src/app/game_list/welcome_screen.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

constexpr float kLogoWidth = 360, kBlockBelowLogo = 146, kButtonWidth = 210, kButtonHeight = 28;
constexpr float kDefaultLogoHeight = 197.43f;  // the program's 1260 x 691 logo at 360 wide

bool import_running(const app::DesktopApp& app) { return app.is_importing_cached; }

// Halves each colour channel with integer division, so 255 becomes 127, and sets alpha to 128
// whatever it was before.
Rgba halved(Rgba c) {
    return {static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2), static_cast<std::uint8_t>(c.b / 2),
            128};
}

// The text is a pointer to a member of UiTexts, not a string, so the table can be constant while
// the label follows the texts passed in for the frame.
struct ButtonFace {
    const char* icon;
    std::string_view UiTexts::*text;
};
// Indexed by the value of WelcomeButton. Moving an entry here without moving the enum value puts a
// label on a button that does something else.
constexpr ButtonFace kFaces[kWelcomeButtons] = {
    {"\xF0\x9F\x97\x84", &UiTexts::menu_new_database},       // 🗄
    {"\xF0\x9F\x93\xA5", &UiTexts::menu_import_databases},   // 📥
    {"\xF0\x9F\x93\x82", &UiTexts::menu_import_rom_folder},  // 📂
    {"\xF0\x9F\x95\xB9", &UiTexts::menu_import_mame},        // 🕹
    {"\xE2\xAC\x87", &UiTexts::menu_download_center},        // ⬇
    {"\xF0\x9F\x9A\x80", &UiTexts::download_rocketlauncher}, // 🚀
};

}  // namespace

// Keeps the proportions at a fixed width of 360: 1260 x 691 gives 197.43. A missing size counts as
// 1 x 1 and so gives 360. The test for zero width keeps the division defined.
float welcome_logo_height(std::optional<std::pair<std::uint64_t, std::uint64_t>> logo_size) {
    const auto [w, h] = logo_size.value_or(std::pair<std::uint64_t, std::uint64_t>{1, 1});
    if (w == 0) return kDefaultLogoHeight;
    return kLogoWidth * static_cast<float>(h) / static_cast<float>(w);
}

WelcomeLayout welcome_layout(float cx, float cy, std::optional<std::pair<std::uint64_t, std::uint64_t>> logo_size) {
    WelcomeLayout l;
    l.logo_height = welcome_logo_height(logo_size);
    // Centres the logo and the block below it as one unit. With cy = 400 and a logo 197.43 high,
    // the top is 400 - 343.43 / 2 = 228.285.
    l.top = cy - (l.logo_height + kBlockBelowLogo) / 2;
    l.logo = {cx - kLogoWidth / 2, l.top, cx + kLogoWidth / 2, l.top + l.logo_height};
    l.hint = {cx, l.top + l.logo_height + 12};
    for (std::size_t i = 0; i < kWelcomeButtons; ++i) {
        // Integer division puts two buttons in each row, so the rows start 28, 66 and 104 below
        // the logo. The last ends at 132, inside the 146 reserved by kBlockBelowLogo; a further
        // row would need that constant raised.
        const float top = l.top + l.logo_height + 28 + static_cast<float>(i / 2) * (kButtonHeight + 10);
        // The columns span cx - 215 to cx - 5 and cx + 5 to cx + 215, which leaves a gap of 10
        // around the centre.
        const float left = i % 2 == 0 ? cx - 215 : cx + 5;
        l.buttons[i] = {left, top, left + kButtonWidth, top + kButtonHeight};
    }
    return l;
}

bool rocketlauncher_installed(const std::string& rl_path, const std::filesystem::path& program_dir) {
    if (rl_path.empty()) return false;
    std::filesystem::path path(rl_path);
    // A relative path counts from the program's folder, not from the process's working directory.
    if (path.is_relative()) path = program_dir / path;
    std::error_code ec;
    // The error_code overload keeps an unreadable path from throwing in the middle of a frame; it
    // then counts as not installed, as does a directory.
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void welcome_button_clicked(app::DesktopApp& app, WelcomeButton button, FrameGui* gui) {
    // The gui may be null, in which case the flags are still set and only the recentring is left
    // out.
    auto marker = [gui](std::string_view id) {
        if (gui) gui->set_recentre_marker(id);
    };
    switch (button) {
        case WelcomeButton::new_database:
            app.show_new_database = true;
            app.new_db_name.clear();
            app.new_db_category.clear();
            marker("new_database");
            break;
        case WelcomeButton::import_databases:
            // Returns before any state changes, so a click during a running import has no effect.
            // The other two import buttons do the same.
            if (import_running(app)) return;
            app.show_import_databases = true;
            marker("import_databases");
            break;
        case WelcomeButton::import_rom_folder:
            if (import_running(app)) return;
            app.rom_folder_window.reset();  // made afresh when the window opens
            for (auto& extension : app.rom_extensions) extension.second = false;
            app.show_folder_import = true;
            marker("folder_import");
            break;
        case WelcomeButton::import_mame:
            if (import_running(app)) return;
            app.show_mame_import = true;
            marker("mame_import");
            break;
        case WelcomeButton::download_center:
            app.show_emulators = true;
            break;
        case WelcomeButton::download_rocketlauncher:
            app.show_rl_download = true;
            // Needs rl_download to be set already, as it is used here without a check.
            app.rl_download->request_start();
            break;
    }
}

void welcome_screen(app::DesktopApp& app, const UiTexts& texts, const ScreenRect& area) {
    const ThemePalette& p = context_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    list->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), to_imgui(p[S::panel_fill]));
    const float cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
    const WelcomeLayout l = welcome_layout(cx, cy, app.about_logo_size);

    // The picture needs both a known size and a GUI of the ImGui kind that has the texture.
    // Otherwise its place stays empty and the hint and buttons keep their positions.
    if (auto* gui = dynamic_cast<ImGuiFrameGui*>(app.frame_gui); gui && app.about_logo_size) {
        if (ImTextureID logo = gui->texture("about_logo"))
            list->AddImage(logo, ImVec2(l.logo.left, l.logo.top), ImVec2(l.logo.right, l.logo.bottom));
    }
    paint_text(list, ImVec2(l.hint.x, l.hint.y), TextAnchor::centre, 12, std::string(texts.welcome_hint).c_str(),
               p[S::muted_text]);

    const bool rl_installed = rocketlauncher_installed(app.config.rl_path, app.program_dir);
    for (std::size_t i = 0; i < kWelcomeButtons; ++i) {
        const ScreenRect& r = l.buttons[i];
        const ImRect rect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom));
        // The index makes the id differ from button to button, so hover and press states are not
        // shared.
        const ImGuiID id = window->GetID(static_cast<int>(i) + 0x57e1);
        ImGui::ItemAdd(rect, id);
        bool hovered = false, held = false;
        const bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);

        const auto button = static_cast<WelcomeButton>(i);
        Rgba fill = p[S::button_fill], border = p[S::button_border], text = p[S::text];
        if (button == WelcomeButton::new_database) {
            fill = p[S::success_fill];
            border = p[S::success_border];
            text = p[S::success_text];
        }
        // Dimming changes the colours, tooltip and cursor only; a click on the dimmed button is
        // still passed on below.
        const bool dimmed = button == WelcomeButton::download_rocketlauncher && rl_installed;
        if (dimmed) {
            fill = halved(fill);
            border = halved(border);
            text = p[S::muted_text];
        }
        list->AddRectFilled(rect.Min, rect.Max, to_imgui(fill), 4);
        list->AddRect(rect.Min, rect.Max, to_imgui(border), 4, 0, 1);
        const std::string label =
            with_emoji_stand_ins(fmt::format("{}  {}", kFaces[i].icon, texts.*(kFaces[i].text)));
        paint_text(list, ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2), TextAnchor::centre, 12.5f,
                   label.c_str(), text);
        if (hovered) {
            if (dimmed)
                ImGui::SetTooltip("%s", std::string(texts.rocketlauncher_installed).c_str());
            else
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (clicked) welcome_button_clicked(app, button, app.frame_gui);
    }
}

}  // namespace vlm_desktop::ui
