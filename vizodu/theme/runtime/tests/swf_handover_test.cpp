// SWF player ownership through builds and hand-overs, with id-tagged fake
// players that count how many are alive: no player may be lost or doubled.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/theme/runtime/counters.h"
#include "vizodu/theme/runtime/manager.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;
using namespace std::chrono_literals;

// Drives ThemeManager through threaded builds of SWF players and checks by id and live count where
// the players end up. A test fills the manager's slots and movie bytes, then calls attach_gpu,
// which moves the slots' players into a job. They come back through poll_pending_swf,
// take_swf_players or a second attach_gpu. Harness supplies the constructors the build calls, so a
// test can make them fail or block. The two counters are atomic because the test thread and the
// build thread both create and destroy players.
std::atomic<int> g_live{0};
// Ids start at 1 so that id_of can return 0 for an empty slot.
std::atomic<int> g_next_id{1};

struct FakePlayer : SwfThemePlayer {
    // Without a context argument the player gets a new device of its own, so two players have
    // equal ctx only when one was created from the other's device.
    explicit FakePlayer(SwfPlayerParams p, SwfGpuContext c = std::make_shared<vlm_swf_runtime::SwfGpuDevice>())
        : id(g_next_id++), params(p), ctx(std::move(c)) {
        ++g_live;
    }
    ~FakePlayer() override { --g_live; }
    // Keeps the file's whole contents, so a test can compare them with the bytes it gave the
    // manager. loads counts successful loads only; a failed one leaves movie and loads as they
    // were.
    vlm::Status load(const std::filesystem::path& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in || fail_load) return vlm::fail("no se pudo leer " + path.string());
        std::stringstream ss;
        ss << in.rdbuf();
        movie = ss.str();
        ++loads;
        return {};
    }
    vlm::Result<std::optional<SwfFrame>> readback(double) override { return std::nullopt; }
    vlm::Status send_event(vlm_swf_runtime::SwfPlayerEvent e) override {
        if (auto* s = std::get_if<vlm_swf_runtime::SelectionChanged>(&e)) events.push_back(s->text);
        return {};
    }
    void set_dimensions(uint32_t w, uint32_t h) override { dims = {w, h}; }
    std::optional<SwfGpuContext> shared_context() const override {
        if (!ctx) return std::nullopt;
        return ctx;
    }

    int id;
    SwfPlayerParams params;
    SwfGpuContext ctx;
    std::pair<uint32_t, uint32_t> dims{0, 0};
    std::string movie;
    int loads = 0;
    bool fail_load = false;
    std::vector<std::string> events;
};

int id_of(const PlayerPtr& p) { return p ? static_cast<const FakePlayer&>(*p).id : 0; }
// The slot must hold a player, as the pointer is dereferenced unchecked. The downcast holds
// because make_fake and the Harness constructors create nothing but FakePlayer.
FakePlayer& fake(const PlayerPtr& p) { return static_cast<FakePlayer&>(*p); }
PlayerPtr make_fake() { return std::make_unique<FakePlayer>(SwfPlayerParams{}); }

// Builds a one-frame movie with a rectangle covering the stage. SWF measures in twips, 20 to a
// pixel, hence the factor. The tag becomes the low byte of the colour, so movies of equal size
// still differ in their bytes.
std::vector<uint8_t> movie(int w, int h, uint8_t tag) {
    tw::SwfMovie m;
    m.frame_size = tw::stage(w, h);
    m.add(2, tw::define_shape_rect(1, 0, w * 20, 0, h * 20, 0xFF000000u | tag));
    m.add(26, tw::place_object2(1, 1)).show_frame().end();
    return m.fws();
}

// Fake constructors with switches, a private temporary folder, and a
// capture of the log.
struct Harness {
    Harness() {
        dir = vlm::TempDir::create("swf-handover").value();
        services.temp_root = dir.path();
        services.diag_file = dir.path() / "vlm_swf_diag.txt";
        // The constructors reach the switches through this, so a switch takes effect even after
        // the services were copied into a manager, and the Harness must stay in place while a
        // build may still call them.
        services.create_own = [this](const SwfPlayerParams& p) -> vlm::Result<PlayerPtr> {
            own_calls++;
            if (fail_own) return vlm::fail("sin dispositivo");
            return PlayerPtr(std::make_unique<FakePlayer>(p));
        };
        services.create_shared = [this](SwfGpuContext ctx, const SwfPlayerParams& p) -> vlm::Result<PlayerPtr> {
            {
                std::unique_lock lock(mutex);
                // A build that needs a shared player stops here while hold is set, which keeps it
                // in flight for as long as a test wants. The lock is dropped before the player is
                // made. create_own does not wait at this gate.
                gate_cv.wait(lock, [&] { return !hold; });
            }
            shared_calls++;
            // Background parameters carry no chroma key and artwork parameters do, so this switch
            // fails the background alone. The width switch below picks out a single artwork slot
            // instead.
            if (fail_shared_bg && !p.chroma_key) return vlm::fail("fallo compartido");
            if (fail_shared_width && p.width == fail_shared_width) return vlm::fail("fallo compartido");
            return PlayerPtr(std::make_unique<FakePlayer>(p, std::move(ctx)));
        };
        // Players still alive from elsewhere are counted here, so g_live - base_live covers only
        // those made after this Harness.
        base_live = g_live.load();
    }
    // Opens the gate before the members go, as a build thread still waiting on gate_cv would
    // otherwise use a destroyed mutex.
    ~Harness() { release(); }

    ThemeManager manager() {
        ThemeManager m(1024, 768);
        // The services are copied, so a change to join_limit or temp_root has to come before this
        // call to reach the manager.
        m.build_services = services;
        return m;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        gate_cv.notify_all();
    }
    // Polls until the build was collected.
    static bool collect(ThemeManager& m) {
        bool collected = false;
        vlm::testing::wait_until(
            [&] {
                collected = m.poll_pending_swf();
                // A build that returned nothing also clears the handle, which ends the wait early
                // with collected still false. False therefore means either a failed build or the
                // time limit.
                return collected || !m.swf_build_handle;
            },
            vlm::testing::kEventLimit, 1ms);
        return collected;
    }
    std::string diag() const {
        std::ifstream in(services.diag_file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The field of the last event whose message holds the text.
    std::string field(std::string_view message_part, std::string_view name) {
        // The value stays "?" when no event matches or the field is missing, so a wrong message or
        // field name fails the comparison.
        std::string value = "?";
        for (const auto& e : capture.sink().events())
            if (e.message.find(message_part) != std::string::npos)
                for (const auto& f : e.fields)
                    if (f.name == name) value = f.value;
        return value;
    }

    vlm::TempDir dir;
    SwfBuildServices services;
    std::atomic<int> own_calls{0}, shared_calls{0};
    bool fail_own = false, fail_shared_bg = false;
    uint32_t fail_shared_width = 0;
    std::mutex mutex;
    std::condition_variable gate_cv;
    bool hold = false;
    int base_live = 0;
    vlm::log::ScopedCapture capture;
};

// Sets all five artwork slots on every call: a size of 0 clears the slot's movie, and any other
// size is the width of a movie half as high, so 300 gives 300 x 150. Players already in the slots
// are not touched.
void set_theme(ThemeManager& m, std::optional<std::vector<uint8_t>> bg, std::array<int, 5> art_sizes = {}) {
    m.background_swf_bytes = std::move(bg);
    for (size_t i = 0; i < 5; ++i) {
        if (art_sizes[i]) m.artwork_swf_bytes[i] = movie(art_sizes[i], art_sizes[i] / 2, uint8_t(i));
        else m.artwork_swf_bytes[i].reset();
    }
}

TEST(SwfHandover, SeedIsReusedAndReloaded) {
    Harness h;
    auto m = h.manager();
    m.inject_seed_player(make_fake());
    const int seed = id_of(m.swf_background);
    EXPECT_TRUE(h.capture.sink().contains("[swf_prewarm]"));
    const auto bg = movie(1024, 768, 7);
    set_theme(m, bg);
    // Read before attach_gpu, because the seq that the attach logs, and that names the diagnostics
    // and the movie folder, is the counter's value at this point.
    const uint32_t seq = counters::attaches.load();
    ASSERT_TRUE(m.attach_gpu());
    EXPECT_EQ(h.field("[attach_gpu] origen", "bg_source"), "self");
    EXPECT_EQ(h.field("[attach_gpu] entrada", "seq"), std::to_string(seq));
    EXPECT_FALSE(m.swf_background);  // in the job now
    ASSERT_TRUE(Harness::collect(m));
    EXPECT_EQ(id_of(m.swf_background), seed);
    // The bytes went to a file and back through load, so equality shows that the build wrote the
    // right movie in full.
    EXPECT_EQ(fake(m.swf_background).movie, std::string(bg.begin(), bg.end()));
    EXPECT_EQ(fake(m.swf_background).dims, (std::pair<uint32_t, uint32_t>{1024, 768}));
    EXPECT_EQ(h.own_calls + h.shared_calls, 0);
    EXPECT_EQ(g_live - h.base_live, 1);
    const std::string diag = h.diag();
    EXPECT_NE(diag.find(fmt::format("swf-build ENTER seq={}", seq)), std::string::npos) << diag;
    EXPECT_NE(diag.find(fmt::format("swf-build EXIT OK seq={}", seq)), std::string::npos) << diag;
    EXPECT_NE(diag.find("bg_ok=true art_ok=0"), std::string::npos) << diag;
    // The build's movie folder is gone once loaded.
    EXPECT_FALSE(std::filesystem::exists(h.dir.path() / fmt::format("swf-build-{}", seq)));
}

TEST(SwfHandover, ImageBackgroundHandsThePlayerBackAndNewArtworkUsesItsDevice) {
    Harness h;
    auto m = h.manager();
    m.swf_background = make_fake();
    const int bg = id_of(m.swf_background);
    set_theme(m, std::nullopt, {0, 0, 300, 0, 0});
    ASSERT_TRUE(m.attach_gpu());
    ASSERT_TRUE(Harness::collect(m));
    EXPECT_EQ(id_of(m.swf_background), bg);
    // Without a background movie the player only lends its device: it comes back with the same id
    // and no load.
    EXPECT_EQ(fake(m.swf_background).loads, 0);
    ASSERT_TRUE(m.artwork_players[2]);
    const FakePlayer& art = fake(m.artwork_players[2]);
    EXPECT_EQ(art.params.chroma_key, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(art.params.width, 300u);
    EXPECT_EQ(art.params.height, 150u);
    EXPECT_EQ(art.ctx, fake(m.swf_background).ctx);  // the seed's device
    EXPECT_EQ(h.own_calls, 0);
    EXPECT_EQ(h.field("[poll_pending_swf] reproductores instalados", "art_ok"), "1");
    EXPECT_EQ(g_live - h.base_live, 2);
}

TEST(SwfHandover, NoPlayerAtAllUsesTheOwnDeviceWithDiagnostics) {
    for (bool fails : {false, true}) {
        Harness h;
        h.fail_own = fails;
        auto m = h.manager();
        set_theme(m, movie(1024, 768, 1), {200, 0, 0, 0, 0});
        ASSERT_TRUE(m.attach_gpu());
        EXPECT_TRUE(h.capture.sink().contains("[attach_gpu] sin reproductor semilla"));
        EXPECT_EQ(h.field("[attach_gpu] origen", "bg_source"), "none→shared_seed");
        // With no player to borrow a device from, the background needs create_own. When that fails
        // there is no device for the artwork either, so the build returns nothing at all.
        EXPECT_EQ(Harness::collect(m), !fails);
        const std::string diag = h.diag();
        EXPECT_NE(diag.find("bg ÚLTIMO_RECURSO SwfPlayer::new ANTES w=1024 h=768"), std::string::npos) << diag;
        EXPECT_NE(diag.find("- renderer ACTIVO"), std::string::npos);
        if (fails) {
            EXPECT_NE(diag.find("bg SwfPlayer::new ERROR: sin dispositivo"), std::string::npos) << diag;
            EXPECT_EQ(diag.find("EXIT OK"), std::string::npos);
            EXPECT_TRUE(h.capture.sink().contains("[poll_pending_swf] el hilo no devolvió nada"));
            EXPECT_EQ(g_live - h.base_live, 0);
        } else {
            EXPECT_NE(diag.find("bg SwfPlayer::new DESPUÉS OK"), std::string::npos) << diag;
            // Artwork is made on the new background's device.
            EXPECT_EQ(h.own_calls, 1);
            EXPECT_EQ(h.shared_calls, 1);
            EXPECT_NE(diag.find("bg_ok=true art_ok=1"), std::string::npos) << diag;
            EXPECT_EQ(g_live - h.base_live, 2);
        }
    }
}

TEST(SwfHandover, FailedSharedCreations) {
    // Background: the whole build returns nothing and releases every
    // player of the job; the manager keeps what the job did not take.
    {
        Harness h;
        // The background slot is empty, so the new background is to be made on the device of an
        // artwork player. create_own would succeed here, so the false result below also shows that
        // the build does not fall back to it.
        h.fail_shared_bg = true;
        auto m = h.manager();
        m.artwork_players[0] = make_fake();
        m.artwork_players[3] = make_fake();
        set_theme(m, movie(1024, 768, 1));
        ASSERT_TRUE(m.attach_gpu());
        EXPECT_FALSE(Harness::collect(m));
        EXPECT_FALSE(m.swf_background);
        // Both artwork players went into the job at attach_gpu and were released with it, although
        // neither had a movie to load.
        for (const auto& p : m.artwork_players) EXPECT_FALSE(p);
        EXPECT_EQ(g_live - h.base_live, 0);
    }
    // Artwork slot 2: only that slot stays empty.
    {
        Harness h;
        h.fail_shared_width = 222;
        auto m = h.manager();
        m.swf_background = make_fake();
        m.artwork_players[0] = make_fake();
        const int bg = id_of(m.swf_background), a1 = id_of(m.artwork_players[0]);
        // Index 0 has no movie, so its player is handed back; index 1 fails by its width of 222;
        // index 2 is created. With the background that leaves three live players.
        set_theme(m, std::nullopt, {0, 222, 300, 0, 0});
        ASSERT_TRUE(m.attach_gpu());
        ASSERT_TRUE(Harness::collect(m));
        EXPECT_EQ(id_of(m.swf_background), bg);
        EXPECT_EQ(id_of(m.artwork_players[0]), a1);
        EXPECT_FALSE(m.artwork_players[1]);
        EXPECT_TRUE(m.artwork_players[2]);
        EXPECT_EQ(g_live - h.base_live, 3);
    }
}

TEST(SwfHandover, AttachTwiceRecoversThePlayersOfTheFirstBuild) {
    Harness h;
    auto m = h.manager();
    m.swf_background = make_fake();
    const int bg = id_of(m.swf_background);
    set_theme(m, movie(1024, 768, 1), {100, 0, 0, 0, 0});
    ASSERT_TRUE(m.attach_gpu());
    // No poll comes in between, so the first build's players are still with its thread. The second
    // attach has to wait for that build and take them over, or they would be lost.
    ASSERT_TRUE(m.attach_gpu());
    // field returns the last matching event, which is the second attach. Slots without a movie are
    // also listed as none→shared_seed.
    EXPECT_EQ(h.field("[attach_gpu] origen", "art_sources"),
              "[recovered, none→shared_seed, none→shared_seed, none→shared_seed, none→shared_seed]");
    EXPECT_TRUE(h.capture.sink().contains("[attach_gpu] hilo previo en vuelo"));
    EXPECT_EQ(h.field("reproductores recuperados", "bg_recovered"), "true");
    EXPECT_EQ(h.field("reproductores recuperados", "art_recovered"), "1");
    bool second_recovered = false;
    for (const auto& e : h.capture.sink().events())
        if (e.message.find("[attach_gpu] origen") != std::string::npos)
            for (const auto& f : e.fields)
                if (f.name == "bg_source" && f.value == "recovered") second_recovered = true;
    EXPECT_TRUE(second_recovered);
    ASSERT_TRUE(Harness::collect(m));
    EXPECT_EQ(id_of(m.swf_background), bg);
    // One load per build: the first build had finished its work before its players were recovered.
    EXPECT_EQ(fake(m.swf_background).loads, 2);
    EXPECT_EQ(h.shared_calls, 1);  // slot 1 made once, reloaded the second time
    EXPECT_EQ(fake(m.artwork_players[0]).loads, 2);
    EXPECT_EQ(g_live - h.base_live, 2);
}

TEST(SwfHandover, TakeAndInstallMovePlayersBetweenManagers) {
    Harness h;
    // No build, no players: an empty set.
    auto empty = h.manager();
    SwfPlayerSet none = empty.take_swf_players();
    EXPECT_FALSE(none.background);
    EXPECT_EQ(none.artwork_count(), 0);
    EXPECT_EQ(h.field("[take_swf_players] reproductores transferidos", "art_ok"), "0");

    // A build that fills only slot 2; the manager meanwhile holds its own
    // players for the other slots: the thread's wins its slot.
    auto m = h.manager();
    set_theme(m, std::nullopt, {0, 120, 0, 0, 0});
    m.swf_background = make_fake();  // seed for slot 2, goes into the job
    ASSERT_TRUE(m.attach_gpu());
    // Set after attach_gpu, so these two are not part of the job. Index 1 now has two candidates,
    // this one and the one the build makes.
    m.artwork_players[0] = make_fake();
    m.artwork_players[1] = make_fake();
    const int own1 = id_of(m.artwork_players[0]);
    const int own2 = id_of(m.artwork_players[1]);
    SwfPlayerSet set = m.take_swf_players();
    EXPECT_FALSE(m.swf_build_handle);
    EXPECT_FALSE(m.swf_build_started_at);
    ASSERT_TRUE(set.background);
    // The set is merged slot by slot: the build made nothing for index 0, so the manager's own
    // player fills it, while index 1 comes from the build.
    EXPECT_EQ(id_of(set.artwork[0]), own1);
    ASSERT_TRUE(set.artwork[1]);
    EXPECT_NE(id_of(set.artwork[1]), own2);
    EXPECT_EQ(id_of(m.artwork_players[1]), own2);  // stays with the old manager
    const int before = g_live;
    auto next = h.manager();
    next.install_swf_players(std::move(set));
    // Replacing the manager destroys own2, the one player that was not transferred, so the live
    // count drops by exactly one.
    m = h.manager();  // the old manager goes with its leftover player
    EXPECT_EQ(g_live, before - 1);
    EXPECT_TRUE(next.swf_background);
    EXPECT_EQ(id_of(next.artwork_players[0]), own1);
    EXPECT_EQ(h.field("[install_swf_players]", "art_ok"), "2");

    // Events go to the artwork players only.
    ASSERT_TRUE(next.broadcast_selection_changed("Pac-Man"));
    EXPECT_EQ(fake(next.artwork_players[0]).events, std::vector<std::string>{"Pac-Man"});
    EXPECT_TRUE(fake(next.swf_background).events.empty());
}

TEST(SwfHandover, PollCountsFramesAndAnEmptySetEmptiesTheSlots) {
    Harness h;
    h.hold = true;
    auto m = h.manager();
    m.swf_background = make_fake();
    set_theme(m, std::nullopt, {64, 0, 0, 0, 0});
    // The counter is global and may hold a value from another test, so it is cleared before the
    // exact count below.
    counters::in_flight = 0;
    ASSERT_TRUE(m.attach_gpu());
    // The artwork needs a shared player and the gate is closed, so the build cannot finish and
    // each poll reports false. The in-flight line is logged on the first poll and again 60 polls
    // later.
    for (int i = 0; i < 61; ++i) EXPECT_FALSE(m.poll_pending_swf());
    int lines = 0;
    for (const auto& e : h.capture.sink().events()) lines += e.message.find("[poll_pending_swf] hilo de construcción en vuelo") == 0;
    EXPECT_EQ(lines, 2);  // b = 0 and b = 60
    EXPECT_EQ(counters::in_flight.load(), 61u);
    h.release();
    ASSERT_TRUE(Harness::collect(m));
    EXPECT_EQ(counters::in_flight.load(), 0u);
    EXPECT_TRUE(m.artwork_players[0]);

    // A theme without SWF background on a manager whose build set has no
    // background player: the slot is emptied on installation.
    auto bare = h.manager();
    bare.artwork_players[0] = make_fake();
    set_theme(bare, std::nullopt, {64, 0, 0, 0, 0});
    ASSERT_TRUE(bare.attach_gpu());
    // Installation happens only inside poll_pending_swf, so this player is in the slot before the
    // build's set arrives, however fast the thread is. The set's empty background then replaces
    // it.
    bare.swf_background = make_fake();
    ASSERT_TRUE(Harness::collect(bare));
    EXPECT_FALSE(bare.swf_background);
}

TEST(SwfHandover, AHungBuildIsAbandonedAndReleasesItsPlayersLater) {
    Harness h;
    // Must be set before manager() copies the services. The gate stays closed, so the join is
    // certain to run into this limit.
    h.services.join_limit = 100ms;
    h.hold = true;
    auto m = h.manager();
    m.swf_background = make_fake();   // goes into the job and waits there
    set_theme(m, std::nullopt, {0, 80, 0, 0, 0});
    ASSERT_TRUE(m.attach_gpu());
    m.artwork_players[4] = make_fake();  // the manager's own, not in the job
    const int own = id_of(m.artwork_players[4]);
    const auto t0 = std::chrono::steady_clock::now();
    SwfPlayerSet set = m.take_swf_players();
    // The bound is far above the 100 ms limit, so a slow machine passes while an endless join
    // fails.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "the hung build is held for ever";
    EXPECT_TRUE(h.capture.sink().contains("abandonado"));
    EXPECT_EQ(id_of(set.artwork[4]), own);
    // The seed is still held by the blocked thread, so the set cannot contain it; only the
    // manager's own player is handed over.
    EXPECT_FALSE(set.background);
    // Released: the abandoned thread drops the seed and the new player.
    h.release();
    // Before the release two players are alive, the seed in the thread and own in the set, so this
    // wait cannot succeed before the thread has dropped the seed.
    vlm::testing::wait_until([&] { return g_live - h.base_live == 1; }, vlm::testing::kEventLimit, 1ms);
    EXPECT_EQ(g_live - h.base_live, 1);

    // attach_gpu over a hung build goes on with the manager's own players.
    Harness h2;
    h2.services.join_limit = 50ms;
    h2.hold = true;
    auto n = h2.manager();
    n.swf_background = make_fake();
    set_theme(n, std::nullopt, {0, 80, 0, 0, 0});
    ASSERT_TRUE(n.attach_gpu());
    n.artwork_players[0] = make_fake();
    const int mine = id_of(n.artwork_players[0]);
    // Clearing the movies means the second build creates nothing and so never reaches the closed
    // gate.
    set_theme(n, std::nullopt, {0, 0, 0, 0, 0});
    ASSERT_TRUE(n.attach_gpu());
    EXPECT_TRUE(h2.capture.sink().contains("abandonado"));
    // The list starts with "[", so position 1 means that the first slot is the one taken from the
    // manager itself.
    EXPECT_EQ(h2.field("[attach_gpu] origen", "art_sources").find("self"), 1u);
    h2.release();
    ASSERT_TRUE(Harness::collect(n));
    EXPECT_EQ(id_of(n.artwork_players[0]), mine);
    // h2 took its base count while the set above still held a player, so the one left here is the
    // player in n's slot 0.
    vlm::testing::wait_until([&] { return g_live - h2.base_live == 1; }, vlm::testing::kEventLimit, 1ms);
    EXPECT_EQ(g_live - h2.base_live, 1);
}

TEST(SwfHandover, MoviesThatCannotBeWrittenOrReadLeaveTheSet) {
    // Unwritable folder: the background player leaves the set rather than
    // show whatever file of that name another build left.
    {
        Harness h;
        auto blocker = h.dir.path() / "file";
        { std::ofstream(blocker) << "x"; }
        h.services.temp_root = blocker;  // a file: no folder can be made in it
        auto m = h.manager();
        m.swf_background = make_fake();
        m.artwork_players[1] = make_fake();
        const int a2 = id_of(m.artwork_players[1]);
        set_theme(m, movie(1024, 768, 1));
        ASSERT_TRUE(m.attach_gpu());
        // A movie that cannot be written costs only its own player: the build still returns a set,
        // unlike a background that could not be created.
        ASSERT_TRUE(Harness::collect(m));
        EXPECT_FALSE(m.swf_background);
        EXPECT_EQ(id_of(m.artwork_players[1]), a2);  // no movie: handed back
        EXPECT_EQ(h.field("carga del fondo completada", "ok"), "false");
        EXPECT_EQ(h.field("[poll_pending_swf] reproductores instalados", "bg_ok"), "false");
        EXPECT_EQ(g_live - h.base_live, 1);
    }
    // A load that fails reading its file: the slot's player is released.
    {
        Harness h;
        auto m = h.manager();
        m.swf_background = make_fake();
        m.artwork_players[0] = make_fake();
        // Set before attach_gpu, while the player is still in its slot; afterwards it belongs to
        // the job and the slot is empty.
        fake(m.artwork_players[0]).fail_load = true;
        set_theme(m, movie(1024, 768, 1), {50, 0, 0, 0, 0});
        ASSERT_TRUE(m.attach_gpu());
        ASSERT_TRUE(Harness::collect(m));
        EXPECT_TRUE(m.swf_background);
        EXPECT_FALSE(m.artwork_players[0]);
        EXPECT_EQ(h.field("[poll_pending_swf] reproductores instalados", "art_ok"), "0");
        EXPECT_EQ(g_live - h.base_live, 1);
    }
}

TEST(SwfHandover, HugeContentSizesAreClampedForPlayers) {
    Harness h;
    auto m = h.manager();
    m.swf_background = make_fake();
    // Built by hand because set_theme would make the movie half as high as it is wide. Here only
    // the width, 8000, is beyond the limit.
    tw::SwfMovie big;
    big.frame_size = tw::stage(8000, 100);
    big.add(2, tw::define_shape_rect(1, 0, 8000 * 20, 0, 100 * 20));
    big.add(26, tw::place_object2(1, 1)).show_frame().end();
    m.artwork_swf_bytes[0] = big.fws();
    ASSERT_TRUE(m.attach_gpu());
    ASSERT_TRUE(Harness::collect(m));
    ASSERT_TRUE(m.artwork_players[0]);
    EXPECT_EQ(fake(m.artwork_players[0]).params.width, 4096u);
    // The limit holds in both places that receive the size, the creation parameters and
    // set_dimensions, so the two stay in agreement.
    EXPECT_EQ(fake(m.artwork_players[0]).dims.first, 4096u);
}

}  // namespace
}  // namespace vlm_theme
