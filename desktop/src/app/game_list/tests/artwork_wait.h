#pragma once
// Waiting in a test for every picture the artwork loader was asked for.
#include <vector>

#include "common/testing/wait.h"
#include "desktop/src/app/game_list/artwork_grid.h"

namespace vlm_desktop::ui {

// The answers of every pending request, as they arrive.
inline std::vector<ArtworkLoader::Result> wait_for_artwork(ArtworkLoader& loader) {
    std::vector<ArtworkLoader::Result> out;
    (void)vlm::testing::wait_until([&] {
        for (auto& r : loader.take_results()) out.push_back(std::move(r));
        return !loader.busy();
    });
    return out;
}

}  // namespace vlm_desktop::ui
