/*
 * Loads pictures from disk on worker threads and records for each AssetKey whether it is loading,
 * ready or failed. request or request_path marks a key as loading and queues its path; a worker
 * decodes the file and sends the pixels back; poll_responses hands them to the caller, who reports
 * the outcome through mark_ready or mark_failed. Workers never touch the cache: they share only
 * the two channels with the loader. The loader stores texture ids but deletes no textures, so ids
 * returned by set_context, mark_ready, forget and the evict calls are the caller's to free. A
 * generation number, raised by set_context, tells answers to earlier requests from current ones.
 */
#include "vizodu/renderer/asset_loader.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>

#include "common/log.h"
#include "vizodu/renderer/image_decode.h"
#include "platform/processors.h"

namespace vlm_renderer {

namespace fs = std::filesystem;

// The request receiver shared by all workers. A worker holds the lock
// while it waits for the next request and lets go before decoding.
struct AssetLoader::SharedRequests {
    std::mutex mutex;
    vlm::Receiver<AssetRequest> rx;
};

namespace {

constexpr std::string_view kAssetLoaderTarget = "vlm_renderer::asset_loader";

// The shifts of the running seed make the order of calls count, so a system and a name that trade
// places do not simply cancel out to the same hash.
void hash_mix(size_t& seed, size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

using SharedRequests = AssetLoader::SharedRequests;

// Runs until the request channel is closed and empty. The arguments are held by the thread's own
// closure, so the loop can outlive the loader that started it.
void asset_worker(const std::shared_ptr<SharedRequests>& requests, const vlm::Sender<AssetResponse>& tx) {
    for (;;) {
        // Only a starting value, so that the result outlives the locked block below; recv
        // overwrites it.
        vlm::Received<AssetRequest> got = vlm::RecvStatus::disconnected;
        {
            // The lock covers the wait but not the decoding: one idle worker waits in recv, the
            // others wait for the mutex, and files are decoded in parallel.
            std::lock_guard lock(requests->mutex);
            got = requests->rx.recv();
        }
        if (!got) return;  // closed and drained
        AssetRequest req = std::move(*got);
        // The answer starts as a failure, with no pixels and size 0 x 0, and stays so when the
        // load returns nothing. The request's generation travels with it, so that poll_responses
        // can recognise a stale one.
        AssetResponse answer{std::move(req.key), {}, 0, 0, req.generation};
        // A worker never ends on a bad file: anything thrown while loading
        // (an allocation that fails for a huge image) is a failed answer.
        try {
            if (auto img = load_image_rgba(req.path)) {
                answer.pixels = std::move(img->pixels);
                answer.width = img->width;
                answer.height = img->height;
            }
        } catch (const std::exception& e) {
            // Resets whatever was filled in before the throw, so this failure looks the same as a
            // load that returned nothing.
            answer.pixels = {};
            answer.width = answer.height = 0;
            vlm::log::warn(kAssetLoaderTarget, "[asset] FALLO — error al abrir imagen",
                           {{"path", req.path.string()}, {"error", e.what()}});
        }
        (void)tx.send(std::move(answer));  // a closed channel drops it
    }
}

}  // namespace

// The makers set only the fields their kind uses and leave the others at their defaults.
AssetKey AssetKey::wheel_art(std::string system, std::string name, std::string display_name,
                             std::string parent_name) {
    AssetKey k;
    k.kind = AssetKind::WheelArt;
    k.system = std::move(system);
    k.name = std::move(name);
    k.display_name = std::move(display_name);
    k.parent_name = std::move(parent_name);
    return k;
}

AssetKey AssetKey::artwork(std::string system, std::string name, uint8_t slot) {
    AssetKey k;
    k.kind = AssetKind::Artwork;
    k.system = std::move(system);
    k.name = std::move(name);
    k.slot = slot;
    return k;
}

AssetKey AssetKey::pointer(std::string system) {
    AssetKey k;
    k.kind = AssetKind::Pointer;
    k.system = std::move(system);
    // A fixed name, so each system has a single key of this kind.
    k.name = "__pointer__";
    return k;
}

AssetKey AssetKey::special_art(std::string system, std::string name) {
    AssetKey k;
    k.kind = AssetKind::SpecialArt;
    k.system = std::move(system);
    k.name = std::move(name);
    return k;
}

AssetKey AssetKey::static_video_image(std::string system, std::string name) {
    AssetKey k;
    k.kind = AssetKind::StaticVideoImage;
    k.system = std::move(system);
    k.name = std::move(name);
    return k;
}

// Hashes a subset of the fields. Leaving one out costs at most collisions, but mixing in a field
// that key equality ignores would give equal keys different hashes and break lookups.
size_t AssetKeyHash::operator()(const AssetKey& k) const {
    size_t seed = std::hash<uint8_t>()(uint8_t(k.kind));
    hash_mix(seed, std::hash<std::string>()(k.system));
    hash_mix(seed, std::hash<std::string>()(k.name));
    hash_mix(seed, std::hash<std::string>()(k.parent_name));
    if (k.kind == AssetKind::Artwork) hash_mix(seed, k.slot);
    return seed;
}

// Between 1 and 4 workers: a reported 1 gives 1, 16 gives 4, and 0 (count unknown) gives 2.
size_t AssetLoader::worker_count(unsigned reported) {
    if (reported == 0) return 2;
    return std::min<size_t>(reported, 4);
}

size_t AssetLoader::worker_count() { return worker_count(vlm::platform::usable_processors()); }

AssetLoader::AssetLoader(fs::path base_dir) : base_dir_(std::move(base_dir)) {
    auto [req_tx, req_rx] = vlm::unbounded_channel<AssetRequest>();
    auto [resp_tx, resp_rx] = vlm::unbounded_channel<AssetResponse>();
    requests_ = std::make_shared<SharedRequests>();
    requests_->rx = std::move(req_rx);
    request_tx_ = std::move(req_tx);
    response_tx_ = std::move(resp_tx);
    response_rx_ = std::move(resp_rx);
}

vlm::Result<std::unique_ptr<AssetLoader>> AssetLoader::start(fs::path base_dir, size_t workers) {
    auto loader = std::make_unique<AssetLoader>(std::move(base_dir));
    for (size_t i = 0; i < workers; ++i) {
        // The closure owns a share of the request receiver and its own response sender, and holds
        // no pointer to the loader; the destructor relies on this when it detaches.
        auto thread = vlm::Thread::spawn("asset-worker", [shared = loader->requests_, tx = loader->response_tx_] {
            asset_worker(shared, tx);
        });
        if (!thread) {
            vlm::log::error(kAssetLoaderTarget, "[asset] no se pudo arrancar un worker", {{"error", thread.error().chain()}});
            return vlm::fail(thread.error());  // the loader goes: its workers end
        }
        loader->workers_.push_back(std::move(*thread));
    }
    // Only the workers keep response senders: the channel closes for the
    // loader when the last worker ends.
    loader->response_tx_.close();
    return loader;
}

AssetLoader::~AssetLoader() {
    // Closing the sender comes first: it is what lets recv report the end, once the queued
    // requests are used up. Detaching then avoids blocking here on a decode in progress.
    request_tx_.close();
    for (auto& w : workers_) w.detach();
}

std::vector<TextureId> AssetLoader::set_context(std::string_view system, bool is_main_menu) {
    const uint32_t prev = generation_;
    const size_t evicted = cache_.size();
    // Requests already queued or being decoded are not called back. One sent under generation 4 is
    // still answered after the change to 5, and poll_responses drops it for the mismatch.
    generation_ = prev + 1;
    std::vector<TextureId> released;
    // The ids must be collected before the cache is cleared, since they are recorded nowhere else
    // here.
    for (const auto& [key, st] : cache_)
        if (st.kind == AssetState::Ready) released.push_back(st.id);
    cache_.clear();
    dir_cache_.clear();
    ready_count_ = 0;
    pending_count_ = 0;
    vlm::log::info(kAssetLoaderTarget, "[asset] contexto cambiado — cache limpiado",
                   {{"system", system},
                    {"is_main_menu", is_main_menu},
                    {"generation", generation_},
                    {"prev_generation", prev},
                    {"evicted_entries", evicted}});
    return released;
}

void AssetLoader::send(AssetKey key, fs::path path) {
    // The key is copied here because the request below takes it by move. Both callers first check
    // that the key is absent, as emplace would leave an existing entry unchanged.
    cache_.emplace(key, AssetState{AssetState::Loading, 0});
    ++pending_count_;
    (void)request_tx_.send(AssetRequest{std::move(key), std::move(path), generation_});
}

void AssetLoader::request(AssetKey key) {
    // An entry in any state stops a new request, so a picture is neither queued twice while
    // loading nor retried after failing, until its entry is removed.
    if (auto it = cache_.find(key); it != cache_.end()) {
        // Asked again every frame it is on screen: said once per picture.
        if (it->second.kind == AssetState::Failed && skip_said_.insert(key).second)
            vlm::log::warn(kAssetLoaderTarget, "[asset] SKIP (Failed) — PNG no encontrado o cargado fallido",
                           {{"system", key.system}, {"name", key.name}});
        return;
    }
    fs::path path = resolve_asset_path(base_dir_, dir_cache_, key);
    vlm::log::debug(kAssetLoaderTarget, "[asset] REQUEST enviado al worker",
                   {{"system", key.system}, {"name", key.name}, {"path", path.string()}, {"gen", generation_}});
    send(std::move(key), std::move(path));
}

void AssetLoader::request_path(AssetKey key, fs::path path) {
    if (cache_.contains(key)) return;
    vlm::log::debug(kAssetLoaderTarget, "[asset] REQUEST_PATH enviado al worker",
                    {{"name", key.name}, {"path", path.string()}, {"gen", generation_}});
    send(std::move(key), std::move(path));
}

std::vector<AssetResponse> AssetLoader::poll_responses() {
    std::vector<AssetResponse> out;
    // Never waits: if the mutex is held elsewhere, the result is empty and the answers stay queued
    // for a later call.
    std::unique_lock lock(response_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return out;
    size_t stale = 0;
    for (;;) {
        auto got = response_rx_.try_recv();
        if (!got) break;
        // Current answers are passed on without touching the cache; their entries stay loading
        // until the caller marks them.
        if (got->generation == generation_) {
            out.push_back(std::move(*got));
        } else {
            ++stale;
            vlm::log::debug(kAssetLoaderTarget, "[asset] DESCARTADO — respuesta de generación obsoleta",
                            {{"name", got->key.name}, {"img_gen", got->generation}, {"cur_gen", generation_}});
        }
    }
    if (stale > 0)
        vlm::log::debug(kAssetLoaderTarget, "[asset] respuestas obsoletas descartadas este frame", {{"stale_count", stale}});
    return out;
}

std::optional<TextureId> AssetLoader::mark_ready(AssetKey key, TextureId id) {
    std::optional<TextureId> replaced;
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        if (it->second.kind == AssetState::Loading && pending_count_ > 0) --pending_count_;
        // The old id is handed back only when it differs. Marking the same id again returns none,
        // so the caller does not free the texture still in use.
        if (it->second.kind == AssetState::Ready && it->second.id != id) replaced = it->second.id;
        it->second = AssetState{AssetState::Ready, id};
    } else {
        cache_.emplace(std::move(key), AssetState{AssetState::Ready, id});
    }
    ++ready_count_;
    return replaced;
}

void AssetLoader::mark_failed(AssetKey key) {
    vlm::log::info(kAssetLoaderTarget, "[asset] mark_failed — PNG no encontrado en disco",
                   {{"system", key.system}, {"name", key.name}});
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        if (it->second.kind == AssetState::Loading && pending_count_ > 0) --pending_count_;
        // The failed entry is kept rather than erased, which is what stops request from queuing
        // the same file every frame.
        it->second = AssetState{AssetState::Failed, 0};
    } else {
        cache_.emplace(std::move(key), AssetState{AssetState::Failed, 0});
    }
}

std::optional<TextureId> AssetLoader::forget(const AssetKey& key) {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    std::optional<TextureId> id;
    // Only a ready entry has a texture to give back; for a loading or failed one the entry goes
    // and the result is none.
    if (it->second.kind == AssetState::Ready) id = it->second.id;
    cache_.erase(it);
    return id;
}

std::optional<TextureId> AssetLoader::ready_texture(const AssetKey& key) const {
    auto it = cache_.find(key);
    if (it == cache_.end() || it->second.kind != AssetState::Ready) return std::nullopt;
    return it->second.id;
}

// Removes every entry of the kind that `kept` refuses, whatever its state, but returns ids for
// ready ones only. A removed failed entry can therefore be requested afresh.
std::vector<TextureId> AssetLoader::evict_kind(AssetKind kind, const std::function<bool(const AssetKey&)>& kept,
                                              bool log) {
    std::vector<TextureId> out;
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->first.kind != kind || kept(it->first)) {
            ++it;
            continue;
        }
        if (it->second.kind == AssetState::Ready) {
            if (log)
                vlm::log::warn(kAssetLoaderTarget, "[asset] EVICT WheelArt",
                               {{"system", it->first.system}, {"name", it->first.name}, {"id", it->second.id}});
            out.push_back(it->second.id);
            if (ready_count_ > 0) --ready_count_;
        }
        // erase returns the next entry, so the loop must not advance again; the log and the id
        // above have to be read before this.
        it = cache_.erase(it);
    }
    return out;
}

std::vector<TextureId> AssetLoader::evict_wheel_art(const std::vector<AssetKey>& keep) {
    // An empty `keep` evicts all wheel art. The list is searched linearly for each entry, which
    // suits short lists.
    return evict_kind(
        AssetKind::WheelArt,
        [&](const AssetKey& k) { return std::find(keep.begin(), keep.end(), k) != keep.end(); }, true);
}

std::vector<TextureId> AssetLoader::evict_artwork_except(const std::vector<AssetKey>& keep) {
    // Built once so that each cached entry costs one hash lookup instead of a pass over `keep`.
    const std::unordered_set<AssetKey, AssetKeyHash> keep_set(keep.begin(), keep.end());
    return evict_kind(AssetKind::Artwork, [&](const AssetKey& k) { return keep_set.contains(k); }, false);
}

}  // namespace vlm_renderer
