// The four particle emitters of a theme: move, age, remove, spawn.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vizodu/theme/runtime/manager.h"

namespace vlm_theme {

namespace {

// Hard cap of live particles per emitter, and of spawns per frame.
constexpr size_t kMaxParticles = 300;

// A 32 bit xorshift step that updates the caller's state. A state of 0 stays 0, so the seed must
// not be 0. The result lies between 0 and 1, and the very highest values round up to 1 as a float.
float draw(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return float(double(x) * (1.0 / 4294967296.0));
}

// Uses one draw even when both ends are equal, so the number of draws per particle does not depend
// on the ranges.
float in_range(uint32_t& state, std::pair<float, float> range) {
    return range.first + draw(state) * (range.second - range.first);
}

}  // namespace

bool ThemeManager::has_active_particles() const { return first_active_emitter() != nullptr; }

const ParticleEmitterDef* ThemeManager::first_active_emitter() const {
    return layout ? layout->first_active_emitter() : nullptr;
}

// Each emitter has its own particle list, time accumulator and random state. Spawning comes after
// moving, so a new particle is first moved and aged by the next call.
void ThemeManager::tick_particles(float dt) {
    // Positions scale per axis, but speeds use the smaller factor on both, which keeps launch
    // angles true on a stretched screen.
    const float sx = screen_w / kStageW, sy = screen_h / kStageH, m = std::min(sx, sy);
    for (size_t k = 0; k < 4; ++k) {
        std::vector<ThemeParticle>& list = particles[k];
        const ParticleEmitterDef* def = layout && layout->emitters[k] && layout->emitters[k]->onoff
                                            ? &*layout->emitters[k]
                                            : nullptr;
        // Switching an emitter off, or having no layout, drops its live particles at once without
        // letting them fade.
        if (!def) {
            list.clear();
            continue;
        }

        // 1. Existing particles; removal moves the last one into the gap.
        for (size_t i = 0; i < list.size();) {
            ThemeParticle& p = list[i];
            if (def->movement) {
                // Acceleration acts along the current direction: velocity (30, 40) with a = 10 and
                // dt = 0.1 gains (0.6, 0.8). The speed test avoids dividing by zero for a particle
                // that stands still.
                const float a = def->accel * m;
                const float speed = std::hypot(p.vx, p.vy);
                if (std::fabs(a) > 0.001f && speed > 0.001f) {
                    p.vx += p.vx / speed * a * dt;
                    p.vy += p.vy / speed * a * dt;
                }
                p.vy += def->gravity * sy * dt;
                p.x += p.vx * dt;
                p.y += p.vy * dt;
            }
            p.rotation += p.spin * dt;
            p.remaining -= dt;
            bool gone = p.remaining <= 0;
            if (!gone && def->bound) {
                const auto& b = *def->bound;
                // The bound holds left, top, width and height in stage units, so it is scaled
                // before the comparison.
                gone = p.x < b[0] * sx || p.x > (b[0] + b[2]) * sx || p.y < b[1] * sy || p.y > (b[1] + b[3]) * sy;
            }
            if (gone) {
                // The index stays put, because this slot now holds a particle that has not been
                // updated yet this frame.
                p = list.back();
                list.pop_back();
            } else {
                ++i;
            }
        }

        // 2. Spawning. An interval of zero (or not a number) never loops,
        // and no frame spawns more than the cap.
        const float interval = def->ppm > 0 ? 60.0f / def->ppm : INFINITY;
        // Time owed carries over between frames. At an interval of 0.5 seconds, 1.2 owed seconds
        // spawn two particles and leave 0.2 for later.
        float& acc = emitter_accumulators[k];
        acc += dt;
        if (!std::isfinite(acc)) acc = 0;
        // A limit of 0 means the full cap, not an emitter without particles.
        const size_t limit = def->limit == 0 || def->limit > kMaxParticles ? kMaxParticles : def->limit;
        if (interval > 0 && std::isfinite(interval)) {
            size_t spawned = 0;
            bool full = false;
            while (acc >= interval && spawned < kMaxParticles) {
                // The interval is paid before the list is checked, so a full list still uses up
                // one interval per frame.
                acc -= interval;
                if (list.size() >= limit) {
                    full = true;
                    break;
                }
                ++spawned;
                // A 64 pixel square in the middle of the screen is the fallback when the layer
                // named by depth does not exist.
                Rect anchor{screen_w / 2 - 32, screen_h / 2 - 32, 64, 64};
                const auto [kind, index] = def->depth;
                // Artwork indexes count from 1, so the range test has to come before the array
                // access.
                if (kind == ThemeElementKind::Artwork && index >= 1 && index <= 5 && artwork_layers[index - 1]) {
                    // Taken from the layer's present state, so spawn points follow a layer that is
                    // moving. Its scale and rotation are not used.
                    const LayerState s = compute_layer_state(*artwork_layers[index - 1]);
                    anchor = Rect{s.left, s.top, s.width, s.height};
                } else if (kind == ThemeElementKind::Video && video_layer) {
                    const LayerState s = compute_layer_state(*video_layer);
                    anchor = Rect{s.left, s.top, s.width, s.height};
                }
                uint32_t& rng = rng_state[k];
                // The order of these draws and those below is part of the pattern: swapping them
                // changes every particle that a given seed produces.
                const float r1 = draw(rng), r2 = draw(rng);
                const float speed = in_range(rng, def->speed) * m;
                const float angle = in_range(rng, def->angle) * std::numbers::pi_v<float> / 180.0f;
                ThemeParticle p;
                p.start_size = in_range(rng, def->startscale);
                p.end_size = in_range(rng, def->scale);
                p.spin = in_range(rng, def->rotate) * std::numbers::pi_v<float> / 180.0f;
                // Subtracting 0.5 centres the spread: with width 100 and r1 = 0.75 the particle
                // lands 25 stage units right of the middle.
                p.x = anchor.left + anchor.width / 2 + def->x * sx + (r1 - 0.5f) * def->width * sx;
                p.y = anchor.top + anchor.height / 2 + def->y * sy + (r2 - 0.5f) * def->height * sy;
                if (def->movement && speed > 0.001f) {
                    p.vx = std::cos(angle) * speed;
                    p.vy = std::sin(angle) * speed;
                }
                // The definition gives milliseconds. life keeps the full span, so that drawing can
                // tell how much of it has passed.
                p.remaining = p.life = def->lifespan / 1000.0f;
                p.fade = def->fade / 1000.0f;
                p.rotation = def->rotatetoangle ? angle : 0.0f;
                list.push_back(p);
            }
            // Keep what is owed bounded while the list is full or the
            // frame hit the cap, so one long frame cannot bank spawns.
            if ((full || spawned == kMaxParticles) && acc > interval * float(kMaxParticles))
                acc = interval * float(kMaxParticles);
        }

        // 3. The newest 300 stay.
        if (list.size() > kMaxParticles) list.erase(list.begin(), list.end() - kMaxParticles);
    }
}

// Stores a pointer to the manager, so the manager must outlive the walk. Ticking it in between
// would shift the indexes and skip or repeat particles.
ParticleDrawIter particle_draw_iter(const ThemeManager& manager) {
    ParticleDrawIter it;
    it.manager = &manager;
    it.scale = 3 * std::min(manager.screen_w / kStageW, manager.screen_h / kStageH);
    return it;
}

// Hands out one particle per call, emitter by emitter, passing over empty lists. Once all four are
// done, or without a manager, it returns a default item.
ParticleDrawItem next_theme_particle(ParticleDrawIter& it) {
    if (!it.manager) return {};
    while (it.slot < 4) {
        const auto& list = it.manager->particles[it.slot];
        if (it.index >= list.size()) {
            ++it.slot;
            it.index = 0;
            continue;
        }
        const ThemeParticle& p = list[it.index++];
        const auto& layout = it.manager->layout;
        uint8_t blend = 0;
        if (layout && layout->emitters[it.slot]) blend = uint8_t(layout->emitters[it.slot]->blendmode);
        ParticleDrawItem item;
        item.x = p.x;
        item.y = p.y;
        item.rotation = p.rotation;
        item.scale = it.scale;
        item.blend = blend;
        // Guards the division below; a particle without a lifespan is returned fully transparent.
        if (p.life <= 0) {
            item.alpha = 0;
            item.size = p.start_size;
        } else {
            const float t = std::clamp(p.remaining / p.life, 0.0f, 1.0f);
            item.alpha = p.fade > 0 && p.remaining < p.fade ? std::clamp(p.remaining / p.fade, 0.0f, 1.0f) : t;
            // Size moves evenly with age: from 10 to 30 with a quarter of the life left gives 25.
            item.size = p.start_size + (p.end_size - p.start_size) * (1 - t);
        }
        return item;
    }
    return {};
}

}  // namespace vlm_theme
