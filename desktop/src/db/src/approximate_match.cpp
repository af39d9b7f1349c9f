#include "desktop/src/db/approximate_match.h"

#include <algorithm>
#include <thread>

#include <unicode/utf8.h>

#include "common/utf8.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace {

// The character at `i` as to_chars reads it (invalid bytes as U+FFFD),
// moving `i` past it.
char32_t char_at(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    UChar32 c;
    auto pos = static_cast<int32_t>(i);
    U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::uint32_t tolerance_of(std::string_view lowered_query) {
    const std::size_t t = std::min<std::size_t>(lowered_query.size() / 4, 3);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, t));
}

// The smallest distance between `q` and a run of `n` starting anywhere, as
// long as `q` or up to `tol` longer; `tol + 1` when none is within `tol`.
// One table per start, its rows cut short once none of a row's cells can
// end below the best so far.
std::uint32_t runs_by_table(const std::vector<char32_t>& q, const std::vector<char32_t>& n, std::uint32_t tol) {
    const std::size_t m = q.size();
    std::uint32_t best = tol + 1;
    std::vector<std::uint32_t> prev, cur;
    for (std::size_t s = 0; s + m <= n.size() && best > 0; ++s) {
        const std::size_t w = std::min(n.size() - s, m + tol);
        prev.resize(w + 1);
        cur.resize(w + 1);
        for (std::size_t j = 0; j <= w; ++j) prev[j] = static_cast<std::uint32_t>(j);
        bool cut = false;
        for (std::size_t i = 0; i < m; ++i) {
            cur[0] = static_cast<std::uint32_t>(i + 1);
            std::uint32_t row_min = cur[0];
            for (std::size_t j = 0; j < w; ++j) {
                cur[j + 1] = q[i] == n[s + j] ? prev[j] : 1 + std::min({prev[j], prev[j + 1], cur[j]});
                row_min = std::min(row_min, cur[j + 1]);
            }
            std::swap(prev, cur);
            if (row_min >= best) {
                cut = true;
                break;
            }
        }
        if (cut) continue;
        for (std::size_t len = m; len <= w; ++len) best = std::min(best, prev[len]);
    }
    return best;
}

}  // namespace

ApproximateMatcher::ApproximateMatcher(std::string_view lowered_query)
    : query_(lowered_query), chars_(to_chars(lowered_query)), tolerance_(tolerance_of(lowered_query)) {
    bits_ = !chars_.empty() && chars_.size() <= 64 && vlm::utf8::valid(lowered_query);
    if (!bits_) return;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const char32_t c = chars_[i];
        if (c < 128) {
            ascii_masks_[c] |= bit;
            continue;
        }
        auto at = std::find_if(other_masks_.begin(), other_masks_.end(), [c](const auto& p) { return p.first == c; });
        if (at == other_masks_.end())
            other_masks_.push_back({c, bit});
        else
            at->second |= bit;
    }
}

std::uint64_t ApproximateMatcher::mask_of(char32_t c) const {
    if (c < 128) return ascii_masks_[c];
    for (const auto& [ch, mask] : other_masks_)
        if (ch == c) return mask;
    return 0;
}

// The distances of the query's last character to every end of a run of
// the name (the query's characters as bits, a run free to start anywhere);
// their smallest is a bound below the score. `holds`: some run is the
// query itself.
bool ApproximateMatcher::may_match(std::string_view name, bool& holds) const {
    const std::size_t m = chars_.size();
    const std::uint64_t last = std::uint64_t{1} << (m - 1);
    std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
    std::uint32_t dist = static_cast<std::uint32_t>(m), best = dist;
    for (std::size_t i = 0; i < name.size();) {
        const std::uint64_t eq = mask_of(char_at(name, i));
        const std::uint64_t xv = eq | mv;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        if (ph & last)
            ++dist;
        else if (mh & last)
            --dist;
        ph <<= 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        if (dist < best) {
            best = dist;
            if (best == 0) break;
        }
    }
    holds = best == 0;
    return best <= tolerance_;
}

std::optional<std::uint32_t> ApproximateMatcher::score(std::string_view name) const {
    if (bits_) {
        bool holds = false;
        if (!may_match(name, holds)) return std::nullopt;
        if (holds) return 0u;
    } else if (name.find(query_) != std::string_view::npos) {
        return 0u;
    }
    const std::vector<char32_t> n = to_chars(name);
    const std::size_t m = chars_.size();
    if (n.size() < m) return std::nullopt;
    std::uint32_t best = tolerance_ + 1;
    if (!bits_) {
        best = runs_by_table(chars_, n, tolerance_);
    } else {
        // Each start's runs measured in one pass over the longest, the
        // distance of the whole query to each length as it grows.
        const std::uint64_t last = std::uint64_t{1} << (m - 1);
        std::vector<std::uint64_t> masks(n.size());
        for (std::size_t j = 0; j < n.size(); ++j) masks[j] = mask_of(n[j]);
        for (std::size_t s = 0; s + m <= n.size() && best > 0; ++s) {
            const std::size_t w = std::min(n.size() - s, m + tolerance_);
            std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
            std::uint32_t dist = static_cast<std::uint32_t>(m);
            for (std::size_t j = 0; j < w; ++j) {
                const std::uint64_t eq = masks[s + j];
                const std::uint64_t xv = eq | mv;
                const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
                std::uint64_t ph = mv | ~(xh | pv);
                std::uint64_t mh = pv & xh;
                if (ph & last)
                    ++dist;
                else if (mh & last)
                    --dist;
                ph = (ph << 1) | 1;  // the run starts here: the empty query row grows by one a character
                mh <<= 1;
                pv = mh | ~(xv | ph);
                mv = ph & xv;
                if (j + 1 >= m) best = std::min(best, dist);
            }
        }
    }
    if (best > tolerance_) return std::nullopt;
    return best;
}

std::vector<std::uint32_t> rank_approximate(std::string_view search, std::size_t count,
                                            const std::function<std::string_view(std::size_t)>& lowered,
                                            std::size_t limit) {
    if (search.empty() || count == 0 || limit == 0) return {};
    const ApproximateMatcher matcher(to_lower(search));
    struct Hit {
        std::uint32_t score;
        std::uint32_t place;
    };
    // A long list in parts, one thread each; the parts' hits joined in
    // place order.
    constexpr std::size_t kPart = 32768;
    const std::size_t parts =
        std::clamp<std::size_t>(count / kPart, 1, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<std::vector<Hit>> found(parts);
    auto measure = [&](std::size_t part) {
        const std::size_t from = count * part / parts, to = count * (part + 1) / parts;
        for (std::size_t i = from; i < to; ++i)
            if (auto s = matcher.score(lowered(i))) found[part].push_back({*s, static_cast<std::uint32_t>(i)});
    };
    if (parts == 1) {
        measure(0);
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(parts - 1);
        for (std::size_t part = 1; part < parts; ++part) threads.emplace_back(measure, part);
        measure(0);
    }
    std::vector<Hit> hits;
    for (auto& part : found) hits.insert(hits.end(), part.begin(), part.end());
    const auto before = [&](const Hit& a, const Hit& b) {
        if (a.score != b.score) return a.score < b.score;
        const int c = lowered(a.place).compare(lowered(b.place));
        if (c != 0) return c < 0;
        return a.place < b.place;
    };
    const std::size_t kept = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), before);
    std::vector<std::uint32_t> out;
    out.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) out.push_back(hits[k].place);
    return out;
}

}  // namespace vlm_desktop::db
