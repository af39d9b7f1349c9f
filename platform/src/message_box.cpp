#include "platform/message_box.h"

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>

#include <SDL.h>

namespace vlm::platform {

namespace {

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

SdlMessageBox::SdlMessageBox() : fallback_(&std::cerr) {}

void write_error_message(std::ostream& out, std::string_view text, std::string_view caption) {
    out << caption << ": " << text << '\n';
    out.flush();
}

void SdlMessageBox::show_error(std::string_view text, std::string_view caption) {
    // Without a display SDL would only fail after trying every back end.
    if (display_available()) {
        std::string t(text), c(caption);
        // SDL's X11 box draws through the C library's multibyte text, in
        // the user's locale: where the system lacks that locale the "C" one
        // stays, in which the first character beyond ASCII ends each line.
        // A UTF-8 one stands in then (the texts are UTF-8).
        if (!std::setlocale(LC_CTYPE, "")) (void)std::setlocale(LC_CTYPE, "C.UTF-8");
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c.c_str(), t.c_str(), nullptr) == 0) return;
    }
    write_error_message(*fallback_, text, caption);
}

void show_error_box(std::string_view text, std::string_view caption) {
    SdlMessageBox box;
    box.show_error(text, caption);
}

}  // namespace vlm::platform
