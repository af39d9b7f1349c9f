// The systems browser's list and its drops: what is listed for a filter
// and the categories, and what a drop moves and stores (read back from
// the databases with sqlite3).
#include "desktop/src/app/preview_panel/systems_browser.h"

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/order.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "vizodu/core/database_state.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;

const UiTexts& en() { return ui_texts(kUiLanguageEnglish); }

// An empty category leaves the field unset, the state of a system without one. The path is only a
// name; the tests that use this helper open no database.
db::SystemListEntry sys(std::string name, std::string category = "") {
    db::SystemListEntry e;
    e.name = name;
    e.db_path = name + ".sqlite";
    if (!category.empty()) e.category = category;
    return e;
}

// A display entry is either a header, which carries a category key and an unused 0, or a row,
// which has no key and carries a position in the systems list.
DisplayEntry header(std::string key) { return {std::move(key), 0}; }
DisplayEntry browser_row(std::size_t i) { return {std::nullopt, i}; }

// The built-in categories plus the custom ones, sorted as the browser sorts them. With an empty
// order they fall back to sorting by label.
std::vector<BrowserCategory> sorted(const std::vector<std::string>& custom, const std::vector<std::string>& order) {
    auto c = browser_categories(en(), custom);
    sort_browser_categories(c, order);
    return c;
}

TEST(SystemsDisplayList, CategoriesFilterAndCollapse) {
    // The rows expected below are positions in this list: 0 Amiga, 1 NES, 2 Misc, 3 C64, 4 Gone, 5
    // Mine. The category "Mine" exists only in the case that passes it as a custom one; in the
    // others its system counts as having none.
    const std::vector<db::SystemListEntry> systems = {sys("Amiga", "Computadoras"), sys("NES", "Consolas"),
                                                      sys("Misc"),                 sys("C64", "Computadoras"),
                                                      sys("Gone", "Deleted custom"), sys("Mine", "Mine")};
    struct Case {
        const char* what;
        bool show;
        std::string filter;
        std::set<std::string> collapsed;
        std::vector<std::string> custom;
        std::vector<DisplayEntry> expected;
    };
    // A category without rows gets no header: the filter "A" matches only Amiga, so Consolas goes
    // too. A collapsed category keeps its header and loses its rows. A custom category named like
    // a built-in gives a second header with the same rows.
    const std::vector<Case> cases = {
        {"categories off", false, "", {}, {}, {browser_row(0), browser_row(1), browser_row(2), browser_row(3), browser_row(4), browser_row(5)}},
        // Without an order the built-ins sort by label: Computers, Consoles.
        // A category no longer listed joins the systems without one.
        {"categories on", true, "", {}, {}, {browser_row(2), browser_row(4), browser_row(5), header("Computadoras"), browser_row(0), browser_row(3),
                                             header("Consolas"), browser_row(1)}},
        {"filter", true, "A", {}, {}, {header("Computadoras"), browser_row(0)}},
        {"nothing matches", true, "zzz", {}, {}, {}},
        {"collapsed", true, "", {"Computadoras"}, {"Mine"},
         {browser_row(2), browser_row(4), header("Computadoras"), header("Consolas"), browser_row(1), header("Mine"), browser_row(5)}},
        {"custom equal to a built-in", true, "", {}, {"Consolas"},
         {browser_row(2), browser_row(4), browser_row(5), header("Computadoras"), browser_row(0), browser_row(3), header("Consolas"), browser_row(1),
          header("Consolas"), browser_row(1)}},
    };
    for (const auto& c : cases) {
        DisplayListInput in;
        in.systems = &systems;
        in.filter = c.filter;
        in.show_categories = c.show;
        in.categories = sorted(c.custom, {});
        in.collapsed = c.collapsed;
        EXPECT_EQ(build_display_list(in), c.expected) << c.what;
    }
}

TEST(SystemsDisplayList, CategoryOrderAndHeaderText) {
    // Keys in the stored order come first, in that order; the others follow by label. So Pinballs
    // and zeta lead, and Alpha starts the sorted rest.
    auto c = sorted({"zeta", "Alpha"}, {"Pinballs", "zeta"});
    std::vector<std::string> keys;
    for (const auto& x : c) keys.push_back(x.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Pinballs", "zeta", "Alpha", "Computadoras", "Consolas", "Otros",
                                              "Portátiles", "Vizodu"}));
    EXPECT_EQ(systems_header_text(1, en()), "1 SYSTEM");
    EXPECT_EQ(systems_header_text(3, en()), "3 SYSTEMS");
    EXPECT_EQ(systems_header_text(0, en()), "0 SYSTEMS");
    // A pointer above the list gives the first gap.
    EXPECT_EQ(drop_target(0, 100, 0, 5), 0u);
    // Rows are 22 high, so 56 below the top is 12 into row 2. That is past its middle at 11, so
    // the drop goes to the gap after it, 3.
    EXPECT_EQ(drop_target(100 + 22 * 2 + 12, 100, 0, 5), 3u);
    // Thirty rows down is held at 5, the gap after the last of five entries.
    EXPECT_EQ(drop_target(100 + 22 * 30, 100, 0, 5), 5u);
}

// Joins name and category, so one comparison checks the order and the categories together. An
// unset category and an empty one look the same here.
std::vector<std::string> names(const std::vector<db::SystemListEntry>& systems) {
    std::vector<std::string> out;
    for (const auto& s : systems) out.push_back(s.name + "/" + s.category.value_or(""));
    return out;
}

TEST(SystemDrop, MovesCategoriesAndSelection) {
    // Display: [A/-] [hdr Consolas] [B] [C]
    const std::vector<db::SystemListEntry> systems = {sys("A"), sys("B", "Consolas"), sys("C", "Consolas")};
    const std::vector<DisplayEntry> entries = {browser_row(0), header("Consolas"), browser_row(1), browser_row(2)};
    struct Case {
        const char* what;
        // Two different counts: dragged is a position in systems, target a gap between display
        // entries with the headers counted. Gap 2 lies between the Consolas header and B.
        std::size_t dragged, target;
        bool show;
        std::optional<std::size_t> selected;
        std::vector<std::string> expected;
        std::optional<std::size_t> selected_after;
        // Unset means the category is left alone, an empty string that it is taken away, and a
        // name that the system moves into it.
        std::optional<std::string> new_category;
        // Also true when only the category changed: A dropped right under the header stays first
        // but now belongs to Consolas.
        bool stored;
    };
    // B is dragged from display entry 2, so gaps 2 and 3 both leave it in place. Dropping C at gap
    // 0 puts it above the first header, which takes its category away; A moves down one and the
    // selection follows it from 0 to 1.
    const std::vector<Case> cases = {
        {"own browser_row", 1, 2, true, 1, {"A/", "B/Consolas", "C/Consolas"}, 1, std::nullopt, false},
        {"browser_row below", 1, 3, true, 1, {"A/", "B/Consolas", "C/Consolas"}, 1, std::nullopt, false},
        {"into a category, same place", 0, 2, true, 0, {"A/Consolas", "B/Consolas", "C/Consolas"}, 0, "Consolas",
         true},
        {"to the end", 0, 4, true, 0, {"B/Consolas", "C/Consolas", "A/Consolas"}, 2, "Consolas", true},
        {"selected shifts", 2, 0, true, 0, {"C/", "A/", "B/Consolas"}, 1, "", true},
        {"hidden: order only", 2, 0, false, 1, {"C/Consolas", "A/", "B/Consolas"}, 2, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // With categories hidden there are no headers, so display entries and systems have the
        // same positions.
        const auto hidden_entries = std::vector<DisplayEntry>{browser_row(0), browser_row(1), browser_row(2)};
        const SystemDrop d =
            drop_system(systems, c.selected, c.show ? entries : hidden_entries, c.dragged, c.target, c.show);
        EXPECT_EQ(names(d.systems), c.expected) << c.what;
        EXPECT_EQ(d.selected, c.selected_after) << c.what;
        EXPECT_EQ(d.new_category, c.new_category) << c.what;
        EXPECT_EQ(d.order_changed, c.stored) << c.what;
    }
    // The top of a list that starts with a header: no category, to the end.
    const std::vector<DisplayEntry> headed = {header("Consolas"), browser_row(1), browser_row(2), browser_row(0)};
    const std::vector<db::SystemListEntry> all_in = {sys("A", "Consolas"), sys("B", "Consolas"), sys("C", "Consolas")};
    // B is dropped at gap 0, above the header. No header precedes that gap, so B loses its
    // category and ends up after A and C.
    const SystemDrop top = drop_system(all_in, std::nullopt, headed, 1, 0, true);
    EXPECT_EQ(names(top.systems), (std::vector<std::string>{"A/Consolas", "C/Consolas", "B/"}));
}

TEST(CategoryDrop, AnchorsAfterThePreviousHeader) {
    const auto cats = sorted({}, {});
    const std::vector<DisplayEntry> entries = {browser_row(0), header("Computadoras"), browser_row(1), header("Consolas"), browser_row(2),
                                               header("Pinballs"), browser_row(3)};
    auto order = drop_category({}, cats, entries, "Pinballs", 0);
    EXPECT_EQ(order.front(), "Pinballs") << "dragged to the front";
    // Gap 5 lies before the Pinballs header, so the header above it is Consolas and Computadoras
    // is placed right after that.
    order = drop_category({"Consolas"}, cats, entries, "Computadoras", 5);
    EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 2)),
              (std::vector<std::string>{"Consolas", "Computadoras"}));
    // The stored order held a single key, but the result names every category, including those
    // without a header in the display.
    EXPECT_EQ(order.size(), cats.size());
}

// sqlite3's answer to one query on a database file.
std::string sqlite3_answer(const fs::path& db, const std::string& sql) {
    // The shell sees the path in single quotes and the query in double quotes, so the path must
    // hold no single quote and the query must write its strings with single quotes.
    const std::string command = "sqlite3 '" + db.string() + "' \"" + sql + "\"";
    // The pointer closes the pipe on return and skips pclose if popen gave null. The answer is
    // then an empty string, which fails the comparisons that expect text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(SystemDropStored, OrderAndCategoryReadBack) {
    db::testing::TempDir dir;
    app::DesktopApp app;
    app.program_dir = dir.path();
    fs::create_directories(dir.path() / "Databases");
    for (auto name : {"A", "B"}) {
        const fs::path p = dir.path() / "Databases" / (std::string(name) + ".sqlite");
        ASSERT_TRUE(db::open_system_db(p.string()));
        app.systems.push_back({name, p, std::nullopt});
    }
    app.systems[1].category = "Consolas";
    app.config.show_categories = true;
    const std::vector<DisplayEntry> entries = {browser_row(0), header("Consolas"), browser_row(1)};
    apply_system_drop(app, 0, 3, entries);
    // The drop only queues its writes. The other process sees what has reached the file, so the
    // queue must be empty before reading.
    ASSERT_TRUE(app::flush_state_writes(std::chrono::seconds(10)));
    const fs::path state = dir.path() / "Databases" / "vlm_state.db";
    EXPECT_EQ(sqlite3_answer(state, "SELECT value FROM app_state WHERE key='systems_order'"), R"(["B","A"])");
    // The drop has reordered the list: position 1 is now A, which took the category of the header
    // above gap 3.
    EXPECT_EQ(sqlite3_answer(app.systems[1].db_path, "SELECT value FROM app_state WHERE key='category'"),
              "Consolas");
    {
        // The cabinet reads the same order for its wheel of systems.
        auto cabinet_state = vlm_core::database::StateDb::open(vlm_core::database::state_db_path(dir.path()));
        ASSERT_TRUE(cabinet_state);
        const auto stored = cabinet_state->get(vlm_core::database::kKeySystemsOrder);
        ASSERT_TRUE(stored);
        struct Wheel {
            std::string name;
        };
        // Starts in the opposite order to the stored one, so B in front proves that the order was
        // applied.
        std::vector<Wheel> wheel = {{"A"}, {"B"}};
        vlm::apply_systems_order(wheel, nlohmann::json::parse(*stored).get<std::vector<std::string>>());
        EXPECT_EQ(wheel[0].name, "B");
    }

    apply_category_drop(app, "Pinballs", 0, entries, sorted({}, {}));
    ASSERT_TRUE(app::flush_state_writes(std::chrono::seconds(10)));
    // The first 12 characters are the opening bracket, the quoted Pinballs and a comma: only the
    // dropped category's place is checked, not the order of the rest.
    EXPECT_EQ(sqlite3_answer(state, "SELECT value FROM app_state WHERE key='categories_order'").substr(0, 12),
              R"(["Pinballs",)");

    // A database that has gone is not made again by a drop.
    const fs::path gone = app.systems[0].db_path;
    // Position 0 is B after the drop. The store has to fail on the absent file, as opening it with
    // creation allowed would leave an empty database behind.
    fs::remove(gone);
    EXPECT_FALSE(app::store_system_category(gone, "Otros"));
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace vlm_desktop::ui
