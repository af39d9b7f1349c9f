#pragma once
// Web services' answers read as JSON trees (nlohmann) with bounds, so that
// a small hostile answer cannot cost much memory while it is read: the
// text (already capped by the HTTP client at 10 MiB), the nesting of arrays
// and objects and the number of values are all limited, and reading stops
// as soon as a bound is passed, before the rest of the tree is built.
#include <cstddef>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vlm::web_json {

struct Bounds {
    std::size_t max_text = 10u * 1024 * 1024;
    int max_depth = 64;              // arrays and objects inside one another
    std::size_t max_values = 250'000;  // every value, containers included
};

namespace detail {
struct Passed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace detail

// The tree, or the reader's description of what is wrong (a bound passed
// is named with its figure).
inline std::expected<nlohmann::json, std::string> parse(std::string_view text, const Bounds& bounds = {}) {
    if (text.size() > bounds.max_text)
        return std::unexpected("JSON answer longer than " + std::to_string(bounds.max_text) + " bytes");
    std::size_t values = 0;
    const nlohmann::json::parser_callback_t check = [&](int depth, nlohmann::json::parse_event_t event,
                                                        nlohmann::json&) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start || event == E::array_start) {
            if (depth >= bounds.max_depth)
                throw detail::Passed("JSON answer nested deeper than " + std::to_string(bounds.max_depth) + " levels");
        }
        if (event == E::object_start || event == E::array_start || event == E::value) {
            if (++values > bounds.max_values)
                throw detail::Passed("JSON answer holds more than " + std::to_string(bounds.max_values) + " values");
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text, check);
    } catch (const detail::Passed& e) {
        return std::unexpected(std::string(e.what()));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace vlm::web_json
