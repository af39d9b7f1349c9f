// Display lists, the timeline and the Cairo rasteriser.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "vizodu/swf-runtime/src/movie.h"
#include "vizodu/swf-runtime/src/script.h"
#include "vizodu/swf-runtime/src/timeline_state.h"

namespace vlm_swf_runtime {

// Composes two transforms so that n acts first and this one second, which is why callers write
// parent * child. The translation shows it: with a = d = 2 and tx = 10 here, and n.tx = 5, the
// result's tx is 2 * 5 + 10 = 20.
Matrix Matrix::operator*(const Matrix& n) const {
    Matrix r;
    r.a = a * n.a + c * n.b;
    r.b = b * n.a + d * n.b;
    r.c = a * n.c + c * n.d;
    r.d = b * n.c + d * n.d;
    r.tx = a * n.tx + c * n.ty + tx;
    r.ty = b * n.tx + d * n.ty + ty;
    return r;
}

// Composes like Matrix: the result applies n first, then this transform, so v becomes mult *
// (n.mult * v + n.add) + add. With mult 0.5 and add 10 outside, and mult 1 and add 20 inside, the
// result is mult 0.5 and add 0.5 * 20 + 10 = 20.
ColorTransform ColorTransform::operator*(const ColorTransform& n) const {
    ColorTransform r;
    for (int i = 0; i < 4; ++i) {
        r.mult[i] = mult[i] * n.mult[i];
        r.add[i] = mult[i] * n.add[i] + add[i];
    }
    return r;
}

// Works on straight, not premultiplied, channels. Each is rounded and then clamped, so 200 with
// mult 1.5 gives 300 and ends as 255 instead of wrapping round in the uint8_t.
Rgba ColorTransform::apply(Rgba c) const {
    auto ch = [&](uint8_t v, int i) { return uint8_t(std::clamp(std::lround(v * mult[i] + add[i]), 0L, 255L)); };
    return Rgba{ch(c.r, 0), ch(c.g, 1), ch(c.b, 2), ch(c.a, 3)};
}

// Compares exactly, without a tolerance: a transform that is only nearly neutral takes the slower
// per-pixel copy in bitmap_surface().
bool ColorTransform::identity() const {
    for (int i = 0; i < 4; ++i)
        if (mult[i] != 1 || add[i] != 0) return false;
    return true;
}

// The library is bound on the first call and the outcome is kept in a static, a failure included,
// so a later call returns the same error without trying again.
const vlm::Result<CairoApi>& load_cairo() {
    static const auto api = vlm::platform::load_library_api<CairoApi>(
        VLM_CAIRO_SONAME, [](auto& bind, CairoApi& api) { VLM_CAIRO_FUNCTIONS(VLM_LIBRARY_BIND) });
    return api;
}

// Turns a whole SWF file into a movie that players can share. Each stage returns its own error and
// stops the ones after it, and a missing rasteriser fails the load before any byte is looked at.
vlm::Result<std::shared_ptr<const Movie>> load_movie(Bytes file, const Limits& limits) {
    if (const auto& loaded = load_cairo(); !loaded)
        return vlm::fail(vlm::Error("SWF rasteriser unavailable", loaded.error()));
    // The tag counts are checked against the limits before read_container() and parse_movie()
    // spend work on the file.
    if (auto counted = check_tag_counts(file, limits); !counted) return std::unexpected(counted.error());
    auto body = read_container(file, limits);
    if (!body) return std::unexpected(body.error());
    // file[3] is the version byte that follows the three signature bytes of an SWF header. It is
    // taken from the raw file, since that part of the header is not compressed.
    auto movie = parse_movie(*body, file[3], limits);
    if (!movie) return std::unexpected(movie.error());
    return std::shared_ptr<const Movie>(std::move(*movie));
}

MovieInfo movie_info(const Movie& movie) { return movie.info; }

namespace {

// Upper bound of either viewport side in pixels. The Impl constructor clamps to 1..4096, so a
// request for 0 x 9000 becomes 1 x 4096.
constexpr uint32_t kMaxSide = 4096;
// How many gotos may follow from one another out of a single queued action. control() hands each
// goto one less, and at 0 the jump is dropped, which ends two frames that keep sending the
// playhead to each other.
constexpr int kMaxGotoChain = 16;

using display::Instance;
using display::TimelineState;

// Dereferences the box's timeline without a check. Code that holds a box across script runs tests
// box.timeline first, as run_pending() and find_button() do.
TimelineState& state_of(script::ClipBox& box) { return *static_cast<TimelineState*>(box.timeline); }

// Folds ASCII letters only, so it does not depend on the locale and other bytes must match
// exactly.
bool lower_equal(std::string_view a, std::string_view b) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return low(x) == low(y); });
}

// A button on the display list, found again by where it was placed.
struct ButtonRef {
    // Weak, so remembering a hovered or pressed button does not keep its clip alive. find_button()
    // treats an expired parent as no button.
    std::weak_ptr<script::ClipBox> parent;
    uint16_t depth = 0;
    // The tick at which the instance was placed. It tells a button apart from one put at the same
    // depth in a later frame, so an old press is not carried over to the new button.
    uint64_t born = 0;
    // The two owner_before tests ask whether both weak pointers share one control block. Unlike
    // comparing locked pointers, this still tells two different parents apart after both have
    // expired.
    bool operator==(const ButtonRef& o) const {
        return depth == o.depth && born == o.born && !parent.owner_before(o.parent) && !o.parent.owner_before(parent);
    }
};

// The base of all the blends below. t is not clamped here, so the overloads that round into a byte
// rely on callers passing 0 to 1.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
Rgba lerp(Rgba a, Rgba b, double t) {
    auto c = [&](uint8_t x, uint8_t y) { return uint8_t(std::lround(lerp(x, y, t))); };
    return Rgba{c(a.r, b.r), c(a.g, b.g), c(a.b, b.b), c(a.a, b.a)};
}
Matrix lerp(const Matrix& a, const Matrix& b, double t) {
    return Matrix{lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t), lerp(a.d, b.d, t), lerp(a.tx, b.tx, t),
                  lerp(a.ty, b.ty, t)};
}
// Starts from a copy of a, so what is not blended, such as the kind and the spread, is a's. Stops
// are paired by index, and stops of a beyond b's count keep a's values.
FillStyle lerp(const FillStyle& a, const FillStyle& b, double t) {
    FillStyle r = a;
    r.colour = lerp(a.colour, b.colour, t);
    r.matrix = lerp(a.matrix, b.matrix, t);
    r.focal = lerp(a.focal, b.focal, t);
    for (size_t i = 0; i < r.stops.size() && i < b.stops.size(); ++i) {
        r.stops[i].offset = lerp(a.stops[i].offset, b.stops[i].offset, t);
        r.stops[i].colour = lerp(a.stops[i].colour, b.stops[i].colour, t);
    }
    return r;
}

// Builds the in-between shape for t from 0 (start) to 1 (end). Fills, lines, runs and edges are
// paired by index, and the loops stop at the shorter side, so start items without a partner stay
// as they are. Structure comes from the start shape: which style a run uses and whether an edge is
// curved do not change with t.
Shape morph_at(const MorphShape& m, double t) {
    Shape s = m.start;
    for (size_t i = 0; i < s.fills.size() && i < m.end.fills.size(); ++i) s.fills[i] = lerp(m.start.fills[i], m.end.fills[i], t);
    for (size_t i = 0; i < s.lines.size() && i < m.end.lines.size(); ++i) {
        s.lines[i].width = lerp(m.start.lines[i].width, m.end.lines[i].width, t);
        s.lines[i].colour = lerp(m.start.lines[i].colour, m.end.lines[i].colour, t);
    }
    for (size_t i = 0; i < s.runs.size() && i < m.end.runs.size(); ++i)
        for (size_t j = 0; j < s.runs[i].edges.size() && j < m.end.runs[i].edges.size(); ++j) {
            Edge& e = s.runs[i].edges[j];
            const Edge& a = m.start.runs[i].edges[j];
            const Edge& b = m.end.runs[i].edges[j];
            e.x0 = lerp(a.x0, b.x0, t);
            e.y0 = lerp(a.y0, b.y0, t);
            e.x1 = lerp(a.x1, b.x1, t);
            e.y1 = lerp(a.y1, b.y1, t);
            e.cx = lerp(a.cx, b.cx, t);
            e.cy = lerp(a.cy, b.cy, t);
        }
    return s;
}

// The field order agrees because both map x to a*x + c*y + tx and y to b*x + d*y + ty.
cairo_matrix_t to_cairo(const Matrix& m) { return cairo_matrix_t{m.a, m.b, m.c, m.d, m.tx, m.ty}; }

}  // namespace

struct Player::Impl final : script::Host {
    // Viewport size in pixels, at least 1 each after the constructor's clamp, so the fit
    // computations have a real area to work with.
    uint32_t width = 1, height = 1;
    // Held for the player's whole life: timelines and queued actions point straight into its
    // frames. It may be null, and then there is no machine either.
    std::shared_ptr<const Movie> movie;
    Limits limits;
    std::optional<Rgba> bg_override;
    cairo_surface_t* surface = nullptr;
    // The movie's main timeline. It has no parent, which is how the walks up the tree know where
    // to stop.
    TimelineState root;
    // What scripts set on the root (_x, _alpha, _visible...), drawn as an
    // instance's are.
    Instance root_instance;
    // Frames run so far. The constructor builds the first frame at tick 0 and run_frame() counts
    // up from there; it stamps Instance::born and drives now_ms().
    uint64_t tick = 0;
    // Live instances across all timelines, with one more for each sprite a button shows. place()
    // adds and count_removed() subtracts, and the two must count the same things or the limit
    // drifts.
    uint32_t instances = 0;
    // This frame's work, against the limits; the first budget gone over.
    uint64_t edges_drawn = 0;
    uint32_t placed = 0, actions_run = 0, replayed = 0;
    // Once set it is not cleared in this class: later frames stop early in run_frame(), pointer
    // events are ignored and draw_list() draws nothing more.
    std::optional<std::string> over;
    // Keeps the first message only, so follow-on failures cannot hide which budget ran out first.
    void go_over(const char* what, uint64_t budget) {
        if (!over) over = fmt::format("more than {} {} in a frame", budget, what);
    }
    // Script output waiting for take_traces(), oldest first.
    std::deque<std::string> traces;
    // Sum of the sizes in traces plus one for each entry, so that empty lines count too and cannot
    // pile up without bound. It must change together with traces.
    size_t trace_bytes = 0;
    static constexpr size_t kMaxTraceBytes = size_t(64) << 10;
    bool quit = false;

    // Appends first and then drops the oldest lines until at most 64 KiB remain. A single text
    // longer than that pushes out everything, itself included.
    void trace(const std::string& text) override {
        traces.push_back(text);
        trace_bytes += text.size() + 1;
        while (trace_bytes > kMaxTraceBytes && !traces.empty()) {
            trace_bytes -= traces.front().size() + 1;
            traces.pop_front();
        }
    }
    // Only quit is acted on, in any letter case, and its argument is ignored. The request is just
    // recorded for the embedder to read through quit_asked().
    void fscommand(const std::string& command, const std::string&) override {
        if (lower_equal(command, "quit")) quit = true;
    }
    // Movie time: the frames run at the movie's rate (12 when it names none).
    double now_ms() override {
        const double rate = movie && movie->info.frame_rate > 0 ? movie->info.frame_rate : 12.0;
        return double(tick) * 1000.0 / rate;
    }

    std::unique_ptr<script::Machine> machine;

    // Shows the movie's first frame and runs its scripts, so a new player can be drawn without a
    // call to run_frame(). The machine has to exist before goto_frame(), because queue_event()
    // asks it about handlers, and the queued actions may run only after the display list is
    // complete.
    Impl(uint32_t w, uint32_t h, std::shared_ptr<const Movie> m, const Limits& l)
        : width(std::clamp<uint32_t>(w, 1, kMaxSide)), height(std::clamp<uint32_t>(h, 1, kMaxSide)),
          movie(std::move(m)), limits(l) {
        if (movie) {
            script::MachineLimits ml;
            ml.steps_per_run = limits.max_actions_per_frame;
            machine = std::make_unique<script::Machine>(*this, movie->info.version, ml);
            root.tl = &movie->root;
            // Gives the root an owner as sprites have one, so property() and set_property() need
            // no special case for it.
            root.owner = &root_instance;
            goto_frame(root, 0, kMaxGotoChain, true);
            run_pending();
        }
    }
    // Timelines are released first, while the other members they may still reach are alive. Cairo
    // objects go last, and cairo() is called only if there is something to destroy, so a player
    // that made no surface does not touch the library here.
    ~Impl() {
        dying.clear();
        root.list.clear();
        drop_gradients();
        if (surface) cairo().cairo_surface_destroy(surface);
    }

    // The viewport's surface, made when first drawn or read: a player that
    // never draws (the cabinet's seed player) never opens the rasteriser.
    // False when it cannot be opened.
    bool has_surface() {
        if (surface) return true;
        if (!load_cairo()) return false;
        surface = cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
        return true;
    }

    // ----- timeline -----

    // The definition of `id` read before definition number `seq`; the
    // first one when all came later.
    const Character* character(uint16_t id, uint32_t seq = UINT32_MAX) const {
        auto it = movie->characters.find(id);
        if (it == movie->characters.end() || it->second.empty()) return nullptr;
        for (auto v = it->second.rbegin(); v != it->second.rend(); ++v)
            if (v->first < seq) return &v->second;
        return &it->second.front().second;
    }
    // The definition number that bitmap fills are resolved against while drawing. draw_instance()
    // sets it to the instance's version and puts it back afterwards.
    uint32_t draw_seq = UINT32_MAX;

    // Walks from s itself upwards. The test on s->parent leaves out the root, which is not a
    // sprite and so has no character id to match.
    bool is_ancestor(const TimelineState* s, uint16_t id) const {
        for (; s; s = s->parent)
            if (s->id == id && s->parent) return true;
        return false;
    }

    // Takes an instance and everything below it off the count, the mirror of what place() added:
    // one for the instance, one for each sprite timeline of a button, then their contents. It must
    // see the instance before it is moved from, while its timelines are still attached.
    void count_removed(const Instance& inst) {
        if (instances > 0) --instances;
        auto below = [&](const TimelineState& t) {
            for (auto& [d, child] : t.list) count_removed(child);
        };
        if (inst.sprite) below(*inst.sprite);
        for (const auto& part : inst.parts)
            if (part) {
                if (instances > 0) --instances;
                below(*part);
            }
    }

    // Timelines taken off the display lists this frame: kept until the
    // frame's scripts have run, so unload handlers still see their clip
    // and no script holds a timeline that is gone.
    std::deque<Instance> dying;

    // Flags the whole subtree. From then on queue_event() refuses new events for it, unload
    // excepted, and run_pending() skips its frame actions.
    static void mark_removed(TimelineState& t) {
        t.removed = true;
        for (auto& [d, inst] : t.list) {
            if (inst.sprite) mark_removed(*inst.sprite);
            for (auto& part : inst.parts)
                if (part) mark_removed(*part);
        }
    }

    // Empties a depth; an empty one is left alone. Plain instances vanish at once, but one with
    // timelines is moved to dying, where it lives until run_pending() ends. No script runs here,
    // the unload handlers are only queued.
    void remove(TimelineState& s, uint16_t depth) {
        auto it = s.list.find(depth);
        if (it == s.list.end()) return;
        count_removed(it->second);
        if (it->second.sprite || !it->second.parts.empty()) {
            Instance& gone = dying.emplace_back(std::move(it->second));
            if (gone.sprite) {
                // The timeline's owner pointed at the map entry erased below. Without the new
                // pointer, an unload handler that reads a property would follow a dangling one.
                gone.sprite->owner = &gone;
                mark_removed(*gone.sprite);
                queue_unload(*gone.sprite);
            }
            // Button sprites have no owner to update and get no unload event; they are only
            // flagged.
            for (auto& part : gone.parts)
                if (part) mark_removed(*part);
        }
        // The entry is erased after its content was moved out, so the pointer in it is already
        // void and destroying it frees no timeline.
        s.list.erase(it);
    }

    // The unload handlers of a timeline leaving the stage, its own before
    // those of the sprites it holds.
    void queue_unload(TimelineState& t) {
        // The last argument lets the event through even though mark_removed() has already flagged
        // the timeline.
        queue_event(t, kEventUnload, "onUnload", true);
        for (auto& [d, inst] : t.list)
            if (inst.sprite) queue_unload(*inst.sprite);
    }

    // A sprite's timeline shown by `owner` (none inside a button) on `s`,
    // or null where it would nest too deep or hold itself.
    std::unique_ptr<TimelineState> make_timeline(TimelineState& s, uint16_t id, const Sprite& sprite, Instance* owner) {
        // Refuses a sprite that would contain itself at any level, which would otherwise place
        // itself forever. The depth test counts the new level: with max_nesting 4, a timeline at
        // nesting 2 may hold a sprite and one at nesting 3 may not. The caller keeps the instance,
        // which then draws nothing.
        if (s.nesting + 1 >= limits.max_nesting || is_ancestor(&s, id) || s.id == id) return nullptr;
        auto t = std::make_unique<TimelineState>();
        t->tl = &sprite.timeline;
        t->id = id;
        t->nesting = s.nesting + 1;
        // A raw pointer up the tree. It holds because s owns, through its display list, the
        // instance that owns this timeline.
        t->parent = &s;
        t->owner = owner;
        return t;
    }

    // Carries out one place tag in one of three ways: an id without move, or at an empty depth,
    // creates an instance; an id with move swaps the character of the one there; no id only
    // changes attributes. A tag without an id at an empty depth does nothing. Attributes the tag
    // leaves out keep their value.
    void place(TimelineState& s, const PlaceTag& p) {
        auto it = s.list.find(p.depth);
        Instance* inst = it == s.list.end() ? nullptr : &it->second;
        bool created = false;
        if (p.id && (!inst || !p.move)) {
            // A new character at this depth.
            const Character* ch = character(*p.id, p.version);
            if (!ch) return;
            // The size limits apply only to an empty depth. A replacement frees one entry before
            // it takes one, so it is let through even when the list is full.
            if (!inst && (s.list.size() >= limits.max_display_entries || instances >= limits.max_instances)) return;
            if (over) return;
            if (++placed > limits.max_places_per_frame) return go_over("instances placed", limits.max_places_per_frame);
            // Has to come after the checks above: when a limit refuses the new character, the old
            // instance stays on the stage.
            if (inst) remove(s, p.depth);
            Instance fresh;
            fresh.id = *p.id;
            fresh.version = p.version;
            fresh.ch = *ch;
            // advance() skips instances born in the current tick, so a new sprite shows its first
            // frame for one whole frame before it moves on.
            fresh.born = tick;
            fresh.events = p.clip_actions;
            // inst stays valid while further entries are added, and the sprite's owner field
            // relies on the same: it points at this entry until remove() moves the instance away.
            inst = &s.list.emplace(p.depth, std::move(fresh)).first->second;
            ++instances;
            created = true;
            if (const auto* sp = std::get_if<std::shared_ptr<Sprite>>(ch)) {
                inst->sprite = make_timeline(s, *p.id, **sp, inst);
            } else if (const auto* bt = std::get_if<std::shared_ptr<Button>>(ch)) {
                // The sprites a button shows play as the button's parent does.
                const auto& records = (*bt)->records;
                // parts runs parallel to the button's records. A slot stays null for a record that
                // is no sprite, whose nesting was refused, or that met the instance limit, and
                // readers must test for that.
                inst->parts.resize(records.size());
                for (size_t i = 0; i < records.size(); ++i) {
                    const Character* rc = character(records[i].id, (*bt)->version);
                    const auto* rs = rc ? std::get_if<std::shared_ptr<Sprite>>(rc) : nullptr;
                    if (!rs || instances >= limits.max_instances) continue;
                    // These timelines get no owner, so scripts read default properties from them
                    // and cannot set any.
                    inst->parts[i] = make_timeline(s, records[i].id, **rs, nullptr);
                    if (inst->parts[i]) ++instances;
                }
            }
        } else if (p.id && inst && p.move) {
            const Character* ch = character(*p.id, p.version);
            // Swaps the character in place, keeping depth, born and state, but only where neither
            // the old nor the new one is a sprite. Changing a running timeline under its instance
            // is ruled out; the attributes below still apply.
            if (ch && !std::holds_alternative<std::shared_ptr<Sprite>>(*ch) && !inst->sprite) {
                inst->id = *p.id;
                inst->version = p.version;
                inst->ch = *ch;
            }
        }
        if (!inst) return;
        // Once a script has set position, scale or rotation, the timeline no longer moves this
        // instance. The colour transform has its own flag, so a scripted alpha leaves timeline
        // motion alone.
        if (p.matrix && !inst->script_matrix) inst->matrix = *p.matrix;
        if (p.cxform && !inst->script_cxform) inst->cxform = *p.cxform;
        if (p.ratio) inst->ratio = *p.ratio;
        if (p.name) inst->name = *p.name;
        if (p.clip_depth) inst->clip_depth = *p.clip_depth;
        if (!created) return;
        if (inst->sprite) {
            // The first frame is queued before the load event, so a handler defined by that
            // frame's actions exists by the time onLoad is looked up.
            goto_frame(*inst->sprite, 0, kMaxGotoChain, true);
            queue_event(*inst->sprite, kEventLoad, "onLoad");
        }
        for (auto& part : inst->parts)
            if (part) goto_frame(*part, 0, kMaxGotoChain, true);
    }

    // Applies only the display changes of frame f, in tag order. Its action lists are left to
    // queue_actions(), which goto_frame() calls for the target frame alone.
    void apply_tags(TimelineState& s, uint32_t f) {
        for (const Control& c : s.tl->frames[f]) {
            if (const auto* p = std::get_if<PlaceTag>(&c))
                place(s, *p);
            else if (const auto* r = std::get_if<RemoveTag>(&c))
                remove(s, r->depth);
        }
    }

    // What the timeline shows at frame `target` when played from its
    // start: for each depth, the place tag that would make its object as
    // it stands then.
    std::map<uint16_t, PlaceTag> list_at(const TimelineState& s, uint32_t target) {
        std::map<uint16_t, PlaceTag> want;
        for (uint32_t f = 0; f <= target; ++f) {
            // Counted over the whole frame and not for each call, since a script may jump back
            // many times. When the budget runs out, the map returned is incomplete, and rewind()
            // must check over before using it.
            replayed += uint32_t(s.tl->frames[f].size());
            if (replayed > limits.max_tags_replayed_per_frame) {
                go_over("timeline tags replayed", limits.max_tags_replayed_per_frame);
                return want;
            }
            for (const Control& c : s.tl->frames[f]) {
                if (const auto* r = std::get_if<RemoveTag>(&c)) {
                    want.erase(r->depth);
                    continue;
                }
                const auto* p = std::get_if<PlaceTag>(&c);
                if (!p) continue;
                auto it = want.find(p->depth);
                if (p->id && (it == want.end() || !p->move)) {
                    PlaceTag& w = want[p->depth] = *p;
                    // Marks the merged tag as a fresh placement, so place() later creates the
                    // object from it.
                    w.move = false;
                    continue;
                }
                if (it == want.end()) continue;
                // A later move is merged field by field: what it names replaces the older value
                // and the rest stays as placed.
                PlaceTag& w = it->second;
                if (p->id) {
                    w.id = p->id;
                    w.version = p->version;
                }
                if (p->matrix) w.matrix = p->matrix;
                if (p->cxform) w.cxform = p->cxform;
                if (p->ratio) w.ratio = p->ratio;
                if (p->name) w.name = p->name;
                if (p->clip_depth) w.clip_depth = p->clip_depth;
            }
        }
        return want;
    }

    // Going back: an object that stays at its depth with the same
    // character keeps its state and takes the place the timeline gives
    // it there; the others go, and what the target frame holds besides
    // is placed.
    void rewind(TimelineState& s, uint32_t target) {
        const auto want = list_at(s, target);
        if (over) return;
        for (auto it = s.list.begin(); it != s.list.end();) {
            const uint16_t depth = it->first;
            Instance& inst = it->second;
            // Advanced before the body runs, because remove() erases the entry for this depth and
            // would invalidate the iterator.
            ++it;
            const auto w = want.find(depth);
            // The id can be read without a test since list_at() creates no entry that lacks one.
            const Character* ch = w == want.end() ? nullptr : character(*w->second.id, w->second.version);
            // True when neither the present nor the wanted character has a timeline of its own.
            // Such an object has no state worth keeping, so a different shape at the same depth
            // can be swapped in place instead of being removed and placed anew.
            const bool plain = ch && !inst.sprite && inst.parts.empty() &&
                               !std::holds_alternative<std::shared_ptr<Sprite>>(*ch) &&
                               !std::holds_alternative<std::shared_ptr<Button>>(*ch);
            if (!ch || (*w->second.id != inst.id && !plain)) {
                remove(s, depth);
                continue;
            }
            const PlaceTag& p = w->second;
            if (plain) {
                inst.id = *p.id;
                inst.version = p.version;
                inst.ch = *ch;
            }
            // Attributes the wanted tag does not name go back to their defaults, or the object
            // would keep a value that a later frame gave it. Values set by a script are kept here
            // as well.
            if (!inst.script_matrix) inst.matrix = p.matrix.value_or(Matrix{});
            if (!inst.script_cxform) inst.cxform = p.cxform.value_or(ColorTransform{});
            inst.ratio = p.ratio.value_or(0);
            inst.clip_depth = p.clip_depth.value_or(0);
            if (p.name) inst.name = *p.name;
        }
        // What stayed keeps its entry and is skipped, so place() meets only empty depths here.
        for (const auto& [depth, p] : want)
            if (!s.list.contains(depth)) place(s, p);
    }

    // The action lists of frames shown and the clip events, run once the
    // display lists are built: a script never changes a list while the
    // timeline walks it.
    struct Pending {
        // Weak, since a clip can go away between queueing and running. run_pending() then skips
        // the entry.
        std::weak_ptr<script::ClipBox> clip;
        // One of controls, list and handler is set in each entry, and run_pending() picks its
        // branch by that. This one points into the movie's frames, which the player's shared
        // pointer keeps alive.
        const std::vector<Control>* controls = nullptr;  // a frame's action lists
        const ActionList* list = nullptr;                 // or a clip event's actions
        // The pointer is stored without copying the text, so callers pass string literals.
        const char* handler = nullptr;                    // or the handler a script set
        int chain = kMaxGotoChain;                        // gotos its actions may still chain
    };
    std::deque<Pending> pending;
    // Entries past 65536 are silently not queued, which bounds memory when many clips and events
    // meet in one frame.
    static constexpr size_t kMaxPending = 1 << 16;

    // Initialisation action lists that have run: each runs once.
    std::unordered_set<const ActionList*> init_done;

    // Queues one entry for the whole frame, and none if it holds no action list. run_pending()
    // then picks the lists out of the controls.
    void queue_actions(TimelineState& s, uint32_t f, int chain) {
        const auto& controls = s.tl->frames[f];
        const bool any = std::any_of(controls.begin(), controls.end(),
                                     [](const Control& c) { return std::holds_alternative<ActionList>(c); });
        if (any && pending.size() < kMaxPending) pending.push_back({s.box, &controls, nullptr, nullptr, chain});
    }

    // The clip's onClipEvent actions for `event`, then the handler of that
    // name its scripts set ("onEnterFrame"). The load handler is looked
    // for when it runs: the clip's first frame, queued before it, may set it.
    void queue_event(TimelineState& s, uint32_t event, const char* handler, bool leaving = false) {
        // A removed timeline hears nothing more, save for the unload events sent with leaving set.
        if (s.removed && !leaving) return;
        if (s.owner && s.owner->events)
            for (const ClipAction& a : *s.owner->events)
                if ((a.events & event) && pending.size() < kMaxPending)
                    pending.push_back({s.box, nullptr, &a.actions, nullptr, kMaxGotoChain});
        // Other handlers are queued only if the function exists at this moment, which saves an
        // entry for each clip in each frame. Load is queued regardless, as it may be defined by
        // actions still ahead in the queue.
        if (handler && machine && (event == kEventLoad || machine->has_function(*s.box, handler)) &&
            pending.size() < kMaxPending)
            pending.push_back({s.box, nullptr, nullptr, handler, kMaxGotoChain});
    }

    // Runs the queue first in, first out, including what the scripts add while it runs, until
    // nothing is left; the goto chain keeps that finite. Call it after the display lists are
    // built, and not from inside a script, since it ends by destroying the removed timelines.
    void run_pending() {
        while (!pending.empty()) {
            // Copied before the pop, because the scripts run below push to the same queue and the
            // front entry is gone by then.
            const Pending p = pending.front();
            pending.pop_front();
            // Over budget, the queue is still emptied but nothing in it runs.
            if (over) continue;
            auto clip = p.clip.lock();
            if (!clip || !clip->timeline) continue;
            if (p.list) {
                machine->run_list(p.list->code, clip, p.chain);
                continue;
            }
            if (p.handler) {
                machine->call_handler(clip, p.handler, p.chain);
                continue;
            }
            // A timeline taken off the stage runs no more frame actions.
            if (state_of(*clip).removed) continue;
            // Two passes over the same frame: initialisation lists first, then the ordinary ones,
            // whatever their order in the tags.
            for (const bool init : {true, false})
                for (const Control& c : *p.controls) {
                    // Asked again before each list, as the one before it may have cost the clip
                    // its timeline.
                    if (!clip->timeline) break;
                    const auto* list = std::get_if<ActionList>(&c);
                    if (!list || list->init != init) continue;
                    // The insert fails for a list that has run before, and the list is skipped.
                    if (init && !init_done.insert(list).second) continue;
                    machine->run_list(list->code, clip, p.chain);
                }
        }
        // Now that no queued script can refer to them, the removed timelines are destroyed. Doing
        // it earlier would take the clip away from its own unload handler.
        dying.clear();
    }

    // Shows frame `target`: forward by applying the frames between, back
    // as rewind() keeps what stays. Only the target's actions run.
    void goto_frame(TimelineState& s, uint32_t target, int chain, bool initial = false) {
        const uint32_t last = uint32_t(s.tl->frames.size() - 1);
        // Frames are counted from 0 here, one less than the number scripts see as the current
        // frame.
        target = std::min(target, last);
        if (!initial && target == s.frame) return;
        // A parent's actions run before those of the sprites it places.
        queue_actions(s, target, chain);
        // On a new timeline s.frame does not yet stand for a shown frame, so the list is built
        // from frame 0, including the target's own tags.
        if (initial) {
            for (uint32_t f = 0; f <= target; ++f) apply_tags(s, f);
        } else if (target < s.frame) {
            rewind(s, target);
        } else {
            for (uint32_t f = s.frame + 1; f <= target; ++f) apply_tags(s, f);
        }
        s.frame = target;
    }

    // ----- what scripts do to timelines -----

    std::shared_ptr<script::ClipBox> root_clip() override { return root.box; }
    // Null for the root, whose timeline has no parent.
    std::shared_ptr<script::ClipBox> parent(script::ClipBox& clip) override {
        TimelineState& s = state_of(clip);
        return s.parent ? s.parent->box : nullptr;
    }
    // Looks at direct children that are sprites and ignores letter case. If two share a name, the
    // one at the lower depth is found, since the list is walked in depth order.
    std::shared_ptr<script::ClipBox> child(script::ClipBox& clip, std::string_view name) override {
        for (auto& [d, inst] : state_of(clip).list)
            if (inst.sprite && lower_equal(inst.name, name)) return inst.sprite->box;
        return nullptr;
    }

    // Playhead commands from scripts. Whether the timeline plays is changed even when the chain is
    // used up; only the jump is withheld. A goto changes the display list at once, while the
    // actions of the frame reached are queued with the reduced chain.
    void control(script::ClipBox& clip, script::FrameControl what, uint32_t frame, const std::string& label, bool play,
                 int chain) override {
        using FC = script::FrameControl;
        TimelineState& s = state_of(clip);
        const uint32_t frames = uint32_t(s.tl->frames.size());
        switch (what) {
            case FC::Stop: s.playing = false; break;
            case FC::Play: s.playing = true; break;
            case FC::Next:
                s.playing = false;
                // On the last frame this only stops. It does not wrap round to the first frame as
                // normal play in advance() does.
                if (chain > 0 && s.frame + 1 < frames) goto_frame(s, s.frame + 1, chain - 1);
                break;
            case FC::Prev:
                s.playing = false;
                if (chain > 0 && s.frame > 0) goto_frame(s, s.frame - 1, chain - 1);
                break;
            case FC::Goto:
                s.playing = play;
                if (chain > 0) goto_frame(s, frame, chain - 1);
                break;
            case FC::GotoLabel: {
                // A label the timeline does not have: nothing happens.
                auto it = s.tl->labels.find(label);
                if (it == s.tl->labels.end()) break;
                s.playing = play;
                if (chain > 0) goto_frame(s, it->second, chain - 1);
                break;
            }
        }
    }

    // The slash form of a clip's place: "/" for the root, and "/a/b" for a clip b inside a. Built
    // from the clip upwards, so each name goes in front. A button's sprite has no owner and adds
    // an empty name.
    static std::string target_path(const TimelineState& s) {
        if (!s.parent) return "/";
        std::string path;
        for (const TimelineState* t = &s; t->parent; t = t->parent)
            path = "/" + (t->owner ? t->owner->name : std::string()) + path;
        return path;
    }

    // The dotted form of the same walk: "_level0" for the root and "_level0.a.b" for a clip b
    // inside a.
    std::string path(script::ClipBox& clip) override {
        std::string path;
        for (const TimelineState* t = &state_of(clip); t->parent; t = t->parent)
            path = "." + (t->owner ? t->owner->name : std::string()) + path;
        return "_level0" + path;
    }

    // Derives the values from the instance's matrix and colour transform, so they follow the
    // timeline as well as scripts. A button's sprite has no owner and reports neutral values; an
    // index not handled gives 0.
    script::Value property(script::ClipBox& clip, int index) override {
        using V = script::Value;
        TimelineState& s = state_of(clip);
        const Instance* inst = s.owner;
        const Matrix m = inst ? inst->matrix : Matrix{};
        switch (index) {
            // Matrices hold twips, 20 to a pixel: a tx of 400 reads as 20.
            case script::kX: return V::num(m.tx / 20);
            case script::kY: return V::num(m.ty / 20);
            // The length of the transformed x axis in percent, so rotation does not disturb it: a
            // = 0 and b = 2 read as 200. A length cannot be negative, so neither can this.
            case script::kXScale: return V::num(std::hypot(m.a, m.b) * 100);
            case script::kYScale: return V::num(std::hypot(m.c, m.d) * 100);
            // Scripts count frames from 1, the timeline from 0.
            case script::kCurrentFrame: return V::num(s.frame + 1.0);
            case script::kTotalFrames: case script::kFramesLoaded: return V::num(double(s.tl->frames.size()));
            case script::kAlpha: return V::num(inst ? inst->cxform.mult[3] * 100 : 100);
            case script::kVisible: return V::boolean(inst ? inst->visible : true);
            case script::kRotation: return V::num(std::atan2(m.b, m.a) * 180 / M_PI);
            case script::kTarget: return V::str(target_path(s));
            case script::kName: return V::str(inst ? inst->name : std::string());
            default: return V::num(0);
        }
    }

    // The counterpart of property(): converts the value, marks the instance as scripted so that
    // place() and rewind() leave the value alone, then edits the matrix or alpha. Timelines
    // without an owner ignore it.
    void set_property(script::ClipBox& clip, int index, const script::Value& value) override {
        Instance* inst = state_of(clip).owner;
        if (!inst) return;
        using T = script::Value::Type;
        if (index == script::kVisible) {
            // A number shows the clip unless it is 0, undefined hides it, and other types show it
            // whatever they hold, an empty string included.
            inst->visible = value.type == T::Boolean ? value.flag : value.type == T::Number ? value.number != 0 : value.type != T::Undefined;
            return;
        }
        if (index == script::kName) {
            // Cut at 256 bytes; a value that is not a string leaves the name as it was.
            if (value.type == T::String) inst->name = value.text.substr(0, 256);
            return;
        }
        // Strings are read by strtod, so a text without a leading number counts as 0. The
        // remaining types become NAN and are turned away by the next test together with
        // infinities.
        const double n = value.type == T::Number ? value.number : value.type == T::Boolean ? double(value.flag)
                         : value.type == T::String ? std::strtod(value.text.c_str(), nullptr) : NAN;
        if (!std::isfinite(n)) return;
        // Kept where the rasteriser's coordinates stay sound.
        const double v = std::clamp(n, -1e6, 1e6);
        Matrix& m = inst->matrix;
        // Sets the length of an axis but keeps its direction: (3, 4) has length 5, and scaled to
        // 10 it becomes (6, 8). An axis of length zero has no direction left, so the new length
        // goes to the first argument.
        auto rescale = [](double& x, double& y, double to) {
            const double now = std::hypot(x, y);
            if (now > 0) {
                x *= to / now;
                y *= to / now;
            } else {
                x = to;
            }
        };
        // Set before the edit, and only for properties that are changed below; an unknown index
        // must not detach the instance from its timeline.
        if (index == script::kAlpha) inst->script_cxform = true;
        else if (index == script::kX || index == script::kY || index == script::kXScale || index == script::kYScale ||
                 index == script::kRotation)
            inst->script_matrix = true;
        switch (index) {
            case script::kX: m.tx = v * 20; break;
            case script::kY: m.ty = v * 20; break;
            case script::kXScale: rescale(m.a, m.b, v / 100); break;
            // d is passed first so that a collapsed y axis comes back upright, as d and not as
            // skew in c.
            case script::kYScale: rescale(m.d, m.c, v / 100); break;
            case script::kAlpha: inst->cxform.mult[3] = std::clamp(v / 100, 0.0, 1.0); break;
            case script::kRotation: {
                // The axis lengths are read before the matrix is rewritten, so rotating keeps both
                // scales: at 90 degrees, scales 2 and 3 give a = 0, b = 2, c = -3, d = 0.
                const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d), r = v * M_PI / 180;
                m.a = sx * std::cos(r);
                m.b = sx * std::sin(r);
                m.c = -sy * std::sin(r);
                m.d = sy * std::cos(r);
                break;
            }
            default: break;
        }
    }

    // Covers the stage and also the sprites in dying, which scripts may still hold until
    // run_pending() lets them go.
    void each_clip(const std::function<void(script::ClipBox&)>& visit) override {
        visit_clips(root, visit);
        for (auto& inst : dying)
            if (inst.sprite) visit_clips(*inst.sprite, visit);
    }
    // Visits a clip before what it holds. It iterates the live lists, so the callback must not
    // place or remove anything.
    static void visit_clips(TimelineState& s, const std::function<void(script::ClipBox&)>& visit) {
        visit(*s.box);
        for (auto& [d, inst] : s.list) {
            if (inst.sprite) visit_clips(*inst.sprite, visit);
            for (auto& part : inst.parts)
                if (part) visit_clips(*part, visit);
        }
    }

    // Asked by the machine to spend one unit of the frame's action budget. With a limit of 1000,
    // the 1000th call still returns true and the 1001st marks the player as over.
    bool count_action() override {
        if (over) return false;
        if (++actions_run > limits.max_actions_run_per_frame) {
            go_over("actions run", limits.max_actions_run_per_frame);
            return false;
        }
        return true;
    }

    // ----- pointer input and buttons -----

    std::optional<ButtonRef> hover, pressed;

    // Resolves a reference to the live instance, or null when the clip has gone, the depth was
    // emptied or reused, or the character there is no longer a button. The pointer holds only
    // until the display list changes next.
    Instance* find_button(const std::optional<ButtonRef>& ref) {
        if (!ref) return nullptr;
        auto clip = ref->parent.lock();
        if (!clip || !clip->timeline) return nullptr;
        auto& list = state_of(*clip).list;
        auto it = list.find(ref->depth);
        if (it == list.end() || it->second.born != ref->born ||
            !std::holds_alternative<std::shared_ptr<Button>>(it->second.ch))
            return nullptr;
        return &it->second;
    }

    // The character's extent in its own twips, or nothing.
    std::optional<std::array<double, 4>> extent(const Character& ch) const {
        // Starts inside out, so the first point sets all four sides. If no point is added, the
        // left side stays above the right one and the test at the end reports nothing.
        std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        auto add = [&](double x, double y) {
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        };
        const Shape* shape = nullptr;
        if (const auto* sh = std::get_if<std::shared_ptr<Shape>>(&ch)) shape = sh->get();
        // A morph is measured by its start shape, whatever ratio is shown.
        if (const auto* mo = std::get_if<std::shared_ptr<MorphShape>>(&ch)) shape = &(*mo)->start;
        if (shape) {
            for (const auto& run : shape->runs)
                for (const auto& e : run.edges) {
                    add(e.x0, e.y0);
                    add(e.x1, e.y1);
                    // A quadratic curve stays within the hull of its ends and its control point,
                    // so adding that point encloses the curve, though the box may be larger than
                    // it.
                    if (e.curved) add(e.cx, e.cy);
                }
        } else if (const auto* b = std::get_if<std::shared_ptr<Bitmap>>(&ch)) {
            add(0, 0);
            add((*b)->width * 20.0, (*b)->height * 20.0);
        }
        if (box[0] > box[2]) return std::nullopt;
        return box;
    }

    // Tests the point against the bounding boxes of the records marked for the hit state, not
    // their outlines. Instead of transforming each box, it brings the point into the record's own
    // space through the inverse matrix, so rotated and skewed records are tested exactly.
    bool button_hit(const Instance& inst, const Button& button, const Matrix& m, double x, double y) const {
        for (const auto& rec : button.records) {
            if (!(rec.states & kButtonHit)) continue;
            const Character* ch = character(rec.id, button.version);
            const auto box = ch ? extent(*ch) : std::nullopt;
            if (!box) continue;
            const Matrix full = m * rec.matrix;
            const double det = full.a * full.d - full.b * full.c;
            // A record squeezed to a line or a point has no inverse and no area to hit.
            if (std::abs(det) < 1e-12) continue;
            const double dx = x - full.tx, dy = y - full.ty;
            // The inverse of the 2 x 2 part written out. With a = d = 2, b = c = 0 and tx = 100, a
            // point at x = 140 gives dx = 40, det = 4 and lx = 2 * 40 / 4 = 20.
            const double lx = (full.d * dx - full.c * dy) / det, ly = (-full.b * dx + full.a * dy) / det;
            if (lx >= (*box)[0] && lx <= (*box)[2] && ly >= (*box)[1] && ly <= (*box)[3]) return true;
        }
        (void)inst;
        return false;
    }

    // The topmost button under a stage point (twips), walking the display
    // lists as they are drawn.
    void find_hit(TimelineState& s, const Matrix& pm, double x, double y, std::optional<ButtonRef>& found) {
        for (auto& [depth, inst] : s.list) {
            if (!inst.visible) continue;
            const Matrix m = pm * inst.matrix;
            if (const auto* b = std::get_if<std::shared_ptr<Button>>(&inst.ch)) {
                if (button_hit(inst, **b, m, x, y)) found = ButtonRef{s.box, depth, inst.born};
            } else if (inst.sprite) {
                find_hit(*inst.sprite, m, x, y, found);
            }
        }
    }

    // Undoes the fit that render() applies, so both must use the same scale and offsets. For a 550
    // x 400 stage with its origin at 0 in a viewport of 1100 x 1000, sc is 2, ox 0 and oy 100, and
    // pixel (110, 300) becomes (1100, 2000) twips.
    std::optional<ButtonRef> button_at(double px, double py) {
        const auto& info = movie->info;
        const double sw = (double(info.xmax) - info.xmin) / 20.0, sh = (double(info.ymax) - info.ymin) / 20.0;
        // Written as a negated test so that an empty stage ends here, before the divisions below.
        if (!(sw > 0 && sh > 0) || !std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
        const double sc = std::min(width / sw, height / sh);
        const double ox = (width - sw * sc) / 2, oy = (height - sh * sc) / 2;
        const double x = (px - ox) / sc * 20 + info.xmin, y = (py - oy) / sc * 20 + info.ymin;
        std::optional<ButtonRef> found;
        find_hit(root, root_instance.matrix, x, y, found);
        return found;
    }

    // Shows the button in `state` and runs its actions for `change`.
    void button_change(const std::optional<ButtonRef>& ref, uint8_t state, uint16_t change) {
        Instance* inst = find_button(ref);
        if (!inst) return;
        inst->button_state = state;
        // Copied, not referenced: an action may remove the instance, and the loop still needs the
        // button's action list. For the same reason inst is not used once the actions start.
        const auto button = std::get<std::shared_ptr<Button>>(inst->ch);
        // Holds the clip's box for the whole loop, while its timeline is checked again before each
        // action.
        const auto clip = ref->parent.lock();
        for (const auto& action : button->actions)
            if ((action.conditions & change) && clip && clip->timeline)
                machine->run_list(action.actions.code, clip, kMaxGotoChain);
    }

    // Turns pointer events into button transitions in a fixed order: leaving the old button,
    // entering the new one, then press or release, and last the clips' mouse events. Button
    // actions run at once; the frames they reach and the clip events wait for run_pending() at the
    // end.
    void pointer(const MouseEvent& e) {
        if (!movie || over) return;
        const auto now = button_at(e.x, e.y);
        // Only a change of button causes transitions, so movement within one button stays silent.
        if (now != hover) {
            if (hover) {
                // While a press is held, only the pressed button reacts to leaving and coming
                // back. Other buttons the pointer crosses get neither a state nor an event.
                if (pressed && *pressed == *hover)
                    button_change(hover, kButtonUp, kOverDownToOutDown);
                else if (!pressed)
                    button_change(hover, kButtonUp, kOverUpToIdle);
            }
            // Updated before the entering actions run and before press and release are handled,
            // which both rely on the new value.
            hover = now;
            if (now) {
                if (pressed && *pressed == *now)
                    button_change(now, kButtonDown, kOutDownToOverDown);
                else if (!pressed)
                    button_change(now, kButtonOver, kIdleToOverUp);
            }
        }
        // A press counts only for button 0, over a button, with no press pending. A second press
        // without a release changes nothing.
        if (e.button == 0 && e.kind == MouseEvent::Kind::Press && hover && !pressed) {
            pressed = hover;
            button_change(hover, kButtonDown, kOverUpToOverDown);
        } else if (e.button == 0 && e.kind == MouseEvent::Kind::Release && pressed) {
            // Cleared before the actions run. Releasing over the same button completes a click;
            // anywhere else the pressed button goes back to up and gets the outside release.
            const auto was = std::exchange(pressed, std::nullopt);
            if (hover && *was == *hover)
                button_change(was, kButtonOver, kOverDownToOverUp);
            else
                button_change(was, kButtonUp, kOutDownToIdle);
        }
        using K = MouseEvent::Kind;
        if (e.kind == K::Move || e.button == 0)
            queue_mouse(root, e.kind == K::Move ? kEventMouseMove : e.kind == K::Press ? kEventMouseDown : kEventMouseUp,
                        e.kind == K::Move ? "onMouseMove" : e.kind == K::Press ? "onMouseDown" : "onMouseUp");
        run_pending();
    }

    // Every clip hears the pointer: its mouse clip events and handlers.
    void queue_mouse(TimelineState& s, uint32_t event, const char* handler) {
        for (auto& [d, inst] : s.list) {
            if (inst.sprite) queue_mouse(*inst.sprite, event, handler);
            for (auto& part : inst.parts)
                if (part) queue_mouse(*part, event, handler);
        }
        queue_event(s, event, handler);
    }

    // One frame of a timeline: the sprites it holds first, the last
    // placed first, then its enterFrame handlers and its own frame.
    void advance(TimelineState& s) {
        for (auto it = s.list.rbegin(); it != s.list.rend(); ++it) {
            Instance& inst = it->second;
            // Placed earlier in this same tick and already showing its first frame.
            if (inst.born == tick) continue;
            if (inst.sprite) advance(*inst.sprite);
            for (auto& part : inst.parts)
                if (part) advance(*part);
        }
        // Queued before goto_frame(), so the enterFrame handlers run ahead of the actions of the
        // frame about to be shown.
        queue_event(s, kEventEnterFrame, "onEnterFrame");
        // After the last frame the timeline goes back to 0 through rewind(), where objects that
        // stay keep their state. A single-frame timeline has nowhere to go, and its actions do not
        // repeat.
        if (s.playing && s.tl->frames.size() > 1)
            goto_frame(s, s.frame + 1 < s.tl->frames.size() ? s.frame + 1 : 0, kMaxGotoChain);
    }

    // ----- drawing -----

    cairo_matrix_t base{};
    // While set, fills are painted as opaque black, because a mask counts only by its coverage and
    // not by its colours or its alpha.
    bool mask_mode = false;

    // Makes f the source of the next fill or stroke. The path has to be on the context already,
    // because image_reach_ok() measures it.
    void set_fill_source(cairo_t* cr, const FillStyle& f, const ColorTransform& cx) {
        if (mask_mode) {
            cairo().cairo_set_source_rgba(cr, 0, 0, 0, 1);
            return;
        }
        auto set_rgba = [&](Rgba c) {
            c = cx.apply(c);
            cairo().cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
        };
        if (f.kind == FillStyle::Kind::Solid) return set_rgba(f.colour);
        // A fill's matrix leads from fill space to the shape, and Cairo wants the way from user
        // space to the pattern, hence the inverse. A bitmap scaled by 20 gets 1/20, so twip 40
        // samples pixel 2.
        cairo_matrix_t m = to_cairo(f.matrix);
        if (cairo().cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
            // A gradient squeezed flat has no inverse, so its last colour stands in for it. A fill
            // without stops is made transparent.
            if (!f.stops.empty()) return set_rgba(f.stops.back().colour);
            return cairo().cairo_set_source_rgba(cr, 0, 0, 0, 0);
        }
        cairo_pattern_t* pat = nullptr;
        if (f.kind == FillStyle::Kind::Bitmap) {
            // Looked up by draw_seq, so that a reused id gives the bitmap that was defined when
            // the instance's character was.
            const Character* ch = character(f.bitmap_id, draw_seq);
            const auto* bm = ch ? std::get_if<std::shared_ptr<Bitmap>>(ch) : nullptr;
            if (!bm) return cairo().cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_surface_t* src = bitmap_surface(**bm, cx);
            pat = cairo().cairo_pattern_create_for_surface(src);
            // The pattern holds its own reference; this gives back the one bitmap_surface() handed
            // out.
            cairo().cairo_surface_destroy(src);
            cairo().cairo_pattern_set_extend(pat, f.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
            // Tries the cached image first. image_reach_ok() rewrites m only when it accepts, so
            // the other branch still finds the plain gradient matrix in it.
            cairo().cairo_pattern_set_filter(pat, f.smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        } else if (cairo_surface_t* ramp = gradient_image(f, cx); ramp && image_reach_ok(cr, ramp, f, m)) {
            // The gradient drawn once into an image in gradient space and
            // sampled through the fill's matrix: far cheaper per pixel than
            // evaluating the gradient for every pixel of every frame.
            pat = cairo().cairo_pattern_create_for_surface(ramp);
            cairo().cairo_pattern_set_extend(pat, f.kind != FillStyle::Kind::Linear ? CAIRO_EXTEND_PAD
                                          : f.spread == 1                   ? CAIRO_EXTEND_REFLECT
                                          : f.spread == 2                   ? CAIRO_EXTEND_REPEAT
                                                                            : CAIRO_EXTEND_PAD);
            cairo().cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
        } else {
            // In units of the gradient square's half side, so the sampler's
            // coordinates stay small where the shape reaches far beyond it.
            cairo_matrix_t unit, gm = m;
            cairo().cairo_matrix_init_scale(&unit, 1.0 / 16384, 1.0 / 16384);
            // Runs gm first and then the scaling, which turns the span of -16384 to 16384 into -1
            // to 1, the range in which the gradients below are defined.
            cairo().cairo_matrix_multiply(&m, &gm, &unit);
            if (f.kind == FillStyle::Kind::Linear)
                pat = cairo().cairo_pattern_create_linear(-1, 0, 1, 0);
            else
                pat = cairo().cairo_pattern_create_radial(f.focal, 0, 0, 0, 0, 1);
            for (const auto& s : f.stops) {
                const Rgba c = cx.apply(s.colour);
                cairo().cairo_pattern_add_color_stop_rgba(pat, s.offset, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
            }
            cairo().cairo_pattern_set_extend(pat, f.spread == 1   ? CAIRO_EXTEND_REFLECT
                                          : f.spread == 2 ? CAIRO_EXTEND_REPEAT
                                                          : CAIRO_EXTEND_PAD);
        }
        cairo().cairo_pattern_set_matrix(pat, &m);
        // The context takes its own reference, so the pattern can be released right after.
        cairo().cairo_set_source(cr, pat);
        cairo().cairo_pattern_destroy(pat);
    }

    // Gradient space (-16384..16384 on each axis) to the pixels of a
    // gradient image; a linear image is one row high.
    static cairo_matrix_t gradient_to_image(cairo_surface_t* ramp, const FillStyle& f) {
        const double side = cairo().cairo_image_surface_get_width(ramp);
        const double ys = f.kind == FillStyle::Kind::Linear ? 1.0 / 32768 : side / 32768.0;
        cairo_matrix_t to_image;
        cairo().cairo_matrix_init_scale(&to_image, side / 32768.0, ys);
        cairo().cairo_matrix_translate(&to_image, 16384, 16384);
        return to_image;
    }

    // Turns `m` (user to gradient space) into user to image space when the
    // image coordinates the current path reaches stay well inside the
    // sampler's fixed-point range; a gradient stretched far beyond its
    // image is evaluated by Cairo instead.
    static bool image_reach_ok(cairo_t* cr, cairo_surface_t* ramp, const FillStyle& f, cairo_matrix_t& m) {
        const cairo_matrix_t to_image = gradient_to_image(ramp, f);
        cairo_matrix_t full;
        cairo().cairo_matrix_multiply(&full, &m, &to_image);
        double x1, y1, x2, y2;
        cairo().cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
        // The mapping is affine, so the extremes over the path's bounding box lie at its corners
        // and four points are enough.
        for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
            cairo().cairo_matrix_transform_point(&full, &x, &y);
            if (!(std::abs(x) < 16000 && std::abs(y) < 16000)) return false;
        }
        // Written only on success; the caller's fallback depends on m being untouched otherwise.
        m = full;
        return true;
    }

    // Gradient images by their colours, kind and focal point, kept across
    // frames; morph shapes change theirs every frame and are drawn directly.
    std::unordered_map<std::string, cairo_surface_t*> gradients;
    size_t gradient_bytes = 0;
    // Set while a morph is drawn, so that its ever-changing colours do not fill the cache.
    bool transient_fills = false;
    static constexpr int kLinearSide = 1024, kRadialSide = 512;
    // 48 MiB. A radial image takes 512 * 512 * 4 bytes, which is 1 MiB, so 48 of them fit.
    static constexpr size_t kMaxGradientBytes = size_t(48) << 20;

    // Patterns made from these surfaces hold references of their own, so dropping the cache does
    // not disturb a source already set on a context.
    void drop_gradients() {
        for (auto& [k, g] : gradients) cairo().cairo_surface_destroy(g);
        gradients.clear();
        gradient_bytes = 0;
    }

    // A 1024 x 1 image of a linear gradient over its -16384..16384 span, or
    // a 512 x 512 image of a radial one over the square of its circle;
    // nothing where sampling an image would be wrong (repeating or
    // reflecting radial gradients, morphs).
    cairo_surface_t* gradient_image(const FillStyle& f, const ColorTransform& cx) {
        const bool linear = f.kind == FillStyle::Kind::Linear;
        if (transient_fills || f.stops.empty() || (!linear && f.spread != 0)) return nullptr;
        std::string key(1, char(f.kind));
        auto put = [&](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
        // Clamped so that 1 - focal * focal, the divisor in the radial formula, stays at 0.0396 or
        // more.
        const double focal = f.kind == FillStyle::Kind::Focal ? std::clamp(f.focal, -0.98, 0.98) : 0.0;
        put(&focal, sizeof focal);
        std::vector<std::pair<double, Rgba>> stops;
        for (const auto& s : f.stops) {
            const Rgba c = cx.apply(s.colour);
            // The cleaned offset goes into the key as well, so offsets outside 0 to 1 share an
            // image with the clamped ones.
            stops.emplace_back(std::clamp(s.offset, 0.0, 1.0), c);
            put(&stops.back().first, sizeof(double));
            put(&c, sizeof c);
        }
        if (auto it = gradients.find(key); it != gradients.end()) return it->second;
        // Stable, because two stops at one offset make a hard edge and their order decides which
        // colour lies on which side.
        std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Premultiplied colour at 1024 points of the ramp, straight
        // channels interpolated between the stops.
        std::array<uint32_t, kLinearSide> lut{};
        for (int i = 0; i < kLinearSide; ++i) {
            // Sampled at the middle of each entry, so the first is 0.5 / 1024 and not 0.
            const double t = (i + 0.5) / kLinearSide;
            // Ends as the number of stops at or before t. With stops at 0, 0.5 and 1 and t = 0.75,
            // k is 2, and the colour is blended half way between stops 1 and 2. Before the first
            // stop and after the last the end colours hold.
            size_t k = 0;
            while (k < stops.size() && stops[k].first <= t) ++k;
            Rgba c;
            if (k == 0)
                c = stops.front().second;
            else if (k == stops.size())
                c = stops.back().second;
            else {
                const auto& [t0, c0] = stops[k - 1];
                const auto& [t1, c1] = stops[k];
                c = lerp(c0, c1, t1 > t0 ? (t - t0) / (t1 - t0) : 1.0);
            }
            const uint32_t a = c.a;
            // Cairo's ARGB32 wants colour multiplied by alpha. Adding 127 before the division
            // rounds to nearest: red 200 at alpha 128 gives 25727 / 255 = 100.
            lut[size_t(i)] = (a << 24) | (uint32_t(c.r * a + 127) / 255 << 16) | (uint32_t(c.g * a + 127) / 255 << 8) |
                             uint32_t(c.b * a + 127) / 255;
        }
        const int w = linear ? kLinearSide : kRadialSide, h = linear ? 1 : kRadialSide;
        cairo_surface_t* img = cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo().cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
            cairo().cairo_surface_destroy(img);
            return nullptr;
        }
        uint8_t* data = cairo().cairo_image_surface_get_data(img);
        const int stride = cairo().cairo_image_surface_get_stride(img);
        if (linear) {
            // One row of 1024 pixels of 4 bytes each, exactly the size of the table.
            std::memcpy(data, lut.data(), sizeof lut);
        } else {
            // t of a point p: the circle through p of the family from the
            // focal point (radius 0) to the unit circle (radius 1).
            const double fx = focal, denom = 1 - fx * fx;
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
                const double py = (y + 0.5) / h * 2 - 1;
                for (int x = 0; x < w; ++x) {
                    const double dx = (x + 0.5) / w * 2 - 1 - fx;
                    const double b = dx * fx, c = dx * dx + py * py;
                    // With the focal point at 0 this is plain distance from the centre: the point
                    // (0.6, 0.8) gives 1. Corners of the square reach beyond 1 and are clamped to
                    // the last entry.
                    const double t = (b + std::sqrt(b * b + denom * c)) / denom;
                    row[x] = lut[size_t(std::clamp(int(t * kLinearSide), 0, kLinearSide - 1))];
                }
            }
        }
        // The pixels were written behind Cairo's back, and it must be told before it samples the
        // surface.
        cairo().cairo_surface_mark_dirty(img);
        const size_t bytes = size_t(stride) * h;
        // Dropped before the new image is added; the other way round, the surface about to be
        // returned would be destroyed with the rest. The whole cache goes, and images still in use
        // are made again on demand.
        if (gradient_bytes + bytes > kMaxGradientBytes) drop_gradients();
        gradients.emplace(std::move(key), img);
        gradient_bytes += bytes;
        return img;
    }

    // The bitmap's surface, or a colour-transformed copy; the caller
    // releases the returned reference.
    cairo_surface_t* bitmap_surface(const Bitmap& bm, const ColorTransform& cx) {
        if (cx.identity()) return cairo().cairo_surface_reference(bm.surface);
        cairo_surface_t* s = cairo().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bm.width), int(bm.height));
        uint8_t* data = cairo().cairo_image_surface_get_data(s);
        const int stride = cairo().cairo_image_surface_get_stride(s);
        const auto& straight = unpremultiply_table();
        for (uint32_t y = 0; y < bm.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
            const auto* src = reinterpret_cast<const uint32_t*>(bm.pixels.data() + size_t(y) * bm.width * 4);
            for (uint32_t x = 0; x < bm.width; ++x) {
                const uint32_t p = src[x];
                const uint32_t a = p >> 24;
                const uint8_t* t = straight.data() + size_t(a) * 256;
                // Stored pixels are premultiplied but a colour transform works on straight
                // channels, so each pixel is divided by its alpha, transformed and multiplied
                // again. Red 64 at alpha 128 is 128 straight; with alpha halved to 64 it is stored
                // as 128 * 64 / 255 = 32.
                const Rgba c = cx.apply(Rgba{t[(p >> 16) & 0xFF], t[(p >> 8) & 0xFF], t[p & 0xFF], uint8_t(a)});
                row[x] = (uint32_t(c.a) << 24) | (uint32_t(c.r * c.a / 255) << 16) | (uint32_t(c.g * c.a / 255) << 8) |
                         uint32_t(c.b * c.a / 255);
            }
        }
        cairo().cairo_surface_mark_dirty(s);
        return s;
    }

    // Continues from the current point, which must already be the edge's start. Reversing swaps
    // the ends and leaves the control point, which describes the same curve backwards.
    static void edge_to(cairo_t* cr, const Edge& e, bool reversed) {
        const double x0 = reversed ? e.x1 : e.x0, y0 = reversed ? e.y1 : e.y0;
        const double x1 = reversed ? e.x0 : e.x1, y1 = reversed ? e.y0 : e.y1;
        // The cubic's control points lie two thirds of the way from each end to the quadratic's
        // one: from 0 to 30 with control 15 they are 10 and 20.
        if (!e.curved) return cairo().cairo_line_to(cr, x1, y1);
        // Quadratic to cubic.
        cairo().cairo_curve_to(cr, x0 + 2.0 / 3 * (e.cx - x0), y0 + 2.0 / 3 * (e.cy - y0), x1 + 2.0 / 3 * (e.cx - x1),
                       y1 + 2.0 / 3 * (e.cy - y1), x1, y1);
    }

    // Joins the edges of one fill style into closed paths: fill1 edges as
    // they run, fill0 edges reversed.
    static void fill_path(cairo_t* cr, const Shape& shape, uint32_t style) {
        struct Dir {
            const Edge* e;
            bool rev;
            double sx() const { return rev ? e->x1 : e->x0; }
            double sy() const { return rev ? e->y1 : e->y0; }
            double ex() const { return rev ? e->x0 : e->x1; }
            double ey() const { return rev ? e->y0 : e->y1; }
        };
        std::vector<Dir> edges;
        for (const auto& run : shape.runs) {
            if (run.fill1 == style)
                for (const auto& e : run.edges) edges.push_back({&e, false});
            // fill0 and fill1 lie on opposite sides of a run. Reversing the fill0 edges puts the
            // fill on the same side of all collected edges, so they link up end to start. A run
            // with the style on both sides adds its edges once each way.
            if (run.fill0 == style)
                for (const auto& e : run.edges) edges.push_back({&e, true});
        }
        // Packs a point rounded to whole twips into 64 bits, so ends that differ by a fraction, as
        // in morphs, mostly still meet.
        auto key = [](double x, double y) { return (uint64_t(uint32_t(int32_t(std::lround(x)))) << 32) | uint32_t(int32_t(std::lround(y))); };
        // A multimap, because several outlines may touch in one point and start there more than
        // once.
        std::unordered_multimap<uint64_t, size_t> starts;
        for (size_t i = 0; i < edges.size(); ++i) starts.emplace(key(edges[i].sx(), edges[i].sy()), i);
        std::vector<bool> used(edges.size(), false);
        for (size_t i = 0; i < edges.size(); ++i) {
            if (used[i]) continue;
            size_t cur = i;
            const double x0 = edges[i].sx(), y0 = edges[i].sy();
            cairo().cairo_move_to(cr, x0, y0);
            // Marks one more edge as used on each pass, so it must end: either back at the
            // starting point, or where no unused edge goes on.
            while (true) {
                used[cur] = true;
                edge_to(cr, *edges[cur].e, edges[cur].rev);
                const uint64_t k = key(edges[cur].ex(), edges[cur].ey());
                if (k == key(x0, y0)) break;
                auto [lo, hi] = starts.equal_range(k);
                size_t next = SIZE_MAX;
                for (auto it = lo; it != hi; ++it)
                    if (!used[it->second]) {
                        next = it->second;
                        break;
                    }
                // An outline that does not return to its start is closed with a straight line
                // below.
                if (next == SIZE_MAX) break;
                cur = next;
            }
            cairo().cairo_close_path(cr);
        }
    }

    // Draws a shape's fills, then its lines, so strokes lie over all fills. m leads from the
    // shape's twips to the stage, and base from there to pixels.
    void draw_shape(cairo_t* cr, const Shape& shape, const Matrix& m, const ColorTransform& cx) {
        // Each fill style walks every run to gather its edges.
        uint64_t cost = 0;
        // A run of 100 edges in a shape with 3 fills costs 103: its edges, and one look at the run
        // for each fill.
        for (const auto& run : shape.runs) cost += run.edges.size() + shape.fills.size();
        if (over) return;
        edges_drawn += cost;
        if (edges_drawn > limits.max_edges_per_frame) return go_over("shape edges drawn", limits.max_edges_per_frame);
        cairo().cairo_save(cr);
        cairo_matrix_t mm = to_cairo(m), full;
        cairo().cairo_matrix_multiply(&full, &mm, &base);
        // A singular matrix would put the Cairo context into an error state that blocks all later
        // drawing, so the shape is left out before the matrix is set.
        if (std::abs(m.a * m.d - m.b * m.c) < 1e-12) {
            cairo().cairo_restore(cr);
            return;
        }
        cairo().cairo_set_matrix(cr, &full);
        cairo().cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        // Styles count from 1 in the runs, and 0 means no fill, hence i - 1 for the array.
        for (uint32_t i = 1; i <= shape.fills.size(); ++i) {
            cairo().cairo_new_path(cr);
            // The path comes before the source, since set_fill_source() measures it to choose how
            // gradients are sampled.
            fill_path(cr, shape, i);
            set_fill_source(cr, shape.fills[i - 1], cx);
            cairo().cairo_fill(cr);
        }
        for (const auto& run : shape.runs) {
            if (run.line == 0 || run.line > shape.lines.size() || run.edges.empty()) continue;
            const LineStyle& ls = shape.lines[run.line - 1];
            cairo().cairo_new_path(cr);
            // NAN differs from everything, so the first edge starts a new subpath. Later edges do
            // so only after a gap; connected ones share a subpath and get proper joins.
            double px = NAN, py = NAN;
            for (const auto& e : run.edges) {
                if (e.x0 != px || e.y0 != py) cairo().cairo_move_to(cr, e.x0, e.y0);
                edge_to(cr, e, false);
                px = e.x1;
                py = e.y1;
            }
            if (ls.fill)
                set_fill_source(cr, *ls.fill, cx);
            else
            {
                FillStyle solid;
                solid.colour = ls.colour;
                set_fill_source(cr, solid, cx);
            }
            // Hairlines stay one pixel wide.
            double ux = 1, uy = 0;
            cairo().cairo_device_to_user_distance(cr, &ux, &uy);
            cairo().cairo_set_line_width(cr, std::max(ls.width, std::hypot(ux, uy)));
            cairo().cairo_set_line_join(cr, ls.round_join ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
            cairo().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo().cairo_stroke(cr);
        }
        cairo().cairo_restore(cr);
    }

    // Nested instances each bring their own version, so the outer one is restored when the inner
    // drawing is done.
    void draw_instance(cairo_t* cr, const Instance& inst, const Matrix& pm, const ColorTransform& pcx) {
        const uint32_t outer_seq = draw_seq;
        draw_seq = inst.version;
        draw_instance_at(cr, inst, pm, pcx);
        draw_seq = outer_seq;
    }

    // Picks the way to draw from the character's type, with the parent's transforms applied
    // outside the instance's own. Everything visible ends up in draw_shape(), so the edge budget
    // and the mask mode cover all types.
    void draw_instance_at(cairo_t* cr, const Instance& inst, const Matrix& pm, const ColorTransform& pcx) {
        const Matrix m = pm * inst.matrix;
        const ColorTransform cx = pcx * inst.cxform;
        if (const auto* s = std::get_if<std::shared_ptr<Shape>>(&inst.ch)) {
            draw_shape(cr, **s, m, cx);
        } else if (const auto* mo = std::get_if<std::shared_ptr<MorphShape>>(&inst.ch)) {
            transient_fills = true;
            // The ratio runs from 0 to 65535, which becomes t from 0 to 1.
            draw_shape(cr, morph_at(**mo, inst.ratio / 65535.0), m, cx);
            transient_fills = false;
        } else if (const auto* b = std::get_if<std::shared_ptr<Bitmap>>(&inst.ch)) {
            // A bitmap placed directly is drawn as a rectangle of its size with itself as the
            // fill. The fill finds it again by id, and draw_seq makes that the same definition.
            Shape rect;
            FillStyle f;
            f.kind = FillStyle::Kind::Bitmap;
            f.bitmap_id = inst.id;
            f.matrix.a = f.matrix.d = 20;
            f.repeat = false;
            f.smooth = false;
            rect.fills.push_back(f);
            const double w = (*b)->width * 20.0, h = (*b)->height * 20.0;
            // The fields are fill0, fill1 and line: the four edges carry fill style 1 on one side
            // and no outline.
            rect.runs.push_back({0, 1, 0, {{0, 0, w, 0}, {w, 0, w, h}, {w, h, 0, h}, {0, h, 0, 0}}});
            draw_shape(cr, rect, m, cx);
        } else if (const auto* t = std::get_if<std::shared_ptr<Text>>(&inst.ch)) {
            const Matrix tm = m * (*t)->matrix;
            for (const auto& run : (*t)->runs) {
                const Character* fc = character(run.font_id);
                const auto* font = fc ? std::get_if<std::shared_ptr<Font>>(fc) : nullptr;
                if (!font) continue;
                // Glyphs are drawn in units of the font's em, so a height of 240 with an em of
                // 1024 scales them by about 0.234.
                const double scale = run.height / (*font)->em;
                for (const auto& g : run.glyphs) {
                    if (g.index >= (*font)->glyphs.size()) continue;
                    // Copied because the glyph belongs to the shared font, while the colour
                    // belongs to the run.
                    Shape glyph = (*font)->glyphs[g.index];
                    glyph.fills[0].colour = run.colour;
                    Matrix gm;
                    gm.a = gm.d = scale;
                    gm.tx = g.x;
                    gm.ty = run.y;
                    draw_shape(cr, glyph, tm * gm, cx);
                }
            }
        } else if (const auto* bt = std::get_if<std::shared_ptr<Button>>(&inst.ch)) {
            // The characters of the button's state, its sprites as they
            // play; buttons inside a button are not drawn.
            for (size_t i = 0; i < (*bt)->records.size(); ++i) {
                const auto& rec = (*bt)->records[i];
                if (!(rec.states & inst.button_state)) continue;
                // A running sprite timeline is drawn as it stands. Records without one are drawn
                // from their character through a temporary instance.
                if (i < inst.parts.size() && inst.parts[i]) {
                    draw_list(cr, *inst.parts[i], m * rec.matrix, cx * rec.cxform);
                    continue;
                }
                const Character* ch = character(rec.id, (*bt)->version);
                if (!ch || std::holds_alternative<std::shared_ptr<Button>>(*ch) ||
                    std::holds_alternative<std::shared_ptr<Sprite>>(*ch))
                    continue;
                Instance part;
                part.id = rec.id;
                part.version = (*bt)->version;
                part.ch = *ch;
                part.matrix = rec.matrix;
                part.cxform = rec.cxform;
                draw_instance(cr, part, m, cx);
            }
        } else if (inst.sprite) {
            draw_list(cr, *inst.sprite, m, cx);
        }
    }

    // Draws in depth order, lowest first, and stops early once a budget is gone.
    void draw_list(cairo_t* cr, const TimelineState& s, const Matrix& m, const ColorTransform& cx) {
        for (auto it = s.list.begin(); it != s.list.end() && !over;) {
            const Instance& inst = it->second;
            if (inst.clip_depth == 0) {
                if (inst.visible) draw_instance(cr, inst, m, cx);
                ++it;
                continue;
            }
            // A clip layer masks the layers above it up to its clip depth.
            const uint16_t clip_to = inst.clip_depth;
            auto first = std::next(it);
            auto last = first;
            while (last != s.list.end() && last->first <= clip_to) ++last;
            // The covered layers are drawn into a group of their own, then the mask into an
            // alpha-only one, and the first is painted through the second. Each push has its pop
            // on all ways through, also when the budget runs out in between, because draw_shape()
            // just returns.
            cairo().cairo_push_group(cr);
            for (auto j = first; j != last; ++j)
                if (j->second.clip_depth == 0) draw_instance(cr, j->second, m, cx);
            cairo_pattern_t* content = cairo().cairo_pop_group(cr);
            cairo().cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
            // Saved and not simply cleared, since this list may itself be drawn as part of a mask.
            const bool was = mask_mode;
            mask_mode = true;
            draw_instance(cr, inst, m, cx);
            mask_mode = was;
            cairo_pattern_t* mask = cairo().cairo_pop_group(cr);
            cairo().cairo_set_source(cr, content);
            cairo().cairo_mask(cr, mask);
            cairo().cairo_pattern_destroy(mask);
            cairo().cairo_pattern_destroy(content);
            it = last;
        }
    }

    // Draws the current state into the surface and changes no timeline, so it can be left out or
    // repeated between frames. Going over the edge budget here does end later frames too.
    void render() {
        edges_drawn = 0;
        if (!has_surface()) return;
        cairo_t* cr = cairo().cairo_create(surface);
        // SOURCE replaces the pixels, alpha included. With OVER, a translucent background would
        // let the previous picture show through.
        cairo().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (!movie) {
            cairo().cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo().cairo_paint(cr);
            cairo().cairo_destroy(cr);
            return;
        }
        const Rgba bg = bg_override ? *bg_override : movie->background;
        cairo().cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
        cairo().cairo_paint(cr);
        cairo().cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        const auto& info = movie->info;
        const double sw = (double(info.xmax) - info.xmin) / 20.0, sh = (double(info.ymax) - info.ymin) / 20.0;
        if (sw > 0 && sh > 0) {
            // Show all: uniform scale, centred; outside the stage stays background.
            const double s = std::min(width / sw, height / sh);
            const double ox = (width - sw * s) / 2, oy = (height - sh * s) / 2;
            cairo().cairo_rectangle(cr, ox, oy, sw * s, sh * s);
            cairo().cairo_clip(cr);
            // Cairo applies the last call first: the stage's corner moves to 0, twips become
            // scaled pixels, then the picture is centred.
            cairo().cairo_matrix_init_translate(&base, ox, oy);
            cairo().cairo_matrix_scale(&base, s / 20.0, s / 20.0);
            cairo().cairo_matrix_translate(&base, -double(info.xmin), -double(info.ymin));
            if (root_instance.visible) draw_list(cr, root, root_instance.matrix, root_instance.cxform);
        }
        cairo().cairo_destroy(cr);
        // Completes pending drawing before the pixel memory is read directly.
        cairo().cairo_surface_flush(surface);
    }

    // Writes straight RGBA, height rows of width * 4 bytes that start pitch bytes apart, so pitch
    // must be at least width * 4. Bytes between the rows are left alone.
    void read_into(uint8_t* out, size_t pitch) {
        static_assert(std::endian::native == std::endian::little);
        if (!has_surface()) {
            // Nothing drawn: transparent, as a new surface reads.
            for (uint32_t y = 0; y < height; ++y) std::memset(out + y * pitch, 0, size_t(width) * 4);
            return;
        }
        cairo().cairo_surface_flush(surface);
        const uint8_t* data = cairo().cairo_image_surface_get_data(surface);
        const int stride = cairo().cairo_image_surface_get_stride(surface);
        const auto& table = unpremultiply_table();
        for (uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            uint8_t* o = out + y * pitch;
            // The AND over the row keeps the top byte at 0xFF only if each pixel's alpha is 0xFF;
            // the colour bits start at 0 and play no part.
            uint32_t all = 0xFF000000u;
            for (uint32_t x = 0; x < width; ++x) all &= row[x];
            if (all == 0xFF000000u) {
                // An opaque row: native 0xAARRGGBB to bytes R, G, B, A is a
                // swap of R and B, in a loop the compiler vectorises.
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t p = row[x];
                    // 0xFF102030 becomes 0xFF302010, which little-endian memory holds as 10 20 30
                    // FF, that is R, G, B, A.
                    const uint32_t q = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
                    std::memcpy(o + size_t(x) * 4, &q, 4);
                }
                continue;
            }
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                const uint32_t a = p >> 24;
                // The row of the table for this alpha. Its entries undo the premultiplication
                // without a division for each pixel.
                const uint8_t* t = table.data() + size_t(a) * 256;
                o[0] = t[(p >> 16) & 0xFF];
                o[1] = t[(p >> 8) & 0xFF];
                o[2] = t[p & 0xFF];
                o[3] = uint8_t(a);
                o += 4;
            }
        }
    }

    // Straight colour of a premultiplied channel c at alpha a, rounded:
    // (c * 255 + a / 2) / a, and 0 where a is 0; one row of 256 per alpha.
    static const std::vector<uint8_t>& unpremultiply_table() {
        static const std::vector<uint8_t> table = [] {
            // The zero fill is the answer for alpha 0, which the loop skips to avoid dividing by
            // it.
            std::vector<uint8_t> t(256 * 256, 0);
            for (uint32_t a = 1; a < 256; ++a)
                for (uint32_t c = 0; c < 256; ++c) t[a * 256 + c] = uint8_t((c * 255 + a / 2) / a);
            return t;
        }();
        return table;
    }
};

// root_ points into the object that impl_ owns, so impl_ has to be initialised first and must not
// be replaced later.
Player::Player(uint32_t width, uint32_t height, std::shared_ptr<const Movie> movie, const Limits& limits)
    : impl_(std::make_unique<Impl>(width, height, std::move(movie), limits)), root_(&impl_->root) {}
// Defaulted here and not in the class, because destroying the unique_ptr needs the complete Impl.
Player::~Player() = default;

uint32_t Player::width() const { return impl_->width; }
uint32_t Player::height() const { return impl_->height; }
// Takes effect at the next render(); an empty value brings back the movie's own background.
void Player::set_background_override(std::optional<Rgba> colour) { impl_->bg_override = colour; }

// One step of the movie: timelines advance and queue their actions, those run, then due timers,
// then whatever the timers queued. Advancing is finished before any script runs, so scripts see
// the display lists of the whole new frame.
void Player::run_frame() {
    if (!impl_->movie) return;
    // Counted before advancing, so that instances placed in the frame before no longer look
    // newborn.
    ++impl_->tick;
    // The budgets are reset here and not after the frame, so pointer events and external calls
    // made between two frames draw on the budget of the frame before them.
    impl_->placed = 0;
    impl_->actions_run = 0;
    impl_->replayed = 0;
    if (impl_->over) return;
    impl_->advance(impl_->root);
    impl_->run_pending();
    impl_->machine->run_timers(kMaxGotoChain);
    // Timer functions can jump to frames and remove clips, and this second run carries out those
    // actions and frees the removed timelines within the same frame.
    impl_->run_pending();
}

void Player::render() { impl_->render(); }

void Player::read_rgba_into(uint8_t* out, size_t pitch) const { impl_->read_into(out, pitch); }

std::optional<std::string> Player::over_budget() const { return impl_->over; }

namespace {
constexpr size_t kEventRecord = 32;
template <typename T>
void keep_recent(std::deque<T>& record, T item) {
    // Keeps the last 32 items by dropping the oldest before adding, so the record does not grow
    // with the length of the session.
    if (record.size() == kEventRecord) record.pop_front();
    record.push_back(std::move(item));
}
}  // namespace

// Calls a function that the movie's scripts published under name. The call is recorded first, so
// it shows up in the record even without a movie or when no such function exists; the result tells
// whether one did.
bool Player::call_external(std::string_view name, std::span<const std::string> args) {
    keep_recent(recent_calls_, ExternalCall{std::string(name), {args.begin(), args.end()}});
    if (!impl_->machine) return false;
    const bool published = impl_->machine->call_published(name, args, kMaxGotoChain);
    // The called function may have jumped to frames, whose actions would otherwise wait until the
    // next frame.
    impl_->run_pending();
    return published;
}
// Recorded before it is handled, so events that the player ignores are in the record too.
void Player::handle_mouse(const MouseEvent& event) {
    keep_recent(recent_mouse_, event);
    impl_->pointer(event);
}
// Hands over the lines collected so far and starts afresh, so each line is returned once.
std::vector<std::string> Player::take_traces() {
    std::vector<std::string> out(std::make_move_iterator(impl_->traces.begin()), std::make_move_iterator(impl_->traces.end()));
    impl_->traces.clear();
    // Reset along with the queue; a stale total would make trace() throw away new lines too early.
    impl_->trace_bytes = 0;
    return out;
}
// Stays true once a script has asked; stopping is up to the caller, since frames go on running.
bool Player::quit_asked() const { return impl_->quit; }

}  // namespace vlm_swf_runtime
