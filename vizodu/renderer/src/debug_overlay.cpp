/*
 * Builds and draws a two-window debug display in an ImGui context of its own: frame rate and a
 * frame-time graph at the top left, labelled renderer state at the top right. The free functions
 * turn plain numbers into colours, bar heights and text, and hold no state. run() feeds them the
 * current statistics, lays out one ImGui frame and says whether it holds anything to draw; paint()
 * then sends that frame to OpenGL, so it must follow a run(). Constructor, destructor, run() and
 * paint() each put the caller's ImGui context back, and need the OpenGL context current.
 */
#include "vizodu/renderer/debug_overlay.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/renderer/frame_stats.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

constexpr OverlayColour kGreen{100, 220, 100}, kAmber{220, 180, 60}, kRed{220, 80, 80}, kBlue{80, 160, 220};
constexpr OverlayColour kLabelGrey{160, 160, 160}, kWhite{255, 255, 255}, kGame{255, 220, 80},
    kFilters{100, 220, 255}, kGpu{220, 220, 220}, kActive{100, 200, 255}, kDone{140, 140, 140},
    kHint{96, 96, 96};
// One frame at 60 Hz (1000 / 60, rounded up). It is the smallest full height of the graph, the
// position of its target line and the limit above which a bar turns amber.
constexpr float kTargetFrameMs = 16.7f;

constexpr std::string_view kSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::string_view kMonoPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Latin-1 and General Punctuation, so "Ítem", "Transición" and "—" show.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0};

ImU32 im_colour(OverlayColour c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Restores the caller's ImGui context on leaving.
class ContextScope {
public:
    // The member initialiser runs before the body, so the caller's context is saved before the
    // switch.
    explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    // A copy would restore the context a second time, at the wrong moment.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

// Adds to the font atlas of the current ImGui context, so the overlay's context must be set first.
// ImGui keeps the pointer to the glyph ranges until the atlas is built, which is why they live in
// a static array.
ImFont* add_font(std::string_view path, float size) {
    ImGuiIO& io = ImGui::GetIO();
    std::error_code ec;
    // The error_code form reports a failed lookup as false instead of throwing, which leads to the
    // built-in font. Testing first also matters because ImGui may assert on a font file it cannot
    // open.
    if (std::filesystem::exists(path, ec)) {
        if (ImFont* f = io.Fonts->AddFontFromFileTTF(std::string(path).c_str(), size, nullptr, kGlyphRanges)) return f;
    }
    vlm::log::warn("vlm_renderer::overlay", "debug overlay font missing — built-in font used", {{"path", path}});
    ImFontConfig config;
    config.SizePixels = size;
    return io.Fonts->AddFontDefault(&config);
}

void text(ImFont* font, OverlayColour colour, std::string_view s) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
    // Taking both ends means the view needs no terminating zero, and a percent sign in the text is
    // not read as a format.
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

// Lower bounds are inclusive: 55 is green, 54.9 amber, 30 amber, 29.9 red.
OverlayColour fps_colour(float fps) {
    if (fps >= 55.0f) return kGreen;
    if (fps >= 30.0f) return kAmber;
    return kRed;
}

// Starting from the target keeps the result above zero for the divisions that use it, also with an
// empty history. Frames of 8 ms leave the scale at 16.7, so they look short; a single 40 ms frame
// raises it to 40 and shrinks the others.
float frame_graph_scale(const std::deque<float>& frame_times) {
    float scale = kTargetFrameMs;
    for (float t : frame_times) scale = std::max(scale, t);
    return scale;
}

// A frame as long as the scale fills the graph, and 8.35 ms at a scale of 16.7 fills half. The
// minimum stops a frame longer than the scale from rising above the graph; the scale must not be
// zero.
float frame_bar_height(float frame_ms, float scale) {
    return std::min(frame_ms / scale * kGraphHeight, kGraphHeight);
}

// Limits are exclusive: exactly 16.7 ms is still blue and exactly 33.3 ms, about two frames at 60
// Hz, still amber.
OverlayColour frame_bar_colour(float frame_ms) {
    if (frame_ms > 33.3f) return kRed;
    if (frame_ms > kTargetFrameMs) return kAmber;
    return kBlue;
}

// The index counts from zero and the display from one: index 0 of 12 reads "1 / 12".
std::string item_text(uint64_t item_index, uint64_t item_count) {
    return fmt::format("{} / {}", item_index + 1, item_count);
}

// Tags keep a fixed order with two spaces between them. With all filters off the result is empty,
// and the row in run() then shows its label alone.
std::string filters_text(bool favorites, bool hide_clones, bool hide_adult, const OverlayTexts& texts) {
    std::string out;
    auto add = [&out](bool on, std::string_view tag) {
        if (!on) return;
        if (!out.empty()) out += "  ";
        out += tag;
    };
    add(favorites, texts.favourites);
    add(hide_clones, texts.no_clones);
    add(hide_adult, texts.no_adult);
    return out;
}

// The pattern comes from the text table at run time, so fmt cannot check it while compiling. It
// must be a valid fmt pattern for two integers, loaded first and pending second; a malformed one
// throws.
std::string assets_text(uint64_t loaded, uint64_t pending, const OverlayTexts& texts) {
    return fmt::format(fmt::runtime(texts.assets), loaded, pending);
}

// Progress 0.456 reads "46%". From 1.0 on the percentage gives way to the done text.
std::string transition_text(uint32_t kind, float progress, const OverlayTexts& texts) {
    if (progress < 1.0f) return fmt::format("{}  {:.0f}%", transition_kind_name(kind), progress * 100.0f);
    return fmt::format("{}  {}", transition_kind_name(kind), texts.done);
}

// The code is an index into the array, so the order of the names matters, and the limit of 4 must
// follow the array's length. Codes beyond it show a dash.
std::string wheel_entry_name(uint32_t code) {
    constexpr std::string_view names[] = {"Bounce", "Wobble", "SlideIn", "Stagger"};
    return code < 4 ? std::string(names[code]) : std::string("—");
}

std::string wheel_entry_text(uint32_t code, bool animating, const OverlayTexts& texts) {
    return fmt::format("{}  {}", wheel_entry_name(code), animating ? texts.animating : texts.done);
}

// The caller's context is read before CreateContext, because ImGui makes the new context current
// when there was none.
DebugOverlay::DebugOverlay() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from writing its settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 200.0f / 255.0f);
    style.Colors[ImGuiCol_Border] = ImVec4(60.0f / 255.0f, 60.0f / 255.0f, 60.0f / 255.0f, 1.0f);
    style.WindowBorderSize = 1.0f;
    label_font_ = add_font(kSansPath, 11.0f);  // the first font is the default one
    value_font_ = add_font(kSansPath, 12.0f);
    hint_font_ = add_font(kSansPath, 10.0f);
    fps_font_ = add_font(kMonoPath, 14.0f);
    ms_font_ = add_font(kMonoPath, 12.0f);
    // The GLSL version line that the backend puts at the head of its shaders; it needs OpenGL 3.3
    // or later.
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ImGui::SetCurrentContext(previous);
}

DebugOverlay::~DebugOverlay() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    // The backend keeps its data in the ImGui context, so it is shut down while that context is
    // current and before it is destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
    // If the caller's current context was this one, it no longer exists, and null is set instead
    // of a dangling pointer.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

bool DebugOverlay::run(const FrameStats& stats, const FrameTimeStats& times, uint32_t width, uint32_t height,
                       float scale) {
    ContextScope scope(context_);
    ++gui_frames_;
    // The negated test catches NaN as well as zero and negative values, before the scale is used
    // as a divisor.
    if (!(scale > 0.0f)) scale = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    // ImGui lays out in logical units and the framebuffer scale maps them back to pixels: 1920 x
    // 1080 at scale 2 is laid out as 960 x 540.
    io.DisplaySize = ImVec2(float(width) / scale, float(height) / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    // ImGui needs a positive time step, so a missing frame time counts as one sixtieth of a
    // second.
    io.DeltaTime = stats.frame_ms > 0.0f ? stats.frame_ms / 1000.0f : 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();

    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                       ImGuiWindowFlags_NoInputs;

    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_Always, ImVec2(0, 0));
    if (ImGui::Begin("perf", nullptr, flags)) {
        text(fps_font_, fps_colour(times.fps), fmt::format("{:.0f} fps", times.fps));
        ImGui::SameLine();
        // The vertical form comes from imgui_internal.h; the public Separator() would draw a
        // horizontal line here.
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        text(ms_font_, kLabelGrey, fmt::format("{:.1f} ms", stats.frame_ms));

        // Target line and bars share this scale, so a bar that crosses the line took longer than
        // the target.
        const float graph_scale = frame_graph_scale(times.history);
        const ImVec2 size(float(times.history.size()) * kGraphStep, kGraphHeight);
        // Draw-list calls take absolute screen coordinates and do not move the cursor, so the
        // position is read once and the graph is placed from it.
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        const float bottom = top_left.y + kGraphHeight;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(top_left, ImVec2(top_left.x + size.x, bottom), IM_COL32(0, 0, 0, 80));
        // Screen y grows downwards. At a scale of 16.7 the line lies on the graph's top edge, at
        // 33.4 halfway up.
        const float target_y = bottom - kTargetFrameMs / graph_scale * kGraphHeight;
        draw->AddLine(ImVec2(top_left.x, target_y), ImVec2(top_left.x + size.x, target_y),
                      IM_COL32(255, 80, 80, 120), 1.0f);
        float x = top_left.x;
        for (float ms : times.history) {
            draw->AddLine(ImVec2(x, bottom), ImVec2(x, bottom - frame_bar_height(ms, graph_scale)),
                          im_colour(frame_bar_colour(ms)), 1.0f);
            x += kGraphStep;
        }
        // Draw-list shapes take no room in the layout; this item makes the auto-sized window large
        // enough for the graph. The minimum width covers an empty history.
        ImGui::Dummy(ImVec2(std::max(size.x, 1.0f), size.y));
    }
    // End() must be called whatever Begin() returned, so it stands outside the condition.
    ImGui::End();

    // The pivot (1, 0) pins the window's top right corner, so the right margin stays at 8 units
    // however wide the rows make it.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 8, 8), ImGuiCond_Always, ImVec2(1, 0));
    if (ImGui::Begin("info", nullptr, flags)) {
        auto row = [this](std::string_view label, ImFont* value_font, OverlayColour colour, std::string_view value) {
            text(label_font_, kLabelGrey, label);
            ImGui::SameLine();
            text(value_font, colour, value);
        };
        const OverlayTexts& tx = stats.texts;
        row(tx.system, value_font_, kWhite, stats.system);
        row(tx.game, value_font_, kGame, stats.game);
        row(tx.item, value_font_, kWhite, item_text(stats.item_index, stats.item_count));
        row(tx.filters, label_font_, kFilters,
            filters_text(stats.filter_favorites, stats.filter_hide_clones, stats.filter_hide_adult, tx));
        ImGui::Separator();
        row(tx.gpu, label_font_, kGpu, stats.gpu);
        row(tx.sprites, label_font_, kWhite, fmt::format("{}", stats.draw_calls));
        row(tx.assets_label, label_font_, stats.assets_pending == 0 ? kGreen : kAmber,
            assets_text(stats.assets_loaded, stats.assets_pending, tx));
        // The same test as in transition_text(), so that colour and wording change together.
        row(tx.transition, label_font_, stats.transition_progress < 1.0f ? kActive : kDone,
            transition_text(stats.transition_kind, stats.transition_progress, tx));
        row(tx.wheel_entry, label_font_, stats.wheel_entry_animating ? kActive : kDone,
            wheel_entry_text(stats.wheel_entry, stats.wheel_entry_animating, tx));
        ImGui::Separator();
        text(hint_font_, kHint, tx.hide_hint);
    }
    ImGui::End();

    // Closes the frame and prepares the draw lists without drawing. They stay valid until the next
    // NewFrame(), which is what lets paint() run later.
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    return data && data->CmdListsCount > 0;
}

// Draws the frame left by the last run() into whichever framebuffer is bound.
void DebugOverlay::paint() {
    ContextScope scope(context_);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace vlm_renderer
