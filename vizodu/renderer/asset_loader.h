#pragma once
// The cabinet's cache of on-demand images. It remembers for every key
// whether the image is loading, ready on the GPU or failed, sends load
// requests to background workers and hands their answers to the frame
// tick, which uploads them and reports back. A context change starts a new
// generation; answers of an older one are dropped on arrival.
//
// Every operation runs on the main thread. The loader never touches the
// GPU: it hands back the texture ids that it stops tracking (context
// change, forget, eviction, replacement) so the caller can release them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "vizodu/renderer/asset_key.h"
#include "vizodu/renderer/media_lookup.h"
#include "vizodu/renderer/texture.h"

namespace vlm_renderer {

struct AssetState {
    enum Kind : uint8_t { Loading, Ready, Failed };
    Kind kind = Loading;
    TextureId id = 0;  // Ready only
    bool operator==(const AssetState&) const = default;
};

class AssetLoader {
public:
    // min(reported processors, 4); 2 when the system reports 0.
    static size_t worker_count(unsigned reported_processors);
    static size_t worker_count();

    // The workers' shared request queue (defined with the loader's code).
    struct SharedRequests;

    // A loader with `workers` threads of its own ("asset-worker"). A thread
    // that cannot start is logged and returned as the error.
    static vlm::Result<std::unique_ptr<AssetLoader>> start(std::filesystem::path base_dir,
                                                           size_t workers = worker_count());
    // A loader without workers: requests are only queued.
    explicit AssetLoader(std::filesystem::path base_dir);
    // Closes the request channel: the workers decode what is queued, drop
    // the answers and end. Nothing waits for them.
    ~AssetLoader();
    AssetLoader(const AssetLoader&) = delete;
    AssetLoader& operator=(const AssetLoader&) = delete;

    // Starts a new generation and forgets everything; returns the ids of
    // the entries that were Ready, for the caller to release.
    [[nodiscard]] std::vector<TextureId> set_context(std::string_view system, bool is_main_menu);

    void request(AssetKey key);
    void request_path(AssetKey key, std::filesystem::path path);

    // Every answer of the current generation that has arrived, in arrival
    // order. Never waits.
    std::vector<AssetResponse> poll_responses();

    // Marks the key Ready with `id`. When it was already Ready under another
    // id, that id is returned for the caller to release.
    [[nodiscard]] std::optional<TextureId> mark_ready(AssetKey key, TextureId id);
    void mark_failed(AssetKey key);
    // Drops the entry; returns its id when it was Ready.
    [[nodiscard]] std::optional<TextureId> forget(const AssetKey& key);

    std::optional<TextureId> ready_texture(const AssetKey& key) const;
    bool contains(const AssetKey& key) const { return cache_.contains(key); }

    // Drops the wheel-art (artwork) entries matching no key of `keep` and
    // returns the ids of the Ready ones.
    [[nodiscard]] std::vector<TextureId> evict_wheel_art(const std::vector<AssetKey>& keep);
    [[nodiscard]] std::vector<TextureId> evict_artwork_except(const std::vector<AssetKey>& keep);

    uint64_t ready_count() const { return ready_count_; }
    uint64_t pending_count() const { return pending_count_; }
    size_t cache_size() const { return cache_.size(); }

private:
    void send(AssetKey key, std::filesystem::path path);
    // Drops the entries of `kind` that `kept` refuses; returns the Ready ids.
    std::vector<TextureId> evict_kind(AssetKind kind, const std::function<bool(const AssetKey&)>& kept, bool log);

    std::filesystem::path base_dir_;
    std::shared_ptr<SharedRequests> requests_;
    vlm::Sender<AssetResponse> response_tx_;  // handed to the workers, then dropped here
    std::vector<vlm::Thread> workers_;
    std::unordered_map<AssetKey, AssetState, AssetKeyHash> cache_;
    // The failed pictures whose skip the log has said (once per picture).
    std::unordered_set<AssetKey, AssetKeyHash> skip_said_;
    DirCache dir_cache_;
    vlm::Sender<AssetRequest> request_tx_;
    std::mutex response_mutex_;
    vlm::Receiver<AssetResponse> response_rx_;
    uint32_t generation_ = 0;
    uint64_t ready_count_ = 0;
    uint64_t pending_count_ = 0;
};

}  // namespace vlm_renderer
