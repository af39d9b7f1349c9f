#include "desktop/src/db/approximate_match.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <unicode/utf8.h>

#include "common/utf8.h"
#include "desktop/src/db/text.h"
#include "platform/processors.h"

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
    std::fill(std::begin(ascii_slots_), std::end(ascii_slots_), kNoSlot);
    for (const char32_t c : chars_) {
        std::uint8_t slot = kNoSlot;
        if (c < 128) {
            if (ascii_slots_[c] == kNoSlot) {
                ascii_slots_[c] = static_cast<std::uint8_t>(needed_.size());
                needed_.push_back(0);
            }
            slot = ascii_slots_[c];
        } else {
            auto at = std::find_if(other_slots_.begin(), other_slots_.end(), [c](const auto& p) { return p.first == c; });
            if (at == other_slots_.end()) {
                other_slots_.push_back({c, static_cast<std::uint8_t>(needed_.size())});
                needed_.push_back(0);
                at = other_slots_.end() - 1;
            }
            slot = at->second;
        }
        ++needed_[slot];
    }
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

// How many of the query's characters the name has, each as often as the
// query has it, is a bound: every other one of them is an edit in any run.
// True when enough are there for a score within the tolerance.
bool ApproximateMatcher::enough_letters(std::string_view name) const {
    const std::size_t m = chars_.size();
    const std::size_t wanted = m > tolerance_ ? m - tolerance_ : 0;
    if (wanted == 0) return true;
    std::uint8_t found[64] = {};
    std::size_t common = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t i = 0; i < name.size();) {
        std::uint8_t slot;
        if (bytes[i] < 0x80) {
            slot = ascii_slots_[bytes[i++]];
        } else {
            const char32_t c = char_at(name, i);
            slot = kNoSlot;
            for (const auto& [ch, at] : other_slots_)
                if (ch == c) slot = at;
        }
        if (slot == kNoSlot || found[slot] == needed_[slot]) continue;
        ++found[slot];
        if (++common == wanted) return true;
    }
    return false;
}

// The distances of the query's last character to every end of a run of
// the name (the query's characters as bits, a run free to start anywhere);
// their smallest is a bound below the score. Keeps the run ends
// (characters read) where the distance is within the tolerance in `ends`
// and, when the bound leaves the score open, each character's bits in
// `masks`. `holds`: some run is the query itself.
bool ApproximateMatcher::may_match(std::string_view name, bool& holds, std::vector<std::uint64_t>& masks,
                                   std::vector<std::uint32_t>& ends) const {
    const std::size_t m = chars_.size();
    const unsigned shift = static_cast<unsigned>(m - 1);
    masks.clear();
    ends.clear();
    std::uint32_t chars = 0;
    std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
    std::uint32_t dist = static_cast<std::uint32_t>(m), best = dist;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t i = 0; i < name.size();) {
        std::uint64_t eq;
        if (bytes[i] < 0x80)
            eq = ascii_masks_[bytes[i++]];
        else
            eq = mask_of(char_at(name, i));
        ++chars;
        const std::uint64_t xv = eq | mv;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        dist = dist + static_cast<std::uint32_t>((ph >> shift) & 1) - static_cast<std::uint32_t>((mh >> shift) & 1);
        ph <<= 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        best = std::min(best, dist);
        if (dist <= tolerance_) ends.push_back(chars);
    }
    holds = best == 0;
    if (best > tolerance_ || holds) return best <= tolerance_;
    for (std::size_t i = 0; i < name.size();) masks.push_back(bytes[i] < 0x80 ? ascii_masks_[bytes[i++]] : mask_of(char_at(name, i)));
    return best <= tolerance_;
}

std::optional<std::uint32_t> ApproximateMatcher::score(std::string_view name) const {
    if (!bits_) {
        if (name.find(query_) != std::string_view::npos) return 0u;
        const std::vector<char32_t> n = to_chars(name);
        if (n.size() < chars_.size()) return std::nullopt;
        const std::uint32_t best = runs_by_table(chars_, n, tolerance_);
        if (best > tolerance_) return std::nullopt;
        return best;
    }
    thread_local std::vector<std::uint64_t> masks;
    thread_local std::vector<std::uint32_t> ends;
    thread_local std::vector<std::uint8_t> starts;
    bool holds = false;
    if (!enough_letters(name) || !may_match(name, holds, masks, ends)) return std::nullopt;
    if (holds) return 0u;
    const std::size_t n = masks.size(), m = chars_.size();
    if (n < m) return std::nullopt;
    // A run within the tolerance ends where the bound is within it: only
    // the starts of such runs are measured.
    starts.assign(n - m + 1, 0);
    for (const std::uint32_t e : ends) {
        if (e < m) continue;
        const std::size_t last = std::min<std::size_t>(e - m, n - m);
        for (std::size_t s = e >= m + tolerance_ ? e - m - tolerance_ : 0; s <= last; ++s) starts[s] = 1;
    }
    // Each start's runs measured in one pass over the longest, the
    // distance of the whole query to each length as it grows.
    const unsigned shift = static_cast<unsigned>(m - 1);
    std::uint32_t best = tolerance_ + 1;
    for (std::size_t s = 0; s + m <= n && best > 0; ++s) {
        if (!starts[s]) continue;
        const std::size_t w = std::min(n - s, m + tolerance_);
        std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
        std::uint32_t dist = static_cast<std::uint32_t>(m);
        for (std::size_t j = 0; j < w; ++j) {
            const std::uint64_t eq = masks[s + j];
            const std::uint64_t xv = eq | mv;
            const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            dist = dist + static_cast<std::uint32_t>((ph >> shift) & 1) - static_cast<std::uint32_t>((mh >> shift) & 1);
            ph = (ph << 1) | 1;  // the run starts here: the empty query row grows by one a character
            mh <<= 1;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
            if (j + 1 >= m) best = std::min(best, dist);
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
        std::clamp<std::size_t>(count / kPart, 1, std::max(1u, std::min(8u, vlm::platform::usable_processors())));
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
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                threads.emplace_back(measure, part);
            } catch (const std::system_error&) {
                measure(part);  // no thread to be had: this one does that part too
            }
        }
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
