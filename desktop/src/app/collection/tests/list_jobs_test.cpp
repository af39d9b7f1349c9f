// The game list's background jobs on real system databases in a temporary
// program folder: the all-systems search's ranking, cap and literal
// wildcards, missing files left missing, and replacing a running job.
#include "desktop/src/app/collection/list_jobs.h"

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/sqlite_commits.h"
#include "common/testing/wait.h"
#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/list_rows.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/app/testing/state_db.h"
#include "desktop/src/app/testing/list_jobs_probe.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;

struct ListJobs : ::testing::Test {
    ProgramFolder folder;
    DesktopApp& app() { return folder.app; }

    // A system with `count` games named "<prefix> <n>".
    void add_many(const std::string& system, const std::string& prefix, int count) {
        folder.add_system(system, {});
        auto conn = ProgramFolder::open(folder.system_path(system));
        db::testing::exec(conn, "BEGIN");
        for (int i = 0; i < count; ++i)
            db::testing::exec(conn, "INSERT INTO games (name) VALUES ('" + prefix + " " + std::to_string(i) + "')");
        db::testing::exec(conn, "COMMIT");
    }

    std::vector<std::string> search(const std::string& query) {
        std::atomic<bool> cancel{false};
        std::vector<std::string> out;
        for (const auto& r : search_all_systems(query, app().systems, cancel))
            out.push_back(r.game_name + "/" + r.system_name);
        return out;
    }
};

template <typename Pending, typename Poll>
void wait_until_answered(DesktopApp& app, Pending pending, Poll poll) {
    vlm::testing::wait_until([&] {
        poll(app);
        return !pending();
    });
}

TEST_F(ListJobs, SearchRanksAndTakesWildcardsLiterally) {
    folder.add_system("Atari", {"Ms. Pac-Man", "100% Pinball", "Moon_Race", "Moon Race"});
    folder.add_system("Namco", {"Pac-Man", "Galaga", "Super Pac"});
    folder.scan();
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        // Prefix hits first even from a later system, then the others by name.
        {"pac", {"Pac-Man/Namco", "Ms. Pac-Man/Atari", "Super Pac/Namco"}},
        {"%", {"100% Pinball/Atari"}},
        {"n_r", {"Moon_Race/Atari"}},
        {"_", {"Moon_Race/Atari"}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

TEST_F(ListJobs, SearchCapsEachSystemAndSkipsMissingFiles) {
    add_many("A", "Galaxy", 250);
    add_many("B", "Galaxy", 250);
    add_many("C", "Galaxy", 250);
    folder.scan();
    const auto gone = folder.databases() / "Gone.sqlite";
    app().systems.insert(app().systems.begin() + 1, db::SystemListEntry{"Gone", gone, std::nullopt});
    EXPECT_EQ(search("galaxy").size(), 600u);
    EXPECT_FALSE(std::filesystem::exists(gone)) << "a missing system is skipped, not created";
}

// The search over every system only reads: the list jobs' kept rows stay
// good after it, as the file's data version tells them.
TEST_F(ListJobs, SearchLeavesTheDataVersionOfOtherHandlesAlone) {
    const auto path = folder.add_system("Arcade", {"Pac-Man", "Galaga"});
    folder.scan();
    auto writer = ProgramFolder::open(path);
    db::testing::exec(writer, "INSERT INTO games (name) VALUES ('Pac-Land')");  // left in the log
    auto reader = db::open_system_db_read_only(path.string());
    ASSERT_TRUE(reader);
    auto version = [&] {
        auto q = reader->conn().prepare("PRAGMA data_version");
        EXPECT_TRUE(q && q->step().value_or(false));
        return q ? q->i64(0).value_or(-1) : -1;
    };
    const auto before = version();
    EXPECT_EQ(search("pac"), (std::vector<std::string>{"Pac-Land/Arcade", "Pac-Man/Arcade"}));
    EXPECT_EQ(version(), before);
    db::testing::exec(writer, "INSERT INTO games (name) VALUES ('Pac-Mania')");
    EXPECT_NE(version(), before) << "a real write still shows";
}

TEST_F(ListJobs, ListJobLeavesAMissingFileMissing) {
    const auto gone = (folder.databases() / "Renamed.sqlite").string();
    auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
    game_list_load_job(ListLoadJob{{}, gone, 1, std::make_shared<std::atomic<bool>>(false), std::move(tx), nullptr});
    EXPECT_EQ(rx.try_recv().status(), vlm::RecvStatus::disconnected) << "no answer at all";
    EXPECT_FALSE(std::filesystem::exists(gone));

    folder.add_system("Arcade", {"Ärger", "Bomb Jack"});
    auto [tx2, rx2] = vlm::unbounded_channel<ListLoadResult>();
    db::GameListFilter query;
    query.search = "bomb";
    game_list_load_job(ListLoadJob{query, folder.system_path("Arcade").string(), 7,
                                   std::make_shared<std::atomic<bool>>(false), std::move(tx2), nullptr});
    auto answer = rx2.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->generation, 7u);
    ASSERT_EQ(answer->rows.size(), 1u);
    EXPECT_EQ(lower_names(answer->rows), std::vector<std::string>{"bomb jack"});
    EXPECT_EQ(answer->total, 2u) << "the badge's total counts the whole database";

    auto [tx3, rx3] = vlm::unbounded_channel<ListLoadResult>();
    game_list_load_job(ListLoadJob{query, folder.system_path("Arcade").string(), 8,
                                   std::make_shared<std::atomic<bool>>(true), std::move(tx3), nullptr});
    EXPECT_EQ(rx3.try_recv().status(), vlm::RecvStatus::disconnected) << "a cancelled job sends nothing";
}

// The jobs of one application share what they read: a search narrows the
// rows kept from the job before, the year order is made from them, and
// both must answer exactly what the query would, also after a write and
// after the file was replaced.
TEST_F(ListJobs, KeptRowsAnswerAsTheQueryDoes) {
    const std::string path =
        folder.add_system("Arcade", {"Pac-Man", "PAC-LAND", "Ärger", "ärger 2", "100% Pinball", "Moon_Race",
                                     "Moon Race", "a|b", "Bomb Jack"})
            .string();
    {
        // Years shared by two ids, and games without one, for the year order.
        auto conn = ProgramFolder::open(path);
        db::testing::exec(conn, "INSERT INTO years (id, name) VALUES (1, '1984'), (2, '1980'), (3, '1984'), (4, '19')");
        db::testing::exec(conn, "UPDATE games SET year_id = CASE id % 5 WHEN 0 THEN 1 WHEN 1 THEN 2 WHEN 2 THEN 3 "
                                "WHEN 3 THEN 4 ELSE NULL END");
    }
    auto cache = make_list_job_cache();
    auto answer = [&](const db::GameListFilter& query) {
        auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
        game_list_load_job(ListLoadJob{query, path, 1, std::make_shared<std::atomic<bool>>(false), std::move(tx),
                                       cache});
        auto got = rx.try_recv();
        EXPECT_TRUE(got);
        return got ? std::move(*got) : ListLoadResult{};
    };
    // One handle for the whole test: closing a handle counts as a change
    // of the file to the others, whose kept rows would then be read again.
    std::optional<db::SystemDb> direct;
    auto expect_as_query = [&](const db::GameListFilter& query) {
        if (!direct) {
            auto opened = db::open_system_db_read_only(path);
            ASSERT_TRUE(opened);
            direct = std::move(*opened);
        }
        const auto rows = db::get_game_list_by_query(*direct, query);
        ASSERT_TRUE(rows);
        const ListLoadResult got = answer(query);
        EXPECT_EQ(got.rows, *rows);
        for (std::size_t i = 0; i < got.rows.size(); ++i)
            EXPECT_EQ(got.rows.lower_name(i), vlm::text::unicode_lower(got.rows[i].name));
        EXPECT_EQ(got.total, static_cast<std::uint64_t>(db::count_games(*direct)));
    };
    const char* searches[] = {"", "pac", "PAC", "a", "\xC3\xA4rger", "\xC3\x84rger", "%", "_", "n_r", "|", "a|b",
                              "zzz", "race"};
    for (const char* text : searches) {
        SCOPED_TRACE(text);
        db::GameListFilter query;
        query.search = text;
        expect_as_query(query);
        query.sort_by_year = true;
        expect_as_query(query);
    }
    // Typed letter by letter, each text narrowing the hits of a text
    // typed before that it holds, and cut back again to texts typed on
    // the way.
    for (bool by_year : {false, true})
        for (const char* text : {"p", "pa", "pac", "pac-", "pac", "pa", "pac", "a", "a|", "a|b", "a|", "o", "oo", "moon",
                                 "moo", "oo", "o", "n_", "n_r", "n_", "%", "0%", "%", "ac", "pac-", "ac-", "c-"}) {
            SCOPED_TRACE(fmt::format("typed '{}', by year {}", text, by_year));
            db::GameListFilter query;
            query.search = text;
            query.sort_by_year = by_year;
            expect_as_query(query);
        }
    {
        SCOPED_TRACE("a write by another connection");
        auto conn = ProgramFolder::open(path);
        db::testing::exec(conn, "INSERT INTO games (name, is_fav) VALUES ('Pac-Mania', 1)");
        db::GameListFilter query;
        query.search = "pac";
        expect_as_query(query);
        query.favorites_only = true;
        expect_as_query(query);
        query.sort_by_year = true;
        expect_as_query(query);
    }
    {
        SCOPED_TRACE("another file at the same path");
        direct.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        folder.add_system("Arcade", {"Galaga", "Pac Attack"});
        db::GameListFilter query;
        query.search = "pac";
        expect_as_query(query);
        EXPECT_EQ(answer({}).rows.size(), 2u);
    }
}

// The relevance search, the links to a year, publisher or genre and a
// genre whose name no other genre has are answered from the kept rows,
// and the other links and filters through the database; each answer is what the one joined query gives, row for
// row and in order, on a generated collection: names equal but for case,
// accented and empty names, ids far apart, years and publishers whose
// names several ids share, games without them, and more relevance hits
// than are listed.
TEST_F(ListJobs, KeptRowsAnswerRelevanceAndLinksAsTheQueryDoes) {
    const std::string path = folder.add_system("Arcade", {}).string();
    {
        static const char* words[] = {"Pac",    "pac",  "PAC",   "\xC3\x84rger", "\xC3\xA4rger", "", "100%", "a_b",
                                      "\xC3\x89" "clair", "eclair", "Street", "Fighter", "Stret", "Figter", "Zork"};
        std::mt19937 rng(97);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto conn = ProgramFolder::open(path);
        db::testing::exec(conn, "PRAGMA foreign_keys = OFF");
        db::testing::exec(conn, "BEGIN");
        db::testing::exec(conn, "INSERT INTO years (id, name) VALUES (1, '1984'), (2, '1980'), (3, '1984'), (4, '')");
        db::testing::exec(conn, "INSERT INTO publishers (id, name) VALUES (1, 'Namco'), (2, 'Sega'), (3, 'Namco'), (4, '')");
        db::testing::exec(conn, "INSERT INTO genres (id, name) VALUES (1, 'Maze'), (2, 'Shooter'), (3, 'Maze')");
        db::testing::exec(conn, "INSERT INTO developers (id, name) VALUES (1, 'Konami')");
        for (int i = 0; i < 2600; ++i) {
            std::string name = fmt::format("{} {}", words[pick(15)], words[pick(15)]);
            if (pick(3) == 0) name += fmt::format(" {}", i);
            for (auto at = name.find('\''); at != std::string::npos; at = name.find('\'', at + 2)) name.insert(at, 1, '\'');
            const long long id = (i - 1300) * 7'000'000'000'000LL + pick(5);
            auto maybe = [&](int n) { return pick(4) == 0 ? std::string("NULL") : std::to_string(1 + pick(n)); };
            db::testing::exec(conn, fmt::format("INSERT INTO games (id, name, year_id, publisher_id, genre_id, developer_id, "
                                                "is_fav) VALUES ({}, '{}', {}, {}, {}, {}, {})",
                                                id, name, maybe(5), maybe(5), maybe(4), maybe(1), pick(2)));
        }
        db::testing::exec(conn, "COMMIT");
    }
    auto cache = make_list_job_cache();
    std::optional<db::SystemDb> direct;
    auto expect_as_query = [&](const db::GameListFilter& query) {
        if (!direct) {
            auto opened = db::open_system_db_read_only(path);
            ASSERT_TRUE(opened);
            direct = std::move(*opened);
        }
        const auto rows = db::get_game_list_by_query(*direct, query);
        ASSERT_TRUE(rows);
        auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
        game_list_load_job(
            ListLoadJob{query, path, 1, std::make_shared<std::atomic<bool>>(false), std::move(tx), cache});
        auto got = rx.try_recv();
        ASSERT_TRUE(got);
        ASSERT_EQ(got->rows.size(), rows->size());
        EXPECT_EQ(got->rows, *rows);
        for (std::size_t i = 0; i < got->rows.size(); ++i)
            ASSERT_EQ(got->rows.lower_name(i), vlm::text::unicode_lower(got->rows[i].name));
    };
    auto filter = [](const char* search, bool relevance, std::optional<std::string> key = {},
                     std::optional<std::string> value = {}) {
        db::GameListFilter f;
        f.search = search;
        f.relevance_search = relevance;
        f.link_field = std::move(key);
        f.link_value = std::move(value);
        return f;
    };
    std::vector<db::GameListFilter> steps = {
        filter("stret figter", true), filter("pac", true), filter("a", true), filter("\xC3\xA4rger", true),
        filter("ECLAIR", true),       filter("zzzzzz", true),
        filter("", false, "publisher", "Namco"), filter("pac", false, "publisher", "Namco"),
        filter("pa", false, "publisher", "Namco"), filter("", false, "publisher", ""),
        filter("", false, "year", "1984"),     filter("", false, "genre", "Maze"),
        filter("", false, "publisher", "nobody"), filter("", false, "publisher"),
        filter("", false, "developer", "Konami"), filter("r", false, "developer", "Konami"),
        filter("", false, "year", "1980"),     filter("pac", true, "year", "1980"),
        filter("", false),                     filter("ar", false),
    };
    db::GameListFilter genre_and_link = filter("", false, "publisher", "Sega");
    genre_and_link.genre_id = 2;
    steps.push_back(genre_and_link);
    for (const char* text : {"a", "ar", "zzz"}) {  // a few rows, searched one by one
        genre_and_link.search = text;
        steps.push_back(genre_and_link);
    }
    // Genres: one whose name no other has (picked from the kept rows),
    // one sharing its name and one missing from its table (read).
    for (std::int64_t genre : {2, 1, 4, 2, 3}) {
        db::GameListFilter f;
        f.genre_id = genre;
        steps.push_back(f);
        f.search = "a";
        steps.push_back(f);
    }
    db::GameListFilter shared_genre;
    shared_genre.genre_id = 3;
    steps.push_back(shared_genre);
    steps.push_back(filter("pac", true));  // the kept rows are a genre's: the database answers
    steps.push_back(filter("", false, "year", "1984"));
    for (bool by_year : {false, true})
        for (auto step : steps) {
            step.sort_by_year = by_year;
            SCOPED_TRACE(fmt::format("'{}' relevance {} genre {} link {}={} by year {}", step.search, step.relevance_search,
                                     step.genre_id.value_or(0), step.link_field.value_or(""),
                                     step.link_value.value_or("<none>"), by_year));
            expect_as_query(step);
        }
    {
        SCOPED_TRACE("more relevance hits than are listed");
        const auto got = db::get_game_list_by_query(*direct, filter("a", true));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), db::kRelevanceHits);
    }
}

// The search over every system finds in the rows a list job keeps what it
// finds in the files: the same hits in the same order, capped and counted
// alike, and once the file has changed since the rows were read, the new
// games too.
TEST_F(ListJobs, TheAllSystemsSearchAnswersFromKeptRowsAsFromTheFiles) {
    add_many("Arcade", "Pac Attack", 230);
    const std::string path = folder.system_path("Arcade").string();
    {
        auto conn = ProgramFolder::open(path);
        db::testing::exec(conn, "INSERT INTO games (name, is_fav, filename) VALUES ('PAC-LAND', 1, 'pl.zip'), "
                                "('\xC3\x84rger', 0, NULL), ('100% Pac', 0, ''), ('Moon_Race', 0, NULL), "
                                "('pac attack 7', 1, NULL)");
    }
    folder.add_system("Pinball", {"Pac Table", "Space Cadet"});
    folder.scan();
    auto cache = make_list_job_cache();
    auto keep_rows = [&] {
        auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
        ListLoadJob job{{}, path, 1, std::make_shared<std::atomic<bool>>(false), std::move(tx), cache};
        job.warm_only = true;
        game_list_load_job(std::move(job));
    };
    auto rows_of = [](const std::vector<FavoriteEntry>& hits) {
        std::vector<std::string> out;
        for (const auto& r : hits)
            out.push_back(fmt::format("{}/{}/{}/{}", r.game_name, r.system_name, r.game_id, r.is_fav));
        return out;
    };
    auto expect_as_files = [&](const std::string& query) {
        SCOPED_TRACE(query);
        std::atomic<bool> cancel{false};
        std::uint64_t from_files = 0, from_rows = 0;
        const auto expected = rows_of(search_all_systems(query, app().systems, cancel, &from_files));
        const auto got = rows_of(search_all_systems(query, app().systems, cancel, &from_rows, cache.get()));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(from_rows, from_files);
        return got.size();
    };
    keep_rows();
    EXPECT_EQ(expect_as_files("pac"), 202u) << "200 of Arcade's 233, then Pinball's";
    for (const char* query : {"PAC-", "attack 7", "\xC3\x84rger", "\xC3\xA4rger", "%", "_", "n_r", "zzz"})
        expect_as_files(query);
    {
        auto conn = ProgramFolder::open(path);
        db::testing::exec(conn, "INSERT INTO games (name) VALUES ('Pac Zone')");
    }
    expect_as_files("pac zone");
    keep_rows();
    expect_as_files("pac zone");
}

TEST_F(ListJobs, TheSystemOpenedAtStartHasItsNamesAndCount) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga"});
    folder.scan();
    ASSERT_TRUE(open_system(app(), 0));
    EXPECT_EQ(lower_names(app().game_list), (std::vector<std::string>{"galaga", "pac-man"}))
        << "type-ahead and suggestions need them";
    EXPECT_EQ(app().list_total_games, 2u) << "the badge would read 2 / 0 games";
}

// Opening a system reads its list for the search in the background; the
// rows on screen stay, and the searches after it answer as the database
// does, also once another program has written to it.
TEST_F(ListJobs, OpeningASystemReadsItsListForTheSearchBehindTheRowsShown) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian", "Pac-Land"});
    folder.scan();
    ASSERT_TRUE(open_system(app(), 0));
    const auto shown = app().game_list;
    vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
    EXPECT_FALSE(list_cache_warming(app()));
    EXPECT_FALSE(app().list_loader) << "the read behind sends no rows";
    EXPECT_EQ(app().game_list, shown);

    auto search = [&](const std::string& text) {
        app().search_input = text;
        reload_game_list_in_background(app(), text);
        EXPECT_TRUE(app().list_loader);
        poll_list_loader(app(), vlm::testing::kEventLimit);
        std::vector<std::string> names;
        for (const auto& row : app().game_list) names.push_back(row.name);
        return names;
    };
    EXPECT_EQ(search("gal"), (std::vector<std::string>{"Galaga", "Galaxian"}));
    EXPECT_EQ(search(""), (std::vector<std::string>{"Galaga", "Galaxian", "Pac-Land", "Pac-Man"}));
    {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(conn, "INSERT INTO games (name) VALUES ('Galaga 88')");
    }
    EXPECT_EQ(search("gal"), (std::vector<std::string>{"Galaga", "Galaga 88", "Galaxian"}));

    // Stepping through systems leaves no queue of reads for the passed-over
    // ones: each gives way to the next, and the last one's rows answer.
    folder.add_system("Pinball", {"Medieval Quest", "Galaxy Play"});
    folder.scan();
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(open_system(app(), static_cast<std::size_t>(i % 2)));  // ends on Arcade
    vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
    EXPECT_FALSE(list_cache_warming(app()));
    EXPECT_EQ(search("gal").size(), 3u);
}

TEST_F(ListJobs, ANewSearchReplacesTheRunningOne) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian"});
    folder.scan();
    app().global_search_mode = true;
    app().search_input = "pac";
    start_all_systems_search(app());
    ASSERT_TRUE(app().global_search_rx);
    auto first = app().global_search_cancel;
    app().search_input = " galax ";
    start_all_systems_search(app());
    EXPECT_TRUE(first->load());
    wait_until_answered(app(), [&] { return app().global_search_rx.has_value(); }, poll_global_search);
    ASSERT_EQ(app().cross_system_results.size(), 1u) << "only the last search's answer is shown";
    EXPECT_EQ(app().cross_system_results[0].game_name, "Galaxian");
    EXPECT_EQ(app().cross_system_selected, 0u);

    // The keystroke reload swaps rows, names and count in together.
    load_listed_database(app(), folder.system_path("Arcade"));
    app().global_search_mode = false;
    app().search_input = "gal";
    reload_game_list_in_background(app(), app().search_input);
    ASSERT_TRUE(app().list_loader);
    poll_list_loader(app(), vlm::testing::kEventLimit);
    ASSERT_EQ(app().game_list.size(), 2u);
    EXPECT_EQ(lower_names(app().game_list), (std::vector<std::string>{"galaga", "galaxian"}));
    EXPECT_EQ(app().list_total_games, 3u);
}

// A search that hides the selected game moves the selection to the first
// game it shows, or to none when it shows nothing; one that keeps the
// selected game listed leaves it selected.
TEST_F(ListJobs, ASearchHidingTheSelectedGameSelectsTheFirstGameShown) {
    folder.add_system("Arcade", {"Asteroid Belt", "Galaxy Raiders", "Galaga", "Pac-Man"});
    folder.scan();
    load_listed_database(app(), folder.system_path("Arcade"));
    auto id_of = [&](std::string_view name) {
        for (const auto& row : app().game_list)
            if (row.name == name) return row.id;
        return std::int64_t{-1};
    };
    const std::int64_t asteroid = id_of("Asteroid Belt"), galaga = id_of("Galaga");
    select_game(app(), asteroid);
    ASSERT_EQ(app().selected_game, asteroid);
    struct Case {
        const char* search;
        std::optional<std::int64_t> selected;
        const char* detail;  // the detail's name, empty: none
    } cases[] = {
        {"gal", galaga, "Galaga"},            // hidden: the first row shown
        {"gala", galaga, "Galaga"},           // still shown: it stays
        {"zzz", std::nullopt, ""},            // nothing shown: nothing selected
        {"", std::nullopt, ""},               // nothing to follow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        app().search_input = c.search;
        reload_game_list_in_background(app(), app().search_input);
        poll_list_loader(app(), vlm::testing::kEventLimit);
        EXPECT_EQ(app().selected_game, c.selected);
        EXPECT_EQ(app().detail ? app().detail->name : std::string(), c.detail);
    }
}

TEST_F(ListJobs, AStepAfterAReloadActsOnTheNewRowsUnlessANewerReloadCame) {
    folder.add_system("Arcade", {"Galaga", "Pac-Man"});
    folder.scan();
    load_listed_database(app(), folder.system_path("Arcade"));
    db::testing::exec(app().db->conn(), "INSERT INTO games (name) VALUES ('Galaxian')");
    std::vector<std::size_t> seen;  // the rows each step found
    auto step = [&](DesktopApp& a) { seen.push_back(a.game_list.size()); };

    reload_game_list_then(app(), step);
    ASSERT_TRUE(app().list_loader);
    EXPECT_TRUE(seen.empty()) << "the frame does not wait for the rows";
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(seen, std::vector<std::size_t>{3});

    // A newer reload, or another database, drops the step still waiting.
    reload_game_list_then(app(), step);
    app().search_input = "gal";
    reload_game_list_in_background(app(), app().search_input);
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(app().game_list.size(), 2u);
    reload_game_list_then(app(), step);
    load_listed_database(app(), folder.system_path("Arcade"));
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(seen, std::vector<std::size_t>{3});

    // A view whose rows are read at once runs the step at once.
    app().list_view = ListView::Recent;
    reload_game_list_then(app(), step);
    EXPECT_EQ(seen.size(), 2u);
}

// The systems browser's opening: the frame that opens the system shows no
// rows (of the old system or the new), the list thread sends the first
// screen, then the rows the interface thread would have read, and the
// first game is selected when the first rows come. A second opening
// before they come wins.
TEST_F(ListJobs, AnOpeningInTheBackgroundShowsTheRowsTheQueryGivesWhenTheyCome) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian"});
    add_many("Big", "Game", 3000);
    folder.scan();
    ASSERT_EQ(app().systems.size(), 2u);
    const std::size_t big = app().systems[0].name == "Big" ? 0 : 1, arcade = 1 - big;
    load_listed_database(app(), folder.system_path("Big"));
    const auto read_here = app().game_list;
    const auto names_here = lower_names(app().game_list);
    const auto selected_here = app().selected_game;
    ASSERT_EQ(read_here.size(), 3000u);
    load_listed_database(app(), folder.system_path("Arcade"));
    ASSERT_EQ(app().game_list.size(), 3u);

    app().selected_system = big;
    open_database_in_background(app(), app().systems[big].db_path);
    EXPECT_TRUE(app().game_list.empty()) << "the old system's rows are gone";
    EXPECT_TRUE(app().list_loader) << "the list says it is loading";
    EXPECT_FALSE(app().selected_game);
    EXPECT_EQ(app().current_db_path, folder.system_path("Big").string());
    // The first screen comes first, with the first game selected.
    poll_list_loader(app(), std::chrono::seconds(10));
    ASSERT_FALSE(app().game_list.empty());
    if (app().list_loader) {
        ASSERT_LT(app().game_list.size(), read_here.size());
        EXPECT_TRUE(std::equal(app().game_list.begin(), app().game_list.end(), read_here.begin()));
        EXPECT_EQ(app().selected_game, selected_here);
    }
    wait_until_answered(app(), [&] { return app().list_loader.has_value(); },
                        [](DesktopApp& a) { poll_list_loader(a); });
    EXPECT_FALSE(app().list_loader);
    EXPECT_EQ(app().game_list, read_here);
    EXPECT_EQ(lower_names(app().game_list), names_here);
    EXPECT_EQ(app().list_total_games, 3000u);
    EXPECT_EQ(app().db_stats.game_count, 3000);
    EXPECT_EQ(app().selected_game, selected_here) << "the first game, as an opening here selects";

    // Arcade opened while Big's rows are still on their way.
    app().selected_system = arcade;
    open_database_in_background(app(), app().systems[arcade].db_path);
    app().selected_system = big;
    open_database_in_background(app(), app().systems[big].db_path);
    app().selected_system = arcade;
    open_database_in_background(app(), app().systems[arcade].db_path);
    wait_until_answered(app(), [&] { return app().list_loader.has_value(); },
                        [](DesktopApp& a) { poll_list_loader(a); });
    ASSERT_EQ(app().game_list.size(), 3u);
    EXPECT_EQ(app().game_list.front().name, "Galaga");
    EXPECT_EQ(app().selected_game, app().game_list.id(0));
}

// A game added or deleted changes its row and leaves the rest: the rows
// on screen are then those the list query gives, in both orders and under
// a name search, names equal but for case and equal years included. A
// filter the row cannot be checked against reads the list again.
TEST_F(ListJobs, AnAddedOrDeletedGameChangesItsRowAsTheQueryWouldList) {
    folder.add_system("Arcade", {"pac", "Pac", "PAC-LAND", "Galaga", "galaga", "Zork", "100% Pure", "a_b", "Moon"});
    folder.scan();
    load_listed_database(app(), folder.system_path("Arcade"));
    db::testing::exec(app().db->conn(), "INSERT INTO years (id, name) VALUES (1, '1984'), (2, '1980')");
    db::testing::exec(app().db->conn(), "UPDATE games SET year_id = CASE id % 3 WHEN 0 THEN 1 WHEN 1 THEN 2 ELSE NULL END");
    const char* added[] = {"PAC", "galaga", "Aaa", "zzz", "Pac-Man", "pa"};
    for (bool by_year : {false, true})
        for (const char* search : {"", "pa"}) {
            SCOPED_TRACE(fmt::format("year {} search '{}'", by_year, search));
            app().filter.sort_by_year = by_year;
            app().search_input = search;
            reload_game_list_in_background(app(), search);
            poll_list_loader(app(), std::chrono::seconds(10));
            ASSERT_FALSE(app().list_loader);
            auto expect_as_query = [&](const char* what) {
                SCOPED_TRACE(what);
                auto rows = db::get_game_list_by_query(*app().db, app().filter);
                ASSERT_TRUE(rows);
                EXPECT_EQ(app().game_list, *rows);
                for (std::size_t i = 0; i < rows->size(); ++i)
                    EXPECT_EQ(app().game_list.lower_name(i), vlm::text::unicode_lower(app().game_list[i].name));
            };
            for (const char* name : added) {
                db::testing::exec(app().db->conn(),
                                  std::string("INSERT INTO games (name, year_id) VALUES ('") + name + "', " +
                                      (name[0] == 'z' ? "NULL" : "1") + ")");
                const std::int64_t id = app().db->conn().last_insert_rowid();
                int steps = 0;
                reload_game_row_then(app(), id, [&](DesktopApp&) { ++steps; });
                EXPECT_EQ(steps, 1) << "the step runs at once";
                EXPECT_FALSE(app().list_loader) << "the list is not read again";
                expect_as_query(name);
                db::testing::exec(app().db->conn(), "DELETE FROM games WHERE id = " + std::to_string(id));
                reload_game_row_then(app(), id, nullptr);
                expect_as_query("deleted again");
            }
        }
    // A relevance search ranks the whole list: it is read again.
    app().filter.relevance_search = true;
    app().filter.search = app().search_input = "pac";
    reload_game_row_then(app(), 1, nullptr);
    EXPECT_TRUE(app().list_loader);
    poll_list_loader(app(), std::chrono::seconds(10));
}

// The system's other lists (a genre, the favourites, a link to a year, a
// maker or a genre, each with and without a name search, in both orders)
// take a game added, changed or deleted in place too: listed only when
// the filter lists it, where the query puts it.
TEST_F(ListJobs, AGameWrittenInAFilteredListIsListedAsTheQueryWould) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian", "Pac-Land", "Zork", "Moon Patrol"});
    folder.scan();
    load_listed_database(app(), folder.system_path("Arcade"));
    auto sql = [&](const std::string& text) { db::testing::exec(app().db->conn(), text); };
    sql("INSERT INTO genres (id, name) VALUES (1, 'Maze'), (2, 'Shooter')");
    sql("INSERT INTO years (id, name) VALUES (1, '1984'), (2, '1980')");
    sql("INSERT INTO publishers (id, name) VALUES (1, 'Namco')");
    sql("UPDATE games SET genre_id = 1 + id % 2, year_id = 1 + id % 3 / 2, is_fav = id % 2, publisher_id = 1");
    struct Case {
        const char* what;
        ListView view;
        db::GameListFilter filter;
    };
    auto filter = [](std::optional<std::int64_t> genre, bool favourites, const char* link = nullptr,
                     const char* value = nullptr) {
        db::GameListFilter f;
        f.genre_id = genre;
        f.favorites_only = favourites;
        if (link) f.link_field = link;
        if (value) f.link_value = value;
        return f;
    };
    const Case cases[] = {
        {"genre", ListView::Category, filter(1, false)},
        {"favourites", ListView::Favorites, filter(std::nullopt, true)},
        {"year link", ListView::All, filter(std::nullopt, false, "year", "1984")},
        {"maker link", ListView::All, filter(std::nullopt, false, "publisher", "Namco")},
        {"genre link", ListView::All, filter(std::nullopt, false, "genre", "Shooter")},
    };
    // Added as: listed by every filter, by none, by some.
    const char* writes[] = {"genre_id = 1, year_id = 1, is_fav = 1, publisher_id = 1",
                            "genre_id = NULL, year_id = NULL, is_fav = 0, publisher_id = NULL",
                            "genre_id = 2, year_id = 1, is_fav = 0, publisher_id = 1"};
    for (const auto& c : cases)
        for (bool by_year : {false, true})
            for (const char* search : {"", "pa"}) {
                SCOPED_TRACE(fmt::format("{} year {} search '{}'", c.what, by_year, search));
                app().list_view = c.view;
                app().filter = c.filter;
                app().filter.sort_by_year = by_year;
                app().search_input = search;
                reload_game_list_in_background(app(), search);
                poll_list_loader(app(), std::chrono::seconds(10));
                ASSERT_FALSE(app().list_loader);
                auto expect_as_query = [&](const std::string& what) {
                    SCOPED_TRACE(what);
                    EXPECT_FALSE(app().list_loader) << "mended in place";
                    auto rows = db::get_game_list_by_query(*app().db, app().filter);
                    ASSERT_TRUE(rows);
                    EXPECT_EQ(app().game_list, *rows);
                };
                for (const char* set : writes) {
                    sql("INSERT INTO games (name) VALUES ('Pac Attack')");
                    const std::int64_t id = app().db->conn().last_insert_rowid();
                    sql(fmt::format("UPDATE games SET {} WHERE id = {}", set, id));
                    reload_game_row_then(app(), id, nullptr);
                    expect_as_query(fmt::format("added with {}", set));
                    // Changed the other way, then back.
                    sql(fmt::format("UPDATE games SET name = 'Aaa Pac', {} WHERE id = {}", writes[1], id));
                    reload_game_row_then(app(), id, nullptr);
                    expect_as_query("changed");
                    sql(fmt::format("UPDATE games SET name = 'Pac Attack', {} WHERE id = {}", set, id));
                    reload_game_row_then(app(), id, nullptr);
                    expect_as_query("changed back");
                    sql("DELETE FROM games WHERE id = " + std::to_string(id));
                    reload_game_row_then(app(), id, nullptr);
                    expect_as_query("deleted");
                }
            }
}

// The rows the list jobs keep take a game written here as the list on
// screen does: the searches, orders and the plain list that follow answer
// as the query does, and the list is not read from the file again. A
// change made by another program reads it again.
TEST_F(ListJobs, TheKeptRowsTakeAGameWrittenHereWithoutReadingTheListAgain) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian", "Pac-Land", "Zork"});
    folder.scan();
    ASSERT_TRUE(open_system(app(), 0));
    // The opening's settings reach the database on the writer thread, which
    // another version of the file with no mend would follow: landed first.
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
    auto sql = [&](const std::string& text) { db::testing::exec(app().db->conn(), text); };
    sql("INSERT INTO years (id, name) VALUES (1, '1984'), (2, '1980')");
    sql("UPDATE games SET year_id = 1 + id % 2");
    // The year change came from elsewhere: the rows are read again once.
    auto show = [&](const std::string& text, bool by_year) {
        app().filter.sort_by_year = by_year;
        app().search_input = text;
        reload_game_list_in_background(app(), text);
        poll_list_loader(app(), vlm::testing::kEventLimit);
        ASSERT_FALSE(app().list_loader);
        auto rows = db::get_game_list_by_query(*app().db, app().filter);
        ASSERT_TRUE(rows);
        EXPECT_EQ(app().game_list, *rows) << "'" << text << "' by year " << by_year;
    };
    show("", false);
    // A warm-up of the kept rows may still be reading them: counted once done.
    vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
    const std::uint64_t reads = list_rows_read_whole(app());

    auto write_here = [&](const std::string& text, std::int64_t id) {
        // A warm-up running between the write and its mend would see another
        // version with no mend, and read the rows again: none runs meanwhile.
        vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
        sql(text);
        if (id == 0) id = app().db->conn().last_insert_rowid();
        reload_game_row_then(app(), id, nullptr);
        vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
        for (bool by_year : {false, true})
            for (const char* text : {"", "pa", "pac-", "ga", "a"}) show(text, by_year);
        show("", false);
    };
    write_here("INSERT INTO games (name, year_id) VALUES ('Pac Attack', 2)", 0);
    const std::int64_t added = app().db->conn().last_insert_rowid();
    write_here("UPDATE games SET name = 'Galaga 88', year_id = 1 WHERE id = " + std::to_string(added), added);
    write_here("DELETE FROM games WHERE id = 1", 1);
    write_here("UPDATE games SET name = 'Xevious', year_id = NULL WHERE id = 2", 2);
    // Taken twice: nothing changes twice.
    reload_game_row_then(app(), added, nullptr);
    show("", true);
    EXPECT_EQ(list_rows_read_whole(app()), reads) << "the list was not read again";

    // Another program's game: the rows are read again, and list it.
    {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(conn, "INSERT INTO games (name) VALUES ('Pac Elsewhere')");
    }
    write_here("UPDATE games SET is_fav = 1 WHERE id = 3", 3);
    EXPECT_GT(list_rows_read_whole(app()), reads);
}

// The view settings reach the file on the writer thread, here after the
// kept rows were read: that new version of the file is this program's own
// and changed no game, so the list is not read again for it. Another
// program's write after it still is.
TEST_F(ListJobs, TheWriterThreadsSettingsAreNoReasonToReadTheListAgain) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Zork"});
    folder.scan();
    ASSERT_TRUE(open_system(app(), 0));
    auto reload = [&] {
        vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
        reload_game_list_in_background(app(), "");
        poll_list_loader(app(), vlm::testing::kEventLimit);
        ASSERT_FALSE(app().list_loader);
        vlm::testing::wait_until([&] { return !list_cache_warming(app()); });
    };
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    reload();
    const std::uint64_t reads = list_rows_read_whole(app());
    ASSERT_GT(reads, 0u);

    const auto file = vlm::file_id(folder.system_path("Arcade").string());
    ASSERT_TRUE(file);
    const std::uint64_t commits = vlm::commits_made_here(*file);
    app().artwork_cols = app().artwork_cols + 1;
    save_view_state(app());
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    ASSERT_GT(vlm::commits_made_here(*file), commits);
    ASSERT_TRUE(app().db);
    EXPECT_EQ(db::get_app_state(*app().db, "artwork_cols"), std::to_string(app().artwork_cols));
    reload();
    EXPECT_EQ(list_rows_read_whole(app()), reads) << "read again for this program's own settings";
    EXPECT_EQ(app().game_list.size(), 3u);

    {
        auto other = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(other, "UPDATE games SET name = 'Zaxxon' WHERE name = 'Zork'");
    }
    reload();
    EXPECT_GT(list_rows_read_whole(app()), reads);
    auto rows = db::get_game_list_by_query(*app().db, app().filter);
    ASSERT_TRUE(rows);
    EXPECT_EQ(app().game_list, *rows);
}

}  // namespace
}  // namespace vlm_desktop::app
