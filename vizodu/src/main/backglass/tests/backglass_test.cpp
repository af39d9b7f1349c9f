// The backglass: display choice, media lookups, what update_backglass
// shows for an entry over temporary media trees and system databases, the
// DirectB2S picture read on the task pool, and the window under Xvfb.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/directb2s/testing/b2s_writer.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/testing/test_renderer.h"
#include "vizodu/renderer/testing/probes.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/window_list_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;
using vlm_core::velmora::DisplayRole;
namespace writer = vlm_directb2s::testing;
using vlm::platform::TopLevelWindow;

namespace {

// Checks which display becomes the backglass, which media or DirectB2S file it shows for a wheel
// entry, and how its window and renderer are built, drawn and torn down. BackglassCabinet sets up
// an App over a temporary data folder; a test selects an entry, calls update_backglass, then
// judges by the captured log messages and the App's backglass fields. Tests that draw call
// init_backglass_window before updating, and skip themselves when no display is available. The
// configuration built here leaves display 2 as the single enabled backglass, so passing 2 as the
// principal leaves nothing to choose.
VelmoraConfig with_backglass(std::uint8_t principal = 1) {
    VelmoraConfig c;
    c.cabinet_principal = principal;
    c.cabinet_display1_enabled = true;
    c.cabinet_display1_role = DisplayRole::DMD;
    c.cabinet_display2_enabled = true;
    c.cabinet_display2_role = DisplayRole::BackglassMarquee;
    c.cabinet_display3_enabled = false;
    c.cabinet_display3_role = DisplayRole::DMD;
    return c;
}

// Each row fills all three displays, with index 0 of the arrays standing for display 1, and names
// the expected display or none. In the first row display 1 is off and display 2 is the principal,
// which leaves 3.
TEST(BackglassDisplay, ChoiceSkipsThePrincipalDisplay) {
    struct Case {
        const char* label;
        std::uint8_t principal;
        std::array<bool, 3> enabled;
        std::array<DisplayRole, 3> role;
        std::optional<std::uint8_t> chosen;
    };
    constexpr auto B = DisplayRole::BackglassMarquee, D = DisplayRole::DMD;
    const Case cases[] = {
        {"principal 2, display 1 off, 2 and 3 backglass", 2, {false, true, true}, {B, B, B}, 3},
        {"principal 0, 1 and 2 backglass", 0, {true, true, false}, {B, B, D}, 1},
        {"principal 7 excludes none", 7, {true, false, false}, {B, D, D}, 1},
        {"DMD never chosen", 1, {true, true, true}, {B, D, D}, std::nullopt},
        {"principal 1 is the only backglass display", 1, {true, false, false}, {B, B, B}, std::nullopt},
        {"principal 2 is the only backglass display", 2, {true, true, false}, {D, B, D}, std::nullopt},
        {"principal 3: 1 before 2", 3, {true, true, true}, {B, B, B}, 1},
        {"principal 1: 2 disabled, 3 chosen", 1, {true, false, true}, {B, B, B}, 3},
    };
    for (const auto& c : cases) {
        VelmoraConfig cfg;
        cfg.cabinet_principal = c.principal;
        cfg.cabinet_display1_enabled = c.enabled[0];
        cfg.cabinet_display2_enabled = c.enabled[1];
        cfg.cabinet_display3_enabled = c.enabled[2];
        cfg.cabinet_display1_role = c.role[0];
        cfg.cabinet_display2_role = c.role[1];
        cfg.cabinet_display3_role = c.role[2];
        // Each monitor number is 10 plus its display number, so the check below can tell which
        // display's field was read: a choice of 3 must bring monitor 13, not 11 or 12.
        cfg.cabinet_monitor = 11, cfg.cabinet_monitor2 = 12, cfg.cabinet_monitor3 = 13;
        const auto d = choose_backglass_display(cfg);
        // Must stop the test on a mismatch, because the checks under the if dereference the
        // expected display, which is empty in the rows that choose none.
        ASSERT_EQ(d.has_value(), c.chosen.has_value()) << c.label;
        EXPECT_EQ(backglass_display_present(cfg), c.chosen.has_value()) << c.label;
        if (d) {
            EXPECT_EQ(d->display, *c.chosen) << c.label;
            EXPECT_EQ(d->monitor, 10u + *c.chosen) << c.label;
        }
    }

    // Monitor numbers count from 1, and 0 also means the first monitor. With two monitors 2 is the
    // last valid number, 3 finds nothing, and the largest 32-bit value must find nothing either
    // instead of wrapping round to a valid index.
    const std::vector<MonitorRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_EQ(backglass_monitor_rect(0, monitors), monitors[0]);
    EXPECT_EQ(backglass_monitor_rect(1, monitors), monitors[0]);
    EXPECT_EQ(backglass_monitor_rect(2, monitors), monitors[1]);
    EXPECT_FALSE(backglass_monitor_rect(3, monitors));
    EXPECT_FALSE(backglass_monitor_rect(4294967295u, monitors));
}

// The callback returns false to end the enumeration. For process 20 it passes over window 1
// (another process) and window 2 (hidden) and stops at window 3, so window 4 is not visited and
// the count is 3.
TEST(BackglassWindowSearch, StopsAtAVisibleWindowOfTheProcess) {
    const std::vector<TopLevelWindow> windows = {{1, 10, true}, {2, 20, false}, {3, 20, true}, {4, 20, true}};
    B2sWindowQuery query{20, false};
    std::size_t visited = 0;
    for (const auto& w : windows) {
        ++visited;
        if (!b2s_window_enum_proc(w, query)) break;
    }
    EXPECT_TRUE(query.found);
    EXPECT_EQ(visited, 3u);
    // A hidden window of the wanted process is no match: the callback asks to go on and leaves
    // found unset.
    B2sWindowQuery hidden_only{30, false};
    EXPECT_TRUE(b2s_window_enum_proc({5, 30, false}, hidden_only));
    EXPECT_FALSE(hidden_only.found);
}

// Creates missing parent folders and replaces any earlier content. The stream is a temporary, so
// the file is flushed and closed before the function returns. The default single byte is no real
// picture or video, so tests that use it check which path is chosen, not decoding.
void touch(const fs::path& p, const std::string& bytes = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(BackglassLookup, CaseInsensitiveFoldersNamesAndConfinement) {
    auto dir = vlm::TempDir::create().value();
    const fs::path d = dir.path();
    // The letter case on disk differs from the case used in the lookups below, which must return
    // the path as it is spelled on disk.
    touch(d / "media" / "pinball" / "BACKGLASS VIDEOS" / "Attack.MP4");
    touch(d / "media" / "pinball" / "Backglass Images" / "AC-DC.png");
    // These two files lie exactly where a careless path join would end up: the system name \"..\"
    // leads from the media folder to the first one, and an empty system name leads to the second.
    // Without them the negative checks would pass merely because no file was there.
    touch(d / "Backglass Images" / "x.png");
    touch(d / "media" / "Backglass Images" / "x.png");

    // Both slash and backslash become a hyphen, so an entry named AC/DC finds AC-DC.png instead of
    // being split into a folder and a file.
    EXPECT_EQ(sanitize_media_name("AC/DC\\Live"), "AC-DC-Live");
    EXPECT_EQ(lookup_backglass_video(d, "Pinball", "attack"), d / "media" / "pinball" / "BACKGLASS VIDEOS" / "Attack.MP4");
    EXPECT_EQ(lookup_backglass_image(d, "PINBALL", "AC/DC"), d / "media" / "pinball" / "Backglass Images" / "AC-DC.png");
    // Only an image exists under this name, so the video lookup must come back empty and not reach
    // into the image folder.
    EXPECT_FALSE(lookup_backglass_video(d, "Pinball", "AC/DC"));
    // Names that would leave the Media tree find nothing.
    EXPECT_FALSE(lookup_backglass_image(d, "..", "x"));
    EXPECT_FALSE(lookup_backglass_image(d, "../..", "x"));
    EXPECT_FALSE(lookup_backglass_image(d, "", "x"));
    EXPECT_FALSE(lookup_backglass_image(d, "Pinball", ".."));

    // A relative folder is joined to the base folder given second, while an absolute one is used
    // as it stands.
    EXPECT_EQ(b2s_folder("B2S", "/opt/cab"), fs::path("/opt/cab/B2S"));
    EXPECT_EQ(b2s_folder("/srv/b2s", "/opt/cab"), fs::path("/srv/b2s"));
}

// A data folder with the system "Pinball" (entries AC/DC, Attack, a clone
// of Attack and "Mesa") and "Arcade", wired to an App with a backglass display.
struct BackglassCabinet {
    // Members are initialised in the order they are declared and destroyed in reverse. The folder
    // must come first, since make writes into it while app is being initialised, and it has to
    // outlive the App that works in it.
    vlm::TempDir dir = vlm::TempDir::create().value();
    std::optional<App> storage;
    // Refers to the object inside storage, which make fills during this member's initialisation.
    // Storage must therefore stay declared above it, or make would use an optional that is not
    // constructed yet.
    App& app;
    asio::thread_pool* runtime = nullptr;

    explicit BackglassCabinet(VelmoraConfig config = with_backglass(), asio::thread_pool* pool = nullptr) : app(make(config, pool)) {}

    // Writes both system databases before the App is created from their paths, then builds the App
    // in storage and returns a reference to it.
    App& make(VelmoraConfig config, asio::thread_pool* pool) {
        // The final 0 keeps a driver already set in the environment. Otherwise SDL's dummy driver
        // is used, so no sound device is needed.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const fs::path db = dir.path() / "Databases";
        fs::create_directories(db);
        for (const char* system : {"Pinball", "Arcade"}) make_game_db(db / fmt::format("{}.sqlite", system));
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        // Decides how a DirectB2S file is read. With a null pool the picture is in place when
        // update_backglass returns; with a pool the load stays pending until a later
        // backglass_video_stage call takes it over.
        services.runtime = pool;
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {{"Pinball", db / "Pinball.sqlite"}, {"Arcade", db / "Arcade.sqlite"}},
                                    std::move(config), 1, std::move(services)));
        return *storage;
    }
    fs::path media(const std::string& rel) const { return dir.path() / "Media" / rel; }
    // Stores the DirectB2S folder in Pinball's database only, replacing an earlier value, so
    // Arcade and the main menu get no setting of their own. Call it before the update_backglass
    // call that should see it.
    void b2s_path(const std::string& value) {
        RawDb db(dir.path() / "Databases" / "Pinball.sqlite");
        db.exec(fmt::format("INSERT OR REPLACE INTO app_state (key, value) VALUES ('b2s_path', {})", q(value)));
    }
    // The wheel of a system (or of the Main Menu) with the entry `name` selected.
    void select(const std::string& system, const std::string& name, const std::string& rom = "",
                const std::string& clone_of = "") {
        app.current_system = system;
        WheelItem item;
        item.name = name;
        item.rom = rom;
        item.clone_of = clone_of;
        // Derived from the parent name, so a caller makes a clone simply by passing one and the
        // two fields cannot disagree.
        item.is_clone = !clone_of.empty();
        // Replaces the whole wheel with a single item, so that item is the selected one without
        // any navigation.
        app.wheel.emplace(std::vector<WheelItem>{item});
    }
    // A video said to be playing on the backglass, marked to see whether it survives.
    void playing(const fs::path& path) {
        app.backglass_video = VideoSelection::find_no_video_fallback(dir.path(), 64, 48);
        // The number is only a marker. If update_backglass builds a new player the marker is lost,
        // and that is how same_player_kept tells a reused player from a restarted one showing the
        // same file.
        app.backglass_video->video_spawns = 4242;
        app.backglass_video_path = path;
    }
    bool same_player_kept() const { return app.backglass_video && app.backglass_video->video_spawns == 4242; }
};

const vlm::log::Event* event(const vlm::log::CaptureSink& sink, std::string_view message) {
    // The returned pointer points into this per-thread copy, so it is valid only until the next
    // call on the same thread, which overwrites the copy. Finish with one event before looking up
    // another.
    static thread_local std::vector<vlm::log::Event> kept;
    kept = sink.events();
    for (const auto& e : kept)
        if (e.message == message) return &e;
    return nullptr;
}
// Returns a readable placeholder for a null event or an absent field, so a failed comparison
// prints what was wrong instead of crashing.
std::string field_in_backglass(const vlm::log::Event* e, std::string_view name) {
    if (!e) return "<no event>";
    for (const auto& f : e->fields)
        if (f.name == name) return f.value;
    return "<absent>";
}

// Runs each row on a fresh cabinet without a window or renderer, so what is tested is the order in
// which sources are tried and whether a running player survives. The message that ends the call
// names the source that won.
TEST(UpdateBackglass, ContentChoice) {
    struct Case {
        const char* label = "";
        std::function<void(BackglassCabinet&)> setup = {};
        // Passed to update_backglass. It equals the entry's rom where the row sets one, and
        // otherwise the entry's name, as in the main menu row.
        std::string key = {};
        std::string outcome = {};      // the message that ends the call
        std::string path_suffix = {};  // of the outcome's path field_in_backglass, when it has one
        bool player_kept = false;
    };
    const std::vector<Case> cases = {
        {"AC/DC looks for AC-DC", [](BackglassCabinet& c) {
             c.select("Pinball", "AC/DC", "AC/DC");
             touch(c.media("Pinball/Backglass Videos/AC-DC.mp4"));
         }, "AC/DC", "[backglass] video rom", "AC-DC.mp4"},
        {"folders and the file in any letter case", [](BackglassCabinet& c) {
             c.select("Pinball", "Attack", "attack");
             // Built from the data folder and not with media(), which would spell the first folder
             // with a capital M.
             touch(c.dir.path() / "media/pinball/BACKGLASS VIDEOS/Attack.MP4");
         }, "attack", "[backglass] video rom", "Attack.MP4"},
        {"display name's video", [](BackglassCabinet& c) {
             c.select("Pinball", "Nice Name", "nice");
             // Two candidates exist: a video under the display name and an image under the rom
             // name. The video wins, so an entry's videos are tried under both names before its
             // images.
             touch(c.media("Pinball/Backglass Videos/Nice Name.mp4"));
             touch(c.media("Pinball/Backglass Images/nice.png"));
         }, "nice", "[backglass] video display_name", "Nice Name.mp4"},
        {"a clone shows its parent's image", [](BackglassCabinet& c) {
             c.select("Pinball", "Attack (rev 2)", "attack2", "Attack");
             // The parent's image must win over the system video: media tied to the entry, even
             // through its parent, comes before the system's fallback.
             touch(c.media("Pinball/Backglass Images/Attack.png"));
             touch(c.media("Pinball/Backglass Videos/- system -.mp4"));
         }, "attack2", "[backglass] imagen parent", "Attack.png"},
        {"main menu: the system's own media, no native file", [](BackglassCabinet& c) {
             c.b2s_path("B2S");
             // A file that would match the entry if it were looked for. The main menu must not try
             // it, which the check for the native read message confirms.
             touch(c.dir.path() / "B2S/pinball.directb2s", "broken");
             c.select(std::string(kMainMenu), "Pinball");
             touch(c.media("Pinball/Backglass Videos/- system -.mp4"));
         }, "Pinball", "[backglass] video system", "- system -.mp4"},
        {"same video: the player goes on", [](BackglassCabinet& c) {
             c.select("Pinball", "Attack", "attack");
             touch(c.media("Pinball/Backglass Videos/attack.mp4"));
             c.playing(c.media("Pinball/Backglass Videos/attack.mp4"));
         }, "attack", "[backglass] mismo video — player reutilizado, sin negro", "attack.mp4", true},
        {"system video without own media: the player goes on", [](BackglassCabinet& c) {
             c.select("Pinball", "Quiet", "quiet");
             touch(c.media("Pinball/Backglass Videos/- system -.mp4"));
             c.playing(c.media("Pinball/Backglass Videos/- system -.mp4"));
         }, "quiet", "[backglass] fallback sistema sin cambio — player reutilizado, sin negro", "- system -.mp4", true},
        {"with a b2s_path the system video restarts", [](BackglassCabinet& c) {
             c.b2s_path("B2S");
             // The folder is there but holds no file for this entry. Merely having the setting
             // makes the system video start anew, unlike the row before, which has the same media
             // and keeps its player.
             fs::create_directories(c.dir.path() / "B2S");
             c.select("Pinball", "Quiet", "quiet");
             touch(c.media("Pinball/Backglass Videos/- system -.mp4"));
             c.playing(c.media("Pinball/Backglass Videos/- system -.mp4"));
         }, "quiet", "[backglass] video system", "- system -.mp4"},
        {"a broken DirectB2S file falls back to media", [](BackglassCabinet& c) {
             c.b2s_path("B2S");
             // Well-formed XML with no picture in it, so the file is found and read but yields
             // nothing to show, and the choice goes on to the media folders.
             touch(c.dir.path() / "B2S/Mesa.DirectB2S", "<DirectB2SData><Images/></DirectB2SData>");
             c.select("Pinball", "Mesa", "mesa");
             touch(c.media("Pinball/Backglass Images/mesa.png"));
         }, "mesa", "[backglass] imagen rom", "mesa.png"},
        {"a good DirectB2S file without renderer falls back to media", [](BackglassCabinet& c) {
             c.b2s_path((c.dir.path() / "B2S").string());
             // This document is valid and its folder is given as an absolute path. There is no
             // renderer to take the texture, so the entry's video is used instead.
             touch(c.dir.path() / "B2S/Mesa.DirectB2S", writer::directb2s_document("Mesa", writer::png_base64(4, 2, {1, 2, 3, 255}), {}));
             c.select("Pinball", "Mesa", "mesa");
             touch(c.media("Pinball/Backglass Videos/mesa.mp4"));
         }, "mesa", "[backglass] video rom", "mesa.mp4"},
        {"nothing found keeps the picture", [](BackglassCabinet& c) {
             c.select("Pinball", "Nothing", "nothing");
             // An arbitrary id that stands for a picture already shown. With no source available
             // the comparison with the earlier texture must still find 42.
             c.app.backglass_texture = 42;
             c.app.backglass_static = true;
         }, "nothing", "[backglass] sin fuente disponible"},
        {"a system missing from the list acts like the main menu", [](BackglassCabinet& c) {
             c.b2s_path("B2S");
             touch(c.dir.path() / "B2S/lost.directb2s", "broken");
             c.select("Lost", "lost");
             // The list holds only Pinball and Arcade, so the entry's own name serves as the media
             // folder and its system image is shown, as for a main menu entry.
             touch(c.media("lost/Backglass Images/- system -.png"));
         }, "lost", "[backglass] imagen system", "- system -.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BackglassCabinet cab;
        c.setup(cab);
        // Taken after setup, because a row may have put its own texture id there.
        const auto texture_before = cab.app.backglass_texture;
        // Starts after setup, so the messages examined come from the update alone.
        vlm::log::ScopedCapture cap;
        update_backglass(cab.app, c.key);
        ASSERT_NE(event(cap.sink(), "[diag] update_backglass LLAMADO — buscando contenido backglass"), nullptr);
        const auto* outcome = event(cap.sink(), c.outcome);
        ASSERT_NE(outcome, nullptr) << c.outcome;
        if (!c.path_suffix.empty()) {
            EXPECT_TRUE(field_in_backglass(outcome, "path").ends_with(c.path_suffix)) << field_in_backglass(outcome, "path");
        }
        EXPECT_EQ(cab.same_player_kept(), c.player_kept);
        EXPECT_EQ(cab.app.backglass_texture, texture_before);  // no renderer: the picture stays as it was
        EXPECT_TRUE(cab.app.backglass_key.empty());
        const bool native_read = cap.sink().contains("[backglass] leyendo .directb2s nativo");
        // The row's label sets the expectation: a label containing \"DirectB2S\", in exactly that
        // letter case, demands a native read, and a label without it forbids one. Rewording a
        // label can therefore break its row.
        EXPECT_EQ(native_read, std::string(c.label).find("DirectB2S") != std::string::npos);
        // A newly started video must also leave its path behind. Rows that keep the player are
        // left out, since playing() had already set the path.
        if (c.outcome.starts_with("[backglass] video") && !c.player_kept) {
            ASSERT_TRUE(cab.app.backglass_video_path);
            EXPECT_TRUE(cab.app.backglass_video_path->string().ends_with(c.path_suffix));
        }
    }
}

// The focus watch on an outside backglass program, over a fake window list.
TEST(BackglassFocusWatch, ReclaimsUntilTheMainWindowKeepsTheFocus) {
    BackglassCabinet cab;
    auto& app = cab.app;
    vlm::platform::FakeWindowList windows;
    // Each window is given as id, process and visibility. Process 77 starts with a hidden window
    // only.
    windows.windows = {{1, 10, true}, {2, 77, false}};
    vlm::log::ScopedCapture cap;
    watch_b2s_focus(app, windows, false);  // no watch: nothing asked
    EXPECT_TRUE(cap.sink().events().empty());

    app.b2s_watch_pid = 77;
    watch_b2s_focus(app, windows, false);  // only a hidden window so far
    EXPECT_FALSE(app.b2s_window_seen);
    windows.windows.push_back({3, 77, true});
    // The last argument says whether the main window has the focus. This call sees the visible
    // window for the first time, so it only marks it as seen; the watch goes on although the focus
    // is already held.
    watch_b2s_focus(app, windows, true);
    EXPECT_TRUE(app.b2s_window_seen);
    watch_b2s_focus(app, windows, false);
    watch_b2s_focus(app, windows, true);
    std::vector<std::string> said;
    for (const auto& e : cap.sink().events()) said.push_back(e.message + " " + field_in_backglass(&e, "pid"));
    // Exactly three messages in this order: first sighting, focus lost and reclaimed, focus held
    // and watch ended. The earlier call with only a hidden window adds none.
    EXPECT_EQ(said, (std::vector<std::string>{"[backglass] ventana B2S detectada — reclamando foco 77",
                                             "[backglass] B2S robó el foco — reclamando 77",
                                             "[backglass] foco estable — watch desactivado 77"}));
    EXPECT_FALSE(app.b2s_watch_pid);
    EXPECT_FALSE(app.b2s_window_seen);

    // A window that went away after it was seen ends the watch once focused.
    app.b2s_watch_pid = 78;
    app.b2s_window_seen = true;
    watch_b2s_focus(app, windows, false);
    EXPECT_TRUE(app.b2s_watch_pid);
    watch_b2s_focus(app, windows, true);
    EXPECT_FALSE(app.b2s_watch_pid);

    // kill_b2s_process ends the watch and forgets the DirectB2S key.
    app.b2s_watch_pid = 79;
    app.backglass_key = "mesa";
    kill_b2s_process(app);
    EXPECT_FALSE(app.b2s_watch_pid);
    EXPECT_TRUE(app.backglass_key.empty());
}

TEST(UpdateBackglass, NothingWithoutABackglassDisplay) {
    // The default configuration offers no backglass display, and in the other one the only
    // candidate is the principal. A matching video exists in both runs, so the missing display
    // alone explains the silence, which includes the message that normally opens every update.
    for (const VelmoraConfig& config : {VelmoraConfig{}, with_backglass(2)}) {
        BackglassCabinet cab(config);
        cab.select("Pinball", "Attack", "attack");
        touch(cab.media("Pinball/Backglass Videos/attack.mp4"));
        vlm::log::ScopedCapture cap;
        update_backglass(cab.app, "attack");
        EXPECT_TRUE(cap.sink().events().empty());
        EXPECT_FALSE(cab.app.backglass_video);
    }
}

// ---- with a display (Xvfb)

bool video_ready() { return std::getenv("DISPLAY") && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// A main renderer on a hidden window, as the cabinet has one.
bool attach_main(App& app) { return vlm_vizodu::testing::attach_test_renderer(app); }

// The backglass window's picture as presented.
std::vector<std::uint8_t> present_and_read(App& app) {
    // The capture has to be requested before the frame is presented; the pixels are then read back
    // from that presentation.
    app.backglass_renderer->request_capture();
    present_backglass(app);
    return app.backglass_renderer->captured_frame();
}
std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    // Four bytes per pixel with rows packed end to end: at width 320, pixel (20, 60) starts at
    // byte (60 * 320 + 20) * 4 = 76880. Nothing checks the bounds here, so callers assert the
    // frame size first.
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
}

TEST(BackglassWindow, NativePictureOnASharedRendererThenReset) {
    if (!video_ready()) GTEST_SKIP() << "no display";
    BackglassCabinet cab;
    auto& app = cab.app;
    ASSERT_TRUE(attach_main(app));
    vlm::log::ScopedCapture cap;
    init_backglass_window(app);
    ASSERT_TRUE(app.backglass_window && app.backglass_renderer);
    EXPECT_TRUE(app.backglass_init_done);
    EXPECT_TRUE(vlm_renderer::RendererProbe::shared(*app.backglass_renderer));
    EXPECT_FALSE(cap.sink().contains("[backglass] shared renderer falló, reintentando con device independiente"));
    // The window stays hidden until there is a picture to present; the flag is checked again after
    // the first presentation.
    EXPECT_TRUE(SDL_GetWindowFlags(app.backglass_window.get()) & SDL_WINDOW_HIDDEN);
    const char* title = SDL_GetWindowTitle(app.backglass_window.get());
    EXPECT_STREQ(title, "Velmora Vizodu");
    SDL_SetWindowSize(app.backglass_window.get(), 160, 80);
    // No resize event is handled at this point, so the renderer is told the new size directly.
    app.backglass_renderer->resize(160, 80);

    // Mesa.DirectB2S in a relative b2s_path: a green backglass with a red lamp.
    cab.b2s_path("B2S");
    // An 8 by 8 lamp at the origin covers the left half of the 16 by 8 backglass. Stretched to a
    // window 160 wide, red fills x 0 to 79 and green the rest, so the samples at 20 and 140 lie
    // well inside each colour.
    writer::BulbSpec lamp{writer::png_base64(8, 8, {255, 0, 0, 255}), 0, 0, 8, 8, 0};
    touch(cab.dir.path() / "B2S/Mesa.DirectB2S", writer::directb2s_document("Mesa", writer::png_base64(16, 8, {0, 255, 0, 255}), {lamp}));
    cab.select("Pinball", "Mesa", "mesa");
    update_backglass(app, "mesa");
    ASSERT_TRUE(cap.sink().contains("[backglass] .directb2s textura subida al renderer secundario"));
    ASSERT_TRUE(app.backglass_texture);
    EXPECT_TRUE(app.backglass_static);
    EXPECT_EQ(app.backglass_key, "mesa");

    // Stretched over the whole window: the lamp's left half, green on the right.
    const auto [sw, sh] = app.backglass_renderer->surface_size();
    auto frame = present_and_read(app);
    ASSERT_EQ(frame.size(), std::size_t(sw) * sh * 4);
    EXPECT_EQ(at(frame, sw, sw / 8, sh / 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(frame, sw, sw * 7 / 8, sh / 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_TRUE(app.backglass_presented);
    EXPECT_FALSE(SDL_GetWindowFlags(app.backglass_window.get()) & SDL_WINDOW_HIDDEN);

    // Unchanged, the picture is neither drawn nor presented again; once the
    // window is uncovered it is.
    const auto frames = app.backglass_renderer->frame_count;
    present_backglass(app);
    present_backglass(app);
    EXPECT_EQ(app.backglass_renderer->frame_count, frames);
    // Built by hand in place of the window system. It carries the backglass window's id so that
    // window_event can tell which window was uncovered.
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(app.backglass_window.get());
    LoopControl loop;
    window_event(app, loop, exposed);
    frame = present_and_read(app);
    // The two idle calls added nothing and the uncovered window exactly one frame.
    EXPECT_EQ(app.backglass_renderer->frame_count, frames + 1);
    EXPECT_EQ(at(frame, sw, sw * 7 / 8, sh / 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

    // The same entry again: nothing read, nothing changed.
    cap.sink().clear();
    const auto texture = app.backglass_texture;
    update_backglass(app, "mesa");
    EXPECT_TRUE(cap.sink().contains("[backglass] .directb2s nativo ya cargado para este juego — skip"));
    EXPECT_FALSE(cap.sink().contains("[backglass] leyendo .directb2s nativo"));
    EXPECT_EQ(app.backglass_texture, texture);

    // After a reset no texture id survives for the next renderer's store.
    reset_backglass(app);
    EXPECT_FALSE(app.backglass_texture);
    EXPECT_FALSE(app.backglass_static);
    EXPECT_FALSE(app.backglass_window || app.backglass_renderer);
    EXPECT_FALSE(app.backglass_presented);
    // The key must go along with the texture. If it stayed, the next update for the same entry
    // would be skipped as already loaded and the new window would remain without a picture.
    EXPECT_TRUE(app.backglass_key.empty());
    init_backglass_window(app);
    ASSERT_TRUE(app.backglass_renderer);
    EXPECT_FALSE(app.backglass_texture);
    cap.sink().clear();
    update_backglass(app, "mesa");  // read again for the new renderer
    EXPECT_TRUE(cap.sink().contains("[backglass] leyendo .directb2s nativo"));
    EXPECT_TRUE(app.backglass_texture);
    reset_backglass(app);
}

// With no main renderer there is no device to share, so the independent renderer is the first
// attempt and not a retry. That is why the retry message must be absent.
TEST(BackglassWindow, WithoutMainRendererOnlyTheIndependentAttempt) {
    if (!video_ready()) GTEST_SKIP() << "no display";
    BackglassCabinet cab;
    vlm::log::ScopedCapture cap;
    init_backglass_window(cab.app);
    ASSERT_TRUE(cab.app.backglass_renderer);
    EXPECT_FALSE(vlm_renderer::RendererProbe::shared(*cab.app.backglass_renderer));
    EXPECT_TRUE(vlm_renderer::RendererProbe::secondary(*cab.app.backglass_renderer));
    EXPECT_FALSE(cap.sink().contains("[backglass] shared renderer falló, reintentando con device independiente"));
    EXPECT_TRUE(cap.sink().contains("[backglass] ventana secundaria creada OK"));

    // Two images one after the other leave one texture in the store.
    const auto png = writer::encode_png(writer::solid(4, 4, {9, 9, 9, 255}), 4, 4);
    touch(cab.dir.path() / "a.png", std::string(png.begin(), png.end()));
    show_backglass_image(cab.app, cab.dir.path() / "a.png");
    const auto first = cab.app.backglass_texture;
    show_backglass_image(cab.app, cab.dir.path() / "a.png");
    ASSERT_TRUE(first && cab.app.backglass_texture);
    // The store may hand out the old id again. If the ids differ, the first texture must be gone;
    // if they are equal, the id names the new texture and must have a size. The comparison covers
    // both outcomes.
    EXPECT_EQ(cab.app.backglass_renderer->textures().texture_size(*first).has_value(), *first == *cab.app.backglass_texture);
    reset_backglass(cab.app);

    // No backglass display: nothing happens, not even the start-up mark.
    BackglassCabinet none{VelmoraConfig{}};
    init_backglass_window(none.app);
    EXPECT_FALSE(none.app.backglass_window);
    EXPECT_FALSE(none.app.backglass_init_done);
}

// A video frame keeps its aspect: a frame of the window's former size drawn
// after the window doubled its width sits in the middle with black sides.
TEST(BackglassWindow, VideoFramesKeepTheirAspect) {
    if (!video_ready()) GTEST_SKIP() << "no display";
    BackglassCabinet cab;
    auto& app = cab.app;
    ASSERT_TRUE(attach_main(app));
    init_backglass_window(app);
    ASSERT_TRUE(app.backglass_renderer);
    // The size is set before the video starts, so the frames are made for 160 by 120 and become
    // the former size after the later resize.
    SDL_SetWindowSize(app.backglass_window.get(), 160, 120);
    app.backglass_renderer->resize(160, 120);
    const fs::path clip = cab.media("Pinball/Backglass Videos/attack.mp4");
    // ffmpeg does not create missing folders for its output file.
    fs::create_directories(clip.parent_path());
    // Needs ffmpeg on the path. It makes twenty seconds of plain blue at the window's size, so the
    // colour alone shows where the frame was drawn.
    const std::string cmd = fmt::format("ffmpeg -loglevel error -y -f lavfi -i color=c=0x0000ff:s=160x120:d=20 -pix_fmt yuv420p '{}'", clip.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    cab.select("Pinball", "Attack", "attack");
    update_backglass(app, "attack");
    ASSERT_TRUE(app.backglass_video);
    vlm::testing::wait_until(
        [&] {
            // Frames arrive some time after the player starts, so the stage is called repeatedly
            // until one has become the backglass texture.
            backglass_video_stage(app);
            return app.backglass_texture.has_value();
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(10));
    ASSERT_TRUE(app.backglass_texture) << "no frame";
    EXPECT_FALSE(app.backglass_static);

    SDL_SetWindowSize(app.backglass_window.get(), 320, 120);
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.windowID = SDL_GetWindowID(app.backglass_window.get());
    LoopControl loop;
    // Here the renderer learns its new size through the event, with no direct resize call. The
    // frame size checked below confirms that it did.
    window_event(app, loop, resized);
    auto frame = present_and_read(app);
    ASSERT_EQ(frame.size(), 320u * 120 * 4);
    const auto black = std::array<std::uint8_t, 4>{0, 0, 0, 255};
    // The 160 by 120 frame already fits the height, so it stays 160 wide in a window of 320 and
    // leaves 80 black columns on each side. Samples at 20 and 300 fall in the bars, and 160 is the
    // middle of the picture.
    EXPECT_EQ(at(frame, 320, 20, 60), black);
    EXPECT_EQ(at(frame, 320, 300, 60), black);
    const auto mid = at(frame, 320, 160, 60);
    // Limits instead of exact values, because the conversion to YUV and the video compression
    // shift the blue slightly.
    EXPECT_LT(mid[0], 30);
    EXPECT_GT(mid[2], 220);
    reset_backglass(app);
    EXPECT_FALSE(app.backglass_video);
    EXPECT_FALSE(app.backglass_texture);
}

// With a task pool the file is read off the main thread and applied by a
// later tick, only while the selection still names the entry.
TEST(BackglassWindow, DirectB2sReadOnTheTaskPool) {
    if (!video_ready()) GTEST_SKIP() << "no display";
    // Declared before the cabinet so that it is destroyed after it: the App keeps a pointer to
    // this pool.
    asio::thread_pool pool(1);
    BackglassCabinet cab(with_backglass(), &pool);
    auto& app = cab.app;
    ASSERT_TRUE(attach_main(app));
    init_backglass_window(app);
    ASSERT_TRUE(app.backglass_renderer);
    cab.b2s_path("B2S");
    touch(cab.dir.path() / "B2S/mesa.directb2s", writer::directb2s_document("Mesa", writer::png_base64(4, 4, {0, 0, 255, 255}), {}));
    // The contents cannot be parsed, so this entry has to end up with the image written next,
    // which is a real PNG because this test has a renderer to upload it to.
    touch(cab.dir.path() / "B2S/other.directb2s", "broken");
    touch(cab.media("Pinball/Backglass Images/other.png"), [] {
        const auto png = writer::encode_png(writer::solid(2, 2, {0, 255, 0, 255}), 2, 2);
        return std::string(png.begin(), png.end());
    }());
    // Plays the part of the main loop: it calls the stage until no load is pending, which is when
    // a finished read has been either applied or dropped.
    auto settle = [&] {
        vlm::testing::wait_until(
            [&] {
                backglass_video_stage(app);
                return !app.backglass_load;
            },
            vlm::testing::kEventLimit, std::chrono::milliseconds(5));
    };

    vlm::log::ScopedCapture cap;
    cab.select("Pinball", "Mesa", "mesa");
    update_backglass(app, "mesa");
    // The call returns with the load still pending; the texture and key are checked only after
    // settle.
    EXPECT_TRUE(app.backglass_load);
    update_backglass(app, "mesa");  // asked again while it is read
    EXPECT_TRUE(cap.sink().contains("[backglass] .directb2s nativo ya cargado para este juego — skip"));
    settle();
    EXPECT_TRUE(app.backglass_texture);
    EXPECT_EQ(app.backglass_key, "mesa");

    // Moved on before the file was read: the picture is dropped.
    cab.select("Pinball", "Other", "other");
    cap.sink().clear();
    // The file proves broken only once the pool has read it, so the fallback to the rom's image
    // comes after this call has returned. The key ends up empty because no DirectB2S picture is on
    // show.
    update_backglass(app, "other");
    settle();
    EXPECT_TRUE(cap.sink().contains("[backglass] error leyendo .directb2s"));
    EXPECT_TRUE(cap.sink().contains("[backglass] imagen rom"));
    EXPECT_TRUE(app.backglass_key.empty());

    cab.select("Pinball", "Mesa", "mesa");
    update_backglass(app, "mesa");
    // The selection changes while Mesa is still loading. The read is left to finish, but its
    // result no longer matches the selected entry.
    cab.select("Pinball", "Elsewhere", "elsewhere");
    // This is the image left by the previous step. It must survive the dropped load, and the key
    // must not claim that Mesa is shown.
    const auto shown = app.backglass_texture;
    settle();
    EXPECT_EQ(app.backglass_texture, shown);
    EXPECT_TRUE(app.backglass_key.empty());
    reset_backglass(app);
}

}  // namespace
