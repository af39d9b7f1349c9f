#pragma once
// The theme runtime: one installed theme while it is shown. It places the
// background, the five artwork slots and the video layers on the 1024 x 768
// stage scaled to the screen, animates them, runs the particle emitters,
// reads the SWF players' frames and hands the frame composition its draw
// items. Everything here runs on the main thread except the SWF build
// thread, which only ever receives a job by value and returns a set.
// Log target "vlm_theme".
#include <array>
#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "vizodu/swf-runtime/swf_player.h"
#include "vizodu/theme/archive.h"
#include "vizodu/theme/layout.h"
#include "vizodu/theme/runtime/motion.h"

namespace vlm_theme {

inline constexpr std::string_view kThemeLog = "vlm_theme";

using vlm_swf_runtime::SwfFrame;
using vlm_swf_runtime::SwfGpuContext;
using vlm_swf_runtime::SwfPlayerParams;
using vlm_swf_runtime::SwfThemePlayer;
using PlayerPtr = std::unique_ptr<SwfThemePlayer>;

enum class ThemeImageKind : uint8_t { Background, Artwork, VideoImage };
struct ThemeImageTarget {
    ThemeImageKind kind = ThemeImageKind::Background;
    uint8_t slot = 0;  // 1..5 for artwork
    bool operator==(const ThemeImageTarget&) const = default;
};

// A theme picture waiting for the frame tick to upload it.
struct PendingThemeImage {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ThemeImageTarget target;
};

struct ThemeParticle {
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float remaining = 0, life = 0;
    float start_size = 0, end_size = 0;
    float rotation = 0, spin = 0;
    float fade = 0;
};

// Blend mode 5 marks the end of an iteration.
inline constexpr uint8_t kParticleEnd = 5;
struct ParticleDrawItem {
    float x = 0, y = 0, alpha = 0, scale = 0, size = 0, rotation = 0;
    uint8_t blend = kParticleEnd;
};

// ---- draw items

struct VideoBorder {
    float thickness_x = 0, thickness_y = 0;
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const VideoBorder&) const = default;
};

struct VideoDrawItem {
    uint32_t tv_state = 4;
    float tv_progress = 0;
    float tv_level = 0;
    std::array<float, 3> constants{1.0f, 0.0f, 1.0f};
    float tv_level2 = 0;
    Rect rect;
    float alpha = 1;
    float rotation = 0;
    std::array<VideoBorder, 3> borders{};
    float corner_radius = 0;
    float flip_x = 1, flip_y = 1;
};

struct VideoImageDrawItem {
    Rect rect;
    float alpha = 1;
    float rotation = 0;
    float flip_x = 1, flip_y = 1;
};

struct ArtworkDrawItem {
    uint32_t pixelating = 0;
    float pixelate_progress = 0;
    uint64_t slot = 0;  // 0..4
    Rect rect;
    float scroll_x = 0, scroll_y = 0;
    float alpha = 1;
    float rotation = 0;
    float scale_x = 1, scale_y = 1;
};

using ThemeDrawItem = std::variant<VideoDrawItem, VideoImageDrawItem, ArtworkDrawItem>;

struct VideoFrameFacts {
    bool has_frame = false;
    uint32_t width = 0, height = 0;
};

// ---- SWF players and their build

// The six players of a theme: background and artwork slots 1..5.
struct SwfPlayerSet {
    PlayerPtr background;
    std::array<PlayerPtr, 5> artwork;

    int artwork_count() const;
};

// How a build makes players and where it writes its movies; tests
// replace the constructors with fakes.
struct SwfBuildServices {
    // A player with a device of its own (the last resort).
    std::function<vlm::Result<PlayerPtr>(const SwfPlayerParams&)> create_own;
    // A player on a seed's shared context.
    std::function<vlm::Result<PlayerPtr>(SwfGpuContext, const SwfPlayerParams&)> create_shared;
    // Folder under which each build makes its own "swf-build-<seq>";
    // empty: the process's private temporary folder.
    std::filesystem::path temp_root;
    // Diagnostics file; empty: <temporary folder>/vlm_swf_diag.txt.
    std::filesystem::path diag_file;
    // Longest wait of the main thread for a running build.
    std::chrono::milliseconds join_limit{2000};
};

// The real runtime's constructors, the process temporary folder.
SwfBuildServices default_swf_build_services();

struct SwfBuildJob {
    std::optional<std::vector<uint8_t>> background_swf;
    std::array<std::optional<std::vector<uint8_t>>, 5> artwork_swf;
    PlayerPtr background_player;
    std::array<PlayerPtr, 5> artwork_players;
    uint32_t seq = 0;
    uint32_t stage_w = 1024, stage_h = 768;
    SwfBuildServices services;
};

// The build thread body: the players built and loaded, or nothing when the
// background player could not be made (every player of the job is then
// released).
std::optional<SwfPlayerSet> swf_build_thread(SwfBuildJob job);

// Appends one "[<ms>][<thread>] <text>" line and forces it to disk;
// failures are ignored.
void append_swf_diag_line(const std::filesystem::path& file, std::string_view text);

// What a build thread returned: a set, nothing, or an abnormal end.
struct SwfBuildResult {
    std::optional<SwfPlayerSet> set;
    bool abnormal = false;
    std::string failure;
};

// A running or ended build thread. Dropping an unfinished one abandons it:
// the thread ends on its own and releases its players.
class SwfBuildHandle {
public:
    SwfBuildHandle();
    SwfBuildHandle(SwfBuildHandle&&) noexcept;
    SwfBuildHandle& operator=(SwfBuildHandle&&) noexcept;
    ~SwfBuildHandle();

    static vlm::Result<SwfBuildHandle> spawn(SwfBuildJob job);
    // Never blocks.
    bool finished() const;
    // Waits at most `limit`; nothing when the build was abandoned.
    std::optional<SwfBuildResult> join_for(std::chrono::milliseconds limit);

private:
    void release();
    struct Shared;
    std::shared_ptr<Shared> shared_;
    struct ThreadBox;
    std::unique_ptr<ThreadBox> thread_;
};

// ---- the manager

class ThemeManager {
public:
    ThemeManager(uint32_t screen_w, uint32_t screen_h);
    ThemeManager(ThemeManager&&) noexcept;
    ThemeManager& operator=(ThemeManager&&) noexcept;
    ~ThemeManager();

    // Installation.
    void apply_content(ThemeContent content);

    // The frame.
    void tick_theme(float dt);
    void collect_theme_layers(const VideoFrameFacts& video, std::vector<ThemeDrawItem>& out);
    void set_screen_size(uint32_t w, uint32_t h);
    void build_video_layer();
    void restart_pixelate_on_late_texture(size_t slot_index);
    vlm::Status broadcast_selection_changed(const std::string& text);
    void inject_seed_player(PlayerPtr player);

    // Particles.
    void tick_particles(float dt);
    bool has_active_particles() const;
    const ParticleEmitterDef* first_active_emitter() const;

    // SWF players.
    vlm::Status attach_gpu();
    bool poll_pending_swf();
    SwfPlayerSet take_swf_players();
    void install_swf_players(SwfPlayerSet set);
    void set_external_artwork_size(size_t slot_index, float w, float h);
    bool artwork_has_type15_or_rest8(size_t slot_index) const;

    // ---- state (read by the frame composition and the tick)
    std::vector<PendingThemeImage> pending_images;
    std::array<std::vector<ThemeParticle>, 4> particles;
    std::optional<ThemeLayout> layout;
    std::optional<std::vector<uint8_t>> background_swf_bytes;
    std::optional<SwfFrame> background_swf_frame;
    std::array<std::optional<std::vector<uint8_t>>, 5> artwork_swf_bytes;
    std::array<std::optional<SwfFrame>, 5> artwork_swf_frames;
    std::optional<std::chrono::steady_clock::time_point> swf_build_started_at;
    PlayerPtr swf_background;
    std::array<PlayerPtr, 5> artwork_players;
    std::optional<SwfBuildHandle> swf_build_handle;
    std::array<float, 4> emitter_accumulators{};
    std::array<uint32_t, 4> rng_state{0xDEADBEEF, 0xCAFEF00D, 0x12345678, 0xABCDEF01};
    std::optional<ThemeLayer> background_layer;
    std::array<std::optional<ThemeLayer>, 5> artwork_layers;
    std::optional<ThemeLayer> video_layer;
    std::optional<ThemeLayer> video_image_layer;
    float screen_w = 0, screen_h = 0;
    std::array<float, 5> artwork_scroll_offsets{};
    std::array<bool, 5> artwork_from_zip{};

    // How SWF builds of this manager make players (the real ones unless a
    // test replaces them).
    SwfBuildServices build_services;

private:
    ThemeLayer make_layer(const ThemeElement& element) const;
    ThemeLayer background_fade(uint32_t phase, float time) const;
    std::optional<SwfBuildResult> join_build(SwfBuildHandle handle, std::string_view op);
};

// Draw iteration over every particle: slot 1's list, then 2, 3, 4.
struct ParticleDrawIter {
    const ThemeManager* manager = nullptr;
    size_t slot = 0, index = 0;
    float scale = 0;
};
ParticleDrawIter particle_draw_iter(const ThemeManager& manager);
ParticleDrawItem next_theme_particle(ParticleDrawIter& iter);

// Archive files above this are refused before they are read.
inline constexpr uint64_t kMaxThemeArchiveBytes = ZipLimits{}.max_total;

// Why a theme archive did not come from its file: it could not be read (or
// was too big to be), or it was read and `extract_zip` refused it.
struct ThemeArchiveError {
    bool unpacking = false;
    vlm::Error error;
};
// Reads the archive at `path` and unpacks it; a file above
// kMaxThemeArchiveBytes is refused before it is read.
std::expected<ThemeContent, ThemeArchiveError> read_theme_archive(const std::filesystem::path& path);

}  // namespace vlm_theme
