/*
 * Translates between the text names of raw pad inputs and PadInputSource values, and tests whether
 * an input is active in a PadInputState. Parsing and naming share one numbering of directions, 0
 * to 3 for up, down, left and right, so what binding_name returns can be parsed back to the same
 * input. No state is kept between calls.
 */
#include "desktop/src/config/capture.h"

namespace vlm_desktop::config {

std::optional<PadInputSource> parse_binding_name(std::string_view name) {
    using Kind = PadInputSource::Kind;
    if (name.starts_with("btn")) {
        std::string_view digits = name.substr(3);
        // One plus sign is skipped: "btn+7" gives code 7, while "btn+" and "btn++7" are rejected.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
        // Leading zeros are fine ("btn0007"); the value stays within 0..255.
        unsigned v = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
            // Checking after each digit keeps v at 2559 or less before the test, so a long run of
            // digits cannot overflow: "btn256" goes 2, 25, 256 and fails.
            if (v > 255) return std::nullopt;
        }
        return PadInputSource{Kind::RawButton, static_cast<std::uint8_t>(v)};
    }
    struct Prefix {
        std::string_view text;
        Kind kind;
    };
    // The empty prefix matches every name and so handles bare directions. "stick2up" matches the
    // second row, leaves "up" and yields code 0.
    static constexpr Prefix prefixes[] = {
        {"pov", Kind::RawPovDir}, {"stick2", Kind::RawStick2Dir}, {"stick3", Kind::RawStick3Dir}, {"", Kind::RawDir}};
    static constexpr std::string_view dirs[] = {"up", "down", "left", "right"};
    for (const auto& p : prefixes) {
        if (!name.starts_with(p.text)) continue;
        const auto rest = name.substr(p.text.size());
        for (std::uint8_t d = 0; d < 4; ++d)
            if (rest == dirs[d]) return PadInputSource{p.kind, d};
    }
    return std::nullopt;
}

std::optional<std::string> binding_name(PadInputSource input) {
    using Kind = PadInputSource::Kind;
    static constexpr std::string_view dirs[] = {"up", "down", "left", "right"};
    auto dir = [&](std::string_view prefix) -> std::optional<std::string> {
        // Codes above 3 would index past the end of dirs.
        if (input.code > 3) return std::nullopt;
        return std::string(prefix) + std::string(dirs[input.code]);
    };
    switch (input.kind) {
    case Kind::RawButton: return "btn" + std::to_string(input.code);
    case Kind::RawDir: return dir("");
    case Kind::RawPovDir: return dir("pov");
    case Kind::RawStick2Dir: return dir("stick2");
    case Kind::RawStick3Dir: return dir("stick3");
    // Button, AxisPos and AxisNeg have no text form.
    default: return std::nullopt;
    }
}

bool pad_input_exceeds_threshold(const PadInputState& s, PadInputSource in, float threshold) {
    using Kind = PadInputSource::Kind;
    auto axis = [&]() -> float {
        const auto it = s.axes.find(in.code);
        // An axis missing from the state counts as centred.
        return it == s.axes.end() ? 0.0f : it->second;
    };
    const auto dir = static_cast<RawDir>(in.code);
    switch (in.kind) {
        case Kind::Button: return s.buttons.contains(static_cast<PadButton>(in.code));
        // The comparison is strict: at threshold 0.5 a value of 0.5 is inactive, and AxisNeg needs
        // less than -0.5.
        case Kind::AxisPos: return axis() > threshold;
        case Kind::AxisNeg: return axis() < -threshold;
        case Kind::RawButton: return s.raw_buttons.contains(in.code);
        case Kind::RawDir: return s.main_dirs.contains(dir);
        case Kind::RawPovDir: return s.hat_dirs.contains(dir);
        case Kind::RawStick2Dir: return s.stick2_dirs.contains(dir);
        case Kind::RawStick3Dir: return s.stick3_dirs.contains(dir);
    }
    return false;
}

}  // namespace vlm_desktop::config
