/*
 * Drives one user interface frame at a time on Dear ImGui over SDL and OpenGL; it also works with
 * no window, when the size comes from the constructor and window requests are just noted in
 * commands_. begin_frame sizes the display, feeds the input events to the toolkit and starts its
 * frame; panels, modal_backdrop, host_window and the painting methods then draw, and end_frame
 * puts the layers in order and renders. With a window, end_frame also copies the draw data, which
 * run_dialog shows again while a file dialog blocks on another thread. Wishes for further frames
 * gather in repaint_ and poll_ until take_repaint hands out the soonest.
 */
#include "desktop/src/ui/windows/imgui_frame_gui.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "platform/display.h"
#include "platform/file_dialog.h"
#include "platform/window_list.h"

namespace vlm_desktop::ui {

namespace {

constexpr const char* kBackdropId = "##modal_backdrop";
// Also the name clear_keyboard_focus finds the toolbar by, and the seed of the ids of the combos
// in it, so both places must use this constant.
constexpr const char* kToolbarId = "##panel_toolbar";
// Reach of the preview panel's edge to either side, so the band that can be grabbed is twice this
// wide.
constexpr float kEdgeGrip = 4;
// While a dialog holds the frame up: how often the window's events are
// looked at, and how often the kept frame is shown again when nothing
// uncovered or resized it.
constexpr std::chrono::milliseconds kDialogPoll{25};
// Four polls long: with nothing uncovered, about every fourth look at the events shows the frame
// again.
constexpr std::chrono::milliseconds kDialogRepresent{100};

// `to` holds what `from` holds, its storage reused.
template <typename T>
void copy_into(ImVector<T>& to, const ImVector<T>& from) {
    // Resizing down keeps the capacity, so frames of similar size cost no allocation. The bytes
    // are copied raw, which holds for the plain structs of a draw list; an empty source is skipped
    // because its Data may be null.
    to.resize(from.Size);
    if (from.Size > 0) std::memcpy(to.Data, from.Data, static_cast<std::size_t>(from.Size) * sizeof(T));
}

// The window's events while a dialog holds the frame up: presses, typed
// text, motion and the wheel go; releases stay for the next frame (no key
// is left held), and so does every other event but an exposure. True when
// the window was uncovered, shown or resized.
// Puts the open file dialogs' windows over the others again: a click on
// the main window while one waits would otherwise leave it hidden behind.
void raise_file_dialogs() {
    const auto dialogs = vlm::platform::open_file_dialog_processes();
    // Returning here keeps the window list from being made before there is a dialog to raise.
    if (dialogs.empty()) return;
    // Made on the first call that finds a dialog open and then reused, as run_dialog may come here
    // on many polls.
    static const std::unique_ptr<vlm::platform::WindowList> windows = vlm::platform::make_x11_window_list();
    auto listed = windows->top_level_windows();
    // The listing can fail; the dialogs then stay where they are and a later click tries again.
    if (!listed) return;
    for (const auto& w : *listed)
        if (w.visible && std::find(dialogs.begin(), dialogs.end(), w.pid) != dialogs.end()) (void)windows->raise(w.id);
}

// Called by run_dialog on each poll. Window events other than exposures are appended to `kept` in
// order of arrival, across calls, and run_dialog puts them back in the queue at its end.
bool drain_dialog_events(std::vector<SDL_Event>& kept) {
    SDL_PumpEvents();
    // A click on the window, or the window made active (a window manager
    // raises it on the click), hands the front back to the dialog.
    bool raise = SDL_HasEvent(SDL_MOUSEBUTTONDOWN);
    // The presses may go only now: flushed before the look above, a click would no longer be seen
    // and the dialog would stay behind.
    SDL_FlushEvent(SDL_KEYDOWN);
    SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
    SDL_FlushEvent(SDL_MOUSEWHEEL);
    bool redraw = false;
    SDL_Event events[16];
    int n = 0;
    // Takes window events alone, sixteen at a time until none is left; all other kinds, key and
    // button releases among them, stay in SDL's queue.
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0) {
        for (int i = 0; i < n; ++i) {
            switch (events[i].window.event) {
                // This `continue` goes on with the next event of the batch and so skips the push
                // below: the exposure is answered here by a redraw, and the main loop need not see
                // it again.
                case SDL_WINDOWEVENT_EXPOSED: redraw = true; continue;
                case SDL_WINDOWEVENT_FOCUS_GAINED: raise = true; break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: redraw = true; break;
                default: break;
            }
            kept.push_back(events[i]);
        }
    }
    // Raised once after the whole batch, however many clicks and focus changes it held.
    if (raise) raise_file_dialogs();
    return redraw;
}

// SDL buttons 1 left, 2 middle, 3 right; the toolkit's 0 left, 1 right, 2 middle.
int toolkit_button(int sdl_button) {
    switch (sdl_button) {
        case 1: return 0;
        case 3: return 1;
        case 2: return 2;
        // Side buttons 4 and 5 become 3 and 4, the last two of the toolkit's five slots. Anything
        // else gives -1, which feed must test before it indexes MouseDown.
        default: return sdl_button >= 4 && sdl_button <= 5 ? sdl_button - 1 : -1;
    }
}

// An event's own scancode wins; the key's name is looked up only when there is none. "Enter" is
// handled apart because SDL calls that key "Return" and would not find it. An unknown name ends as
// SDL_SCANCODE_UNKNOWN, which is 0 and which feed and forget ignore.
SDL_Scancode scancode_of(const InputEvent& e) {
    if (e.scancode != SDL_SCANCODE_UNKNOWN || e.key.empty()) return e.scancode;
    if (e.key == "Enter") return SDL_SCANCODE_RETURN;
    return SDL_GetScancodeFromKey(SDL_GetKeyFromName(e.key.c_str()));
}

// Tells the toolkit which slot of KeysDown stands for each key it knows. The slots are SDL
// scancodes, so feed can write KeysDown[scancode] with no further translation.
void set_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// Cursors without an SDL counterpart here, the toolkit's "none" included, become the arrow, so the
// result is a valid index into end_frame's cursor table.
SDL_SystemCursor sdl_cursor(ImGuiMouseCursor cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
        case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
        case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
        case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
        case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
        case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// The characters of `text` as the toolkit queues them.
std::vector<ImWchar> queued_characters(const std::string& text) {
    // Decodes the text by the toolkit's own UTF-8 reader, so that forget can look for the same run
    // of characters in the input queue that feed put there.
    std::vector<ImWchar> out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // A reader that takes no bytes would leave p where it is, and the loop would not end.
        if (n <= 0) break;
        p += n;
        if (c > 0 && c <= IM_UNICODE_CODEPOINT_MAX) out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

// Frames asked for in a row at most while a layout settles.
constexpr int kLayoutSettlingFrames = 3;

// Looks through the toolkit's windows for what it will only apply in its next frame. end_frame
// asks before it renders, while the measures taken by this frame's drawing are still in place.
bool layout_settles_next_frame() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        // Closed this frame: what lay under it is hovered from the next one.
        if (w->WasActive && !w->Active) return true;
        // A window not drawn this frame has measures from an older one, and comparing those would
        // ask for frames with nothing to settle.
        if (!w->Active) continue;
        // Shown for the first time: measured hidden now, drawn next.
        if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) return true;
        // Scrolled to a target, or contents that grew or shrank: the
        // scroll position and the scroll bars follow on the next frame.
        if (w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX) return true;
        // The content size as the toolkit will work it out on the next frame: an explicit size
        // wins, else the extent drawn, rounded down. Contents from 8 to 108.6 measure 100, so a
        // fraction of a pixel does not count as a change against a stored 100.
        const float x = w->ContentSizeExplicit.x != 0.0f ? w->ContentSizeExplicit.x
                                                          : IM_FLOOR(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x);
        const float y = w->ContentSizeExplicit.y != 0.0f ? w->ContentSizeExplicit.y
                                                          : IM_FLOOR(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
        if (x != w->ContentSize.x || y != w->ContentSize.y) return true;
    }
    return false;
}

}  // namespace

// The ImGui context must already exist and be current, as its IO is set up here. A null window is
// allowed and gives a frame of width by height with no SDL or OpenGL calls.
ImGuiFrameGui::ImGuiFrameGui(SDL_Window* window, float width, float height)
    : window_(window), width_(width), height_(height) {
    ImGuiIO& io = ImGui::GetIO();
    set_key_map(io);
    // With the toolkit's own navigation on, arrows and gamepad buttons would move its focus
    // between items.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io.BackendPlatformName = "vlm_desktop";
}

// Deletes the textures, so the OpenGL context that made them must still be current here. Without a
// window no texture ever got an id.
ImGuiFrameGui::~ImGuiFrameGui() {
    if (window_)
        for (auto& [name, texture] : textures_)
            if (texture.id) glDeleteTextures(1, &texture.id);
}

// SDL only asks the window manager to maximise; with none running nobody would answer, so the
// window is moved and sized over the display's usable area by hand.
void maximise_sdl_window(SDL_Window* window) {
    if (vlm::platform::window_manager_running()) {
        SDL_MaximizeWindow(window);
        return;
    }
    SDL_Rect area{};
    // The display index is negative on failure, and max turns that into the first display. If the
    // area cannot be read the window stays as it is.
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &area) != 0) return;
    SDL_SetWindowPosition(window, area.x, area.y);
    SDL_SetWindowSize(window, area.w, area.h);
}

// Counterpart of maximise_sdl_window: with no window manager the maximised flag is not set by
// sizing the window by hand, so its rectangle is compared with the usable area instead.
bool sdl_window_maximised(SDL_Window* window, bool window_manager) {
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & SDL_WINDOW_MAXIMIZED) return true;
    // With a window manager the flag alone decides. A minimised, hidden or full screen window is
    // not maximised, whatever its rectangle says.
    if (window_manager || (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_FULLSCREEN))) return false;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &area) != 0) return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return window_fills_area(ScreenRect{float(x), float(y), float(x + w), float(y + h)},
                             ScreenRect{float(area.x), float(area.y), float(area.x + area.w), float(area.y + area.h)});
}

// True while the window is still waiting to take its maximised size after show_window. The wait
// ends at the first size that differs from the one noted there, or at the deadline, and is then
// forgotten, so later calls return false at once.
bool ImGuiFrameGui::window_settling() {
    if (!settle_until_ || !window_) return false;
    // The window manager's answer is the new size (SDL marks the window
    // maximised as soon as it asks).
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w != shown_width_ || h != shown_height_ || std::chrono::steady_clock::now() >= *settle_until_) {
        settle_until_.reset();
        return false;
    }
    // Asks to be called again soon, since no input may come to wake the loop and the deadline
    // would pass unseen.
    repaint_.request(Millis(50));
    return true;
}

// In the window's logical units, not in pixels of the drawable; begin_frame passes the ratio of
// the two to the toolkit. The size is read anew on each call, so a resize shows at once.
ScreenRect ImGuiFrameGui::screen_rect() const {
    if (window_) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return {0, 0, static_cast<float>(w), static_cast<float>(h)};
    }
    return {0, 0, width_, height_};
}

bool ImGuiFrameGui::is_fullscreen() const {
    if (!window_) return std::find(commands_.rbegin(), commands_.rend(), "fullscreen true") != commands_.rend();
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool ImGuiFrameGui::widget_focused() const { return ImGui::IsAnyItemFocused() || ImGui::IsAnyItemActive(); }

bool ImGuiFrameGui::text_entry_active() const { return ImGui::GetIO().WantTextInput; }

// Takes over the bytes as they are. restore_window_icon reads them as rows of width times 4 bytes,
// so the caller must hand in width * height * 4 of them.
void ImGuiFrameGui::set_icon(std::vector<std::uint8_t> rgba, int width, int height) {
    icon_rgba_ = std::move(rgba);
    icon_width_ = width;
    icon_height_ = height;
}

void ImGuiFrameGui::restore_window_icon() {
    // Window requests are noted in commands_ before the window is tested for, so they can be read
    // back when there is none.
    commands_.push_back("icon");
    if (!window_ || icon_rgba_.empty()) return;
    // The surface borrows icon_rgba_ and does not copy it; SDL makes its own copy in
    // SDL_SetWindowIcon, so the surface can be freed right after. The row length for an icon 64
    // wide is 64 * 4 = 256 bytes.
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon_rgba_.data(), icon_width_, icon_height_, 32,
                                                                  icon_width_ * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window_, surface);
        SDL_FreeSurface(surface);
    }
}

// Throws away key presses, text and button presses that queued up meanwhile. Releases are left in
// the queue, so a key or button held before does not stay down.
void ImGuiFrameGui::drop_pending_input() {
    // Brings what the system has already sent into SDL's queue; otherwise those presses would
    // arrive after the flush.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYDOWN);
    SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
    SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
}

// The lists come from IM_NEW, so they must go back through the toolkit's allocator and not through
// plain delete.
void ImGuiFrameGui::ImDrawListDeleter::operator()(ImDrawList* list) const { IM_DELETE(list); }

// Copies the frame just rendered, because the toolkit reuses its own lists when the next frame
// starts. Must run after ImGui::Render, which is what makes the draw data valid.
void ImGuiFrameGui::keep_frame() {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) {
        // A count of zero makes run_dialog call its dialog directly, as there is nothing to show
        // meanwhile.
        kept_count_ = 0;
        return;
    }
    // The vector grows and does not shrink; kept_count_ says how many lists belong to the frame.
    // After a frame of 7 lists, one of 5 leaves the last two unused, with their storage ready for
    // later.
    while (static_cast<int>(kept_lists_.size()) < data->CmdListsCount)
        kept_lists_.emplace_back(IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData()));
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList& from = *data->CmdLists[i];
        ImDrawList& to = *kept_lists_[i];
        // Commands, indices and vertices are all the renderer reads; the drawing state of the list
        // (clip stack, path) is not needed to show it again.
        copy_into(to.CmdBuffer, from.CmdBuffer);
        copy_into(to.IdxBuffer, from.IdxBuffer);
        copy_into(to.VtxBuffer, from.VtxBuffer);
        to.Flags = from.Flags;
    }
    kept_count_ = data->CmdListsCount;
    kept_origin_ = data->DisplayPos;
    kept_scale_ = data->FramebufferScale;
}

// Draws the copy from keep_frame without starting a toolkit frame, so no widget code runs. Needs a
// window and its OpenGL context on the calling thread.
void ImGuiFrameGui::present_kept_frame() {
    int w = 0, h = 0, lw = 0, lh = 0;
    // The drawable is in pixels and the window in logical units. At 2560 by 1440 against 1280 by
    // 720 the scale further down is 2 both ways.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    SDL_GetWindowSize(window_, &lw, &lh);
    std::vector<ImDrawList*> lists;
    ImDrawData data;
    for (int i = 0; i < kept_count_; ++i) {
        lists.push_back(kept_lists_[i].get());
        data.TotalIdxCount += kept_lists_[i]->IdxBuffer.Size;
        data.TotalVtxCount += kept_lists_[i]->VtxBuffer.Size;
    }
    // While a dialog stands, a line over the window says so.
    if (dialog_waiting_ && !dialog_waiting_line_.empty() && lw > 0 && lh > 0) {
        // Made on first need and used again. It is a list of its own, so the kept ones stay
        // unchanged and the line vanishes with the next frame shown without it.
        if (!waiting_list_) waiting_list_.reset(IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData()));
        ImDrawList& line = *waiting_list_;
        // Empties the list but keeps its memory; without it each repeat would add another copy of
        // the line.
        line._ResetForNewFrame();
        ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
        if (font) {
            constexpr float kSize = 14, kToolbar = 34;
            const char* text = dialog_waiting_line_.c_str();
            const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 0, text);
            // Centred across the window, with the max keeping the start of a line wider than the
            // window in view. In height it stands 14 above the toolbar's strip: for a window 800
            // high and text 14 high, 800 - 34 - 14 - 14 = 738.
            const ImVec2 at(kept_origin_.x + std::max(0.0f, (float(lw) - size.x) / 2),
                            kept_origin_.y + float(lh) - kToolbar - 14 - size.y);
            // The toolkit sets texture and clip for its own windows' lists, but this one stands
            // outside a frame and needs both pushed before anything is added. They are popped in
            // reverse order.
            line.PushTextureID(ImGui::GetIO().Fonts->TexID);
            line.PushClipRect(kept_origin_, ImVec2(kept_origin_.x + float(lw), kept_origin_.y + float(lh)));
            line.AddRectFilled(ImVec2(at.x - 14, at.y - 7), ImVec2(at.x + size.x + 14, at.y + size.y + 7),
                               IM_COL32(24, 52, 96, 240), 4);
            line.AddRect(ImVec2(at.x - 14, at.y - 7), ImVec2(at.x + size.x + 14, at.y + size.y + 7),
                         IM_COL32(90, 150, 230, 255), 4, 0, 1);
            line.AddText(font, kSize, at, IM_COL32(235, 242, 255, 255), text);
            line.PopClipRect();
            line.PopTextureID();
            // Last in the row, so it is drawn over everything kept.
            lists.push_back(&line);
            data.TotalIdxCount += line.IdxBuffer.Size;
            data.TotalVtxCount += line.VtxBuffer.Size;
        }
    }
    data.Valid = true;
    // The draw data only points into `lists`, which must therefore live and stay unchanged until
    // the renderer is done.
    data.CmdLists = lists.data();
    data.CmdListsCount = static_cast<int>(lists.size());
    data.DisplayPos = kept_origin_;
    // Drawn at its own size in the window as it is now: a larger window
    // shows the cleared colour beside it.
    data.FramebufferScale = lw > 0 && lh > 0 ? ImVec2(float(w) / float(lw), float(h) / float(lh)) : kept_scale_;
    data.DisplaySize = ImVec2(float(lw), float(lh));
    glViewport(0, 0, w, h);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    SDL_GL_SwapWindow(window_);
    // The main loop stands still during a dialog, so the second window is redrawn here too, with
    // the view backglass_viewport last used.
    if (backglass_ && backglass_view_) backglass_->draw(*backglass_view_);
}

// Runs `dialog` on a thread of its own and returns when it has ended, while this thread keeps
// showing the last frame. An exception from the dialog is thrown again to the caller. The callback
// must not touch the toolkit or OpenGL, which this thread is using.
void ImGuiFrameGui::run_dialog(const std::function<void()>& dialog) {
    // The dialog belongs to this window, and stays above it.
    if (window_) vlm::platform::set_file_dialog_parent(vlm::platform::x11_window_of(window_));
    // With no window or no kept frame there is nothing to show, and the dialog runs on the
    // caller's thread.
    if (!window_ || kept_count_ == 0) {
        dialog();
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // The worker writes this before it sets `done` under the lock, so once the wait has seen
    // `done` it can be read without the lock.
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                dialog();
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is
                // carried over to the waiting thread.
                failure = std::current_exception();
            }
            const std::lock_guard held(lock);
            done = true;
            ended.notify_one();
        });
    } catch (const std::system_error& e) {
        vlm::log::warn("vlm_desktop::ui::windows",
                       std::string("[dialog] sin hilo para el diálogo, la ventana espera: ") + e.what());
        // No thread could be started: the dialog still runs, on this thread, and the window is not
        // redrawn until it closes. Exceptions of the dialog do not lead here when the thread did
        // start, as they are caught inside it.
        dialog();
        return;
    }
    std::vector<SDL_Event> kept_events;
    // The dialog's thread is waited for however this ends, and the window
    // then drawn without the line.
    struct Joined {
        // The worker holds references to the lock, the condition and the flags above. Declared
        // after them, this object is destroyed first, so the join comes before any of them is
        // gone, also when drawing throws.
        std::thread& thread;
        bool& waiting;
        ~Joined() {
            thread.join();
            waiting = false;
        }
    } joined{worker, dialog_waiting_};
    // The line is on the window as soon as the dialog is asked for.
    dialog_waiting_ = true;
    present_kept_frame();
    auto last_present = std::chrono::steady_clock::now();
    while (true) {
        {
            // The lock is held for the wait alone. Its scope ends before the events and the
            // drawing, so the worker can report its end during a slow redraw.
            std::unique_lock held(lock);
            // The predicate covers a dialog that ended before the wait began and wakes that mean
            // nothing. A timeout returns false and the loop goes on to the events.
            if (ended.wait_for(held, kDialogPoll, [&] { return done; })) break;
        }
        const bool redraw = drain_dialog_events(kept_events);
        const auto now = std::chrono::steady_clock::now();
        if (redraw || now - last_present >= kDialogRepresent) {
            // Shown at once after an uncovering or a resize; otherwise only when kDialogRepresent
            // has passed since the last time.
            present_kept_frame();
            last_present = now;
        }
    }
    // Back into SDL's queue in the order they came, for the main loop to handle as usual. This
    // comes before the rethrow, so a failed dialog does not lose a resize or a focus change.
    for (SDL_Event& e : kept_events) SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0);
    if (failure) std::rethrow_exception(failure);
}

// Shows the window and, if maximise_window was called while it was hidden, asks for that again now
// that the window manager can act on it.
void ImGuiFrameGui::show_window() {
    commands_.push_back("show");
    if (!window_) return;
    SDL_ShowWindow(window_);
    // exchange clears the wish as it reads it, even when no window manager runs, so a later show
    // does not maximise a window the user has since made smaller.
    if (std::exchange(maximise_when_shown_, false) && vlm::platform::window_manager_running()) {
        // The size before the request, read first because window_settling takes any other size as
        // the window manager's answer.
        SDL_GetWindowSize(window_, &shown_width_, &shown_height_);
        SDL_MaximizeWindow(window_);
        // Upper limit of the wait, for a window manager that ignores the request or leaves the
        // size as it was.
        settle_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
}

void ImGuiFrameGui::maximise_window() {
    commands_.push_back("maximise");
    if (!window_) return;
    // The request below may have no effect on a window not yet shown, so show_window is told to
    // repeat it.
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) maximise_when_shown_ = true;
    maximise_sdl_window(window_);
}

void ImGuiFrameGui::move_window(float x, float y) {
    commands_.push_back("move");
    if (window_) SDL_SetWindowPosition(window_, static_cast<int>(x), static_cast<int>(y));
}

void ImGuiFrameGui::set_fullscreen(bool on) {
    commands_.push_back(on ? "fullscreen true" : "fullscreen false");
    if (!window_) return;
    // The desktop kind of full screen keeps the display's current mode and stretches the window
    // over it.
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // A window started in kiosk mode is made without a frame: out of full
    // screen it gets its title bar back.
    if (!on) SDL_SetWindowBordered(window_, SDL_TRUE);
}

// Does not destroy the window: it posts the quit event that the user's closing of the last window
// would also give, and the event loop decides what follows.
void ImGuiFrameGui::close_window() {
    commands_.push_back("close");
    if (!window_) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Keeps held_keys_ up to date from the raw input. With a window the set is rebuilt from SDL's
// keyboard state, so a release that was never delivered leaves no key behind; without one it is
// carried from frame to frame by the press and release events.
void ImGuiFrameGui::observe(const FrameInput& raw) {
    close_cancelled_ = false;
    if (window_) {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        held_keys_.clear();
        for (int i = 0; i < count; ++i)
            if (state[i]) held_keys_.insert(i);
        return;
    }
    for (const auto& e : raw.events()) {
        if (e.kind != InputEvent::Kind::Key) continue;
        const int sc = scancode_of(e);
        if (e.pressed)
            held_keys_.insert(sc);
        else
            held_keys_.erase(sc);
    }
}

// Turns a frame's events into the toolkit's IO state, which holds one state per key and button a
// frame. Changes that would cancel each other within the frame are spread over the next ones. What
// was held over is applied first, then the new events in order. begin_frame must call this before
// ImGui::NewFrame, which reads that state.
void ImGuiFrameGui::feed(const FrameInput& input) {
    ImGuiIO& io = ImGui::GetIO();
    // On a slow frame a press or a release and the pointer's move away
    // after it arrive together; the toolkit reads one position a frame, so
    // the move waits until the button has acted where it was pressed or
    // released (a release held over from the last frame acts in this one).
    bool button_seen = false;
    for (std::size_t b = 0; b < release_next_.size(); ++b)
        if (release_next_[b]) {
            io.MouseDown[b] = release_next_[b] = false;
            button_seen = true;
        }
    // Takes the set and leaves an empty one, so releases added further down wait for the next
    // frame instead of acting in this one.
    std::set<int> keys_released_now = std::exchange(key_release_next_, {});
    for (int sc : keys_released_now) io.KeysDown[sc] = false;
    // If a held release acts in this frame, the move stays held for one more, so the release is
    // seen where it happened.
    if (move_next_ && !button_seen) io.MousePos = *std::exchange(move_next_, std::nullopt);

    std::array<bool, 5> pressed_now{};
    std::set<int> keys_pressed_now;
    // A press held over acts in this frame unless its key went up in it
    // or an earlier one of the same key acts now; the rest wait on.
    std::vector<std::pair<int, bool>> still_waiting;
    // Each entry is a key and whether its release has come too. Those that still cannot act are
    // collected in the same order, so repeated presses of a key keep their sequence.
    for (const auto& [sc, released] : std::exchange(key_press_next_, {})) {
        if (keys_released_now.contains(sc) || keys_pressed_now.contains(sc)) {
            still_waiting.emplace_back(sc, released);
            continue;
        }
        io.KeysDown[sc] = true;
        keys_pressed_now.insert(sc);
        // The release goes to the next frame, so the toolkit sees the key down for a whole frame.
        if (released) key_release_next_.insert(sc);
    }
    key_press_next_ = std::move(still_waiting);
    // Finds the latest waiting press of a key, since a release belongs to the press just before
    // it. For down, up, down, up in one frame: the key goes down in frame 1, up in frame 2, where
    // its second press still waits, down in frame 3 and up in frame 4.
    auto waiting_press = [&](int sc) {
        return std::find_if(key_press_next_.rbegin(), key_press_next_.rend(),
                            [&](const auto& p) { return p.first == sc; });
    };
    for (const auto& e : input.events()) {
        switch (e.kind) {
            case InputEvent::Kind::PointerMove:
                if (button_seen)
                    move_next_ = ImVec2(e.x, e.y);
                else
                    io.MousePos = ImVec2(e.x, e.y);
                break;
            case InputEvent::Kind::PointerButton: {
                button_seen = true;
                // The button event carries its own position, which is newer than any move still
                // held.
                move_next_.reset();
                io.MousePos = ImVec2(e.x, e.y);
                const int b = toolkit_button(e.button);
                // A button the toolkit has no slot for; -1 must not reach the arrays below.
                if (b < 0) break;
                if (e.pressed) {
                    io.MouseDown[b] = pressed_now[b] = true;
                } else if (pressed_now[b]) {
                    release_next_[b] = true;  // a press and release in one frame still clicks
                } else {
                    // The press came in an earlier frame and has been seen, so the release can act
                    // at once.
                    io.MouseDown[b] = false;
                }
                break;
            }
            case InputEvent::Kind::Wheel:
                // Added up, so several notches in one frame count together; the horizontal part is
                // taken with its sign turned round.
                io.MouseWheel += e.y;
                io.MouseWheelH -= e.x;
                break;
            case InputEvent::Kind::Key: {
                const int sc = scancode_of(e);
                // Keeps the index inside KeysDown; 0 is the unknown key.
                if (sc <= 0 || sc >= static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) break;
                // On a slow frame a key's release and its next press come
                // together: the press waits for the frame after.
                if (e.pressed && (keys_released_now.contains(sc) || keys_pressed_now.contains(sc) ||
                                  waiting_press(sc) != key_press_next_.rend())) {
                    key_press_next_.emplace_back(sc, false);
                } else if (e.pressed) {
                    io.KeysDown[sc] = true;
                    keys_pressed_now.insert(sc);
                } else if (auto w = waiting_press(sc); w != key_press_next_.rend()) {
                    // Marks the waiting press as already over: when it acts, its release follows
                    // one frame later.
                    w->second = true;
                } else if (keys_pressed_now.contains(sc)) {
                    // Press and release in the same frame: letting the release act now would hide
                    // the press from the toolkit.
                    key_release_next_.insert(sc);
                } else {
                    io.KeysDown[sc] = false;
                    // Noted so that a new press of this key later in the same frame waits, and the
                    // toolkit sees the gap between the two.
                    keys_released_now.insert(sc);
                }
                // Events with no SDL event behind them leave the modifiers as they were.
                if (e.has_raw) {
                    io.KeyShift = (e.modifiers & KMOD_SHIFT) != 0;
                    io.KeyCtrl = (e.modifiers & KMOD_CTRL) != 0;
                    io.KeyAlt = (e.modifiers & KMOD_ALT) != 0;
                    io.KeySuper = (e.modifiers & KMOD_GUI) != 0;
                }
                break;
            }
            case InputEvent::Kind::Text:
                io.AddInputCharactersUTF8(e.text.c_str());
                break;
            case InputEvent::Kind::Other:
                // The toolkit's mark for no pointer, so nothing stays hovered after the pointer
                // has left the window.
                if (e.has_raw && e.raw.type == SDL_WINDOWEVENT && e.raw.window.event == SDL_WINDOWEVENT_LEAVE)
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
            default:
                break;
        }
    }
    // Letters typed as a field was asked to take the focus wait until it
    // has it, then reach it in the order typed.
    if (give_held_typing()) repaint_.request(Millis(0));
}

// Undoes in the toolkit what feed did with an event. begin_frame installs it as the removal hook
// of the input, so a key or text that other code takes out of the frame does not also reach a
// widget.
void ImGuiFrameGui::forget(const InputEvent& removed) {
    ImGuiIO& io = ImGui::GetIO();
    if (removed.kind == InputEvent::Kind::Key && removed.pressed) {
        const int sc = scancode_of(removed);
        if (sc > 0 && sc < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
            io.KeysDown[sc] = false;
            // A negative duration is how the toolkit says not down. NewFrame has already counted
            // the press, so clearing KeysDown alone would leave it looking freshly pressed for
            // this frame.
            io.KeysDownDuration[sc] = -1.0f;
            key_release_next_.erase(sc);
            // Removes the latest waiting press too, or it would act in a later frame. The search
            // runs backwards, and std::next(w).base() is the forward iterator to the element w
            // stands on, which erase needs.
            if (auto w = std::find_if(key_press_next_.rbegin(), key_press_next_.rend(),
                                      [&](const auto& p) { return p.first == sc; });
                w != key_press_next_.rend())
                key_press_next_.erase(std::next(w).base());
        }
    } else if (removed.kind == InputEvent::Kind::Text) {
        const auto chars = queued_characters(removed.text);
        auto& queue = io.InputQueueCharacters;
        // Removes the first run in the queue equal to the removed text: taking "b" out of "abc"
        // leaves "ac". Text that decodes to nothing matches nothing, and the bound keeps the
        // comparison inside the queue.
        for (int i = 0; !chars.empty() && i + static_cast<int>(chars.size()) <= queue.Size; ++i) {
            if (std::equal(chars.begin(), chars.end(), queue.Data + i)) {
                queue.erase(queue.Data + i, queue.Data + i + chars.size());
                break;
            }
        }
    }
}

// Does nothing when the frame has already begun, so it can be called more than once before
// end_frame. Size and input must be in the IO before ImGui::NewFrame, which works out hovering,
// clicks and key presses from them.
void ImGuiFrameGui::begin_frame(FrameInput& input) {
    if (begun_) return;
    ImGuiIO& io = ImGui::GetIO();
    const ScreenRect s = screen_rect();
    io.DisplaySize = ImVec2(s.width(), s.height());
    if (window_) {
        ImGui_ImplOpenGL3_NewFrame();
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window_, &dw, &dh);
        // A window with no width or height would divide by zero; the last scale then stays.
        if (s.width() > 0 && s.height() > 0)
            io.DisplayFramebufferScale = ImVec2(dw / s.width(), dh / s.height());
    }
    feed(input);
    // Set after feed, as there is nothing to undo before. The hook keeps a pointer to this object,
    // so the input must not remove events after it is gone.
    input.set_removal_hook([this](const InputEvent& e) { forget(e); });
    ImGui::NewFrame();
    begun_ = true;
    // What follows describes a single frame: window pointers and rectangles from the last one must
    // not reach end_frame's ordering and shadows.
    panel_windows_.clear();
    backdrop_ = nullptr;
    hosted_rects_.clear();
}

// Finishes the frame, beginning an empty one first if nobody did, as the toolkit cannot render
// without. The layers are ordered before ImGui::Render, which collects the windows in their
// display order.
void ImGuiFrameGui::end_frame(double delta_seconds) {
    if (!begun_) {
        FrameInput none;
        begin_frame(none);
    }
    if (backdrop_) {
        // Shadows of the hosted windows go into the backdrop's own list, which places them over
        // the panels and under the windows. The clip is widened for them, and z and w are the
        // right and bottom edges.
        ImDrawList* list = backdrop_->DrawList;
        list->PushClipRectFullScreen();
        for (const auto& r : hosted_rects_) draw_shadow(list, ImVec2(r.x, r.y), ImVec2(r.z, r.w));
        list->PopClipRect();
        ImGui::BringWindowToDisplayBack(backdrop_);
    }
    // Each call puts a window at the very back, so the last one ends lowest. With the backdrop
    // sent back first and the panels after it in reverse, the order from the back is toolbar,
    // detail, preview, list, backdrop, then the hosted windows.
    for (auto it = panel_windows_.rbegin(); it != panel_windows_.rend(); ++it) ImGui::BringWindowToDisplayBack(*it);
    if (window_) {
        static SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
        const SDL_SystemCursor wanted = sdl_cursor(ImGui::GetMouseCursor());
        // Each shape is made on first use and kept for the run; the next line sets it only when it
        // is not already the current one.
        if (!cursors[wanted]) cursors[wanted] = SDL_CreateSystemCursor(wanted);
        if (cursors[wanted] && SDL_GetCursor() != cursors[wanted]) SDL_SetCursor(cursors[wanted]);
    }
    // The toolkit lays a window out from what the frame before measured:
    // when this frame leaves something for the next one to settle, that
    // frame is asked for, or it would wait for the user's next input.
    if (layout_settles_next_frame() && layout_settling_frames_ < kLayoutSettlingFrames) {
        // Counts frames asked for in a row. A layout that never settles gets three, then one frame
        // without a request sets the count back, so the loop rests until something else wakes it.
        ++layout_settling_frames_;
        repaint_.request(Millis(0));
    } else {
        layout_settling_frames_ = 0;
    }
    ImGui::Render();
    if (window_) keep_frame();
    // Used by the next frame. The toolkit does not accept a step of zero, so two frames at the
    // same instant still count as 0.0001 seconds.
    ImGui::GetIO().DeltaTime = static_cast<float>(std::max(delta_seconds, 1e-4));
    begun_ = false;
    ++frame_number_;
}

// Hands out the shorter of the two waits and clears both, so each request counts once. With work
// due in 50 ms and a poll in 200 ms the result is 50 ms; with neither it is empty. work_repaint_
// keeps the work's own wait apart from the poll's.
std::optional<Millis> ImGuiFrameGui::take_repaint() {
    work_repaint_ = repaint_.earliest();
    const auto poll = poll_.earliest();
    repaint_.clear();
    poll_.clear();
    if (!work_repaint_) return poll;
    return poll ? std::min(*work_repaint_, *poll) : work_repaint_;
}

void ImGuiFrameGui::store_theme(std::uint8_t theme, const ThemePalette& palette) {
    store_context_theme(theme, palette);
}

void ImGuiFrameGui::paint_background(std::span<const GradientBand> bands) {
    const ScreenRect s = screen_rect();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (const auto& band : bands) {
        // `from` and `to` are fractions of the height: 0.25 to 0.5 of a screen 800 high covers 200
        // to 400. The two colours blend from top to bottom within the band.
        const float y0 = s.top + s.height() * band.from;
        const float y1 = s.top + s.height() * band.to;
        const ImU32 top = to_imgui(band.top), bottom = to_imgui(band.bottom);
        list->AddRectFilledMultiColor(ImVec2(s.left, y0), ImVec2(s.right, y1), top, top, bottom, bottom);
    }
}

// Creates or replaces the picture called `name`. Without a window only its size is stored:
// has_texture is then true while texture_handle gives nothing.
bool ImGuiFrameGui::upload_texture(std::string_view name, int width, int height,
                                   std::span<const std::uint8_t> rgba) {
    // At least 4 bytes a pixel, so 64 by 32 needs 8192. OpenGL would read past the end of a
    // shorter buffer. The cast makes the product size_t, which an int could overflow on large
    // sizes.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;
    auto it = textures_.find(name);
    if (it == textures_.end()) it = textures_.emplace(std::string(name), Texture{}).first;
    Texture& t = it->second;
    if (window_) {
        const bool fresh = t.id == 0;
        if (fresh) glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        if (fresh) {
            // OpenGL's default filter for shrinking expects mipmaps, and none are uploaded;
            // without this line the texture would not be drawable.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // New storage is needed only for a new texture or a new size. A picture of the same size
        // is written into the existing storage and keeps its id.
        if (fresh || t.width != width || t.height != height)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    t.width = width;
    t.height = height;
    return true;
}

// Nothing to show closes the second window and forgets its view. Otherwise the window is opened on
// first use, drawn, and the view kept for present_kept_frame.
void ImGuiFrameGui::backglass_viewport(const std::optional<BackglassShow>& show) {
    if (!show) {
        backglass_.reset();
        backglass_view_.reset();
        return;
    }
    if (!window_) {
        commands_.push_back(fmt::format("backglass {},{} {}x{}", show->x, show->y, show->width, show->height));
        return;
    }
    BackglassView view;
    view.x = show->x;
    view.y = show->y;
    view.width = show->width;
    view.height = show->height;
    view.keep_aspect = show->keep_aspect;
    // An unknown name leaves the view without a picture, at its defaults.
    if (auto it = textures_.find(show->texture); it != textures_.end()) {
        view.texture = it->second.id;
        view.texture_width = it->second.width;
        view.texture_height = it->second.height;
    }
    // Opening may fail; the next call then tries again, as backglass_ is still empty.
    if (!backglass_) backglass_ = BackglassWindow::open(view);
    if (backglass_) backglass_->draw(view);
    backglass_view_ = view;
}

void ImGuiFrameGui::backglass_on_top() {
    if (backglass_) backglass_->raise_on_top();
}

void ImGuiFrameGui::focus_main_window() {
    commands_.push_back("focus");
    if (window_) SDL_RaiseWindow(window_);
}

bool ImGuiFrameGui::has_texture(std::string_view name) const { return textures_.contains(name); }

// Empty both for an unknown name and for a picture stored without a window, whose id is 0.
std::optional<std::uint64_t> ImGuiFrameGui::texture_handle(std::string_view name) const {
    auto it = textures_.find(name);
    if (it == textures_.end() || it->second.id == 0) return std::nullopt;
    return it->second.id;
}

void ImGuiFrameGui::paint_fullscreen_texture(std::string_view name) {
    const ScreenRect r = screen_rect();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Black goes first over the whole window, so the screen is covered also when the texture is
    // missing or partly transparent. The foreground list is drawn over all windows.
    list->AddRectFilled({r.left, r.top}, {r.right, r.bottom}, IM_COL32(0, 0, 0, 255));
    if (ImTextureID id = texture(name)) list->AddImage(id, {r.left, r.top}, {r.right, r.bottom});
}

bool ImGuiFrameGui::window_active() const {
    if (!window_) return true;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    return (flags & SDL_WINDOW_INPUT_FOCUS) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0;
}

void ImGuiFrameGui::release_texture(std::string_view name) {
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    if (window_ && it->second.id) glDeleteTextures(1, &it->second.id);
    textures_.erase(it);
}

// Dims what is behind, then draws picture and caption over the windows. To use the backdrop's
// layer, modal_backdrop must have been called earlier in the same frame.
void ImGuiFrameGui::image_viewer(const ImageViewerScene& scene) {
    const ScreenRect s = screen_rect();
    // Over the panels and under the windows: the backdrop's own layer when
    // it is drawn this frame.
    ImDrawList* under = backdrop_ ? backdrop_->DrawList : ImGui::GetBackgroundDrawList();
    under->AddRectFilled(ImVec2(s.left, s.top), ImVec2(s.right, s.bottom), IM_COL32(0, 0, 0, 210));
    const ImTextureID id = scene.texture.empty() ? nullptr : texture(scene.texture);
    // Without a picture only the dimming is drawn, and no caption.
    if (!id) return;
    ImDrawList* top = ImGui::GetForegroundDrawList();
    const ScreenRect& r = scene.image;
    top->AddRectFilled(ImVec2(r.left - 6, r.top - 6), ImVec2(r.right + 6, r.bottom + 6), IM_COL32(0, 0, 0, 120), 6);
    top->AddImage(id, ImVec2(r.left, r.top), ImVec2(r.right, r.bottom));
    ImFont* font = ImGui::GetFont();
    const float size = 11;
    // Measured first so the caption can be centred under the picture: between 100 and 500, a text
    // 80 wide starts at 300 - 40 = 260.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, scene.caption.c_str());
    top->AddText(font, size, ImVec2((r.left + r.right) / 2 - extent.x / 2, r.bottom + 16),
                 IM_COL32(153, 153, 153, 140), scene.caption.c_str());
}

// An id of 0 becomes a null handle, so a picture stored without a window looks the same to callers
// as an unknown name.
ImTextureID ImGuiFrameGui::texture(std::string_view name) const {
    auto it = textures_.find(name);
    if (it == textures_.end()) return nullptr;
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(it->second.id));
}

void ImGuiFrameGui::modal_backdrop() {
    const ScreenRect s = screen_rect();
    ImGui::SetNextWindowPos(ImVec2(s.left, s.top));
    ImGui::SetNextWindowSize(ImVec2(s.width(), s.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 160 / 255.0f));
    // Not NoInputs: the backdrop takes the pointer, so nothing behind it
    // is hovered, clicked or scrolled.
    ImGui::Begin(kBackdropId, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    // Read later in this frame by image_viewer and end_frame; begin_frame clears it.
    backdrop_ = ImGui::GetCurrentWindow();
    if (ImGui::IsWindowHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// Sums up the left, right and middle buttons as one: any of them counts as pressed, released or
// held. The pointer stays unset while it is outside the window.
DragInput ImGuiFrameGui::drag_input() const {
    const ImGuiIO& io = ImGui::GetIO();
    DragInput in;
    if (ImGui::IsMousePosValid()) in.pointer = Point{io.MousePos.x, io.MousePos.y};
    for (int b = 0; b < 3; ++b) {
        in.pressed |= ImGui::IsMouseClicked(b);
        in.released |= ImGui::IsMouseReleased(b);
        in.held |= io.MouseDown[b];
    }
    if (ImGui::IsMousePosValid(&io.MousePosPrev)) in.delta = Point{io.MouseDelta.x, io.MouseDelta.y};
    return in;
}

// Draws one window around `body`: position and size rules first, then the dimming layer, the
// window itself, and last what must be remembered or asked for from the size it really got. What
// has to last between frames is in memory_ under the window's id.
HostedResult ImGuiFrameGui::host_window(const HostedWindow& window, const std::function<void()>& body) {
    const ScreenRect s = screen_rect();
    WindowMemory& mem = memory_[std::string(window.id)];
    // The toolkit makes the window's identity from the part after ###, so the title can change
    // with language or content and the window keeps its place and size.
    const std::string name = window.title + "###" + std::string(window.id);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    Point pos{};
    switch (window.placement) {
        case Placement::Imposed:
            pos = place_window(mem, s, window.box_width, window.box_height, window.clamped_centre);
            // Set on every frame: the position is kept in `mem`, not by the toolkit, and NoMove
            // stops the toolkit from dragging the window against it.
            ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y), ImGuiCond_Always);
            flags |= ImGuiWindowFlags_NoMove;
            break;
        case Placement::DefaultOnly: {
            const Point c = centred_position(s, window.box_width, window.box_height, window.clamped_centre);
            // Centred the first time only; afterwards the user's moves stand.
            ImGui::SetNextWindowPos(ImVec2(c.x, c.y), ImGuiCond_FirstUseEver);
            break;
        }
        case Placement::Free:
            break;
    }
    if (window.placement == Placement::Free) {
        ImGui::SetNextWindowSize(ImVec2(window.box_width, window.box_height), ImGuiCond_FirstUseEver);
    } else if (window.size == SizeRule::Resizable) {
        // Never smaller than what it held on the last frame, so its
        // buttons stay in view whatever the default size or the user's.
        ImVec2 least(window.min_width, window.min_height);
        // Null until the window has been drawn once; only the given minimum holds then. Later the
        // larger wins in each direction: a minimum of 300 and contents that need 420 give 420.
        if (ImGuiWindow* shown = ImGui::FindWindowByName(name.c_str())) {
            const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(shown);
            least = ImVec2(std::max(least.x, fit.x), std::max(least.y, fit.y));
        }
        ImGui::SetNextWindowSize(ImVec2(window.default_width, window.default_height), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(least, ImVec2(FLT_MAX, FLT_MAX));
        flags |= ImGuiWindowFlags_NoScrollbar;  // it always holds its body
    } else {
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        switch (window.size) {
            case SizeRule::Fixed:
                ImGui::SetNextWindowSize(ImVec2(window.box_width, window.box_height), ImGuiCond_Always);
                break;
            case SizeRule::FixedWidth: {
                // min_width wins when set, else the box width holds: 0 and 420 give 420. The same
                // value as lower and upper limit pins the width, and the height follows the
                // contents.
                const float width = window.min_width > 0 ? window.min_width : window.box_width;
                ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
                flags |= ImGuiWindowFlags_AlwaysAutoResize;
                break;
            }
            case SizeRule::MinWidth:
                ImGui::SetNextWindowSizeConstraints(
                    ImVec2(window.min_width > 0 ? window.min_width : window.box_width, 0), ImVec2(FLT_MAX, FLT_MAX));
                flags |= ImGuiWindowFlags_AlwaysAutoResize;
                break;
            case SizeRule::Content:
                flags |= ImGuiWindowFlags_AlwaysAutoResize;
                break;
            case SizeRule::Resizable:
                break;
        }
    }

    if (window.child_layer != ChildLayer::None) {
        const float alpha = window.child_layer == ChildLayer::Alpha160 ? 160 : 140;
        const std::string layer_id = "##layer_" + std::string(window.id);
        const ImGuiNextWindowData next = GImGui->NextWindowData;  // the child's, kept aside
        // The position, size and limits set above wait in one shared slot that the next Begin uses
        // up. They are put aside for the layer's Begin and restored after it; otherwise the layer
        // would take them and the child would get none.
        GImGui->NextWindowData.ClearFlags();
        ImGui::SetNextWindowPos(ImVec2(s.left, s.top));
        ImGui::SetNextWindowSize(ImVec2(s.width(), s.height()));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, alpha / 255.0f));
        ImGui::Begin(layer_id.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoScrollWithMouse);
        ImGuiWindow* layer = ImGui::GetCurrentWindow();
        if (ImGui::IsWindowHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        // Brought over the windows already there. The child is brought to the front after its own
        // End, so it lands above this layer.
        ImGui::BringWindowToDisplayFront(layer);
        GImGui->NextWindowData = next;
    }

    if (!window.title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
    if (window.wide_margin) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    if (window.popup_frame) {
        const ThemePalette& palette = context_palette();
        // Pushed after the wide margin, so when both are set this padding is the one Begin sees.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(palette[PaletteSlot::popup_fill]));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(palette[PaletteSlot::popup_border]));
    }
    // Stays true for a window without a close button, as the toolkit then gets no pointer to write
    // to.
    bool open = true;
    const bool visible = ImGui::Begin(name.c_str(), window.close_button ? &open : nullptr, flags);
    ImGuiWindow* win = ImGui::GetCurrentWindow();
    if (window.popup_frame) {
        // Popped as soon as Begin has read them, so the body is drawn in the ordinary style.
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(3);
    }
    if (ImGui::IsWindowAppearing()) repaint_.request(Millis(0));  // its size settles on the next frame
    if (visible && body) body();
    if (visible && window.placement != Placement::Free) {
        // A body that outgrew the window on this frame (a progress line
        // replaced by a long error, a ROM count coming in) is fitted on the
        // next one, which must come without waiting for input: the window
        // would stay cut. A window sized to its body asks once per change
        // of its body, as the toolkit never fits one the screen cannot hold.
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        // Space the body took, measured from the window's corner to the farthest item plus
        // padding. A window at 100 and 300 wide, with items up to 395 and a padding of 8, uses
        // 303, which is over 301 and so outgrown.
        const float used_w = win->DC.CursorMaxPos.x - win->Pos.x + pad.x;
        const float used_h = win->DC.CursorMaxPos.y - win->Pos.y + pad.y;
        const bool outgrown = used_w > win->Size.x + 1 || used_h > win->Size.y + 1;
        if (window.size == SizeRule::Resizable) {
            if (outgrown) repaint_.request(Millis(0));
        } else if (flags & ImGuiWindowFlags_AlwaysAutoResize) {
            // Compared with the last frame's body with half a pixel to spare, so rounding does not
            // pass for a change.
            const bool changed = std::abs(used_w - mem.body_width) > 0.5f || std::abs(used_h - mem.body_height) > 0.5f;
            if (outgrown && changed) repaint_.request(Millis(0));
        }
        mem.body_width = used_w;
        mem.body_height = used_h;
    }
    // Must be read before End, while this window is still the current one.
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    ImGui::End();
    if (window.wide_margin) ImGui::PopStyleVar();
    if (window.child_layer != ChildLayer::None) ImGui::BringWindowToDisplayFront(win);

    HostedResult result;
    result.drawn = visible;
    result.open = open;
    result.rect = {wp.x, wp.y, wp.x + ws.x, wp.y + ws.y};
    // Collected for end_frame, which draws the shadows when a backdrop is up.
    hosted_rects_.push_back(ImVec4(wp.x, wp.y, wp.x + ws.x, wp.y + ws.y));
    // Corrects the centring once the real size is known. The log line reads mem.remembered, so
    // settle_centre must have set it whenever it returns true. The new place shows on the next
    // frame, which is asked for.
    if (visible && window.placement == Placement::Imposed && window.settle_centre &&
        settle_centre(mem, s, ws.x, ws.y)) {
        const std::string_view tag = window.id == "system_config" ? "sys_config" : window.id;
        vlm::log::debug("vlm_desktop::ui::windows",
                        fmt::format("[{}] recentrado con alto real={:.1f} => ({:.1f}, {:.1f})", tag, ws.y,
                                    mem.remembered->x, mem.remembered->y));
        repaint_.request(Millis(0));
    }
    if (!window.settle_centre) mem.settle = 0;
    if (visible && window.placement == Placement::Imposed && window.title_drag) {
        const float strip = ImGui::GetFrameHeight() + kTitleStripExtra;
        // The toolkit may not move this window, so a drag on the strip along its top changes the
        // remembered position, starting from the one imposed on this frame, and the next frame
        // places the window there.
        if (drag_title_strip(mem, pos, ws.x, strip, s, drag_input())) repaint_.request(Millis(0));
    }
    return result;
}

// Lays out and draws the four fixed panels, then handles the preview's movable edge. While
// `blocked`, the detail and list panels are disabled and the edge cannot be dragged; toolbar and
// preview contents stay enabled.
void ImGuiFrameGui::panels(const PanelStyle& style, bool blocked, const PanelContents& contents) {
    const ScreenRect s = screen_rect();
    const PanelRects r = panel_layout(s, preview_width_);
    // Takes back the width the layout really gave, so a drag or a smaller window starts from what
    // is on the screen.
    preview_width_ = r.preview.width();
    const ImU32 border = to_imgui(style.border);
    panel_windows_.clear();

    auto panel = [&](const char* id, const ScreenRect& rect, ImVec2 padding, bool scrolls, bool disabled,
                     const std::function<void()>& content) {
        ImGui::SetNextWindowPos(ImVec2(rect.left, rect.top));
        ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(style.fill));
        ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(border));
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
        if (!scrolls) flags |= ImGuiWindowFlags_NoScrollWithMouse;
        ImGui::Begin(id, nullptr, flags);
        // Noted in drawing order for end_frame, which sends the panels to the back, and for the
        // edge test below.
        panel_windows_.push_back(ImGui::GetCurrentWindow());
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(3);
        // Begun and ended inside the panel, so the disabled state does not leak into the next one.
        if (disabled) ImGui::BeginDisabled(true);
        if (content) content();
        if (disabled) ImGui::EndDisabled();
        ImGui::End();
    };

    panel(kToolbarId, r.toolbar, ImVec2(4, 5), false, false, contents.toolbar);
    // Valid because the toolbar is the panel just drawn; another panel call in between would
    // change what back() is.
    toolbar_window_ = panel_windows_.back();
    // The separator on the toolbar's inner edge.
    toolbar_window_->DrawList->AddLine(ImVec2(r.toolbar.left, r.toolbar.top), ImVec2(r.toolbar.right, r.toolbar.top),
                                       ImGui::GetColorU32(ImGuiCol_Separator));
    panel("##panel_detail", r.detail, ImVec2(0, 0), false, blocked, contents.detail);
    panel("##panel_preview", r.preview, ImVec2(0, 0), true, false,
          [&] { if (contents.preview) contents.preview(r.preview); });
    panel("##panel_list", r.list, ImVec2(0, 0), true, blocked, contents.list);

    // The preview panel's left edge resizes it while nothing blocks.
    if (blocked) {
        // A drag under way is dropped, or it would go on by itself when the block ends.
        preview_resizing_ = false;
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    // The edge can be grabbed only when the pointer is over a panel or over no window, so a hosted
    // window lying across it keeps its clicks. A child window counts as its panel through
    // RootWindow.
    const bool over_panels =
        !hovered || std::find(panel_windows_.begin(), panel_windows_.end(), hovered->RootWindow) != panel_windows_.end();
    // With the edge at 900 the pointer may be from 896 to 904, within the panel's height.
    const bool on_edge = ImGui::IsMousePosValid() && over_panels && io.MousePos.x >= r.preview.left - kEdgeGrip &&
                         io.MousePos.x <= r.preview.left + kEdgeGrip && io.MousePos.y >= r.preview.top &&
                         io.MousePos.y <= r.preview.bottom;
    // From here the drag holds until the button is up, even when a quick pointer leaves the narrow
    // band.
    if (on_edge && ImGui::IsMouseClicked(0)) preview_resizing_ = true;
    if (preview_resizing_) {
        // The panel ends at the right side of the screen, so its width is the distance from there:
        // 1280 - 900 = 380, then held to the limits. The layout uses it on the next frame.
        if (io.MouseDown[0])
            preview_width_ = std::clamp(s.right - io.MousePos.x, kPreviewMinWidth, kPreviewMaxWidth);
        else
            preview_resizing_ = false;
    }
    if (on_edge || preview_resizing_) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

// Takes the focus from every widget and closes the open lists of the toolbar combos named in
// `popups_to_close`. Uses the toolkit's internals, so the context must exist.
void ImGuiFrameGui::clear_keyboard_focus(std::span<const std::string_view> popups_to_close) {
    ImGui::ClearActiveID();
    ImGuiContext& g = *GImGui;
    g.NavId = 0;
    // Each window remembers its last focused item and gets it back when it
    // is focused again (as when a window over it closes): forget those too.
    for (ImGuiWindow* window : g.Windows)
        for (ImGuiID& last : window->NavLastIds) last = 0;
    ImGuiWindow* toolbar = ImGui::FindWindowByName(kToolbarId);
    // Before the toolbar was first drawn none of its combos can be open.
    if (!toolbar) return;
    for (std::string_view label : popups_to_close) {
        // Rebuilds the ids as the toolkit does: the label hashed with the window's id, then the
        // popup's fixed name with the combo's. This matches a combo placed directly in the toolbar
        // window, not one inside a pushed id or a child window.
        const ImGuiID combo = ImHashStr(label.data(), label.size(), toolbar->ID);
        const ImGuiID popup = ImHashStr("##ComboPopup", 0, combo);
        for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
            if (g.OpenPopupStack[i].PopupId == popup) {
                // Closes this popup and those opened from it, and gives the focus back to the
                // window under it. The stack is shorter afterwards, so the search stops here.
                ImGui::ClosePopupToLevel(i, true);
                break;
            }
        }
    }
}

// Closes every open popup, as level 0 is the bottom of the stack, and tells the caller whether
// there was one. The context is tested first, so it may be called when none exists.
bool ImGuiFrameGui::close_popups() {
    if (!ImGui::GetCurrentContext() || GImGui->OpenPopupStack.Size == 0) return false;
    ImGui::ClosePopupToLevel(0, true);
    return true;
}

}  // namespace vlm_desktop::ui
