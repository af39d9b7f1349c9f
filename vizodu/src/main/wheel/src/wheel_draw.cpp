/*
 * Places the entries of a wheel on the screen and draws them, with art where there is some and
 * with the name as text where there is none. place_wheel_records turns slots into draw records,
 * and draw_wheel sends those to a DrawSink, which is either the renderer or a stand-alone picture
 * store for making labels ahead of time. Name pictures pass through LabelCache: a finished texture
 * is used first, then a picture made earlier, then the worker thread or a direct render. The
 * worker only makes pictures; textures are uploaded by draw_wheel, on its caller's thread. Two
 * further functions draw whole screens without a wheel.
 */
#include "vizodu/src/main/wheel/wheel_draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/text.h"
#include "vizodu/src/main/frame/frame_text.h"

namespace vlm_vizodu {

using vlm_ui::WheelView;

// A virtual pinball wheel counts as vertical whatever p.view says, so code that must tell the
// layouts apart asks here rather than reading p.view.
WheelView effective_view(const WheelPlacement& p) { return p.virtual_pinball ? WheelView::Vertical : p.view; }

// Takes the slots by value because the virtual pinball layout sorts, cuts and moves them. A
// record's x and y are those of its slot, apart from the final clamp on virtual pinball; its size
// comes from the art's proportions or, without art, from the wheel's item box.
std::vector<WheelDrawRecord> place_wheel_records(std::vector<vlm_ui::WheelSlot> slots, const vlm_ui::Wheel& wheel,
                                                 const WheelPlacement& p, const ArtLookup& art) {
    const float sw = p.sw, sh = p.sh;
    const float cy = wheel.center_y * sh;
    const float a = 0.173f * sh;
    if (p.virtual_pinball) {
        // Nearest to the centre first, so that the cut below keeps the five closest slots. The
        // stable sort lets slots at equal distance keep their incoming order, which settles which
        // of them survives.
        std::stable_sort(slots.begin(), slots.end(), [&](const auto& l, const auto& r) {
            return std::fabs(l.y - cy) < std::fabs(r.y - cy);
        });
        if (slots.size() > 5) slots.resize(5);
        // x runs from x0 at the centre to x1 one step away and x2 two steps away, where a step is
        // a, 0.173 of the height. On 1920x1080 that is about 1250, 1565 and 1768, with y offsets
        // of 0, 243 and 480.6; beyond two steps the clamp holds a slot at the last place.
        const float x0 = 0.646f * sw + 10.0f, x1 = 0.768f * sw + 90.0f, x2 = 0.921f * sw;
        for (auto& s : slots) {
            s.rotation = -std::numbers::pi_v<float> / 2.0f;
            const float d = std::fabs(cy - s.y) / a;
            float offset;
            if (d <= 1.0f) {
                s.x = x0 + (x1 - x0) * d;
                offset = 0.225f * sh * d;
            } else {
                const float e = std::clamp(d - 1.0f, 0.0f, 1.0f);
                s.x = x1 + (x2 - x1) * e;
                offset = 0.225f * sh + 0.22f * sh * e;
            }
            // The order is mirrored: a slot above the centre lands below it and the reverse. d was
            // taken from the old y, so y may be overwritten only here.
            s.y = s.y <= cy ? cy + offset : cy - offset;
        }
    }
    const bool big_view = effective_view(p) != WheelView::Normal;
    std::vector<WheelDrawRecord> out;
    out.reserve(slots.size());
    for (const auto& s : slots) {
        // A slot may point past the end of the items; it gets no record, so the result can be
        // shorter than slots.
        if (s.item >= wheel.items.size()) continue;
        const auto& item = wheel.items[s.item];
        WheelDrawRecord r;
        r.item = s.item;
        r.x = s.x;
        r.y = s.y;
        r.alpha = s.alpha;
        r.rotation = s.rotation;
        r.is_center = s.is_center;
        r.row = s.offset;
        // The selected entry is larger by this factor: 1.0 against 0.8 in the centred views, 1.4
        // against 1.0 on the normal arc. Virtual pinball art ignores it and is sized by its
        // distance from the centre instead.
        const float f = big_view ? (s.is_center ? 1.0f : 0.8f) : (s.is_center ? 1.4f : 1.0f);
        std::optional<ArtInfo> info = art ? art(item) : std::nullopt;
        if (info) {
            r.has_art = true;
            r.art = info->texture;
            // At least 1, since both are divided by below and a picture may report a size of zero.
            const float tw = float(std::max<std::uint32_t>(info->width, 1));
            const float th = float(std::max<std::uint32_t>(info->height, 1));
            if (p.virtual_pinball) {
                // Measured on the y moved above, not the slot's first one. A slot one step out now
                // sits 0.225 of the height away, which is 1.30 steps and so the middle size; two
                // steps out gives 2.57 and the outer size.
                const float b = std::fabs(s.y - cy) / a;
                float bx, by;
                if (b < 0.5f) {
                    bx = 0.093f * sw * 1.2f;
                    by = 0.668f * sh * 1.2f;
                } else if (b < 1.5f) {
                    bx = 0.069f * sw;
                    by = 0.368f * sh;
                } else {
                    bx = 0.096f * sw;
                    by = 0.227f * sh;
                }
                // The art is turned by a quarter, so its height runs across the screen and is held
                // to bx, while its width runs down the screen and is held to 0.6 of by. The
                // smaller scale meets both limits and keeps the proportions.
                const float sc = std::min(bx / th, 0.6f * by / tw);
                r.width = sc * tw;
                r.height = sc * th;
            } else {
                // The width is fixed and the height follows from the proportions. On a 1920 wide
                // screen the selected entry of a normal wheel is 0.22 * 1920 * 1.4 = 591 wide at
                // scale 1, so 400x200 art becomes 296 high.
                const float W = (p.view == WheelView::Vertical ? 0.378f : 0.22f) * sw;
                r.width = W * f * s.scale;
                r.height = r.width * th / tw;
            }
        } else {
            r.width = wheel.item_box_width * s.scale * f;
            r.height = wheel.item_box_height * s.scale * f;
        }
        if (p.virtual_pinball) {
            // Half the width, not the height, because the turned entry extends along y by its
            // width; 10 pixels stay free at either end.
            const float lo = r.width / 2.0f + 10.0f, hi = sh - r.width / 2.0f - 10.0f;
            // On a surface too small for both bounds the slot is centred.
            r.y = lo <= hi ? std::clamp(r.y, lo, hi) : sh / 2.0f;
        }
        out.push_back(r);
    }
    return out;
}

// anim_t runs from 0 to 1 over one bounce: the sine is 0 at both ends and 1 at the middle, and
// zero or less means at rest. x and y give the top left corner before rotation.
PointerPlacement place_pointer(const WheelPlacement& p, float pw, float ph, float anim_t) {
    PointerPlacement out;
    out.w = pw;
    out.h = ph;
    const float wave = anim_t > 0.0f ? std::sin(anim_t * std::numbers::pi_v<float>) : 0.0f;
    // On a horizontal wheel the pointer sits at the bottom, turned by a quarter and 80 pixels past
    // the edge, and dips by up to half its height.
    if (!p.virtual_pinball && p.view == WheelView::Horizontal) {
        out.bounce = wave * 0.5f * ph;
        out.x = p.sw / 2.0f - pw / 2.0f;
        out.y = p.sh - ph + 80.0f + out.bounce;
        out.rotation = std::numbers::pi_v<float> / 2.0f;
    } else {
        // At rest a tenth of the pointer lies past the right edge. With pw 100 on a 1920 wide
        // screen x goes from 1830 at rest to 1950 at mid bounce, so it leaves the screen entirely
        // and comes back.
        out.bounce = wave * 1.2f * pw;
        out.x = p.sw - pw + 0.1f * pw + out.bounce;
        out.y = p.sh / 2.0f - ph / 2.0f;
    }
    return out;
}

// The size enters as its bit pattern, so two sizes share a picture only if they are exactly equal.
std::size_t LabelCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    h ^= (std::size_t(k.size_bits) << 9) ^ (std::size_t(k.outline) << 3) ^ std::size_t(k.selected);
    return h;
}

std::optional<TextureId> LabelCache::find(const Key& key) const {
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

// When the cache is full, whichever entry the map lists first makes room, not the oldest. Its
// texture goes to released for the caller to free, as a sprite handed over earlier in the same
// frame may still use it.
void LabelCache::insert(Key key, TextureId id, std::vector<TextureId>& released) {
    if (map_.size() > kCapacity - 1) {
        auto first = map_.begin();
        released.push_back(first->second);
        map_.erase(first);
    }
    map_.insert_or_assign(std::move(key), id);
}

void LabelCache::add_prerendered(Key key, vlm_renderer::RgbaImage image) {
    prerendered_.insert_or_assign(std::move(key), std::move(image));
}

// Moves the picture out, so it is handed over once; the caller uploads it and files the texture
// under the same key.
std::optional<vlm_renderer::RgbaImage> LabelCache::take_prerendered(const Key& key) {
    auto it = prerendered_.find(key);
    if (it == prerendered_.end()) return std::nullopt;
    auto image = std::move(it->second);
    prerendered_.erase(it);
    return image;
}

// Passes the textures to the caller, who must free them. Pictures not uploaded yet and open asks
// stay, as they hold no texture.
std::vector<TextureId> LabelCache::take_all() {
    std::vector<TextureId> out;
    for (auto& [k, id] : map_) out.push_back(id);
    map_.clear();
    return out;
}

// Shared by the owner and the worker thread, which keeps its own reference. mu guards asked, made
// and stop; render is set before the thread starts and is then used by the thread alone, so it is
// called without the lock.
struct LabelRasteriser::Shared {
    Render render;
    std::mutex mu;
    std::condition_variable changed;
    std::deque<Ask> asked;
    std::vector<Made> made;
    bool stop = false;
};

LabelRasteriser::LabelRasteriser(Render render) : shared_(std::make_shared<Shared>()) {
    shared_->render = std::move(render);
    thread_ = std::thread([shared = shared_] {
        std::unique_lock lock(shared->mu);
        for (;;) {
            // Stop is tested before the queue is touched, so labels still waiting at shutdown are
            // dropped rather than made.
            shared->changed.wait(lock, [&] { return shared->stop || !shared->asked.empty(); });
            if (shared->stop) return;
            Ask ask = std::move(shared->asked.front());
            shared->asked.pop_front();
            // The lock is dropped while the picture is made, so a frame calling ask or take_made
            // does not wait for it.
            lock.unlock();
            auto image = shared->render(ask.text, ask.size, ask.outline, ask.top, ask.bottom);
            lock.lock();
            shared->made.push_back({std::move(ask), std::move(image)});
        }
    });
}

// Waits for the label being made, if any: none is made once the text
// rasteriser may be gone.
LabelRasteriser::~LabelRasteriser() {
    {
        // Set under the lock: otherwise the worker could test the condition, miss the notification
        // and sleep on, and the join below would never end.
        std::lock_guard lock(shared_->mu);
        shared_->stop = true;
        shared_->changed.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void LabelRasteriser::ask(Ask ask) {
    std::lock_guard lock(shared_->mu);
    shared_->asked.push_back(std::move(ask));
    shared_->changed.notify_all();
}

// Takes the whole batch under the lock and leaves an empty list, so each picture is handed over
// once.
std::vector<LabelRasteriser::Made> LabelRasteriser::take_made() {
    std::lock_guard lock(shared_->mu);
    return std::exchange(shared_->made, {});
}

// Until this is called there is no worker, and ask and collect_made do nothing. Calling it again
// ends the former worker, waiting for the label it is making.
void LabelCache::rasterise_in_background(LabelRasteriser::Render render) {
    worker_ = std::make_unique<LabelRasteriser>(std::move(render));
}

// A waiting row asks again each frame; the mark in asked_ lets only the first ask through until
// collect_made clears it.
void LabelCache::ask(const Key& key, float size, std::uint32_t top, std::uint32_t bottom) {
    if (!worker_ || !asked_.emplace(key, true).second) return;
    ++asked_total_;
    worker_->ask({key.text, size, key.outline, top, bottom, key.selected});
}

// Rebuilds the key from the ask, field by field as draw_wheel builds it, or the row would never
// find its picture. Clearing the mark in asked_ lets a label whose picture was dropped be asked
// for again.
void LabelCache::collect_made() {
    if (!worker_) return;
    for (auto& made : worker_->take_made()) {
        Key key{std::move(made.ask.text), std::bit_cast<std::uint32_t>(made.ask.size), std::uint8_t(made.ask.outline),
                made.ask.selected};
        asked_.erase(key);
        // Pictures no frame takes (a row scrolled away meanwhile) are let
        // go rather than gathered without end.
        if (prerendered_.size() >= kCapacity) prerendered_.clear();
        prerendered_.insert_or_assign(std::move(key), std::move(made.image));
    }
}

namespace {

// x and y are the top left corner, also for a rotated sprite. The colour fields keep the defaults
// of Sprite.
vlm_renderer::Sprite sprite_at(float x, float y, float w, float h, TextureId tex, float alpha, float rotation) {
    vlm_renderer::Sprite s{};
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.a = alpha;
    s.texture = tex;
    s.rotation = rotation;
    return s;
}

}  // namespace

void log_wheel_snapshot(const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                        const WheelPlacement& p, std::atomic<std::uint64_t>& frames) {
    const WheelView view = effective_view(p);
    if (view == WheelView::Normal || records.empty()) return;
    // fetch_add returns the count before this call, so a counter starting at 0 logs on calls 1,
    // 301, 601 and so on. Calls that returned above do not advance it.
    if (frames.fetch_add(1) % 300 != 0) return;
    const float box_w = (p.view == WheelView::Vertical ? 0.378f : 0.22f) * p.sw;
    const float box_h = (view == WheelView::Vertical ? 0.185f : 0.12f) * p.sh;
    auto joined = [](float a, float b) { return fmt::format("{}x{}", int(a), int(b)); };
    vlm::log::warn("vlm_vizodu", "VERT_SNAPSHOT_START",
                   {{"screen", joined(p.sw, p.sh)}, {"box_", joined(box_w, box_h)}});
    for (const auto& r : records) {
        const std::string name = r.item < wheel.items.size() ? wheel.items[r.item].name : std::string();
        vlm::log::warn("vlm_vizodu", "VERT_SNAPSHOT_ITEM",
                       {{"name", vlm::text::debug_quote(name)},
                        {"sel", r.is_center ? "true" : "false"},
                        {"draw", joined(r.width, r.height)},
                        {"center_x", r.x},
                        {"left_x", r.x - r.width / 2.0f},
                        {"right_x", r.x + r.width / 2.0f},
                        {"pos_y", r.y},
                        {"alpha", r.alpha}});
    }
    vlm::log::warn("vlm_vizodu", "VERT_SNAPSHOT_END");
}

namespace {
// The gap a name label keeps from its box's left edge and the screen's right edge.
constexpr float kLabelMargin = 4.0f;
// Infinity drops out of std::min and stays infinite when divided by a label's size, so a side
// without a neighbour needs no special case.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// How far a name label may reach from its row's centre towards the row
// before and the row after (up and down; left and right on a horizontal
// wheel) before it meets theirs: the gap to each visible neighbouring row
// is shared in proportion to the two boxes, so the selected entry's larger
// label gets the larger share. Rows past the end of the arc fold back over
// the last ones as they fade and bound nobody.
struct RowRoom {
    float before = kUnbounded, after = kUnbounded;
};
// Neighbours are found by their row offset, one away from this row's, not by their place in
// records, which virtual pinball reorders. With boxes 60 and 40 high and centres 50 apart, this
// row gets 30 and the other 20, so the two labels meet without overlapping.
RowRoom row_room(const std::vector<WheelDrawRecord>& records, std::size_t i, bool across, float arc_end) {
    RowRoom room;
    const auto& me = records[i];
    const float mine = across ? me.width : me.height;
    const float at = across ? me.x : me.y;
    for (std::size_t j = 0; j < records.size(); ++j) {
        const auto& other = records[j];
        if (j == i || other.alpha <= 0.02f || std::fabs(std::fabs(other.row - me.row) - 1.0f) > 0.01f) continue;
        if (std::fabs(other.row) > arc_end) continue;
        const float theirs = across ? other.width : other.height;
        const float gap = (across ? other.x : other.y) - at;
        // Rows lying almost on top of one another would leave a share near zero and shrink the
        // label to nothing; two boxes without size would divide by zero.
        if (std::fabs(gap) < 0.5f || mine + theirs <= 0.0f) continue;
        const float share = std::fabs(gap) * mine / (mine + theirs);
        if (gap < 0.0f) room.before = std::min(room.before, share);
        else room.after = std::min(room.after, share);
    }
    return room;
}
}  // namespace

// Sends the pointer and the rows to the sink. Textures pushed out of the label cache on the way
// are added to released, and the caller frees them.
void draw_wheel(DrawSink& sink, const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                const WheelPlacement& p, const WheelDrawState& state, LabelCache& labels,
                std::vector<TextureId>& released) {
    if (state.pointer) {
        const auto& pt = state.pointer_at;
        sink.overlay_sprite(sprite_at(pt.x, pt.y, pt.w, pt.h, *state.pointer, state.wheel_alpha, pt.rotation));
    }
    static std::atomic<std::uint64_t> process_frames{0};
    log_wheel_snapshot(records, wheel, p, state.snapshot_frames ? *state.snapshot_frames : process_frames);
    const bool centred = effective_view(p) != WheelView::Normal;
    // Rows follow one another down the screen, or across it on a
    // horizontal wheel; on the normal arc the rows past its end fold back.
    const bool across = effective_view(p) == WheelView::Horizontal;
    const float arc_end = effective_view(p) == WheelView::Normal ? float(wheel.visible_half) + 0.01f : kUnbounded;
    // Before the rows, so that pictures finished since the last frame are shown in this one.
    labels.collect_made();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& r = records[index];
        // x is the middle of the entry in the centred views but its right edge on the normal arc.
        const float left = centred ? r.x - r.width / 2.0f : r.x - r.width;
        const float top = r.y - r.height / 2.0f;
        const float a = r.alpha * state.wheel_alpha;
        if (r.has_art) {
            sink.overlay_sprite(sprite_at(left, top, r.width, r.height, r.art, a, r.rotation));
            continue;
        }
        const std::string name = r.item < wheel.items.size() ? wheel.items[r.item].name : std::string();
        // Past the arc's end a fading row lies over the last ones: its name
        // comes once it is on the arc.
        if (name.empty() || std::fabs(r.row) > arc_end) continue;
        const bool sel = r.is_center;
        // The text size follows the row's height within limits: a row 50 high gives 55 when
        // selected and 41 otherwise.
        const float size = sel ? std::clamp(1.1f * r.height, 22.0f, 62.0f) : std::clamp(0.82f * r.height, 16.0f, 46.0f);
        // A name stays on the screen: it wraps within the room left before
        // the screen's right edge, and a line still wider is drawn smaller.
        const float room = p.sw - kLabelMargin - (left + kLabelMargin);
        if (room <= 0.0f) continue;
        // A label fits its row: it wraps and shrinks so that it stays clear
        // of the labels of the rows beside it.
        const RowRoom row = row_room(records, index, across, arc_end);
        // On a horizontal wheel the label is centred in its box and grows equally both ways, so
        // the tighter side counts twice: 120 before and 90 after leave 180.
        const float wide = across ? std::min(room, 2.0f * std::min(row.before, row.after)) : room;
        const float max_w = std::min(1.2f * r.width - (sel ? 16.0f : 8.0f), wide);
        if (max_w <= 0.0f) continue;
        // Outline and colours depend on sel alone. The key holds no colours, so a colour that
        // depended on anything else would bring up a picture made with the wrong one.
        const std::uint8_t outline = sel ? 3 : 2;
        const std::uint32_t top_c = text_colour(sel ? 0xFFDC78 : 0xD2AA5A);
        const std::uint32_t bottom_c = text_colour(sel ? 0xFFFFFF : 0xE1D2C8);
        // A label not made yet is asked of the worker: its row goes
        // without it until the picture is in.
        bool waiting = false;
        // Looks for a texture, then for a picture made earlier, and only then has one made, by the
        // worker if there is one and otherwise on the spot. Empty pictures and failed uploads are
        // not cached, so the next call tries again.
        auto label = [&](const std::string& line) -> std::optional<TextureId> {
            LabelCache::Key key{line, std::bit_cast<std::uint32_t>(size), outline, sel};
            if (auto id = labels.find(key)) return id;
            auto prerendered = labels.take_prerendered(key);
            if (!prerendered && labels.in_background()) {
                labels.ask(key, size, top_c, bottom_c);
                waiting = true;
                return std::nullopt;
            }
            auto image = prerendered ? std::move(*prerendered) : sink.render_label(line, size, outline, top_c, bottom_c);
            if (image.width == 0 || image.height == 0) return std::nullopt;
            auto id = sink.upload(image);
            if (id) labels.insert(std::move(key), *id, released);
            return id;
        };
        auto width_of = [&](const std::string& line) {
            auto id = label(line);
            auto sz = id ? sink.texture_size(*id) : std::nullopt;
            return sz ? float(sz->first) : 0.0f;
        };
        // The lines follow from the text and the room alone, so the frame
        // knows them before any picture is made.
        const auto lines = wrap_label_lines(name, size, max_w);
        float widest = 0.0f;
        // Runs through all the lines even if the first is missing, so the worker is asked for the
        // whole name in one frame.
        for (const auto& line : lines) widest = std::max(widest, width_of(line));
        // A name appears complete or not at all, never with only some of its lines.
        if (waiting) continue;
        float shrink = widest > wide ? wide / widest : 1.0f;
        const float n = float(lines.size());
        if (!across && !lines.empty()) {
            // The block reaches half its nominal height above the row's
            // centre, and down to the bottom of its last line's picture.
            auto last = label(lines.back());
            const auto last_size = last ? sink.texture_size(*last) : std::nullopt;
            // Two lines at size 40 have a nominal height of 82.4, so above is 41.2. If the last
            // picture is 50 high, below is 42.4 + 50 - 41.2 = 51.2, and 32 of room after the row
            // gives a shrink of 0.625.
            const float above = (n * size + (n - 1.0f) * 0.06f * size) / 2.0f;
            const float below = (n - 1.0f) * 1.06f * size + (last_size ? float(last_size->second) : size) - above;
            if (above > 0.0f) shrink = std::min(shrink, row.before / above);
            if (below > 0.0f) shrink = std::min(shrink, row.after / below);
        }
        // Written as a negation so that a NaN is rejected as well as zero.
        if (!(shrink > 0.0f)) continue;
        const float block = shrink * (n * size + (n - 1.0f) * 0.06f * size);
        float y = top + (r.height - block) / 2.0f;
        for (const auto& line : lines) {
            auto id = label(line);
            auto sz = id ? sink.texture_size(*id) : std::nullopt;
            if (sz) {
                const float tw = shrink * float(sz->first), th = shrink * float(sz->second);
                // Centred in the box, then kept off the box's left edge and the screen's right
                // edge. Both margins can hold, as shrink has already brought every line within
                // room.
                const float x = std::min(std::max(left + (r.width - tw) / 2.0f, left + kLabelMargin),
                                         p.sw - kLabelMargin - tw);
                sink.overlay_sprite(sprite_at(x, y, tw, th, *id, a, 0.0f));
            }
            // Advances also for a line without a picture, so the lines after it keep their places.
            y += 1.06f * size * shrink;
        }
    }
}

namespace {

// Draws nowhere: each label picture "uploaded" is kept under a number of
// its own, which stands for its texture.
class PrerenderSink final : public DrawSink {
public:
    void overlay_sprite(const vlm_renderer::Sprite&) override {}
    void main_sprite(const vlm_renderer::Sprite&) override {}
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override {
        // Numbers start at 1, so number n is images[n - 1] and 0 stands for no texture.
        if (id == 0 || id > images.size()) return std::nullopt;
        return std::pair{images[id - 1].width, images[id - 1].height};
    }
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override {
        images.push_back(image);
        return TextureId(images.size());
    }
    vlm_renderer::RgbaImage render_label(const std::string& text, float size, std::uint32_t outline,
                                         std::uint32_t top, std::uint32_t bottom) override {
        return vlm_renderer::render_text_gradient(text, size, outline, top, bottom);
    }
    std::vector<vlm_renderer::RgbaImage> images;
};

}  // namespace

// Runs draw_wheel itself so that wrapping, sizes and keys match those of the later real frame,
// which then only has to upload. The records must have the same heights as in that frame, as the
// exact size is part of the key. The maps of labels take no lock, so no other thread may use it
// meanwhile.
void prerender_wheel_labels(const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                            const WheelPlacement& p, LabelCache& labels) {
    PrerenderSink sink;
    // A cache of its own without a worker, so each label is rendered before draw_wheel returns.
    // What it evicts are mere numbers and need no release.
    LabelCache made;
    std::vector<TextureId> evicted;
    std::atomic<std::uint64_t> no_snapshot{1};  // not a multiple of 300: logs nothing
    WheelDrawState state;
    state.snapshot_frames = &no_snapshot;
    draw_wheel(sink, records, wheel, p, state, made, evicted);
    for (const auto& [key, id] : made.entries())
        labels.add_prerendered(key, std::move(sink.images[id - 1]));
}

namespace {

vlm_renderer::Sprite full_screen(float sw, float sh, TextureId tex, float r, float g, float b) {
    vlm_renderer::Sprite s = sprite_at(0, 0, sw, sh, tex, 1.0f, 0.0f);
    s.r = r;
    s.g = g;
    s.b = b;
    return s;
}

}  // namespace

// The backdrop goes first; without a frame the screen stays black.
void draw_intro_frame(DrawSink& sink, float sw, float sh, TextureId white, std::optional<TextureId> frame) {
    sink.main_sprite(full_screen(sw, sh, white, 0, 0, 0));
    if (frame) sink.main_sprite(full_screen(sw, sh, *frame, 1, 1, 1));
}

void draw_no_databases(DrawSink& sink, float sw, float sh, TextureId white, std::optional<TextureId> logo,
                       const std::array<std::optional<TextureId>, 3>& texts) {
    sink.main_sprite(full_screen(sw, sh, white, 0, 0, 0));
    auto size_of = [&](std::optional<TextureId> id) -> std::pair<float, float> {
        auto sz = id ? sink.texture_size(*id) : std::nullopt;
        return sz ? std::pair{float(sz->first), float(sz->second)} : std::pair{0.0f, 0.0f};
    };
    auto [tw, th] = size_of(logo);
    // Fits the logo into half the width and 45% of the height and never enlarges it. On 1920x1080
    // a 1200x600 logo gets min(0.8, 0.81, 1) = 0.8, so 960x480; a missing logo gets 0.
    const float scale = tw > 0 && th > 0 ? std::min({0.5f * sw / tw, 0.45f * sh / th, 1.0f}) : 0.0f;
    const float lw = tw * scale, lh = th * scale;
    const float h1 = size_of(texts[0]).second, h2 = size_of(texts[1]).second, h3 = size_of(texts[2]).second;
    // The gaps repeat those in kLines, and a change to one must be made in the other or the block
    // is off centre. They count even when a text is missing.
    const float total = lh + 64.8f + h1 + 43.2f + h2 + 32.4f + h3;
    const float top = std::max((sh - total) / 2.0f, 0.0f);
    if (logo && lh > 0) sink.main_sprite(sprite_at(std::max((sw - lw) / 2.0f, 0.0f), top, lw, lh, *logo, 1.0f, 0.0f));
    struct Line {
        float gap_before;
        float r, g, b, a;
    };
    static constexpr Line kLines[] = {{64.8f, 1, 1, 1, 1}, {43.2f, 0.2f, 0.85f, 1.0f, 0.95f}, {32.4f, 0.75f, 0.75f, 0.78f, 0.75f}};
    float y = top + lh;
    for (std::size_t i = 0; i < 3; ++i) {
        y += kLines[i].gap_before;
        auto [w, h] = size_of(texts[i]);
        if (texts[i] && h > 0) {
            // Centred, but a text wider than the screen starts 12 pixels in and runs off the right
            // side, so its beginning can be read.
            vlm_renderer::Sprite s = sprite_at(std::max((sw - w) / 2.0f, 12.0f), y, w, h, *texts[i], kLines[i].a, 0.0f);
            s.r = kLines[i].r;
            s.g = kLines[i].g;
            s.b = kLines[i].b;
            sink.main_sprite(s);
        }
        y += h;
    }
}


void RendererDrawSink::overlay_sprite(const vlm_renderer::Sprite& s) { r_.draw_overlay_sprite(s); }
void RendererDrawSink::main_sprite(const vlm_renderer::Sprite& s) { r_.draw_sprite(s); }
std::optional<std::pair<std::uint32_t, std::uint32_t>> RendererDrawSink::texture_size(TextureId id) const {
    return r_.textures().texture_size(id);
}
std::optional<TextureId> RendererDrawSink::upload(const vlm_renderer::RgbaImage& image) {
    return r_.upload_rgba(image.pixels, image.width, image.height);
}
// Must stay the same call as in PrerenderSink, so that a label looks alike whichever way it was
// made.
vlm_renderer::RgbaImage RendererDrawSink::render_label(const std::string& text, float size, std::uint32_t outline,
                                                       std::uint32_t top, std::uint32_t bottom) {
    return vlm_renderer::render_text_gradient(text, size, outline, top, bottom);
}
vlm_renderer::RgbaImage RendererDrawSink::render_plain(const std::string& text, float size) {
    return vlm_renderer::render_text(text, size);
}

}  // namespace vlm_vizodu
