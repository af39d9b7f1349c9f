#pragma once
// What a packed game list holds in memory, for the measurements.
#include <cstddef>
#include <cstdint>

#include "desktop/src/db/game_list_rows.h"

namespace vlm_desktop::db {

struct GameListRowsProbe {
    static std::size_t bytes(const GameListRows& rows) {
        return rows.rows_.capacity() * sizeof(GameListRows::Packed) + rows.ids_.capacity() * sizeof(std::int64_t) +
               rows.text_.capacity();
    }
};

}  // namespace vlm_desktop::db
