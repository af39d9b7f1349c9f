// The side panel's media preview on the toolkit: the video frame (or the
// preview image, or a placeholder), the sound badge and the PLAY / RAND
// row; then the systems browser below.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/launch.h"
#include "desktop/src/app/game/side_art.h"
#include "desktop/src/app/preview_panel/image_file.h"
#include "desktop/src/app/preview_panel/preview_rules.h"
#include "desktop/src/app/preview_panel/side_panel.h"
#include "desktop/src/app/preview_panel/system_actions.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;
constexpr std::string_view kTarget = "vlm_desktop::ui::preview_panel";
// paint_video uploads under this name and finds the texture by it again when drawing, so each new
// frame replaces the last.
constexpr std::string_view kFrameTexture = "mpv_frame";

ImVec2 v(float x, float y) { return ImVec2(x, y); }
ImU32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return IM_COL32(r, g, b, a); }

// Goes through uintptr_t so that the integer has the width of a pointer before it becomes one.
ImTextureID texture_id(std::uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }

// The texture a named upload of the frame's GUI holds, when it has one.
std::optional<std::uint64_t> named_texture(const app::DesktopApp& app, std::string_view name) {
    if (!app.frame_gui) return std::nullopt;
    return app.frame_gui->texture_handle(name);
}

// ---- Video, image and placeholder.

// The video's part of the frame; true when a frame was painted.
bool paint_video(app::DesktopApp& app, ImDrawList* dl, ImVec2 min, ImVec2 max, float w, float h) {
    video::FfmpegPlayer* player = app.preview_player.get();
    PreviewPlayerFacts facts;
    std::optional<video::VideoFrame> frame;
    if (player) {
        facts.present = true;
        // Told to the player on every frame, before any picture is asked for, so that a resized
        // panel reaches it without a separate event.
        player->set_video_output_size(saturate_to_u32(w), saturate_to_u32(h));
        facts.frame_serial = player->frame_serial();
        facts.paused = player->paused();
        facts.playing = player->playing();
        // A copy is attempted only for a serial not yet uploaded; repaints of the same frame cost
        // no copy. An empty result means the slot was busy, and the step then keeps the older
        // texture.
        if (facts.frame_serial != 0 && app.preview_frame_serial != facts.frame_serial) {
            frame = player->try_read_frame();
            facts.frame_copied = frame.has_value();
        }
    }
    const PreviewVideoStep step = preview_video_step(facts, app.preview_frame_serial, app.preview_video_path.has_value());
    // Without this request the window might not be drawn again until some input arrives, and the
    // video would stand still.
    if (step.repaint && app.frame_gui) app.frame_gui->request_repaint(*step.repaint);
    if (step.upload && frame && app.frame_gui) {
        if (facts.paused)
            vlm::log::warn(kTarget, fmt::format("[preview-panel] rendering frame while is_paused=true ({}x{})",
                                                frame->width, frame->height));
        // A video (re)started counts its frames from 1 again.
        const bool first = !app.preview_frame_serial || *app.preview_frame_serial > facts.frame_serial;
        if (app.frame_gui->upload_texture(kFrameTexture, static_cast<int>(frame->width),
                                          static_cast<int>(frame->height), frame->rgba)) {
            // Stored only after a successful upload, so a failed one is tried again on the next
            // pass. `first` was worked out from the old value and must stay ahead of this line:
            // with 240 stored and a restarted video at serial 1, 240 > 1 marks a first frame.
            app.preview_frame_serial = facts.frame_serial;
            // What scripts and tests wait for before they read the preview.
            if (first && app.preview_video_path)
                vlm::log::warn(kTarget, fmt::format("[preview] primer fotograma en pantalla: {}",
                                                    vlm::utf8::lossy(app.preview_video_path->string())));
        }
    }
    if (!step.draw) return false;
    if (auto id = named_texture(app, kFrameTexture))
        dl->AddImage(texture_id(*id), min, max, v(0, 0), v(1, 1), IM_COL32_WHITE);
    return true;
}

void paint_placeholder(const app::DesktopApp& app, const UiTexts& texts, ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const ThemePalette& p = context_palette();
    dl->AddRect(v(min.x + 12, min.y + 12), v(max.x - 12, max.y - 12), to_imgui(p[S::no_image_frame]), 0, 0, 1);
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    paint_text(dl, v(c.x, c.y - 20), TextAnchor::centre, 32, "\xE2\x96\xB6", p[S::no_image_glyph]);
    // The loaded game's name serves as the caption; the general text appears only when no game
    // record is loaded.
    const std::string caption = app.detail ? app.detail->name : std::string(texts.no_image_caption);
    // The temporary string lives until the call ends, which keeps the c_str() pointer valid while
    // the text is painted.
    paint_text(dl, v(c.x, c.y + 10), TextAnchor::centre, 13, with_emoji_stand_ins(caption).c_str(),
               p[S::no_image_caption]);
}

// The preview image from the cache, read and decoded on its first showing;
// false when it failed (now or before).
bool paint_image(app::DesktopApp& app, const SidePanelTextures& textures, ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // The caller has to make sure that the image path is set, since it is dereferenced without a
    // check.
    const std::string path = app.preview_image_path->string();
    // Failures are stored as well as textures, so a broken file is read and logged once and not on
    // every frame while its entry stays in the cache.
    if (!app.preview_image_cache.get(path)) {
        config::CachedImage entry;
        const ImageFileResult result = read_image_file(*app.preview_image_path);
        const std::string shown = vlm::utf8::lossy(path);
        if (auto* read = std::get_if<ImageReadError>(&result)) {
            vlm::log::warn(kTarget, fmt::format("[preview] no se pudo leer {}: {}", shown, read->reason));
            entry.kind = config::CachedImage::Kind::ReadFailed;
        } else if (auto* bad = std::get_if<ImageDecodeError>(&result)) {
            vlm::log::warn(kTarget, fmt::format("[preview] imagen inválida {}: {}", shown, bad->reason));
            entry.kind = config::CachedImage::Kind::NotAnImage;
        } else {
            const auto& image = std::get<DecodedImage>(result);
            // A missing texture maker is treated like one that fails. The decoded pixels are
            // needed only for this call and are freed at the end of the block; the cache keeps
            // just the handle and the size.
            auto id = textures.make_image ? textures.make_image(image.width, image.height, image.rgba) : std::nullopt;
            if (id) {
                entry = {config::CachedImage::Kind::Texture, *id, image.width, image.height};
            } else {
                // Recorded like an undecodable picture, so the upload is not repeated on each
                // frame.
                entry.kind = config::CachedImage::Kind::NotAnImage;
            }
        }
        app.preview_image_cache.insert(path, entry);
    }
    // Looked up again so that new and older entries take the same path; the null test covers an
    // entry the cache does not hold.
    const config::CachedImage* cached = app.preview_image_cache.get(path);
    if (!cached || cached->kind != config::CachedImage::Kind::Texture) return false;
    dl->AddImage(texture_id(cached->texture), min, max, v(0, 0), v(1, 1), IM_COL32_WHITE);
    return true;
}

// The badge's icon texture of one state, made on its first use.
std::optional<std::uint64_t> badge_texture(app::DesktopApp& app, bool sound_on) {
    // The names follow the sound's state, not the drawing: "audio_unmuted" holds the crossed-out
    // loudspeaker, since a click would then mute.
    const std::string_view name = sound_on ? "audio_unmuted" : "audio_muted";
    if (!app.frame_gui) return std::nullopt;
    // The pixels are generated only while the texture is missing, which limits the work to one
    // upload per state as long as it succeeds.
    if (!app.frame_gui->has_texture(name))
        app.frame_gui->upload_texture(name, kSoundBadgeIconSize, kSoundBadgeIconSize, sound_badge_icon(sound_on));
    return app.frame_gui->texture_handle(name);
}

void sound_badge(app::DesktopApp& app, ImDrawList* dl, ImVec2 area_max, bool area_hovered) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 bmax(area_max.x - 8, area_max.y - 8);
    // A square of 36 set 8 in from the corner: for an area ending at (400, 300) it spans 356 to
    // 392 across and 256 to 292 down.
    const ImRect badge(v(bmax.x - 36, bmax.y - 36), bmax);
    const ImGuiID id = window->GetID("##sound_badge");
    // Registered on every frame, ahead of the return below, so ImGui can follow hovering and
    // clicks on the badge even in frames where it is not painted.
    ImGui::ItemAdd(badge, id);
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(badge, id, &hovered, &held);
    // The area's hover flag alone may not be enough, as the badge is an item of its own lying on
    // top of the area; either one keeps the badge visible.
    if (!(hovered || area_hovered)) return;
    // Read once, so outline, icon and tint all show the same state in this frame.
    const bool on = app.config.preview_audio;
    dl->AddRectFilled(v(badge.Min.x - 1, badge.Min.y - 1), v(badge.Max.x + 1, badge.Max.y + 1), rgba(0, 0, 0, 60), 10);
    dl->AddRectFilled(badge.Min, badge.Max, hovered ? rgba(14, 18, 33, 225) : rgba(6, 9, 19, 160), 9);
    // Blue while the sound is on and red while it is off, each stronger under the pointer.
    const ImU32 outline = on ? (hovered ? rgba(71, 143, 229, 200) : rgba(52, 109, 175, 110))
                             : (hovered ? rgba(187, 56, 46, 220) : rgba(153, 44, 36, 140));
    dl->AddRect(badge.Min, badge.Max, outline, 9, 0, 1);
    if (auto icon = badge_texture(app, on))
        dl->AddImage(texture_id(*icon), v(badge.Min.x + 6, badge.Min.y + 6), v(badge.Max.x - 6, badge.Max.y - 6),
                     v(0, 0), v(1, 1), on ? IM_COL32_WHITE : rgba(196, 196, 196, 140));
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Comes last, after everything is painted with the old state; the new icon appears from the
    // next frame on.
    if (clicked) toggle_preview_audio(app);
}

// ---- Buttons.

struct ButtonColours {
    // Used only while the button is enabled; a disabled one takes its fill and border from the
    // palette.
    Rgba fill, hover, border;
};

// Returns the click even when the button is disabled, because preview_button_press still moves the
// focus for it. The caller must therefore pass `enabled` on and not act on the result directly.
bool preview_button(const char* id, const char* label, float size, const ScreenRect& r, bool enabled, bool focused,
                    const ButtonColours& colours) {
    const ThemePalette& p = context_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect bb(v(r.left, r.top), v(r.right, r.bottom));
    const ImGuiID gid = window->GetID(id);
    // Only registers the rectangle and does not advance the layout cursor, so preview_side_panel
    // has to place the cursor below the row itself.
    ImGui::ItemAdd(bb, gid);
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
    ImDrawList* dl = window->DrawList;
    const Rgba fill = enabled ? (hovered ? colours.hover : colours.fill) : p[S::disabled_fill];
    dl->AddRectFilled(bb.Min, bb.Max, to_imgui(fill), 3);
    dl->AddRect(bb.Min, bb.Max, to_imgui(enabled ? colours.border : p[S::disabled_border]), 3, 0, 1);
    // Drawn after the normal border and twice as thick, so the focus shows on disabled buttons
    // too.
    if (focused) dl->AddRect(bb.Min, bb.Max, to_imgui(p[S::progress_fill]), 3, 0, 2);
    paint_text(dl, v((bb.Min.x + bb.Max.x) / 2, (bb.Min.y + bb.Max.y) / 2), TextAnchor::centre, size, label,
               enabled ? p[S::success_text] : p[S::disabled_text]);
    if (enabled && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked;
}

void button_row(app::DesktopApp& app, const UiTexts& texts, float left, float top, float width) {
    const ThemePalette& p = context_palette();
    const PreviewButtonRow row = preview_button_row(left, top, width);
    // Taken once, so that painting and the decision about a click use the same state.
    const PreviewButtonsEnabled enabled = preview_buttons_enabled(app);
    const bool enter = app.frame_input && app.frame_input->has_key_press("Enter");
    const std::string play = with_emoji_stand_ins(texts.play_button);
    const std::string random = with_emoji_stand_ins(texts.random_button);
    const bool play_clicked = preview_button("##play", play.c_str(), 14, row.play, enabled.play,
                                             app.focus_region == kFocusPlayButton,
                                             {p[S::success_fill], p[S::success_fill_hover], p[S::success_border]});
    const bool random_clicked = preview_button("##random", random.c_str(), 12, row.random, enabled.random,
                                               app.focus_region == kFocusRandomButton,
                                               {p[S::random_fill], p[S::random_fill_hover], p[S::random_border]});
    // Both Enter flags are worked out before preview_button_press can move the focus. At most one
    // of them is true, as the focus region holds a single value.
    const bool enter_play = enter && app.focus_region == kFocusPlayButton;
    const bool enter_random = enter && app.focus_region == kFocusRandomButton;
    const PreviewAction a = preview_button_press(app, PreviewButton::play, enabled.play, play_clicked, enter_play);
    const PreviewAction b =
        preview_button_press(app, PreviewButton::random, enabled.random, random_clicked, enter_random);
    // Consumed even when the button is disabled or held back, so that a later reader of this
    // frame's input does not act on the same key press.
    if ((enter_play || enter_random) && app.frame_input) app.frame_input->consume_key_press("Enter");
    // Actions run after both buttons have been judged, so a launch cannot alter the state on which
    // the RAND decision rests.
    if (a == PreviewAction::launch) app::launch_game(app);
    if (b == PreviewAction::random_pick) app::pick_random_game(app);
}

}  // namespace

SidePanelTextures gl_side_panel_textures() {
    const app::TextureMaker nearest = app::gl_texture_maker(true), linear = app::gl_texture_maker(false);
    // One release function, taken from the linear maker, serves both kinds of texture.
    return {nearest.make, linear.make, linear.release};
}

std::vector<std::uint8_t> sound_badge_icon(bool sound_on) {
    constexpr int n = kSoundBadgeIconSize;
    // All bytes start at 0, which is fully transparent; only pixels set through `put` become
    // visible.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4, 0);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Lets the shape loops run past the picture's edge without writing outside the buffer.
        if (x < 0 || y < 0 || x >= n || y >= n) return;
        auto* q = &px[(static_cast<std::size_t>(y) * n + x) * 4];
        q[0] = r, q[1] = g, q[2] = b, q[3] = 255;
    };
    // The loudspeaker: a box and a cone widening to the right.
    const std::uint8_t sr = sound_on ? 235 : 70, sg = sound_on ? 235 : 140, sb = sound_on ? 235 : 230;
    for (int y = 0; y < n; ++y)
        for (int x = 4; x < 24; ++x) {
            const bool box = x < 12 && y >= 15 && y < 25;
            const int half = 5 + (x - 12);  // the cone's half height
            // The cone gains one row above and below per column: at x = 12 it covers rows 15 to
            // 25, at x = 23 rows 4 to 36.
            const bool cone = x >= 12 && std::abs(y - 20) <= half;
            if (box || cone) put(x, y, sr, sg, sb);
        }
    if (sound_on) {
        // Crossed out by a red X to the right of it.
        for (int i = 0; i < 12; ++i)
            for (int t = 0; t < 3; ++t) {
                // The two strokes run in opposite directions over columns 26 to 37; `t` thickens
                // each to three rows.
                put(26 + i, 14 + i + t - 1, 220, 40, 40);
                put(37 - i, 14 + i + t - 1, 220, 40, 40);
            }
    } else {
        // Two sound waves.
        for (int y = 0; y < n; ++y)
            for (int x = 24; x < n; ++x) {
                // Distance from (16, 20), the common centre of two rings of radius 12 and 18, each
                // about 2.4 wide. On the middle row they cover columns 27 to 29 and 33 to 35. The
                // last condition below cuts them to a wedge opening to the right.
                const float d = std::hypot(static_cast<float>(x - 16), static_cast<float>(y - 20));
                if ((std::abs(d - 12) < 1.2f || std::abs(d - 18) < 1.2f) && std::abs(y - 20) < x - 18)
                    put(x, y, sr, sg, sb);
            }
    }
    return px;
}

// Works from top to bottom: the preview area, the button row, then the browser in what is left.
// Each part depends on the one above for its position, so the order also fixes the layout.
void preview_side_panel(app::DesktopApp& app, const UiTexts& texts, const SidePanelTextures& textures) {
    const bool disabled = app::is_modal_active(app) || app.exit_dialog_open;
    // Needs the matching EndDisabled below; both test the same constant, so the pair stays
    // balanced even if a dialog opens during this frame.
    if (disabled) ImGui::BeginDisabled(true);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Measured before anything is placed, as preview_area_size itself subtracts the room for the
    // button row and the browser.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const PreviewAreaSize size = preview_area_size(avail.x, avail.y);
    app.preview_video_size = {size.pixel_width, size.pixel_height};
    const ImVec2 min = origin, max(origin.x + size.width, origin.y + size.height);
    const ImRect area(min, max);
    const ImGuiID area_id = window->GetID("##preview_area");
    // ItemSize moves the layout cursor past the area, and ItemAdd makes it the last item, which
    // the hover test below refers to.
    ImGui::ItemSize(area);
    ImGui::ItemAdd(area, area_id);
    // Has to be read before another item is added, because ImGui answers for the latest item only.
    const bool area_hovered = ImGui::IsItemHovered();
    // This black ground stays visible while a video has not yet delivered its first frame.
    dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255));

    // With the preview switched off paint_video is not called, so the player is neither polled nor
    // asked for repaints from here.
    if (!app.config.show_preview) {
        const ThemePalette& p = context_palette();
        dl->AddRect(v(min.x + 12, min.y + 12), v(max.x - 12, max.y - 12), to_imgui(p[S::disabled_preview_frame]), 0,
                    0, 1);
        paint_text(dl, v((min.x + max.x) / 2, (min.y + max.y) / 2), TextAnchor::centre, 12,
                   with_emoji_stand_ins(texts.preview_disabled).c_str(), p[S::disabled_preview_text]);
    } else if (paint_video(app, dl, min, max, size.width, size.height)) {
        // Painted after the frame so that it lies on top, and only with a video: images and
        // placeholders carry no sound badge.
        sound_badge(app, dl, max, area_hovered);
    } else if (!app.preview_video_path) {
        // Reached only without a video path, so a video that is still loading does not flash the
        // placeholder. The path is tested first because paint_image dereferences it; a failed
        // image falls back to the placeholder.
        if (!app.preview_image_path || !paint_image(app, textures, dl, min, max)) paint_placeholder(app, texts, dl, min, max);
    }

    const float row_top = max.y + 4;
    button_row(app, texts, origin.x, row_top, size.width);
    // Set by hand, since the buttons leave the cursor where it was: the browser starts 4 + 32 + 2
    // = 38 points below the preview.
    ImGui::SetCursorScreenPos(v(origin.x, row_top + kPreviewButtonRowHeight + 2));
    systems_browser(app, texts, textures, disabled);
    // Closed only after the browser, which keeps its ImGui items disabled as well.
    if (disabled) ImGui::EndDisabled();
    // A list export made meanwhile is saved once no window holds the frame.
    if (!disabled) finish_list_export(app, current_dialog_frame());
}

}  // namespace vlm_desktop::ui
