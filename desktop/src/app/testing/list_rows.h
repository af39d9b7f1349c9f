#pragma once
// The shown list's lower-cased names, for tests to compare in one go.
#include <string>
#include <vector>

#include "desktop/src/app/collection/collection_types.h"

namespace vlm_desktop::app {

inline std::vector<std::string> lower_names(const GameRows& rows) {
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) out.emplace_back(rows.lower_name(k));
    return out;
}

}  // namespace vlm_desktop::app
