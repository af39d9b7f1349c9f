/*
 * Checks the game list and the name search, from SQL filtering through compact row storage to
 * approximate matching and the text rules beneath them. Small hand-made collections pin down
 * single rules, while generated ones compare a fast path with a slower reference: the list read in
 * pieces with one joined query, the matcher with a plain edit-distance table, and the ranking with
 * a full sort. The random generators have fixed seeds so that a failure can be repeated, and lower
 * bounds on the number of hits keep the comparisons from passing on empty results.
 */
#include <random>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/approximate_match.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;

std::vector<std::string> names(const std::vector<GameListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// Doubles single quotes for use inside an SQL literal, so O'Brien becomes O''Brien. The generated
// names are pasted into statements as text and would otherwise end the literal early.
std::string escape_sql(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
}

// The same for the short rows of the name search, so that tests can compare plain name lists for
// both row types.
std::vector<std::string> names(const std::vector<GameBrief>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// A small collection that exercises every filter.
class GameListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = open_system_db(dir_.file("List.sqlite"));
        ASSERT_TRUE(db) << db.error().chain();
        db_ = std::move(*db);
        // Several names come in pairs that differ just where a wildcard would match: '100% Pure'
        // and '1000 Miles' for the percent sign, 'a_b' and 'axb' for the underscore. The two
        // musician groups differ in case alone, gamma has a NULL favourite flag, and Beta has an
        // empty file name where others have none.
        testing::exec(db_.conn(), R"sql(
            INSERT INTO years (id, name) VALUES (1, '1990'), (2, '1985');
            INSERT INTO publishers (id, name) VALUES (1, 'Namco');
            INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Maze');
            INSERT INTO musicians (id, name, grp) VALUES (1, 'Rob', 'Maniacs'), (2, 'Ben', 'maniacs');
            INSERT INTO developers (id, name) VALUES (1, 'Konami');
            INSERT INTO games (id, name, year_id, publisher_id, genre_id, is_fav, is_classic, filename,
                               musician_id, developer_id, control, players_from, weblink_name, clone_of, rl_name)
            VALUES
              (1, 'alpha',     1, 1, 1, 1, 1, 'alpha.zip', 1, 1, 3, 4, 'Site', NULL, 'Alpha RL'),
              (2, 'Beta',      NULL, NULL, 1, 0, 0, '', 2, NULL, 0, 2, NULL, 'alpha', ''),
              (3, 'gamma',     2, NULL, 2, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (4, '100% Pure', NULL, NULL, NULL, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (5, '1000 Miles', NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (6, 'a_b',       NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (7, 'axb',       NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (8, 'Pipe|Dream', NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (9, 'O''Brien',  NULL, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
            INSERT INTO extras (game_id, name) VALUES (1, 'manual');
        )sql");
    }

    // A failed read returns a list holding "<error>" rather than an empty one, so it cannot pass
    // for a case that expects no rows.
    std::vector<std::string> list(const GameListFilter& f) {
        auto rows = get_game_list(db_, f);
        EXPECT_TRUE(rows) << rows.error().chain();
        return rows ? names(*rows) : std::vector<std::string>{"<error>"};
    }

    // Declared before db_, hence destroyed after it, when the connection no longer holds the file.
    TempDir dir_;
    SystemDb db_;
};

// The order ignores ASCII case, which puts Beta between axb and gamma. Otherwise bytes decide: '%'
// sorts before '0', so "100% Pure" precedes "1000 Miles", and '_' sorts before the lower-case
// letters, so "a_b" precedes "alpha".
const std::vector<std::string> kAllByName = {"100% Pure", "1000 Miles", "a_b",  "alpha",  "axb",
                                             "Beta",       "gamma",     "O'Brien", "Pipe|Dream"};

TEST_F(GameListTest, RowsCarryTheListValues) {
    auto rows = get_game_list(db_, {});
    ASSERT_TRUE(rows);
    ASSERT_EQ(names(*rows), kAllByName);
    // The positions used here and below follow from kAllByName, which the assertion above has just
    // confirmed.
    const GameListRow& alpha = (*rows)[3];
    // alpha has all four flags set; the one for extras comes from its 'manual' row in another
    // table.
    EXPECT_EQ(alpha, (GameListRow{1, "alpha", "1990", "Namco", "Shooter", true, true, true, true, std::nullopt,
                                  "alpha.zip", "Alpha RL"}));
    // Empty file and RocketLauncher names read as none; the clone's parent stays.
    const GameListRow& beta = (*rows)[5];
    EXPECT_FALSE(beta.has_file);
    EXPECT_EQ(beta.filename, std::nullopt);
    EXPECT_EQ(beta.rl_name, std::nullopt);
    EXPECT_EQ(beta.clone_of, "alpha");
    EXPECT_EQ(beta.year, std::nullopt);
    // A NULL favourite flag keeps the game in the list, as not favourite.
    const GameListRow& gamma = (*rows)[6];
    EXPECT_EQ(gamma.name, "gamma");
    EXPECT_FALSE(gamma.is_fav);
}

TEST_F(GameListTest, FilterPathCases) {
    struct Case {
        const char* label;
        GameListFilter filter;
        std::vector<std::string> expected;
    };
    auto link = [](const char* key, const char* value) {
        GameListFilter f;
        f.link_field = key;
        f.link_value = value;
        return f;
    };
    GameListFilter fav_genre;
    fav_genre.favorites_only = true;
    fav_genre.genre_id = 1;
    // Games are ordered by the year's name, not its id: gamma is from 1985 with year id 2 and
    // comes before alpha from 1990 with id 1. Games without a year follow in name order.
    GameListFilter by_year;
    by_year.sort_by_year = true;
    auto search = [](const char* text) {
        GameListFilter f;
        f.search = text;
        return f;
    };
    GameListFilter relevance_empty;
    relevance_empty.relevance_search = true;

    // A link value that matches nothing and a link that is not applied give opposite results. "
    // Namco" is compared as it stands and finds no game, while an unknown key drops the condition
    // and lists everything. Codes are parsed, so " 3 " equals 3 and "+0" equals 0. The player
    // count takes the digits at the very start: "2-4" means 2, and " 4" has none there, so it
    // filters nothing.
    const std::vector<Case> cases = {
        {"no filter", {}, kAllByName},
        {"percent is literal", search("100%"), {"100% Pure"}},
        {"underscore is literal", search("a_b"), {"a_b"}},
        {"bar is literal", search("|"), {"Pipe|Dream"}},
        {"quote is literal", search("'"), {"O'Brien"}},
        {"ASCII case ignored", search("ALPHA"), {"alpha"}},
        {"favourites within a genre", fav_genre, {"alpha"}},
        {"by year, missing years last",
         by_year,
         {"gamma", "alpha", "100% Pure", "1000 Miles", "a_b", "axb", "Beta", "O'Brien", "Pipe|Dream"}},
        {"relevance without text is the plain list", relevance_empty, kAllByName},
        {"genre name", link("genre", "Maze"), {"gamma"}},
        {"year name", link("year", "1990"), {"alpha"}},
        {"developer joins its table", link("developer", "Konami"), {"alpha"}},
        {"musician group is case-sensitive", link("musician_grp", "Maniacs"), {"alpha"}},
        {"musician group other case", link("musician_grp", "maniacs"), {"Beta"}},
        {"weblink title", link("weblink", "Site"), {"alpha"}},
        {"value is not trimmed", link("publisher", " Namco"), {}},
        {"numeric code with spaces", link("control", " 3 "), {"alpha"}},
        {"numeric code with sign", link("control", "+0"), {"Beta"}},
        {"players leading digits", link("players", "4"), {"alpha"}},
        {"players range takes the first", link("players", "2-4"), {"Beta"}},
        {"players with a leading space filters nothing", link("players", " 4"), kAllByName},
        {"unknown key filters nothing", link("colour", "red"), kAllByName},
    };
    for (const auto& c : cases) EXPECT_EQ(list(c.filter), c.expected) << c.label;
}

TEST_F(GameListTest, BadNumericLinkValueIsLoggedAndIgnored) {
    // A trailing letter, a sign without digits, an empty text, and a number of twenty digits,
    // which is beyond the 64-bit range.
    for (const char* value : {"3a", "+", "", "99999999999999999999"}) {
        // A new capture in each round, so the single expected event belongs to this value.
        vlm::log::ScopedCapture logs;
        GameListFilter f;
        f.link_field = "control";
        f.link_value = value;
        f.favorites_only = true;  // other conditions still apply
        // '100% Pure' has no control code at all, so its presence shows that the control condition
        // was dropped and not merely matched by alpha.
        EXPECT_EQ(list(f), (std::vector<std::string>{"100% Pure", "alpha"})) << value;
        auto events = logs.sink().events();
        ASSERT_EQ(events.size(), 1u) << value;
        EXPECT_EQ(events[0].level, vlm::log::Level::Warn);
        EXPECT_EQ(events[0].target, "vlm_desktop::db");
        // The message is compared word for word, so a change to the logged text has to be made
        // here too.
        EXPECT_EQ(events[0].message, std::string("link_filter: valor no numérico para campo 'control': ") + value);
    }
}

TEST_F(GameListTest, RelevancePathRanksAndIgnoresOtherFilters) {
    // "Pacman" contains the search text and scores 0. The other two are one edit away because of
    // the hyphen and score 1.
    testing::exec(db_.conn(), R"sql(
        INSERT INTO games (id, name, year_id, genre_id, is_fav) VALUES
          (20, 'Pac-Man Plus', 2, 2, 0), (21, 'Ms. Pac-Man', 1, 2, NULL), (22, 'Pacman', NULL, NULL, 0);
    )sql");
    GameListFilter f;
    f.search = "pacman";
    f.relevance_search = true;
    // Neither genre 1 nor the favourite flag fits any of the three expected games, so applying
    // either condition would empty the result.
    f.genre_id = 1;            // ignored on this path
    f.favorites_only = true;   // ignored
    auto rows = get_game_list(db_, f);
    ASSERT_TRUE(rows);
    // Exact substring first, then score-1 names by their lower-cased bytes.
    EXPECT_EQ(names(*rows), (std::vector<std::string>{"Pacman", "Ms. Pac-Man", "Pac-Man Plus"}));
    EXPECT_FALSE((*rows)[1].is_fav);

    // With this set, the year comes before the score: 1985, then 1990, then the game without a
    // year, although that one is the best match.
    f.sort_by_year = true;
    rows = get_game_list(db_, f);
    ASSERT_TRUE(rows);
    EXPECT_EQ(names(*rows), (std::vector<std::string>{"Pac-Man Plus", "Ms. Pac-Man", "Pacman"}));

    f.search = "zzzzzzzz";
    rows = get_game_list(db_, f);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}

TEST(GameListErrors, FailingStepEndsTheReadWithTheError) {
    TempDir dir;
    const std::string path = dir.file("Broken.sqlite");
    {
        // The block closes this connection before the file is opened again read-only.
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // Every row's extras count raises an error while stepping.
        testing::exec(*conn, std::string(kSchemaSql) +
                                 "DROP TABLE extras;"
                                 "CREATE VIEW extras AS SELECT abs(-9223372036854775807 - 1) AS game_id;"
                                 "ALTER TABLE games ADD COLUMN rl_name TEXT;"
                                 "INSERT INTO games (name) VALUES ('a'), ('b');");
    }
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db);
    // The caller gets the error and no partial list.
    auto rows = get_game_list(*db, {});
    ASSERT_FALSE(rows);
    EXPECT_NE(rows.error().to_string().find("overflow"), std::string::npos) << rows.error().to_string();

    // On the relevance path the same database gives a successful, empty result, even though a game
    // named 'a' exists. A caller therefore cannot tell this case from a search without matches.
    GameListFilter relevance;
    relevance.search = "a";
    relevance.relevance_search = true;
    auto none = get_game_list(*db, relevance);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(GameListErrors, MissingColumnIsAnErrorOnTheFilterPath) {
    TempDir dir;
    const std::string path = dir.file("Old.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, std::string(kLegacySchemaSql));  // no rl_name yet
    }
    // The read-only open succeeds on the older table layout and does not add the column, so the
    // gap shows up when the list is read, with the column's name in the error.
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db);
    auto rows = get_game_list(*db, {});
    ASSERT_FALSE(rows);
    EXPECT_NE(rows.error().to_string().find("rl_name"), std::string::npos);
}

// The list read in pieces gives what the one joined query gives, row for
// row and in the same order, on generated collections: names equal but
// for their case, wildcard and non-ASCII letters, years shared by several
// ids or missing, a year that is no text, flags stored as NULL or text,
// empty and missing file names, extras, and every filter it serves, link
// filters too. The
// compact rows the desktop keeps hold the same rows, read in place; the
// last collection's ids lie far apart and its names run long.
TEST(GameListPieces, GivesTheJoinedQuerysRowsOnGeneratedCollections) {
    // The empty word and the quoted name are there on purpose: the first gives names that are
    // little more than a space, the second needs escaping in the insert below.
    static const char* words[] = {"pac", "Pac", "PAC", "Galaga", "galaga", "100%", "a_b", "Pipe|x", "\xC3\x89t\xC3\xA9",
                                  "\xC3\xA9t\xC3\xA9", "Zork", "zork", "", "Ninja", "O'Brien"};
    // Seeds 1 and 2 use small, dense ids. Seed 3 switches to widely spaced ids and some long
    // names.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        auto opened = open_system_db(dir.file("Gen.sqlite"));
        ASSERT_TRUE(opened) << opened.error().chain();
        SystemDb& db = *opened;
        // The standard fixes the numbers this generator yields, but not the order in which a
        // compiler evaluates the arguments of one call. The collections may therefore differ
        // between compilers, though not between runs of the same build.
        std::mt19937 rng(seed);
        // Ids that name no row are part of the test.
        testing::exec(db.conn(), "PRAGMA foreign_keys = OFF");
        testing::exec(db.conn(), "BEGIN");
        // Years 1..8 with two ids per name, year 9 a blob (its games drop
        // out of both reads), publishers and genres with gaps.
        for (int y = 1; y <= 8; ++y) testing::exec(db.conn(), fmt::format("INSERT INTO years (id, name) VALUES ({}, '{}')", y, 1980 + y % 4));
        testing::exec(db.conn(), "INSERT INTO years (id, name) VALUES (9, x'31393930')");
        // These get the even ids 2 to 10. Games pick publisher ids from 0 to 11, so many of them
        // name no row and must read as having no publisher.
        for (int p = 1; p <= 5; ++p) testing::exec(db.conn(), fmt::format("INSERT INTO publishers (id, name) VALUES ({}, 'Maker {}')", p * 2, p));
        for (int g = 1; g <= 4; ++g) testing::exec(db.conn(), fmt::format("INSERT INTO genres (id, name) VALUES ({}, 'Genre {}')", g, g));
        // Link targets: a publisher name carried by two ids, developers,
        // musicians' groups differing in case only.
        testing::exec(db.conn(), "INSERT INTO publishers (id, name) VALUES (11, 'Maker 2')");
        testing::exec(db.conn(), "INSERT INTO developers (id, name) VALUES (1, 'Dev A'), (2, 'Dev B'), (3, 'dev a')");
        testing::exec(db.conn(), "INSERT INTO musicians (id, name, grp) VALUES (1, 'M1', 'Grp'), (2, 'M2', 'grp'), (3, 'M3', NULL)");
        // Gives a number from 0 to n - 1.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // Writes NULL about once in none_one_in times, otherwise the value. With maybe(pick(11),
        // 4) about a quarter of the games have no year, and the rest get 0 to 10, where 0 and 10
        // name no year row.
        auto maybe = [&](int value, int none_one_in) { return pick(none_one_in) == 0 ? std::string("NULL") : std::to_string(value); };
        for (int i = 1; i <= 600; ++i) {
            std::string name = fmt::format("{} {}", words[pick(15)], pick(3) == 0 ? std::string() : words[pick(15)]);
            // The seed is tested first, so the other collections draw no random number here.
            if (seed == 3 && pick(10) == 0) name += std::string(static_cast<std::size_t>(120 + pick(300)), 'x');
            // Ids stay unique because the random 0 to 2 is smaller than the step, which is 3 in
            // the dense case. For seed 3 they run from about -9 * 10^15 to 9 * 10^15, so negative
            // ids and gaps too wide for 32 bits both occur.
            const std::int64_t id = seed == 3 ? (i - 300) * 30'000'000'000'000LL + pick(3) : i * 3 + pick(3);
            // These are pieces of SQL, so the inner quotes make '1' a text literal, in contrast to
            // the number 1.
            static const char* flags[] = {"0", "1", "NULL", "'1'"};
            static const char* files[] = {"NULL", "''", "'game.zip'", "'x.7z'"};
            testing::exec(db.conn(),
                          fmt::format("INSERT INTO games (id, name, year_id, publisher_id, genre_id, is_fav, is_classic, "
                                      "filename, clone_of, rl_name, developer_id, musician_id, control, players_from, "
                                      "weblink_name) VALUES ({}, '{}', {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                                      id, escape_sql(name), maybe(pick(11), 4), maybe(pick(12), 3), maybe(pick(6), 3),
                                      flags[pick(4)], flags[pick(4)], files[pick(4)], pick(4) == 0 ? "'parent'" : "NULL",
                                      pick(3) == 0 ? "'RL'" : pick(2) ? "''" : "NULL", maybe(pick(5), 3), maybe(pick(5), 3),
                                      maybe(pick(4), 3), maybe(pick(5), 3), pick(3) == 0 ? "'Site'" : "NULL"));
            // In the dense collections game i has an id from i * 3 to i * 3 + 2, so this extra
            // belongs to a game about one time in three. The others point at no game and must not
            // show up in the list.
            if (pick(5) == 0) testing::exec(db.conn(), fmt::format("INSERT INTO extras (game_id, name) VALUES ({}, 'x')", i * 3));
        }
        testing::exec(db.conn(), "COMMIT");

        std::vector<GameListFilter> filters;
        // Two orders, two favourite settings, two genre settings and seven searches give 56
        // filters. The searches include each LIKE wildcard and the escape character.
        for (bool by_year : {false, true})
            for (bool favourites : {false, true})
                for (std::optional<std::int64_t> genre : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{2}})
                    for (const char* search : {"", "pac", "%", "_", "|", "\xC3\xA9", "zzz"}) {
                        GameListFilter f;
                        f.sort_by_year = by_year;
                        f.favorites_only = favourites;
                        f.genre_id = genre;
                        f.search = search;
                        filters.push_back(f);
                    }
        // "Maker 2" belongs to publisher ids 4 and 11 and "1981" to year ids 1 and 5, so a link by
        // name has to gather several ids. The last row holds a name that does not exist, a missing
        // value, an unknown key and a code that is not a number.
        const std::pair<const char*, std::optional<std::string>> links[] = {
            {"publisher", "Maker 2"}, {"year", "1981"},      {"genre", "Genre 3"},  {"developer", "Dev A"},
            {"musician_grp", "Grp"},  {"weblink", "Site"},   {"control", "2"},      {"players", "3 players"},
            {"publisher", "nobody"},  {"developer", std::nullopt}, {"colour", "red"}, {"control", "two"}};
        for (const auto& [key, value] : links)
            for (bool by_year : {false, true})
                for (const char* search : {"", "pac", "zzz"}) {
                    GameListFilter f;
                    f.link_field = key;
                    f.link_value = value;
                    f.sort_by_year = by_year;
                    f.search = search;
                    // True just for the year order without search text, which mixes the flag with
                    // links without doubling the number of filters.
                    f.favorites_only = by_year && *search == 0;
                    filters.push_back(f);
                }
        std::size_t listed = 0;
        for (const auto& f : filters) {
            SCOPED_TRACE(fmt::format("year {} fav {} genre {} search '{}' link {}={}", f.sort_by_year, f.favorites_only,
                                     f.genre_id.value_or(0), f.search, f.link_field.value_or(""),
                                     f.link_value.value_or("<none>")));
            // Three reads of the same filter: in pieces, by one joined query, and as compact rows.
            // The joined query is the reference for the other two.
            auto pieces = get_game_list(db, f);
            auto joined = get_game_list_by_query(db, f);
            ASSERT_TRUE(pieces) << pieces.error().chain();
            ASSERT_TRUE(joined) << joined.error().chain();
            // Sizes are compared first so that the loop below can index both results by the same
            // position.
            ASSERT_EQ(pieces->size(), joined->size());
            EXPECT_TRUE(*pieces == *joined);
            auto compact = get_game_list_rows(db, f);
            ASSERT_TRUE(compact) << compact.error().chain();
            ASSERT_EQ(compact->size(), joined->size());
            for (std::size_t i = 0; i < compact->size(); ++i) {
                // The compact row is compared through a view, without first being copied out into
                // a full row.
                ASSERT_EQ(compact->view(i), GameListRowView((*joined)[i])) << i;
                ASSERT_EQ(compact->name(i), (*joined)[i].name);
            }
            listed += joined->size();
        }
        // Counted per collection. If the filters found next to nothing, the comparisons above
        // would hold without proving much.
        EXPECT_GT(listed, 1000u) << "the filters found rows";
    }
}

TEST(GameListRows, KeepsEveryRowAsGiven) {
    // Texts whose lengths take one, two and three bytes to write, shared
    // and repeated values, empty and missing ones.
    std::vector<GameListRow> rows;
    // 127 to 128 and 16383 to 16384 are the points where a length written in groups of seven bits
    // needs one byte more. The publisher and file name have exactly these lengths; the name is two
    // bytes longer because of the accented letter added to it.
    for (std::size_t size : {0u, 1u, 127u, 128u, 16383u, 16384u, 20000u}) {
        GameListRow row;
        // The cast comes before the subtraction, since an unsigned size of 0 would wrap around.
        // The first row thus gets id -5, which covers negative ids.
        row.id = static_cast<std::int64_t>(size) - 5;
        row.name = std::string(size, 'n') + "\xC3\xA9";
        row.year = size % 2 ? std::optional<std::string>("1990") : std::nullopt;
        row.publisher = std::string(size, 'p');
        // An empty text, unlike the year, clone_of and rl_name, which are missing in some rows.
        // The round trip has to keep empty and missing apart.
        row.genre = "";
        row.clone_of = size > 200 ? std::optional<std::string>("parent") : std::nullopt;
        row.filename = std::string(size, 'f');
        row.rl_name = size == 128 ? std::nullopt : std::optional<std::string>("RL");
        row.is_fav = size % 3 == 0;
        row.is_classic = size % 2 == 0;
        row.has_file = size > 100;
        row.has_extras = size == 1;
        rows.push_back(row);
    }
    const GameListRows compact(rows);
    EXPECT_FALSE(compact.full());
    EXPECT_EQ(compact.to_vector(), rows);
    // Row 1 has size 1, which is odd and so has a year. Row 0 has size 0 and none.
    EXPECT_EQ(compact.year(1), "1990");
    EXPECT_EQ(compact.year(0), std::nullopt);
    EXPECT_TRUE(compact == GameListRows(rows));
    // A single flag in the last row differs, so equality has to take in the flags as well as the
    // texts.
    rows.back().is_fav = !rows.back().is_fav;
    EXPECT_FALSE(compact == GameListRows(rows));

    GameListRows reordered(rows);
    // The argument lists old positions in their new order, and positions left out are dropped.
    // Here seven rows shrink to two, the former last one first.
    reordered.reorder({6, 0});
    ASSERT_EQ(reordered.size(), 2u);
    EXPECT_EQ(reordered.row(0), rows[6]);
    EXPECT_EQ(reordered.row(1), rows[0]);
}

// ------------------------------------------------------------ name search

class BriefListTest : public GameListTest {};

TEST_F(BriefListTest, SubstringMode) {
    // An empty search finds nothing in either mode, whereas an empty search in the full list
    // leaves the list unfiltered.
    EXPECT_TRUE(get_game_brief_list(db_, "", false, 10).empty());
    EXPECT_TRUE(get_game_brief_list(db_, "", true, 10).empty());
    EXPECT_EQ(names(get_game_brief_list(db_, "100%", false, 10)), (std::vector<std::string>{"100% Pure"}));
    EXPECT_EQ(names(get_game_brief_list(db_, "'", false, 10)), (std::vector<std::string>{"O'Brien"}));
    // Six names contain an "a" in either case. The limit keeps the first three in name order.
    EXPECT_EQ(names(get_game_brief_list(db_, "A", false, 3)), (std::vector<std::string>{"a_b", "alpha", "axb"}));
    EXPECT_EQ(names(get_game_brief_list(db_, "a", false, 3)), names(get_game_brief_list(db_, "A", false, 3)));

    auto alpha = get_game_brief_list(db_, "alpha", false, 10);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(alpha[0], (GameBrief{1, "alpha", true, true}));
    // A NULL favourite flag does not hide the game.
    auto gamma = get_game_brief_list(db_, "gamma", false, 10);
    ASSERT_EQ(gamma.size(), 1u);
    EXPECT_FALSE(gamma[0].is_fav);
}

TEST_F(BriefListTest, ApproximateModeRanksAndCaps) {
    testing::exec(db_.conn(), R"sql(
        INSERT INTO games (name) VALUES ('Ms. Pac-Man'), ('Pac-Man Plus'), ('Galaga ''88'), ('Donkey Kong'),
                                        ('Pac'), ('PACMAN JR'), ('Éclair Quest');
    )sql");
    // "PACMAN JR" contains the query and scores 0. The two hyphenated names score 1 and are
    // ordered by name. 'Pac' is left out because it is shorter than the query.
    EXPECT_EQ(names(get_game_brief_list(db_, "pacman", true, 10)),
              (std::vector<std::string>{"PACMAN JR", "Ms. Pac-Man", "Pac-Man Plus"}));
    EXPECT_EQ(names(get_game_brief_list(db_, "PACMAN", true, 10)),
              names(get_game_brief_list(db_, "pacman", true, 10)));
    // The limit applies after ranking, so the best two remain regardless of their order in the
    // table.
    EXPECT_EQ(names(get_game_brief_list(db_, "pacman", true, 2)),
              (std::vector<std::string>{"PACMAN JR", "Ms. Pac-Man"}));
    EXPECT_EQ(names(get_game_brief_list(db_, "galaga", true, 10)), (std::vector<std::string>{"Galaga '88"}));
    EXPECT_EQ(names(get_game_brief_list(db_, "donky kong", true, 10)), (std::vector<std::string>{"Donkey Kong"}));
    // Non-ASCII letters fold in this mode.
    EXPECT_EQ(names(get_game_brief_list(db_, "ÉCLAIR", true, 10)), (std::vector<std::string>{"Éclair Quest"}));
}

TEST(ApproximateScore, Cases) {
    struct Case {
        const char* query;
        const char* name;
        std::optional<std::uint32_t> score;
    };
    // The tolerance is a quarter of the query's length in bytes, held between 1 and 3: "pacman"
    // has 6 bytes and allows 1 edit, "streetfighter" has 13 and allows 3. Three replaced letters
    // in the latter still match, while a fourth one at the front rejects the name. An accented
    // letter counts as one edit despite its two bytes.
    const Case cases[] = {
        {"pacman", "ms. pac-man", 1u},
        {"pacman", "pac-man plus", 1u},
        {"galaga", "galaga '88", 0u},
        {"donky kong", "donkey kong", 1u},
        {"pacman", "pac", std::nullopt},          // shorter than the query
        {"pacman", "pxcxan", std::nullopt},       // two away, tolerance 1
        {"streetfighter", "strxetfxghtxr", 3u},   // 13 bytes: tolerance 3
        {"streetfighter", "xtrxetfxghtxr", std::nullopt},
        {"éclair", "eclair", 1u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApproximateMatcher(c.query).score(c.name), c.score) << c.query << " / " << c.name;
}

// The score as the search defines it, measured the slow way: every run of
// the name from the query's length to the tolerance longer, each with a
// whole table.
std::optional<std::uint32_t> score_by_definition(const std::string& lowered_query, const std::string& lowered_name) {
    // A name that contains the query scores 0 whatever the lengths are. This also means an empty
    // query would end here.
    if (lowered_name.find(lowered_query) != std::string::npos) return 0u;
    // Distances are measured in characters, so a two-byte letter costs one edit.
    const auto q = to_chars(lowered_query), n = to_chars(lowered_name);
    // The tolerance, by contrast, comes from the length in bytes. "donky kong" has 10 bytes, which
    // gives 10 / 4 = 2.
    const std::size_t tol = std::max<std::size_t>(1, std::min<std::size_t>(lowered_query.size() / 4, 3));
    if (n.size() < q.size()) return std::nullopt;
    std::size_t best = SIZE_MAX;
    // Runs longer than the query by more than the tolerance need not be tried, since each extra
    // character costs at least one edit. Shorter runs are left out by definition, in line with the
    // length check above.
    for (std::size_t len = q.size(); len <= std::min(n.size(), q.size() + tol); ++len)
        for (std::size_t s = 0; s + len <= n.size(); ++s) {
            // d[i][j] is the least number of edits that turn the first i characters of the query
            // into the first j characters of the run. The extra row and column stand for empty
            // beginnings.
            std::vector<std::vector<std::size_t>> d(q.size() + 1, std::vector<std::size_t>(len + 1));
            for (std::size_t i = 0; i <= q.size(); ++i) d[i][0] = i;
            for (std::size_t j = 0; j <= len; ++j) d[0][j] = j;
            // Each cell takes the cheapest of dropping a query character, adding a run character,
            // or pairing the two, which costs 1 if they differ. For "donky kong" against the 11
            // characters of "donkey kong" the last cell is 1, for the added "e".
            for (std::size_t i = 1; i <= q.size(); ++i)
                for (std::size_t j = 1; j <= len; ++j)
                    d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (q[i - 1] != n[s + j - 1])});
            best = std::min(best, d[q.size()][len]);
        }
    if (best > tol) return std::nullopt;
    return static_cast<std::uint32_t>(best);
}

// Random queries and names over a few letters (so that near misses are
// common), with two-byte letters, an invalid byte, U+FFFD written out and
// a query too long for one word of bits: the fast score is the defined one.
TEST(ApproximateScore, MatchesTheDefinitionOnRandomTexts) {
    // "a" and "b" are listed twice, which makes them twice as likely and raises the number of
    // partial matches. There are no capital letters, so the texts can go to both scorers without
    // being lowered first.
    static const char* pieces[] = {"a", "b", "c", "a", "b", " ", "\xC3\xA9", "\xFF", "\xEF\xBF\xBD", "d"};
    std::mt19937 rng(97);
    auto text = [&](std::size_t chars) {
        std::string out;
        for (std::size_t i = 0; i < chars; ++i) out += pieces[rng() % std::size(pieces)];
        return out;
    };
    std::size_t accepted = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        // Every hundredth round uses 65 to 74 characters, which is more than a 64-bit word has
        // bits. The other rounds use 1 to 16.
        const std::size_t qlen = round % 100 == 0 ? 65 + rng() % 10 : 1 + rng() % 16;
        const std::string query = text(qlen);
        // About a quarter of the names are built from the query, with up to two characters
        // inserted in the middle and up to seven on either side. The split is made by bytes, so it
        // can fall inside a two-byte letter and leave broken pieces, which both scorers must treat
        // alike.
        const std::string name = rng() % 4 == 0 ? text(rng() % 8) + query.substr(0, query.size() / 2) + text(rng() % 3) +
                                                      query.substr(query.size() / 2) + text(rng() % 8)
                                                : text(rng() % 40);
        const auto expected = score_by_definition(query, name);
        ASSERT_EQ(ApproximateMatcher(query).score(name), expected) << '"' << query << "\" in \"" << name << '"';
        (expected ? accepted : rejected)++;
    }
    // Both outcomes have to be common, otherwise agreement could come from one trivial answer.
    EXPECT_GT(accepted, 300u);
    EXPECT_GT(rejected, 300u);
}

// A list long enough to be ranked in parts on several threads, with many
// equal scores and equal lower-cased names: the order is the one a plain
// sort of every name's score gives, best first, then by lower-cased name,
// then by place, cut at the limit.
TEST(ApproximateScore, RankingALongListInPartsKeepsTheOrder) {
    // After lowering, six different words remain, so at most 36 different names are spread over
    // 140000 entries. Ties on score and name are therefore the normal case, and the position has
    // to decide them.
    static const char* words[] = {"pac", "Pac", "man", "MAN", "race", "\xC3\x84rger", "\xC3\xA4rger", "zork", ""};
    std::mt19937 rng(7);
    std::vector<std::string> lowered;
    for (int i = 0; i < 140000; ++i)
        lowered.push_back(to_lower(fmt::format("{} {}", words[rng() % std::size(words)], words[rng() % std::size(words)])));
    for (const char* search : {"PACMAN", "rage", "\xC3\x84rger"}) {
        SCOPED_TRACE(search);
        const std::string query = to_lower(search);
        // The tuple's fields are score, lowered name and position, so the default comparison sorts
        // in just the order that the ranking promises.
        std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>> all;
        for (std::uint32_t i = 0; i < lowered.size(); ++i)
            if (auto score = ApproximateMatcher(query).score(lowered[i])) all.emplace_back(*score, lowered[i], i);
        std::sort(all.begin(), all.end());
        // The first limit can cut the list in the middle of a run of ties. The second exceeds the
        // number of matches, so nothing is cut.
        for (std::size_t limit : {std::size_t{2000}, all.size() + 1}) {
            std::vector<std::uint32_t> expected;
            for (std::size_t k = 0; k < std::min(limit, all.size()); ++k) expected.push_back(std::get<2>(all[k]));
            // The search text is passed as typed, while the names must already be lowered. The
            // callback hands out views into lowered, which stays unchanged during the call.
            EXPECT_EQ(rank_approximate(search, lowered.size(), [&](std::size_t i) { return std::string_view(lowered[i]); },
                                       limit),
                      expected);
        }
    }
}

TEST(TextRules, NumbersPlayersAndLike) {
    // Outer white space and one leading sign are accepted. Trailing text, a second sign, an empty
    // text or a value beyond 32 bits give no number at all instead of a partial or clipped one.
    EXPECT_EQ(parse_i32("+5"), 5);
    EXPECT_EQ(parse_i32(" -7 "), -7);
    EXPECT_EQ(parse_i32("5 lives"), std::nullopt);
    EXPECT_EQ(parse_i32("99999999999"), std::nullopt);
    EXPECT_EQ(parse_i32("+-1"), std::nullopt);
    EXPECT_EQ(parse_i32(""), std::nullopt);
    EXPECT_EQ(parse_i64("\u00a03\u2003"), 3);  // Unicode white space is trimmed
    // The bar is the escape character, so it has to be doubled itself, or a bar in a search text
    // would escape whatever follows it.
    EXPECT_EQ(escape_like("a|b%c_d"), "a||b|%c|_d");
    // Lowering goes beyond ASCII, and "ß" stays as it is.
    EXPECT_EQ(to_lower("ÀÉÎ Straße"), "àéî straße");
}

TEST(TextRules, TrimTakesUnicodeWhiteSpaceAtEitherEndAndNothingElse) {
    // Trimming at the end has to recognise whole characters. U+3000 is the bytes E3 80 80, so "x"
    // followed by two 80 bytes ends like that space but lacks its first byte and must stay. In the
    // case before it, a lone E3 stands in front of a complete U+3000; just the last three bytes
    // may go.
    const std::pair<std::string, std::string> cases[] = {
        {"\t\t<machine name=\"a\">\r", "<machine name=\"a\">"},
        {" \v\f\n", ""},
        {"\x1f a \x1c", "\x1f a \x1c"},                     // separators are not white space
        {"\u3000\u00a0x\u2003\u0085", "x"},                // ideographic, no-break, em space, next line
        {"\u00a0\xff\u3000", "\xff"},                       // an invalid byte is kept, also at the end
        {"x\xe3\u3000", "x\xe3"},                            // a cut sequence before white space
        {"x\x80\x80", "x\x80\x80"},                          // stray continuation bytes
        {"\u2003", ""},
        {"a\u00a0b", "a\u00a0b"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(trim(text), want) << text;
}

}  // namespace
}  // namespace vlm_desktop::db
