// The Emulators window's rules without a toolkit: display order, tabs,
// featured sections, the filter, keyboard scrolling and selection, the
// failure text, the queue pump and batch buttons, the footer and action
// row, opening, closing and resetting, and jobs that end without a word
// or cannot start.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.h"
#include "desktop/src/ui/windows/emulators_body.h"
#include "desktop/src/ui/windows/emulators_window.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using updater::EmuEntry;
using EmulatorsWindowKind = DownloadState::Kind;

// Calls the window's state functions directly, without drawing. Pure rules such as sorting,
// filtering, scrolling and cell choice are checked from tables of cases. The rest runs on a
// fixture whose fake jobs keep the senders they receive, so a test decides when a job answers,
// fails or ends silently; the next catalogue_step or collect_download_results call then moves that
// answer into the state. Entries built here have a download address, and tests clear it to get one
// that can't be downloaded.
EmuEntry entry(std::string name, std::string display = {}) {
    EmuEntry e;
    e.name = std::move(name);
    e.display_name = std::move(display);
    e.url = "https://example.org/" + e.name + ".zip";
    e.filename = e.name + ".zip";
    return e;
}

std::vector<std::string> names(const std::vector<EmuEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// The values are positions in the full catalogue, not in the filtered list, so expectations stay
// the same whatever the filter hides.
std::vector<CatalogueIndex> indexes(const std::vector<VisibleEntry>& list) {
    std::vector<CatalogueIndex> out;
    for (const auto& v : list) out.push_back(v.index);
    return out;
}

// Jobs that only record what they were given; the test answers for them.
struct FakeJobs {
    std::vector<vlm::Sender<updater::CatalogueResult>> catalogues;
    std::vector<std::pair<std::string, vlm::Sender<updater::LogoBytes>>> logos;
    std::vector<updater::EmulatorDownloadRequest> downloads;
    bool refuse_downloads = false;

    // The jobs capture this, so the FakeJobs object must stay in place and outlive them. The
    // fixture declares it before the state, which therefore is destroyed first.
    EmulatorJobs jobs() {
        EmulatorJobs j;
        j.fetch_catalogue = [this](vlm::Sender<updater::CatalogueResult> s) -> vlm::Status {
            catalogues.push_back(std::move(s));
            return {};
        };
        j.fetch_logo = [this](std::string url, vlm::Sender<updater::LogoBytes> s) -> vlm::Status {
            logos.emplace_back(std::move(url), std::move(s));
            return {};
        };
        j.download = [this](updater::EmulatorDownloadRequest r) -> vlm::Status {
            // A refusal is returned before anything is recorded, so downloads holds just the
            // requests that were accepted.
            if (refuse_downloads) return vlm::fail("Resource temporarily unavailable");
            downloads.push_back(std::move(r));
            return {};
        };
        return j;
    }
};

struct EmulatorsWindow : ::testing::Test {
    FakeJobs fake;
    EmulatorsWindowState state;
    vlm::TempDir dir = std::move(*vlm::TempDir::create("emu-window"));
    // Initialised from dir, so it must stay declared after it.
    fs::path program = dir.path();

    void SetUp() override { state.jobs = fake.jobs(); }

    // Opens the window and delivers `catalogue` to its fetch.
    void load(std::vector<EmuEntry> catalogue) {
        reset_emulators_window(state);
        // The first step starts the fetch, which hands its sender to the fake; the second, after
        // the answer is sent, takes the catalogue in and sorts it.
        catalogue_step(state);
        // Expects exactly one fetch so far, so load() fits a test that has not fetched a catalogue
        // before. A failed assertion here leaves load() but not the calling test.
        ASSERT_EQ(fake.catalogues.size(), 1u);
        fake.catalogues.back().try_send(updater::CatalogueResult(std::move(catalogue)));
        catalogue_step(state);
        ASSERT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loaded);
    }
    // The number counts accepted downloads in the order they started; it equals the catalogue
    // index just when a test starts them in that order.
    void finish(std::size_t download, updater::DownloadResult result) {
        fake.downloads[download].result_sender.try_send(std::move(result));
    }
};

TEST(EmulatorsOrder, LowerCasedDisplayTextAsBytesKeepingEqualKeysInOrder) {
    struct Case {
        const char* what;
        std::vector<EmuEntry> in;
        std::vector<std::string> want;
    };
    // Plain byte order would put "B" before "a", and the capital É (C3 89) before é (C3 A9), so
    // the last case passes only if non-ASCII letters are lower-cased too. The literals are split
    // before "b" and "a" because those letters are hex digits and would be read as part of the
    // escape.
    const Case cases[] = {
        {"case ignored", {entry("c"), entry("B"), entry("a")}, {"a", "B", "c"}},
        {"prefix first", {entry("abcd"), entry("abc")}, {"abc", "abcd"}},
        {"display name wins over name", {entry("zz", "Alpha"), entry("mm")}, {"zz", "mm"}},
        {"equal keys keep catalogue order", {entry("second", "Same"), entry("first", "same"), entry("b", "A")},
         {"b", "second", "first"}},
        {"full lower-casing", {entry("\xC3\x89" "b"), entry("\xC3\xA9" "a")}, {"\xC3\xA9" "a", "\xC3\x89" "b"}},
    };
    for (const auto& c : cases) {
        // The sort works in place and the cases are const, so each one sorts a copy.
        auto list = c.in;
        sort_catalogue_for_display(list);
        EXPECT_EQ(names(list), c.want) << c.what;
    }
}

TEST(EmulatorsTabs, OthersByTabOrDestinationFolder) {
    struct Case {
        std::string tab, dest;
        bool others;
    };
    // The tab name "others" decides at once, even against an Emulators folder. Otherwise a
    // non-empty destination outside "Emulators" followed by either slash makes an entry one of the
    // others. Both comparisons are case-sensitive: "emulators/x" counts as others, while the tab
    // "Others" does not.
    const Case cases[] = {
        {"others", "Emulators/RetroArch", true},
        {"", "Tools", true},
        {"", "emulators/x", true},
        {"", "Emulators\\x", false},
        {"", "Emulators/x", false},
        {"", "", false},
        {"emulators", "", false},
        {"Others", "", false},
    };
    for (const auto& c : cases) {
        EmuEntry e = entry("e");
        e.tab = c.tab;
        e.dest_relative = c.dest;
        EXPECT_EQ(is_others_entry(e), c.others) << "tab=" << c.tab << " dest=" << c.dest;
    }
}

TEST(EmulatorsList, FeaturedLevelsPerTabAndTheFilter) {
    std::vector<EmuEntry> cat = {entry("one"), entry("two"), entry("three"), entry("plain"), entry("tool"),
                                 entry("tool2")};
    cat[0].featured_level = 1;
    cat[1].featured_level = 2;
    cat[2].featured_level = 3;
    cat[4].dest_relative = "Tools";
    cat[5].dest_relative = "Tools";
    cat[5].featured_level = 2;

    // On the Emulators tab a featured entry is left out of the list, level 3 included, so just
    // index 3 remains. On the Others tab the featured index 5 stays in the list, since that tab
    // has no cards for it.
    EXPECT_EQ(indexes(emulators_visible_list(cat, false, "", 1)), (std::vector<CatalogueIndex>{3}));
    EXPECT_EQ(indexes(emulators_visible_list(cat, true, "", 1)), (std::vector<CatalogueIndex>{4, 5}));
    EXPECT_EQ(indexes(featured_section(cat, 1)), (std::vector<CatalogueIndex>{0}));
    EXPECT_EQ(indexes(featured_section(cat, 2)), (std::vector<CatalogueIndex>{1}));  // not the Others one
    EXPECT_TRUE(has_featured_entries(cat));
    // A filter matching nothing empties the list; the featured cards stay.
    EXPECT_TRUE(emulators_visible_list(cat, false, "nothing", 1).empty());
    EXPECT_EQ(featured_section(cat, 1).size(), 1u);
    // Index 5 still has level 2, yet the answer turns false: an entry of the Others tab does not
    // count as featured.
    cat[0].featured_level = cat[1].featured_level = cat[2].featured_level = 0;
    EXPECT_FALSE(has_featured_entries(cat));
}

TEST(EmulatorsList, FilterSearchesNameSystemsAndTheUsersNote) {
    std::vector<EmuEntry> cat = {entry("snes9x", "Snes9x"), entry("bsnes"), entry("mesen"), entry("other")};
    cat[1].display_name = "Higan";
    cat[1].systems = {"SNES", "Super Famicom"};
    cat[2].notes = {{"en", "NES accurate"}, {"de", "Genauigkeit zuerst"}};
    cat[3].notes = {{"es", ""}, {"en", "hidden for Spanish"}};
    // Index 0 matches by its display name and index 1 by its system "SNES". The match ignores
    // case. "NES accurate" at index 2 lacks the leading s and stays out.
    EXPECT_EQ(indexes(emulators_visible_list(cat, false, "SNES", 1)), (std::vector<CatalogueIndex>{0, 1}));
    EXPECT_EQ(indexes(emulators_visible_list(cat, false, "famicom", 1)), (std::vector<CatalogueIndex>{1}));
    // The note searched is the one for the language in use: the German word is found with language
    // 3 and not with language 1, which has its own English note.
    EXPECT_EQ(indexes(emulators_visible_list(cat, false, "genauigkeit", 3)), (std::vector<CatalogueIndex>{2}));
    EXPECT_TRUE(emulators_visible_list(cat, false, "genauigkeit", 1).empty());
    EXPECT_EQ(indexes(emulators_visible_list(cat, false, "hidden", 1)), (std::vector<CatalogueIndex>{3}));
    EXPECT_TRUE(emulators_visible_list(cat, false, "hidden", 0).empty());  // an empty Spanish note hides it
}

TEST(EmulatorsKeys, ScrollingTenRowsInA320Viewport) {
    struct Case {
        const char* what;
        float from;
        ScrollKeys keys;
        std::optional<float> want;
    };
    // Ten rows in a 320 high view can scroll to 480, which makes a row 80 high. An arrow moves one
    // row (200 to 120) and a page moves the view's height, and the result is kept between 0 and
    // 480. Keys pressed together add up in turn: 400 goes up a page to 80, then down a row to 160.
    // With no key the result is empty, which tells the caller to leave the scroll position alone,
    // unlike a returned 0.
    const Case cases[] = {
        {"nothing pressed", 100, {}, std::nullopt},
        {"End", 0, {.end = true}, 480.0f},
        {"Arrow Down at the end stays", 480, {.down = true}, 480.0f},
        {"Home", 300, {.home = true}, 0.0f},
        {"End wins over Home", 100, {.home = true, .end = true}, 480.0f},
        {"Page Down capped", 300, {.page_down = true}, 480.0f},
        {"Page Up floored", 100, {.page_up = true}, 0.0f},
        {"Arrow Up", 200, {.up = true}, 120.0f},
        {"Page Up then Arrow Down", 400, {.page_up = true, .down = true}, 160.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(keyboard_scroll(c.from, 10, 320, c.keys), c.want) << c.what;
    // Two rows take 160 of 320, so the furthest scroll is 0 and even a starting position of 50 is
    // pulled back to it.
    EXPECT_EQ(keyboard_scroll(50, 2, 320, {.end = true}), 0.0f);  // everything fits
}

TEST(EmulatorsKeys, TheFramesKeysWhateverHasTheFocus) {
    FrameInput input;
    push_key(input, "End", true);
    push_key(input, "ArrowDown", true, true);  // auto-repeat counts
    push_key(input, "Home", false);            // a release does not
    // Shift held as well does not stop Ctrl+A from counting.
    push_key(input, "A", true, false, "a", KMOD_LCTRL | KMOD_SHIFT);
    push_key(input, "D", true, false, "d");    // no Ctrl: typing
    const EmulatorListKeys k = emulator_list_keys(input);
    EXPECT_TRUE(k.scroll.end);
    EXPECT_TRUE(k.scroll.down);
    EXPECT_FALSE(k.scroll.home);
    EXPECT_TRUE(k.ctrl_a);
    EXPECT_FALSE(k.ctrl_d);
}

TEST(EmulatorsKeys, CtrlAThenCtrlDInOneFrame) {
    std::vector<EmuEntry> cat = {entry("a"), entry("b")};
    const auto visible = emulators_visible_list(cat, false, "", 1);
    // Index 7 is not in the visible list. It shows that Ctrl+A adds to the selection rather than
    // replacing it, and that Ctrl+D clears hidden entries as well.
    std::set<CatalogueIndex> sel = {7};
    selection_keys(sel, visible, true, false);
    EXPECT_EQ(sel, (std::set<CatalogueIndex>{0, 1, 7}));
    // With both keys in one frame Ctrl+A is applied first, so the selection ends empty; the other
    // order would leave 0 and 1 selected.
    selection_keys(sel, visible, true, true);
    EXPECT_TRUE(sel.empty());
    selection_keys(sel, {}, true, false);
    EXPECT_TRUE(sel.empty());
}

TEST(EmulatorsCells, ShortFailureText) {
    struct Case {
        std::string in, want;
    };
    // A number after "status code" is shortened to "HTTP" and that number, and without digits the
    // text becomes "Error". Other texts up to 22 bytes stay whole. A longer one keeps at most its
    // first 20 bytes plus the ellipsis, so the 23-byte case loses "s..". Counting from 0, the ñ
    // starts at byte 19, so a cut at 20 would split it; 19 bytes are kept instead.
    const Case cases[] = {
        {"HTTP status code 404 Not Found", "HTTP 404"},
        {"status code abc", "Error"},
        {"a failure of 22 bytes.", "a failure of 22 bytes."},
        {"a failure of 23 bytes..", "a failure of 23 byte\u2026"},
        // "ñ" takes bytes 19 and 20: the cut moves back before it.
        {"Descarga fallida: xñxxxxxxxxx", "Descarga fallida: x\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(short_failure_text(c.in), c.want) << c.in;
}

TEST(EmulatorsCells, CardAndRowStateCells) {
    const DownloadState running{EmulatorsWindowKind::Running, {}}, done{EmulatorsWindowKind::Done, {}}, failed{EmulatorsWindowKind::Failed, "x"};
    struct Case {
        const DownloadState* state;
        bool installed, queued, downloadable, homepage;
        EmuCell card, row;
    };
    // The cases fix the order of precedence: a download state beats an installed folder, which
    // beats a place in the queue, which beats being downloadable. Cards and rows differ twice: a
    // failure shows Retry on a card and Failed in a row, and a homepage without a download gives a
    // Website cell in a row but nothing on a card.
    const Case cases[] = {
        {nullptr, true, true, true, false, EmuCell::OpenFolder, EmuCell::OpenFolder},
        {nullptr, false, true, true, false, EmuCell::Queued, EmuCell::Queued},
        {nullptr, false, false, true, false, EmuCell::Download, EmuCell::Download},
        {nullptr, false, false, false, true, EmuCell::Nothing, EmuCell::Website},
        {nullptr, false, false, false, false, EmuCell::Nothing, EmuCell::Nothing},
        {&running, true, false, true, false, EmuCell::Progress, EmuCell::Progress},
        {&done, false, false, true, false, EmuCell::Installed, EmuCell::Installed},
        {&failed, false, false, true, false, EmuCell::Retry, EmuCell::Failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_cell(c.state, c.installed, c.queued, c.downloadable), c.card);
        EXPECT_EQ(row_cell(c.state, c.installed, c.queued, c.downloadable, c.homepage), c.row);
    }
}

TEST(EmulatorsCells, OnlyWebAddressesAreOpened) {
    // The scheme is compared without regard to case. Beyond http or https an address also needs
    // something after the slashes and no space in it, as the refused list below shows.
    for (const char* ok : {"https://www.retroarch.com", "http://mame.net/", "HTTPS://Example.org"})
        EXPECT_TRUE(homepage_openable(ok)) << ok;
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "--help", "/usr/bin/xterm",
                            "https://", "https://a b", "ftp://x.org"})
        EXPECT_FALSE(homepage_openable(bad)) << bad;
}

TEST(EmulatorsCells, ByteAndCounterTexts) {
    // One byte short of 1 MB is cut down to 1023 KB, not rounded up to 1024. Units step by 1024:
    // 1,572,864 is 1.5 times 1,048,576, shown with one decimal for MB and with two for GB.
    EXPECT_EQ(downloaded_bytes_text(1'048'575), "1023 KB descargados");
    EXPECT_EQ(downloaded_bytes_text(1'572'864), "1.5 MB descargados");
    EXPECT_EQ(downloaded_bytes_text(1'610'612'736), "1.50 GB descargados");
    EXPECT_EQ(selection_counter_text(ui_texts(1), 3, 12), "3 / 12 selected");
}

TEST_F(EmulatorsWindow, ResetOnReopenForgetsTheOpening) {
    bool show = false, stop = false;
    open_emulators_window(state, show);
    EXPECT_TRUE(show);
    EXPECT_TRUE(state.center_request);
    load({entry("a"), entry("b")});
    // Each field checked after the reopening gets a value other than its default here, so one the
    // reset missed would show.
    state.selection = {1};
    state.tab_others = true;
    state.search_text = "x";
    state.scroll_emulators = 90;
    state.batch_active = true;
    state.download_states[0] = {EmulatorsWindowKind::Done, {}};
    state.progress->report(0, 0.5f, 100, 200);
    ASSERT_TRUE(emulators_close_request(state, show, stop));  // nothing runs: it closes
    EXPECT_FALSE(show);
    // Closing clears ready, and a cleared ready is what asks for a reset when the window is next
    // shown.
    EXPECT_FALSE(state.ready);

    open_emulators_window(state, show);
    reset_emulators_window(state);
    catalogue_step(state);
    EXPECT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loading);
    EXPECT_EQ(fake.catalogues.size(), 2u);  // fetched afresh
    EXPECT_TRUE(state.catalogue.empty());
    EXPECT_TRUE(state.selection.empty());
    EXPECT_TRUE(state.download_states.empty());
    EXPECT_FALSE(state.tab_others);
    EXPECT_EQ(state.search_text, "");
    EXPECT_EQ(state.scroll_emulators, 0);
    EXPECT_FALSE(state.batch_active);
    EXPECT_EQ(state.progress->downloaded_bytes_total(), 0u);
    EXPECT_EQ(state.progress->progress(0), updater::DownloadProgress{});
}

// Logos are asked for in the order the catalogue arrived, so zeta's address comes first although
// the list is sorted with alpha on top. Requests are remembered by entry name: the two alpha
// entries lead to one request, and the entry without a logo to none.
TEST_F(EmulatorsWindow, CatalogueArrivalSortsAndAsksEachLogoOnce) {
    std::vector<EmuEntry> cat = {entry("zeta"), entry("alpha"), entry("alpha"), entry("nologo")};
    cat[0].logo = "https://img/z.png";
    cat[1].logo = cat[2].logo = "https://img/a.png";
    load(cat);
    EXPECT_EQ(names(state.catalogue), (std::vector<std::string>{"alpha", "alpha", "nologo", "zeta"}));
    EXPECT_TRUE(state.catalogue_just_loaded);
    ASSERT_EQ(fake.logos.size(), 2u);
    EXPECT_EQ(fake.logos[0].first, "https://img/z.png");
    EXPECT_EQ(state.logo_requested, (std::set<std::string>{"alpha", "zeta"}));
}

TEST_F(EmulatorsWindow, CatalogueFailureAndAFetchThatEndsSilently) {
    reset_emulators_window(state);
    catalogue_step(state);
    fake.catalogues[0].try_send(updater::CatalogueResult(std::unexpected(std::string("boom"))));
    catalogue_step(state);
    EXPECT_EQ(state.catalogue_state, (CatalogueState{CatalogueState::Kind::Failed, "boom"}));

    // Going back to the default state is all a retry takes: the next step finds no fetch under way
    // and starts the second one, and the step after it finds no answer and keeps waiting.
    state.catalogue_state = {};  // Retry
    catalogue_step(state);
    catalogue_step(state);
    EXPECT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loading);  // nothing sent yet
    // A sender closed without a message must end the wait, or the window would stay on Loading.
    // The state gets the general catalogue error because the job gave no text of its own.
    fake.catalogues[1].close();  // the job ended without a message
    catalogue_step(state);
    EXPECT_EQ(state.catalogue_state,
              (CatalogueState{CatalogueState::Kind::Failed, std::string(updater::kCatalogueError)}));

    // An empty catalogue is a loaded one.
    reset_emulators_window(state);
    catalogue_step(state);
    fake.catalogues[2].try_send(updater::CatalogueResult(std::vector<EmuEntry>{}));
    catalogue_step(state);
    EXPECT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loaded);
}

TEST_F(EmulatorsWindow, EscapeAndCloseRefusedWhileADownloadRunsOrWaits) {
    load({entry("a"), entry("b")});
    bool show = true, stop = false;
    // A waiting entry is enough to refuse the close even though no job runs yet. A refusal raises
    // the stop question and leaves show and ready as they were.
    state.queue = {1};
    EXPECT_FALSE(emulators_close_request(state, show, stop));
    EXPECT_TRUE(show);
    EXPECT_TRUE(stop);
    EXPECT_TRUE(state.ready);

    stop = false;
    state.queue.clear();
    start_emulator_download(state, 0, state.catalogue[0], program);
    EXPECT_FALSE(emulators_close_request(state, show, stop));
    EXPECT_TRUE(stop);

    // A job gone without a word no longer holds the window.
    fake.downloads[0].result_sender.close();
    // Collecting turns the closed sender into a failure with a fixed text. The entry then no
    // longer counts as running, so the close request below succeeds.
    collect_download_results(state);
    EXPECT_EQ(state.download_states[0], (DownloadState{EmulatorsWindowKind::Failed, std::string(ui_texts(0).download_ended_silently)}));
    stop = false;
    EXPECT_TRUE(emulators_close_request(state, show, stop));
    EXPECT_FALSE(show);
    EXPECT_FALSE(stop);
}

TEST_F(EmulatorsWindow, StopAllCancelsRunningJobsAndCloses_CancelQueueKeepsThemAndTheWindow) {
    load({entry("a"), entry("b"), entry("c")});
    start_emulator_download(state, 0, state.catalogue[0], program);
    start_emulator_download(state, 1, state.catalogue[1], program);
    state.queue = {2};
    bool show = true, stop = false, cancel_queue = true;

    // Cancelling the queue drops the waiting entries and lowers its own flag; jobs already running
    // keep their cancel flags unset.
    cancel_download_queue(state, cancel_queue);
    EXPECT_TRUE(state.queue.empty());
    EXPECT_FALSE(cancel_queue);
    EXPECT_TRUE(show);
    for (const auto& r : fake.downloads) EXPECT_FALSE(r.cancel->load());

    state.queue = {2};
    stop = true;
    state.progress->report(0, 0.1f, 5000, 50000);
    stop_all_downloads(state, show, stop);
    EXPECT_TRUE(state.queue.empty());
    EXPECT_FALSE(show);
    EXPECT_FALSE(stop);
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.progress->downloaded_bytes_total(), 0u);
    // Each request shares its cancel flag with the state, so the fake's copies show what a running
    // job would see. Stopping sets the flags and closes the window without waiting for the jobs to
    // end.
    for (const auto& r : fake.downloads) EXPECT_TRUE(r.cancel->load());
}

TEST_F(EmulatorsWindow, ResultsBecomeDoneOrFailedWithTheDigestMark) {
    load({entry("a"), entry("b"), entry("c")});
    // Started in catalogue order, so the download numbers given to finish() match the indexes
    // checked below.
    for (CatalogueIndex i = 0; i < 3; ++i) start_emulator_download(state, i, state.catalogue[i], program);
    EXPECT_EQ(fake.downloads[1].destination, program / "Emulators" / "b");
    // Progress is reported under the catalogue index, which is how a row finds its own numbers on
    // the shared board.
    EXPECT_EQ(fake.downloads[1].progress.key, 1u);
    // The report's first value says whether the digest was checked, and it becomes the last field
    // of the Done state. An unchecked install still counts as Done.
    finish(0, updater::InstallReport{true, "a.zip"});
    finish(1, updater::InstallReport{false, "b.zip"});
    finish(2, std::unexpected(std::string("HTTP status code 500")));
    collect_download_results(state);
    EXPECT_EQ(state.download_states[0], (DownloadState{EmulatorsWindowKind::Done, {}, true}));
    EXPECT_EQ(state.download_states[1], (DownloadState{EmulatorsWindowKind::Done, {}, false}));
    EXPECT_EQ(state.download_states[2], (DownloadState{EmulatorsWindowKind::Failed, "HTTP status code 500"}));
}

TEST_F(EmulatorsWindow, ADownloadThatCannotStartIsFailedNotRunning) {
    load({entry("a")});
    fake.refuse_downloads = true;
    start_emulator_download(state, 0, state.catalogue[0], program);
    ASSERT_TRUE(state.download_states.contains(0));
    EXPECT_EQ(state.download_states[0].kind, EmulatorsWindowKind::Failed);
    // Looks for the cause within the text, so wording around it may change without breaking the
    // test.
    EXPECT_NE(state.download_states[0].failure.find("Resource temporarily unavailable"), std::string::npos);
    // A refused start must not leave a running state behind: no job would ever answer for it, and
    // the window could not be closed without the stop question.
    EXPECT_FALSE(emulators_busy(state));
}

TEST_F(EmulatorsWindow, PumpDiscardsStatedIndexesAndSpendsASlotOnBadOnes) {
    std::vector<EmuEntry> cat;
    // One-digit names keep their order when the catalogue is sorted on arrival, so index i is
    // still "e" followed by i.
    for (int i = 0; i < 9; ++i) cat.push_back(entry("e" + std::to_string(i)));
    cat[8].url.clear();
    load(cat);

    state.download_states[5] = {EmulatorsWindowKind::Done, {}};
    // Index 5 already has a state, so it is dropped without using the single free slot and index 7
    // starts in the same call.
    state.queue = {5, 7};
    pump_download_queue(state, state.catalogue, 1, program);
    ASSERT_EQ(fake.downloads.size(), 1u);
    EXPECT_EQ(fake.downloads[0].progress.key, 7u);
    EXPECT_TRUE(state.queue.empty());

    // Index 42 takes the first of two slots and index 1 the second, so index 2 is left waiting for
    // the next call.
    state.queue = {42, 1, 2};  // outside the catalogue: dropped, one slot used
    pump_download_queue(state, state.catalogue, 2, program);
    ASSERT_EQ(fake.downloads.size(), 2u);
    EXPECT_EQ(fake.downloads[1].progress.key, 1u);
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{2}));

    state.queue = {8, 2};  // not downloadable: dropped the same way
    pump_download_queue(state, state.catalogue, 1, program);
    EXPECT_EQ(fake.downloads.size(), 2u);
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{2}));
}

TEST_F(EmulatorsWindow, DownloadSelectedQueuesNewOnesAscendingAndSkipsTheRest) {
    std::vector<EmuEntry> cat;
    for (int i = 0; i < 6; ++i) cat.push_back(entry("e" + std::to_string(i)));
    cat[5].url.clear();
    load(cat);
    fs::create_directories(program / "Emulators" / "e1");  // installed
    start_emulator_download(state, 2, state.catalogue[2], program);  // running
    state.queue = {3};
    // Index 1 is installed, 2 runs, 3 is queued already, 5 has no address and 99 lies outside the
    // catalogue, which leaves 0 and 4. The selection is a set, so they join the queue in ascending
    // order, behind the 3 that was there.
    state.selection = {4, 0, 1, 2, 3, 5, 99};

    EXPECT_EQ(queue_selected_downloads(state, state.catalogue, program), 2u);
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{3, 0, 4}));
    EXPECT_TRUE(state.batch_active);
    EXPECT_EQ(state.selection.size(), 7u);  // left as it was

    EmulatorsWindowState other;
    // The one selected entry is installed, so nothing is queued and no batch begins; otherwise a
    // footer would appear with nothing to follow.
    other.selection = {1};
    EXPECT_EQ(queue_selected_downloads(other, state.catalogue, program), 0u);
    EXPECT_FALSE(other.batch_active);

    // Download all: the visible list in its order, same skips.
    state.queue.clear();
    const auto visible = emulators_visible_list(state.catalogue, false, "", 1);
    EXPECT_TRUE(download_all_available(state, visible, program));
    // Index 3 counts again because the queue was emptied above. Index 2 is skipped for its running
    // state, 1 as installed and 5 for want of an address.
    EXPECT_EQ(queue_all_visible_downloads(state, visible, program), 3u);  // not 1, 2 or 5
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{0, 3, 4}));
    // Everything that could be queued now waits, so the button has nothing left to offer.
    EXPECT_FALSE(download_all_available(state, visible, program));
}

TEST_F(EmulatorsWindow, CardDownloadQueuesOnce) {
    load({entry("a")});
    // The result says whether the entry was added, so a second click on the same card changes
    // nothing.
    EXPECT_TRUE(queue_card_download(state, 0));
    EXPECT_FALSE(queue_card_download(state, 0));
    EXPECT_EQ(state.queue.size(), 1u);
    EXPECT_FALSE(state.batch_active);  // no footer for card downloads
    EXPECT_FALSE(download_footer(state, state.catalogue, ui_texts(1)));
}

TEST_F(EmulatorsWindow, FooterAndActionRowFollowTheWholeWindow) {
    std::vector<EmuEntry> cat;
    // Sorting on arrival compares text, so "e10" comes before "e2" and an index here is not the
    // number in the name. The two entries without an address land at 46 and 47, clear of the
    // indexes used below.
    for (int i = 0; i < 52; ++i) cat.push_back(entry("e" + std::to_string(i)));
    cat[50].url.clear();
    cat[51].url.clear();
    load(cat);
    const UiTexts& en = ui_texts(1);
    for (CatalogueIndex i = 0; i < 5; ++i) state.download_states[i] = {EmulatorsWindowKind::Done, {}};
    state.download_states[5] = {EmulatorsWindowKind::Running, {}};
    state.download_states[6] = {EmulatorsWindowKind::Running, {}};
    EXPECT_FALSE(download_footer(state, state.catalogue, en));  // no batch started
    state.batch_active = true;

    auto f = download_footer(state, state.catalogue, en);
    ASSERT_TRUE(f);
    // The total is the 50 entries that can be downloaded, not all 52. Five are done, and 5 of 50
    // gives 10%; the two still running do not count yet.
    EXPECT_EQ(f->text, "Downloading... 5/50 (10%)");
    EXPECT_FLOAT_EQ(f->fraction, 0.1f);
    EXPECT_FALSE(f->idle);
    EXPECT_FALSE(f->cancel_button);
    EXPECT_EQ(action_block(batch_counts(state, state.catalogue), true), ActionBlock::BytesDownloaded);
    state.queue = {9};
    // The cancel button depends on a waiting entry; running downloads alone, as checked just
    // before, do not bring it up.
    EXPECT_TRUE(download_footer(state, state.catalogue, en)->cancel_button);
    state.queue.clear();

    state.download_states[5] = {EmulatorsWindowKind::Done, {}};
    state.download_states[6] = {EmulatorsWindowKind::Failed, "x"};
    f = download_footer(state, state.catalogue, en);
    ASSERT_TRUE(f);
    // Six done and one failed make 7, so a failure counts as ended. The 100% does not come from 7
    // of 50: it means that nothing runs or waits any more.
    EXPECT_EQ(f->text, "Completed 7/50 (100%)");
    EXPECT_TRUE(f->idle);
    EXPECT_EQ(action_block(batch_counts(state, state.catalogue), true), ActionBlock::Close);
    // The same finished counts give the batch buttons instead of Close once the flag is false.
    EXPECT_EQ(action_block(batch_counts(state, state.catalogue), false), ActionBlock::BatchButtons);
    EXPECT_EQ(download_footer(state, state.catalogue, ui_texts(0))->text, "Completado 7/50 (100%)");
}

}  // namespace
}  // namespace vlm_desktop::ui
