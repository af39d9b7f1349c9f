// Index statistics counted during an import: the same texts SQLite's own
// "ANALYZE" writes.
#include "desktop/src/import/src/index_stats.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::db::import_detail {
namespace {

// What "ANALYZE" writes for an index over `rows` rows of `distinct`
// values, one of them NULL when `with_null`.
std::string analyzed(int rows, int distinct, bool with_null) {
    auto conn = Connection::open(":memory:", OpenFlags::read_write_create);
    if (!conn) return "<no database>";
    const std::string value = with_null ? fmt::format("nullif(i % {}, 0)", distinct) : fmt::format("i % {}", distinct);
    auto st = conn->exec(fmt::format("CREATE TABLE t (v); CREATE INDEX t_v ON t (v); "
                                     "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < {}) "
                                     "INSERT INTO t SELECT {} FROM c; ANALYZE;",
                                     rows, value));
    if (!st) return st.error().to_string();
    auto stmt = conn->prepare("SELECT stat FROM sqlite_stat1 WHERE idx = 't_v'");
    if (!stmt) return "<no statement>";
    auto row = stmt->step();
    if (!row || !*row) return "<no row>";
    return stmt->text(0).value_or("<no text>");
}

TEST(IndexStats, OneColumnStatMatchesAnalyze) {
    struct Case {
        int rows, distinct;
        bool with_null;
    };
    // Around each step of the average, the one-in-ten-repeats rule and a
    // column of one value (NULLs count as one value, as SQLite counts them).
    const Case cases[] = {{1, 1, false},     {110, 100, false},  {110, 99, false}, {110, 55, false},
                          {110, 54, false},  {110, 110, false},  {110, 1, false},  {110, 1, true},
                          {110, 37, true},   {1000, 910, false}, {1000, 909, true}, {1000, 333, false},
                          {50000, 3247, true}, {50000, 49999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} rows, {} values{}", c.rows, c.distinct, c.with_null ? " with NULL" : ""));
        EXPECT_EQ(one_column_index_stat(c.rows, c.distinct), analyzed(c.rows, c.distinct, c.with_null));
    }
}

TEST(IndexStats, NocaseHashFollowsTheCollation) {
    EXPECT_EQ(nocase_hash("Pac-Man"), nocase_hash("PAC-MAN"));
    EXPECT_EQ(nocase_hash(std::string("a\0b", 3)), nocase_hash(std::string("A\0c", 3)));  // not compared after a NUL
    EXPECT_NE(nocase_hash("Pac-Man"), nocase_hash("Pac-Man "));
    EXPECT_NE(nocase_hash(std::string("a\0b", 3)), nocase_hash(std::string("a\0", 2)));  // the lengths differ
    EXPECT_NE(nocase_hash("\xC3\x89t\xC3\xA9"), nocase_hash("\xC3\xA9t\xC3\xA9"));      // only ASCII is folded
    EXPECT_NE(nocase_hash("ab"), nocase_hash("ba"));
}

TEST(IndexStats, EstimateBoundsHoldTheTrueCountAtEverySize) {
    for (std::uint64_t distinct : {1ull, 7ull, 100ull, 5000ull, 40000ull, 100000ull, 700000ull}) {
        SCOPED_TRACE(distinct);
        DistinctEstimate estimate;
        const std::uint64_t added = distinct * 3 / 2;  // every other value twice
        for (std::uint64_t i = 0; i < added; ++i) estimate.add(nocase_hash(fmt::format("Machine {}", i % distinct)));
        EXPECT_LE(estimate.low(added), distinct);
        EXPECT_GE(estimate.high(added), distinct);
        EXPECT_NEAR(estimate.estimate(), static_cast<double>(distinct), 0.03 * static_cast<double>(distinct) + 1);
    }
}

TEST(IndexStats, EstimatedStatIsEmptyWhenTheBoundsDisagree) {
    DistinctEstimate unique, near_step;
    for (int i = 0; i < 100000; ++i) unique.add(nocase_hash(fmt::format("Game {}", i)));
    EXPECT_EQ(estimated_index_stat(100000, unique), "100000 1");
    // 110 rows of 100 names sit on the step between averages 1 and 2.
    for (int i = 0; i < 110; ++i) near_step.add(nocase_hash(fmt::format("Game {}", i % 100)));
    EXPECT_EQ(estimated_index_stat(110, near_step), "");
}

}  // namespace
}  // namespace vlm_desktop::db::import_detail
