// How the runner cuts the events of one slow wait into frames.
#include <SDL.h>

#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/ui/windows/runner.h"

namespace vlm_desktop::ui {
namespace {

std::vector<SDL_Event> events_of(const std::vector<Uint32>& types) {
    std::vector<SDL_Event> out;
    for (Uint32 type : types) {
        SDL_Event e{};
        e.type = type;
        out.push_back(e);
    }
    return out;
}

TEST(FrameEvents, AKeyAfterAPointerButtonWaitsForTheNextFrameWithAllAfterIt) {
    struct Case {
        const char* what;
        std::vector<Uint32> types;
        std::size_t end;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"a click alone", {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}, 3},
        {"Ctrl held before the click (Ctrl+click)", {SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}, 3},
        {"a click, then Ctrl+A", {SDL_MOUSEBUTTONUP, SDL_KEYDOWN, SDL_KEYDOWN, SDL_MOUSEMOTION}, 1},
        {"a press, then typing", {SDL_MOUSEBUTTONDOWN, SDL_TEXTINPUT}, 1},
        {"keys alone", {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP}, 3},
        {"a move after the click stays with it", {SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION, SDL_KEYUP}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_events_end(events_of(c.types)), c.end) << c.what;
    // A click pressed and released within the last frame releases in this
    // one: the keys that came after it wait once more.
    EXPECT_EQ(frame_events_end(events_of({SDL_KEYDOWN, SDL_KEYDOWN}), true), 0u);
    EXPECT_EQ(frame_events_end(events_of({SDL_MOUSEMOTION, SDL_KEYDOWN}), true), 1u);
}

}  // namespace
}  // namespace vlm_desktop::ui
