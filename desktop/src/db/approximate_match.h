#pragma once
// The approximate ("relevance") name search's scoring. A name holding the
// lower-cased query scores 0; otherwise its score is the smallest edit
// distance (over characters) between the query and any run of the name as
// long as the query or up to the tolerance longer, and the name is
// rejected when that is above the tolerance (a quarter of the query's
// bytes, at least 1 and at most 3) or the name is shorter than the query.
// A name is first checked for enough of the query's letters, then
// measured against every run of any length in one pass over its
// characters, 64 at a time as bits; only names that pass both bounds are
// measured run by run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::db {

class ApproximateMatcher {
public:
    explicit ApproximateMatcher(std::string_view lowered_query);

    // The score of one lower-cased name, or nothing when it is rejected.
    // Safe to call from several threads at once.
    std::optional<std::uint32_t> score(std::string_view lowered_name) const;

private:
    std::uint64_t mask_of(char32_t c) const;
    // The two bounds, when the query fits in one word (see the source).
    bool may_match(std::string_view lowered_name, bool& holds, std::vector<std::uint64_t>& masks,
                   std::vector<std::uint32_t>& ends) const;
    bool enough_letters(std::string_view lowered_name) const;

    static constexpr std::uint8_t kNoSlot = 0xFF;
    std::string query_;
    std::vector<char32_t> chars_;
    std::uint32_t tolerance_ = 1;
    bool bits_ = false;   // the query fits in 64 bits and is valid text
    std::uint64_t ascii_masks_[128] = {};
    std::vector<std::pair<char32_t, std::uint64_t>> other_masks_;
    // Each distinct character of the query has a slot, with how often the
    // query has it.
    std::uint8_t ascii_slots_[128] = {};
    std::vector<std::pair<char32_t, std::uint8_t>> other_slots_;
    std::vector<std::uint8_t> needed_;
};

// The places (0 .. count - 1) of the names that `search` finds, best
// first: by score, then by lower-cased name (its bytes), equal ones in
// place order; at most `limit`. `lowered(i)` is name i lower-cased. Long
// lists are measured on several threads.
std::vector<std::uint32_t> rank_approximate(std::string_view search, std::size_t count,
                                            const std::function<std::string_view(std::size_t)>& lowered,
                                            std::size_t limit);

}  // namespace vlm_desktop::db
