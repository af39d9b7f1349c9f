#pragma once
// The side-art columns beside the detail card: which image each column
// shows (looked up in the system's media folders in any letter case),
// where the columns sit, and the picker that paints one column and
// reports its two clicks. Images are decoded once into a bounded texture
// cache that also remembers files that could not be shown.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

// `<images>/<slot>/<name>.png|jpg|jpeg`, name1 first and then name2, each
// step in any letter case; the first that exists.
std::optional<std::filesystem::path> find_media_file_any_ext(const std::filesystem::path& images,
                                                             std::string_view slot, std::string_view name1,
                                                             const std::optional<std::string>& name2);

struct SideArtQuery {
    std::filesystem::path media_root;
    std::string system;
    std::string name1;
    std::optional<std::string> name2;
    std::string left_folder, right_folder;
    bool list_mode = false;  // the list shows text rows: the wheel may fill a column
    bool swapped = false;
};
struct SideArtImages {
    std::optional<std::filesystem::path> left, right;
    bool operator==(const SideArtImages&) const = default;
};
SideArtImages choose_side_art(const SideArtQuery& query);

// The query for the displayed game (the header's record); none without a
// record or without the program's folder.
std::optional<SideArtQuery> side_art_query(const DesktopApp& app, const ui::UiTexts& texts);

struct SideArtColumns {
    std::optional<ui::ScreenRect> left, right;
    ui::ScreenRect clip;  // the band below the header
};
SideArtColumns side_art_column_rects(const ui::ScreenRect& band, float content_left, float content_width,
                                     bool show_left, bool show_right);

// The columns' clicks: view the image, or pick the folder whose image the
// column shows.
void apply_side_art_click(DesktopApp& app, bool right_column, const std::optional<std::filesystem::path>& image,
                          bool view_clicked, bool folder_clicked);

// ---- The picker.

struct PickerResult {
    bool view_clicked = false, folder_clicked = false;
    bool operator==(const PickerResult&) const = default;
};

struct PickerLayout {
    ui::ScreenRect area;                  // the column within its clip
    std::optional<ui::ScreenRect> image;  // the fitted picture; none: nothing to paint
    ui::ScreenRect folder_button;
};
// The picker's rectangles; none when the column has no area. Without a
// texture size only `area` and the button matter.
std::optional<PickerLayout> picker_layout(const ui::ScreenRect& column, const ui::ScreenRect& clip,
                                          std::optional<std::pair<int, int>> texture_size);

// What a click in this frame reports: the placeholder's click picks a
// folder; on an image the button picks a folder and the rest views.
PickerResult picker_result(const PickerLayout& layout, bool has_texture, bool area_clicked, bool button_clicked);

// ---- Textures.

struct SideArtTexture {
    std::uint64_t id = 0;
    int width = 0, height = 0;
};

// Makes and frees the toolkit's textures; tests count calls instead.
struct TextureMaker {
    std::function<std::optional<std::uint64_t>(int width, int height, const std::vector<std::uint8_t>& rgba)> make;
    std::function<void(std::uint64_t)> release;
};
// OpenGL textures with linear (or nearest) filtering, clamped at the edges.
TextureMaker gl_texture_maker(bool nearest = false);

// Decoded pictures by path, oldest out beyond the capacity. A file that
// cannot be read or decoded is remembered with its size and modification
// time and tried again only once either changes, so a broken picture is
// not decoded every frame while a new or mended one shows at once.
class SideArtTextures {
public:
    explicit SideArtTextures(TextureMaker maker, std::size_t capacity = 16);
    ~SideArtTextures();
    SideArtTextures(const SideArtTextures&) = delete;
    SideArtTextures& operator=(const SideArtTextures&) = delete;

    std::optional<SideArtTexture> get(const std::filesystem::path& path);
    std::size_t size() const { return entries_.size(); }

private:
    struct Stamp {
        std::optional<std::uintmax_t> size;
        std::optional<std::filesystem::file_time_type> modified;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        std::optional<SideArtTexture> texture;
        Stamp failed_at;  // for a failure: the file as it was
    };
    static Stamp stamp_of(const std::filesystem::path& path);
    void drop_oldest();

    TextureMaker maker_;
    std::size_t capacity_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> order_;  // oldest first
};

// Paints one column and reports its clicks (Dear ImGui).
PickerResult side_art_picker(const std::optional<std::filesystem::path>& image_path, const ui::ThemePalette& palette,
                             const ui::ScreenRect& column, const ui::ScreenRect& clip, const ui::UiTexts& texts,
                             bool blocked, SideArtTextures* textures);

}  // namespace vlm_desktop::app
