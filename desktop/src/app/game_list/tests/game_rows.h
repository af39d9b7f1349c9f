#pragma once
// List rows for the game list's tests: ids 100, 101, ... named "Game 0",
// "Game 1", ...
#include <cstddef>
#include <string>
#include <vector>

#include "desktop/src/db/games.h"

namespace vlm_desktop::ui::testing {

inline std::vector<db::GameListRow> numbered_games(std::size_t n) {
    std::vector<db::GameListRow> rows;
    for (std::size_t i = 0; i < n; ++i) {
        db::GameListRow r;
        r.id = static_cast<std::int64_t>(100 + i);
        r.name = "Game " + std::to_string(i);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace vlm_desktop::ui::testing
