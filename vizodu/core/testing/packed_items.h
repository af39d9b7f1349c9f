#pragma once
// A packed wheel list made back into plain entries, to compare with one.
// Header only.
#include <vector>

#include "vizodu/core/packed_wheel_list.h"

namespace vlm_core::testing {

inline std::vector<database::WheelItem> unpacked(const database::PackedWheelList& list) {
    std::vector<database::WheelItem> out(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) list.item_into(i, out[i]);
    return out;
}

}  // namespace vlm_core::testing
