/*
 * Finds, lays out and draws the two artwork columns beside the content. side_art_query gathers the
 * selected game's names, system and settings, and choose_side_art turns them into at most one
 * image path per column. side_art_column_rects gives each column its space, and side_art_picker
 * draws it, taking its texture from SideArtTextures, which decodes a file on first use and keeps a
 * bounded number of results. The clicks it reports go to apply_side_art_click, which opens the
 * viewer or the folder picker. Searching, geometry and click rules are kept free of ImGui and GL
 * calls.
 */
#include "desktop/src/app/game/side_art.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/app/preview_panel/image_file.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;
using ui::find_file_ignore_case;

namespace {

constexpr std::string_view kSideArtTarget = "vlm_desktop::app";
constexpr std::string_view kExtensions[] = {"png", "jpg", "jpeg"};
// The order is also the priority: earlier slots are tried first.
constexpr std::string_view kArtworkSlots[] = {"Artwork1", "Artwork2", "Artwork3", "Artwork4"};

bool is_file(const fs::path& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path count as "no file" instead of
    // throwing.
    return !path.empty() && fs::is_regular_file(path, ec);
}

// name1 then name2 with the three extensions in `folder`.
std::optional<fs::path> find_named_image(const fs::path& folder, std::string_view name1,
                                         const std::optional<std::string>& name2) {
    if (folder.empty()) return std::nullopt;
    // All the extensions are tried for one name before the next name gets a turn, so name1 as jpeg
    // beats name2 as png. The file test is still needed because a folder could carry a matching
    // name.
    auto try_name = [&](std::string_view name) -> std::optional<fs::path> {
        for (auto ext : kExtensions) {
            fs::path candidate = find_file_ignore_case(folder, fmt::format("{}.{}", name, ext));
            if (is_file(candidate)) return candidate;
        }
        return std::nullopt;
    };
    if (auto hit = try_name(name1)) return hit;
    if (name2) return try_name(*name2);
    return std::nullopt;
}

// The first artwork slot other than `skip` that yields an image.
std::optional<fs::path> first_artwork(const fs::path& images, const SideArtQuery& q, std::string_view skip) {
    for (auto slot : kArtworkSlots) {
        if (slot == skip) continue;
        if (auto hit = find_media_file_any_ext(images, slot, q.name1, q.name2)) return hit;
    }
    return std::nullopt;
}

}  // namespace

// Looks in the slot's folder under images, with the letter case of folder and file ignored. A slot
// folder that is not found comes back empty and yields none.
std::optional<fs::path> find_media_file_any_ext(const fs::path& images, std::string_view slot,
                                                std::string_view name1, const std::optional<std::string>& name2) {
    if (images.empty()) return std::nullopt;
    return find_named_image(find_file_ignore_case(images, slot), name1, name2);
}

// Searches media_root/system/Images. With one folder configured, that side uses only that folder
// and the other side takes the first artwork slot with an image, skipping the configured one so
// that both columns do not show the same slot. With both configured, the artwork slots are not
// searched. first and second mean left and right until the swap at the end.
SideArtImages choose_side_art(const SideArtQuery& q) {
    const fs::path system_folder = find_file_ignore_case(q.media_root, q.system);
    const fs::path images = system_folder.empty() ? fs::path() : find_file_ignore_case(system_folder, "Images");
    std::optional<fs::path> first, second;
    if (!q.left_folder.empty()) {
        first = find_media_file_any_ext(images, q.left_folder, q.name1, q.name2);
        second = !q.right_folder.empty() ? find_media_file_any_ext(images, q.right_folder, q.name1, q.name2)
                                         : first_artwork(images, q, q.left_folder);
    } else if (!q.right_folder.empty()) {
        second = find_media_file_any_ext(images, q.right_folder, q.name1, q.name2);
        first = first_artwork(images, q, q.right_folder);
    } else {
        // With neither folder set, the first two slots that have an image fill the columns: images
        // in Artwork2 and Artwork4 give Artwork2 on the left and Artwork4 on the right.
        for (auto slot : kArtworkSlots) {
            auto hit = find_media_file_any_ext(images, slot, q.name1, q.name2);
            if (!hit) continue;
            if (!first) {
                first = hit;
            } else {
                second = hit;
                break;
            }
        }
    }
    // In list mode a wheel image fills one empty side. The system's "Wheel Images" folder, which
    // lies beside Images and not in it, is tried only when Images/Wheel has nothing.
    if (q.list_mode && (!first || !second)) {
        auto wheel = find_media_file_any_ext(images, "Wheel", q.name1, q.name2);
        if (!wheel && !system_folder.empty()) {
            wheel = find_named_image(find_file_ignore_case(system_folder, "Wheel Images"), q.name1, q.name2);
            if (wheel)
                vlm::log::debug(kSideArtTarget, fmt::format("[media] Wheel Images fallback: {}", vlm::utf8::lossy(wheel->native())));
        }
        // With both sides empty only the first gets the wheel, so it is not shown twice.
        if (wheel) (first ? second : first) = wheel;
    }
    SideArtImages out{first, second};
    // Swapping comes last so that it also moves the artwork and wheel fallbacks.
    if (q.swapped) std::swap(out.left, out.right);
    return out;
}

// Gives none while no game is shown or the program folder is unknown, so no search is made.
std::optional<SideArtQuery> side_art_query(const DesktopApp& app, const ui::UiTexts& texts) {
    const db::GameDetail* d = header_detail(app);
    if (!d || app.program_dir.empty()) return std::nullopt;
    SideArtQuery q;
    q.media_root = media_root_dir(app);
    const std::string name1 = d->filename.value_or(d->name);
    q.name1 = name1;
    // The second name is set only when it differs, which avoids looking for the same files twice.
    if (d->filename && *d->filename != d->name) q.name2 = d->name;
    std::optional<std::string> system;
    // In the cross-system lists the selected row names the system, since the open database may
    // belong to another one. An index that is absent or past the end leaves it unset, and the name
    // then comes from the open database's file name, or from the "unknown" text when no database
    // is open.
    if (app.global_search_mode) {
        if (app.cross_system_selected && *app.cross_system_selected < app.cross_system_results.size())
            system = app.cross_system_results[*app.cross_system_selected].system_name;
    } else if (app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites) {
        if (app.global_selected_index && *app.global_selected_index < app.global_rows.size())
            system = app.global_rows[*app.global_selected_index].system_name;
    }
    q.system = system ? *system
                      : (app.db ? file_stem_string(fs::path(app.current_db_path), texts.unknown_system)
                                : std::string(texts.unknown_system));
    q.left_folder = app.config.side_art_left_folder;
    q.right_folder = app.config.side_art_right_folder;
    q.list_mode = app.media_view == MediaView::List;
    q.swapped = app.config.side_art_swapped;
    return q;
}

// Each column runs from the band's edge to 2 pixels short of the content, below the header. With a
// band from 0 to 1000 and content at 200 with width 600, the left column is 0 to 198 and the right
// 802 to 1000. Where no room is left the rectangle has no positive width, and picker_layout then
// rejects it.
SideArtColumns side_art_column_rects(const ui::ScreenRect& band, float content_left, float content_width,
                                     bool show_left, bool show_right) {
    const float header_bottom = band.top + kHeaderHeight;
    SideArtColumns c;
    c.clip = {band.left, header_bottom, band.right, band.bottom};
    if (show_left) c.left = ui::ScreenRect{band.left, header_bottom, std::min(content_left - 2, band.right), band.bottom};
    if (show_right)
        c.right = ui::ScreenRect{std::max(content_left + content_width + 2, band.left), header_bottom, band.right,
                                 band.bottom};
    return c;
}

void apply_side_art_click(DesktopApp& app, bool right_column, const std::optional<fs::path>& image,
                          bool view_clicked, bool folder_clicked) {
    if (view_clicked) app.image_viewer_path = image;
    if (folder_clicked) {
        // The setting to change is the one whose image is shown in the clicked column. When
        // swapped, a click on the right column therefore changes the left setting (0), and one on
        // the left column changes the right setting (1).
        const bool right_setting = right_column ? !app.config.side_art_swapped : app.config.side_art_swapped;
        app.side_art_picker = right_setting ? 1 : 0;
    }
}

// ---------------------------------------------------------------- picker

std::optional<PickerLayout> picker_layout(const ui::ScreenRect& column, const ui::ScreenRect& clip,
                                          std::optional<std::pair<int, int>> texture_size) {
    const ui::ScreenRect r{std::max(column.left, clip.left), std::max(column.top, clip.top),
                           std::min(column.right, clip.right), std::min(column.bottom, clip.bottom)};
    // Written as a negated comparison so that a NaN size is rejected too, along with empty and
    // inverted rectangles.
    if (!(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
    PickerLayout l;
    l.area = r;
    // A 28 by 28 square, 6 pixels in from the top and right edges.
    l.folder_button = {r.right - 34, r.top + 6, r.right - 6, r.top + 34};
    if (texture_size && texture_size->first > 0 && texture_size->second > 0) {
        const ui::ScreenRect inner{r.left + 10, r.top + 10, r.right - 10, r.bottom - 10};
        if (inner.width() > 0 && inner.height() > 0) {
            const float tw = static_cast<float>(texture_size->first), th = static_cast<float>(texture_size->second);
            // The smaller ratio fits the whole image without distorting it, enlarging small ones.
            // An area of 200 by 300 leaves 180 by 280 inside; a 400 by 400 texture gets s = 0.45,
            // so it is 180 by 180, placed at x 10 and y 60.
            const float s = std::min(inner.width() / tw, inner.height() / th);
            const float w = tw * s, h = th * s;
            const float x = inner.left + (inner.width() - w) / 2, y = inner.top + (inner.height() - h) / 2;
            l.image = ui::ScreenRect{x, y, x + w, y + h};
        }
    }
    return l;
}

// Without a texture the whole area acts as the folder button. With one, the button wins over the
// area, so a single click never asks for both. A column too narrow for the image reports nothing.
PickerResult picker_result(const PickerLayout& layout, bool has_texture, bool area_clicked, bool button_clicked) {
    if (!has_texture) return {false, area_clicked};
    if (!layout.image) return {};
    return {area_clicked && !button_clicked, button_clicked};
}

// ---------------------------------------------------------------- textures

TextureMaker gl_texture_maker(bool nearest) {
    TextureMaker maker;
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    maker.make = [filter](int w, int h, const std::vector<std::uint8_t>& rgba) -> std::optional<std::uint64_t> {
        GLuint id = 0;
        glGenTextures(1, &id);
        if (!id) return std::nullopt;
        glBindTexture(GL_TEXTURE_2D, id);
        // Only level 0 is uploaded, and the default minifying filter expects mipmaps; without this
        // the texture would be incomplete and would not show its image.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // Keeps the opposite edge from bleeding in when the border is filtered.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows are read as tightly packed, whatever alignment earlier GL code left set.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return id;
    };
    maker.release = [](std::uint64_t texture) {
        const GLuint id = static_cast<GLuint>(texture);
        glDeleteTextures(1, &id);
    };
    return maker;
}

// The capacity is at least one, so the entry just added always has its place.
SideArtTextures::SideArtTextures(TextureMaker maker, std::size_t capacity)
    : maker_(std::move(maker)), capacity_(std::max<std::size_t>(capacity, 1)) {}

// Releases every texture still held, so the GL context has to outlive this object when the GL
// maker is used.
SideArtTextures::~SideArtTextures() {
    for (auto& [key, entry] : entries_)
        if (entry.texture && maker_.release) maker_.release(entry.texture->id);
}

// A part that cannot be read keeps its default value, so a missing file has a stable stamp that
// changes once the file appears.
SideArtTextures::Stamp SideArtTextures::stamp_of(const fs::path& path) {
    Stamp s;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) s.size = size;
    const auto modified = fs::last_write_time(path, ec);
    if (!ec) s.modified = modified;
    return s;
}

// Drops by order of insertion, not of last use. The caller must make sure order_ is not empty.
// Entries for failed files hold no texture and are simply erased.
void SideArtTextures::drop_oldest() {
    const std::string key = order_.front();
    order_.pop_front();
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (it->second.texture && maker_.release) maker_.release(it->second.texture->id);
    entries_.erase(it);
}

// Returns the cached texture or loads the file. entries_ and order_ must hold the same keys, so
// each insertion and removal touches both. Failures are cached as well, which keeps a broken file
// from being decoded on every frame.
std::optional<SideArtTexture> SideArtTextures::get(const fs::path& path) {
    const std::string key = vlm::utf8::lossy(path.native());
    if (auto it = entries_.find(key); it != entries_.end()) {
        // A loaded texture is returned without looking at the file again, so a later change on
        // disk shows only after the entry has been dropped.
        if (it->second.texture) return it->second.texture;
        // An unchanged stamp means the load would fail again; a different size or time removes the
        // entry and tries once more.
        if (stamp_of(path) == it->second.failed_at) return std::nullopt;
        entries_.erase(it);
        std::erase(order_, key);
    }
    Entry entry;
    // Taken before reading, so that a file still being written during a failed read has another
    // stamp next time and gets a retry. For a successful load the stamp is not consulted.
    entry.failed_at = stamp_of(path);
    const ui::ImageFileResult read = ui::read_image_file(path);
    if (const auto* image = std::get_if<ui::DecodedImage>(&read); image && maker_.make)
        if (auto id = maker_.make(image->width, image->height, image->rgba))
            entry.texture = SideArtTexture{*id, image->width, image->height};
    while (entries_.size() >= capacity_ && !order_.empty()) drop_oldest();
    // Room was made just above, so the cache does not exceed its capacity.
    entries_.emplace(key, entry);
    order_.push_back(key);
    return entry.texture;
}

// ---------------------------------------------------------------- painting

namespace {

ImVec2 side_vec(float x, float y) { return ImVec2(x, y); }

// The column's left edge as an id part: truncated, saturated, NaN as 0.
int column_key(float x) {
    if (std::isnan(x)) return 0;
    // The literal rounds to 2 to the power of 31 as a float, which no int can hold, so the
    // comparison includes equality. Casting such a value would be undefined. An ordinary edge of
    // 802.7 gives 802.
    if (x >= 2147483647.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(x);
}

// Plain geometry with the edges included; it does not know whether a window or menu lies on top.
bool pointer_inside(const ui::ScreenRect& r) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// An invisible clickable item over `r`.
bool click_area(const char* id, const ui::ScreenRect& r) {
    // The layout cursor is put back afterwards, so the area takes no part in the layout of the
    // widgets around it.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(side_vec(r.left, r.top));
    // ImGui does not accept a zero-sized button, hence the minimum of one pixel.
    const bool clicked = ImGui::InvisibleButton(id, side_vec(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
    ImGui::SetCursorScreenPos(keep);
    return clicked;
}

void tooltip_text(std::string_view text) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    // Must precede BeginTooltip, since it applies to the next window opened. The offset keeps the
    // text out from under the pointer.
    ImGui::SetNextWindowPos(side_vec(p.x + 16, p.y + 16));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(ui::with_emoji_stand_ins(text).c_str());
    ImGui::EndTooltip();
}

}  // namespace

// Draws one column and reports its clicks. The texture is fetched before the layout because its
// size decides where the image goes. No path, no cache and a file that failed to load all lead to
// the same placeholder.
PickerResult side_art_picker(const std::optional<fs::path>& image_path, const ui::ThemePalette& palette,
                             const ui::ScreenRect& column, const ui::ScreenRect& clip, const ui::UiTexts& texts,
                             bool blocked, SideArtTextures* textures) {
    using S = ui::PaletteSlot;
    std::optional<SideArtTexture> texture;
    if (image_path && textures) texture = textures->get(*image_path);
    std::optional<std::pair<int, int>> size;
    if (texture) size = std::pair{texture->width, texture->height};
    const auto layout = picker_layout(column, clip, size);
    // Leaves before PushID, so the id stack stays balanced.
    if (!layout) return {};
    const ui::ScreenRect& r = layout->area;
    // Both columns use the same item labels; their left edges keep the ids apart.
    ImGui::PushID(column_key(column.left));
    // The folder button goes first so that it, not the area under it,
    // takes the pointer.
    const bool button_clicked = texture && layout->image && click_area("##side_art_folder_btn", layout->folder_button);
    const bool clicked = click_area("##side_art_area", r);
    const bool hovered = pointer_inside(r);
    // hovered comes from the geometric test alone, so the caller passes blocked to hold back the
    // cursor and tooltip while something covers the column.
    const bool hints = hovered && !blocked;
    PickerResult result;
    if (!texture) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Passing true narrows the clip already in force instead of replacing it, so the column
        // stays within its surroundings.
        list->PushClipRect(side_vec(r.left, r.top), side_vec(r.right, r.bottom), true);
        const ui::Rgba fill = ui::translucent(palette[S::panel_fill], 180);
        list->AddRectFilled(side_vec(r.left, r.top), side_vec(r.right, r.bottom), ui::to_imgui(fill), 4);
        list->AddRect(side_vec(r.left, r.top), side_vec(r.right, r.bottom),
                      ui::to_imgui(palette[hovered ? S::active_border : S::panel_border]), 4, 0, 1);
        const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        ui::paint_text(list, side_vec(cx, cy - 12), ui::TextAnchor::centre, 22,
                       ui::with_emoji_stand_ins("\xF0\x9F\x96\xBC").c_str(), palette[S::muted_text]);
        ui::paint_text(list, side_vec(cx, cy + 14), ui::TextAnchor::centre, 9.5f, std::string(texts.choose_art).c_str(),
                       palette[S::muted_text]);
        list->PopClipRect();
        if (hints) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            tooltip_text(texts.choose_other_image_source_tip);
        }
        // A click anywhere on the placeholder asks for another source folder, as no image is there
        // to view.
        result = picker_result(*layout, false, clicked, false);
    } else if (layout->image) {
        const ui::ScreenRect& i = *layout->image;
        // The band's own layer: menus, tooltips and windows come over it.
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The same 10 pixel inset that picker_layout leaves around the image.
        list->PushClipRect(side_vec(r.left + 10, r.top + 10), side_vec(r.right - 10, r.bottom - 10), true);
        // The GL name is widened to pointer size before it becomes ImGui's texture id.
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture->id)), side_vec(i.left, i.top),
                       side_vec(i.right, i.bottom));
        list->PopClipRect();
        const ui::ScreenRect& b = layout->folder_button;
        // The button is painted only while the pointer is over the column, after the image so that
        // it lies on top; its click area exists the whole time.
        if (hints) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const bool over_button = pointer_inside(b);
            tooltip_text(over_button ? texts.side_art_change_source_tip : texts.side_art_view_full_tip);
            const ui::Rgba fill = over_button ? ui::Rgba{28, 28, 57, 230} : ui::Rgba{8, 8, 17, 200};
            ImDrawList* top = ImGui::GetWindowDrawList();
            top->AddRectFilled(side_vec(b.left, b.top), side_vec(b.right, b.bottom), ui::to_imgui(fill), 5);
            top->AddRect(side_vec(b.left, b.top), side_vec(b.right, b.bottom), ui::to_imgui(palette[S::progress_fill]), 5, 0, 1);
            ui::paint_text(top, side_vec((b.left + b.right) / 2, (b.top + b.bottom) / 2), ui::TextAnchor::centre, 16,
                           ui::with_emoji_stand_ins("\xF0\x9F\x93\x82").c_str(), ui::Rgba{255, 255, 255, 255});
        }
        result = picker_result(*layout, true, clicked && !button_clicked, button_clicked);
    }
    ImGui::PopID();
    return result;
}

}  // namespace vlm_desktop::app
