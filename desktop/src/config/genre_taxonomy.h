#pragma once
// The fixed list of default game genres, written out in each interface
// language (0 Spanish, 1 English, 2 Portuguese, 3 German, 4 French,
// 5 Italian). Entries at the same position name the same genre.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlm_desktop::config {

inline constexpr std::size_t kGenreCount = 98;

// The 98 genres in one language, in list order. A language number beyond
// the six gives the Spanish list.
std::vector<std::string> genre_taxonomy(std::uint8_t language);

}  // namespace vlm_desktop::config
