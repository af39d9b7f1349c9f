// Counting a movie's tags as its body streams past, the way the parser
// reads them, so that a movie over the tag caps is refused for the cost of
// its file and a 64 KiB window rather than its body and parsed records.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vizodu/swf-runtime/src/movie.h"
#include "vizodu/theme/swf.h"

namespace vlm_swf_runtime {

namespace {

// The parser walks the root timeline and the sprites defined on it (a
// sprite inside a sprite is skipped whole). Every complete tag of those
// walks counts towards the movie's cap; the place, remove and action tags
// of one frame of one timeline count towards the frame's. A walk ends at
// an End tag, at its last frame, or at a tag running past its sprite.
class TagCensus {
public:
    explicit TagCensus(const Limits& limits) : limits_(limits) { levels_.push_back({UINT64_MAX}); }

    // Takes the next bytes of the body; false once the answer is known.
    bool feed(Bytes data) {
        while (!data.empty() && !done_) {
            if (skip_ > 0) {
                const size_t n = size_t(std::min<uint64_t>(skip_, data.size()));
                consume(data, n);
                skip_ -= n;
                continue;
            }
            if (prefix_) {
                // RECT, frame rate and frame count come before the first tag.
                skip_ = vlm_theme::swf::rect_bytes(data[0]) + 4;
                prefix_ = false;
                continue;
            }
            close_sprites();
            if (levels_.size() > 1) {
                // A header that does not fit in its sprite ends the sprite's walk.
                const uint64_t room = levels_.back().end - (pos_ - head_.size());
                const size_t need = long_form() ? 6 : 2;
                if (room < need) {
                    end_sprite();
                    continue;
                }
            }
            head_.push_back(data[0]);
            consume(data, 1);
            if (head_.size() < 2 || (long_form() && head_.size() < 6)) continue;
            const uint16_t word = uint16_t(head_[0] | head_[1] << 8);
            const uint64_t length = head_.size() == 6 ? vlm_theme::swf::u32le(head_.data() + 2) : word & 0x3F;
            head_.clear();
            tag(uint16_t(word >> 6), length);
        }
        return !done_;
    }

    const std::string& too_big() const { return too_big_; }

private:
    struct Level {
        uint64_t end;  // body offset past the sprite's last byte; the root has none
        uint32_t frames = 0;
        uint32_t controls = 0;  // in the frame being read
    };

    // A header whose short length is 0x3F carries a 32-bit length after it.
    bool long_form() const { return head_.size() >= 2 && (head_[0] & 0x3F) == 0x3F; }

    void consume(Bytes& data, size_t n) {
        data = data.subspan(n);
        pos_ += n;
    }

    void close_sprites() {
        while (levels_.size() > 1 && pos_ >= levels_.back().end) levels_.pop_back();
    }

    // The rest of the sprite is not walked.
    void end_sprite() {
        skip_ = levels_.back().end - pos_;
        levels_.pop_back();
        head_.clear();
    }

    void tag(uint16_t code, uint64_t length) {
        Level& level = levels_.back();
        const bool root = levels_.size() == 1;
        if (!root && pos_ + length > level.end) return end_sprite();
        if (code == 0) {
            if (root) {
                done_ = true;
                return;
            }
            return end_sprite();
        }
        if (++tags_ > limits_.max_tags) return refuse(fmt::format("more than {} tags", limits_.max_tags));
        if (level.controls >= limits_.max_tags_per_frame)
            return refuse(fmt::format("more than {} tags in a frame", limits_.max_tags_per_frame));
        skip_ = length;
        switch (code) {
            case 1:
                level.controls = 0;
                if (++level.frames >= limits_.max_frames) {
                    if (root) {
                        done_ = true;
                        return;
                    }
                    return end_sprite();
                }
                break;
            case 4: case 26: case 70: case 12:
                ++level.controls;
                break;
            case 5:
                if (length >= 4) ++level.controls;
                break;
            case 28: case 59:
                if (length >= 2) ++level.controls;
                break;
            case 39:
                if (root && length >= 4) {
                    levels_.push_back({pos_ + length});
                    skip_ = 4;  // the sprite's id and frame count
                }
                break;
            default:
                break;
        }
    }

    void refuse(std::string why) {
        too_big_ = std::move(why);
        done_ = true;
    }

    const Limits& limits_;
    std::vector<Level> levels_;
    std::vector<uint8_t> head_;
    uint64_t pos_ = 0;
    uint64_t skip_ = 0;
    uint32_t tags_ = 0;
    bool prefix_ = true;
    bool done_ = false;
    std::string too_big_;
};

}  // namespace

vlm::Status check_tag_counts(Bytes file, const Limits& limits) {
    TagCensus census(limits);
    stream_body(file, limits, [&](Bytes piece) { return census.feed(piece); });
    if (!census.too_big().empty()) return vlm::fail(too_big_message(census.too_big()));
    return {};
}

std::string too_big_message(const std::string& what) {
    return fmt::format("the movie holds {}, more than this player reads", what);
}

}  // namespace vlm_swf_runtime
