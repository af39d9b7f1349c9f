#pragma once
// The statistics SQLite's "ANALYZE" keeps for a one-column index, written
// from counts an import gathered while it wrote the rows, so that a large
// new table needs no scan of its indexes once the last row is in.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm_desktop::db::import_detail {

// The `stat` text of sqlite_stat1 for an index of one column over `rows`
// rows holding `distinct` different values (NULL counting as one value),
// as "ANALYZE" writes it: the rows, then the average rows per value.
std::string one_column_index_stat(std::uint64_t rows, std::uint64_t distinct);

// A hash of a text under SQLite's NOCASE collation: texts that collation
// holds equal (ASCII letters folded, nothing after a NUL compared, the same
// length) hash alike.
std::uint64_t nocase_hash(std::string_view text);

// An estimate of how many different hashes were added, in a fixed 16 KiB
// whatever their number (HyperLogLog). Within 5 % of the true count but
// for odds far below one in a million.
class DistinctEstimate {
public:
    void add(std::uint64_t hash);
    double estimate() const;
    // The counts the true one lies between (the estimate widened by its
    // error bound, clipped to [1, `added`]); `added` is how many hashes
    // were given, repeats included.
    std::uint64_t low(std::uint64_t added) const;
    std::uint64_t high(std::uint64_t added) const;

private:
    static constexpr int kBits = 14;
    std::array<std::uint8_t, std::size_t{1} << kBits> registers_{};
};

// The index's `stat` text when every count the estimate allows gives the
// same text; empty when they differ (the index must then be analysed).
std::string estimated_index_stat(std::uint64_t rows, const DistinctEstimate& distinct);

}  // namespace vlm_desktop::db::import_detail
