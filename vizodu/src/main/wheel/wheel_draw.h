#pragma once
// The wheel on screen: the placed slots become draw records (art or a name
// label, size and position), the pointer is placed beside the selection,
// and the records are drawn on the overlay list. Placement is plain
// arithmetic; drawing goes through a small sink so it can be recorded.
#include <cstdint>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vizodu/renderer/image_decode.h"
#include "vizodu/renderer/sprite.h"
#include "vizodu/renderer/texture.h"
#include "vizodu/ui/wheel.h"

namespace vlm_renderer {
class Renderer;
}

namespace vlm_vizodu {

using vlm_renderer::TextureId;

struct WheelDrawRecord {
    bool has_art = false;
    TextureId art = 0;
    std::uint64_t item = 0;
    float width = 0.0f, height = 0.0f;
    float x = 0.0f;  // right edge in the normal view, centre otherwise
    float y = 0.0f;  // centre
    float alpha = 1.0f;
    float rotation = 0.0f;
    bool is_center = false;
    float row = 0.0f;  // the slot's offset from the selection, in entries
};

// The ready art of an entry: texture and its pixel size.
struct ArtInfo {
    TextureId texture = 0;
    std::uint32_t width = 0, height = 0;
};
using ArtLookup = std::function<std::optional<ArtInfo>(const vlm_core::database::WheelItem&)>;

struct WheelPlacement {
    vlm_ui::WheelView view = vlm_ui::WheelView::Normal;
    bool virtual_pinball = false;
    float sw = 1920.0f, sh = 1080.0f;
};

// The view actually drawn: vertical on a virtual-pinball cabinet.
vlm_ui::WheelView effective_view(const WheelPlacement& p);

// Slots to records: virtual-pinball remap (five slots nearest the centre,
// turned by -pi/2), sizes with or without art.
std::vector<WheelDrawRecord> place_wheel_records(std::vector<vlm_ui::WheelSlot> slots, const vlm_ui::Wheel& wheel,
                                                 const WheelPlacement& p, const ArtLookup& art);

struct PointerPlacement {
    float x = 0.0f, y = 0.0f, w = 64.0f, h = 64.0f;
    float rotation = 0.0f;
    float bounce = 0.0f;
};
PointerPlacement place_pointer(const WheelPlacement& p, float pw, float ph, float anim_t);

// 0xRRGGBB as the text rasteriser takes it (red in the low byte).
constexpr std::uint32_t text_colour(std::uint32_t rrggbb) {
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}

// Rasterises name labels on a thread of its own: the frame asks for a
// label once, a later frame takes the picture.
class LabelRasteriser {
public:
    using Render = std::function<vlm_renderer::RgbaImage(const std::string& text, float size, std::uint32_t outline,
                                                         std::uint32_t top, std::uint32_t bottom)>;
    struct Ask {
        std::string text;
        float size = 0.0f;
        std::uint32_t outline = 2, top = 0, bottom = 0;
        bool selected = false;
    };
    struct Made {
        Ask ask;
        vlm_renderer::RgbaImage image;
    };
    explicit LabelRasteriser(Render render);
    ~LabelRasteriser();
    LabelRasteriser(const LabelRasteriser&) = delete;
    LabelRasteriser& operator=(const LabelRasteriser&) = delete;
    void ask(Ask ask);
    // The pictures made since the last call.
    std::vector<Made> take_made();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Rasterised name labels, at most 256; an evicted label's texture is
// handed back for release after the present.
class LabelCache {
public:
    struct Key {
        std::string text;
        std::uint32_t size_bits = 0;
        std::uint8_t outline = 2;
        bool selected = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    static constexpr std::size_t kCapacity = 256;

    std::optional<TextureId> find(const Key& key) const;
    // Inserts, evicting one entry first when full; the evicted texture goes
    // to `released`.
    void insert(Key key, TextureId id, std::vector<TextureId>& released);
    std::size_t size() const { return map_.size(); }
    // Every texture held, emptying the cache.
    std::vector<TextureId> take_all();

    // Labels rasterised before any texture can be made (the start-up
    // rasterises the first screen's labels while the window opens): a
    // label missing from the cache takes its picture from here, if there,
    // instead of rasterising it.
    void add_prerendered(Key key, vlm_renderer::RgbaImage image);
    std::optional<vlm_renderer::RgbaImage> take_prerendered(const Key& key);
    const std::unordered_map<Key, TextureId, KeyHash>& entries() const { return map_; }
    // Lets go of the pictures no frame took.
    void drop_prerendered() { prerendered_.clear(); }

    // From now on a label missing from the cache is rasterised by `render`
    // on a thread of its own, once per text, size and look; the frame draws
    // its row without it until the picture is in. Without this the frame
    // rasterises it at once through its sink.
    void rasterise_in_background(LabelRasteriser::Render render);
    bool in_background() const { return worker_ != nullptr; }
    // Asks the worker for a label not asked for already.
    void ask(const Key& key, float size, std::uint32_t top, std::uint32_t bottom);
    // The worker's finished pictures join the prerendered ones.
    void collect_made();

private:
    friend struct LabelCacheProbe;  // the tests' reading of what is held and asked
    std::unordered_map<Key, TextureId, KeyHash> map_;
    std::unordered_map<Key, vlm_renderer::RgbaImage, KeyHash> prerendered_;
    std::unique_ptr<LabelRasteriser> worker_;
    std::unordered_map<Key, bool, KeyHash> asked_;  // asked, not collected yet
    std::size_t asked_total_ = 0;  // labels the worker was asked for (each once)
};

// What drawing needs of the renderer.
class DrawSink {
public:
    virtual ~DrawSink() = default;
    virtual void overlay_sprite(const vlm_renderer::Sprite& s) = 0;
    // The main list (under the CRT effect): backgrounds and full screens.
    virtual void main_sprite(const vlm_renderer::Sprite& s) = 0;
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const = 0;
    // Uploads a rasterised label; none when nothing was made.
    virtual std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) = 0;
    // Rasterises a label with an outline and a vertical gradient.
    virtual vlm_renderer::RgbaImage render_label(const std::string& text, float size, std::uint32_t outline,
                                                 std::uint32_t top, std::uint32_t bottom) = 0;
    // Rasterises white text with a soft dark outline (menu texts).
    virtual vlm_renderer::RgbaImage render_plain(const std::string& text, float size) {
        return render_label(text, size, 0, 0xFFFFFF, 0xFFFFFF);
    }
};

// The drawing operations on a renderer: the overlay and main lists, its
// texture store and the text rasteriser.
class RendererDrawSink final : public DrawSink {
public:
    explicit RendererDrawSink(vlm_renderer::Renderer& r) : r_(r) {}
    void overlay_sprite(const vlm_renderer::Sprite& s) override;
    void main_sprite(const vlm_renderer::Sprite& s) override;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override;
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override;
    vlm_renderer::RgbaImage render_label(const std::string& text, float size, std::uint32_t outline,
                                         std::uint32_t top, std::uint32_t bottom) override;
    vlm_renderer::RgbaImage render_plain(const std::string& text, float size) override;

private:
    vlm_renderer::Renderer& r_;
};

struct WheelDrawState {
    float wheel_alpha = 1.0f;
    std::optional<TextureId> pointer;
    PointerPlacement pointer_at;
    // Frames of the turned views drawn so far, for the every-300th-frame
    // layout log; none: the process-wide count.
    std::atomic<std::uint64_t>* snapshot_frames = nullptr;
};

// Every 300th frame of a vertical or horizontal wheel (the first one
// included) writes the placed records to the log.
void log_wheel_snapshot(const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                        const WheelPlacement& p, std::atomic<std::uint64_t>& frames);

// The pointer, then art or name labels for every record.
void draw_wheel(DrawSink& sink, const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                const WheelPlacement& p, const WheelDrawState& state, LabelCache& labels,
                std::vector<TextureId>& released);

// Rasterises the name labels draw_wheel would draw for these records and
// keeps them in `labels` as prerendered pictures; needs no renderer, so it
// runs on any thread (the texts are rasterised the same way as when drawn).
void prerender_wheel_labels(const std::vector<WheelDrawRecord>& records, const vlm_ui::Wheel& wheel,
                            const WheelPlacement& p, LabelCache& labels);


// ---- frames that end early

// The intro: black over the whole surface, then the intro's latest frame
// (when one was decoded) stretched over it.
void draw_intro_frame(DrawSink& sink, float sw, float sh, TextureId white, std::optional<TextureId> frame);

// The no-databases screen: black, the logo (never enlarged) and the three
// texts centred in one block, each text at least 12 px from the left edge.
void draw_no_databases(DrawSink& sink, float sw, float sh, TextureId white, std::optional<TextureId> logo,
                       const std::array<std::optional<TextureId>, 3>& texts);

}  // namespace vlm_vizodu
