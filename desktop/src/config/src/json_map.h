#pragma once
// Name-keyed JSON objects of the configuration files (profiles, raw pad
// bindings, platform overrides).
#include <expected>
#include <utility>

#include "common/json.h"

namespace vlm_desktop::config::detail {

// Reads a JSON object into a map from member name to value, each value
// with `read_value(reader, value)`; a name met twice keeps the later value.
// Anything but an object is the invalid-type error "a map". Nothing is
// stored on an error.
template <class Map, class ReadValue>
vlm::json::Status read_name_map(vlm::json::Reader& r, Map& out, ReadValue read_value) {
    if (auto st = r.begin_object("a map"); !st) return st;
    Map map;
    while (true) {
        auto name = r.next_member();
        if (!name) return std::unexpected(name.error());
        if (!*name) break;
        typename Map::mapped_type value{};
        if (auto st = read_value(r, value); !st) return st;
        map.insert_or_assign(std::move(**name), std::move(value));
    }
    out = std::move(map);
    return {};
}

}  // namespace vlm_desktop::config::detail
