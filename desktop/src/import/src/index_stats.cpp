#include "desktop/src/import/src/index_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace vlm_desktop::db::import_detail {

std::string one_column_index_stat(std::uint64_t rows, std::uint64_t distinct) {
    distinct = std::max<std::uint64_t>(distinct, 1);
    std::uint64_t per_value = (rows + distinct - 1) / distinct;
    // SQLite takes an index whose values are nearly all different (at most
    // one in ten repeated) as one row a value.
    if (per_value == 2 && rows * 10 <= distinct * 11) per_value = 1;
    return fmt::format("{} {}", rows, per_value);
}

std::uint64_t nocase_hash(std::string_view text) {
    // FNV-1a over the folded bytes up to the first NUL, then the length,
    // through the splitmix64 finaliser so that every bit of the word varies.
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text) {
        if (c == '\0') break;
        const unsigned char b = static_cast<unsigned char>(c);
        h = (h ^ (b >= 'A' && b <= 'Z' ? b + 32u : b)) * 0x100000001B3ull;
    }
    h = (h ^ text.size()) * 0x100000001B3ull;
    h += 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

void DistinctEstimate::add(std::uint64_t hash) {
    const std::size_t slot = static_cast<std::size_t>(hash >> (64 - kBits));
    const std::uint64_t rest = hash << kBits;
    const auto rank = static_cast<std::uint8_t>(rest == 0 ? 64 - kBits + 1 : std::countl_zero(rest) + 1);
    registers_[slot] = std::max(registers_[slot], rank);
}

double DistinctEstimate::estimate() const {
    constexpr double m = static_cast<double>(std::size_t{1} << kBits);
    double sum = 0.0;
    std::size_t empty = 0;
    for (std::uint8_t r : registers_) {
        sum += std::ldexp(1.0, -r);
        if (r == 0) ++empty;
    }
    const double raw = 0.7213 / (1.0 + 1.079 / m) * m * m / sum;
    // Few values: the share of empty registers counts them more closely.
    if (raw <= 2.5 * m && empty > 0) return m * std::log(m / static_cast<double>(empty));
    return raw;
}

namespace {

// Far beyond the estimate's own error (under 1 % at this size), so that
// a count outside the bounds does not happen in practice.
constexpr double kShare = 0.07;
constexpr double kCount = 3.0;

}  // namespace

std::uint64_t DistinctEstimate::low(std::uint64_t added) const {
    const double v = std::floor(estimate() * (1.0 - kShare) - kCount);
    return std::clamp<std::uint64_t>(v < 1.0 ? 1 : static_cast<std::uint64_t>(v), 1, std::max<std::uint64_t>(added, 1));
}

std::uint64_t DistinctEstimate::high(std::uint64_t added) const {
    const double v = std::ceil(estimate() * (1.0 + kShare) + kCount);
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(v), 1, std::max<std::uint64_t>(added, 1));
}

std::string estimated_index_stat(std::uint64_t rows, const DistinctEstimate& distinct) {
    // The average only falls as the count grows: the two ends decide.
    std::string fewest = one_column_index_stat(rows, distinct.low(rows));
    if (fewest != one_column_index_stat(rows, distinct.high(rows))) return {};
    return fewest;
}

}  // namespace vlm_desktop::db::import_detail
