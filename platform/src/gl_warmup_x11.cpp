#include "platform/gl_warmup.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace vlm::platform {

namespace {

// The library SDL opens for GLX windows; opened here by hand rather than
// through a loader that gives up the process when it is missing.
constexpr const char* kGlLibrary = "libGL.so.1";
using QueryExtensionsString = const char* (*)(Display*, int);

bool window_system_is_x11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return (!driver || !*driver || std::strcmp(driver, "x11") == 0) && display && *display;
}

}  // namespace

struct GlDriverWarmup::State {
    std::thread loader;
    void* library = nullptr;
    Display* display = nullptr;
    bool answered = false;

    ~State() {
        if (loader.joinable()) loader.join();
        if (display) XCloseDisplay(display);
        if (library) dlclose(library);
    }

    void load() {
        library = dlopen(kGlLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (!library) return;
        auto query = reinterpret_cast<QueryExtensionsString>(dlsym(library, "glXQueryExtensionsString"));
        if (!query) return;
        display = XOpenDisplay(nullptr);
        // The first GLX request on a connection loads the driver of its screen.
        if (display) answered = query(display, DefaultScreen(display)) != nullptr;
    }
};

GlDriverWarmup GlDriverWarmup::start() {
    GlDriverWarmup warmup;
    if (!window_system_is_x11()) return warmup;
    auto state = std::make_unique<State>();
    try {
        state->loader = std::thread([s = state.get()] { s->load(); });
    } catch (const std::system_error&) {
        return warmup;
    }
    warmup.state_ = std::move(state);
    return warmup;
}

GlDriverWarmup::GlDriverWarmup() = default;
GlDriverWarmup::GlDriverWarmup(GlDriverWarmup&&) noexcept = default;
GlDriverWarmup& GlDriverWarmup::operator=(GlDriverWarmup&&) noexcept = default;

bool GlDriverWarmup::wait() {
    if (!state_) return false;
    if (state_->loader.joinable()) state_->loader.join();
    return state_->answered;
}

GlDriverWarmup::~GlDriverWarmup() = default;

}  // namespace vlm::platform
