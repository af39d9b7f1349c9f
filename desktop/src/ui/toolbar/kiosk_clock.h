#pragma once
// The toolbar's kiosk clock: the local date and time in the short forms of
// the interface language.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm_desktop::ui {

// The clock's source, replaced in tests.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

struct ClockTexts {
    std::string date, time;  // empty when not asked for or not formattable
    bool operator==(const ClockTexts&) const = default;
};

// The short date and the time without seconds at `when` for interface
// language `language` (0 Spanish, 1 English, 2 Portuguese, 3 German,
// 4 French, 5 Italian; other numbers English), in the time zone named
// `zone` (empty: the local one). A text not asked for is empty, and so is
// one the formatter cannot produce.
ClockTexts kiosk_clock_texts(std::chrono::system_clock::time_point when, std::int64_t language, bool show_date,
                             bool show_time, std::string_view zone = {});

}  // namespace vlm_desktop::ui
