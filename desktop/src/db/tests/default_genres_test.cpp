// The default genre list loaded into a system database, and the renaming
// of default genres when the interface language changes.
#include <gtest/gtest.h>

#include "desktop/src/config/genre_taxonomy.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using config::genre_taxonomy;

TEST(DefaultGenres, LoadingTwiceAddsNothingMore) {
    testing::TempDir dir;
    auto db = open_system_db(dir.file("G.sqlite"));
    ASSERT_TRUE(db);
    testing::exec(db->conn(), "INSERT INTO genres (name) VALUES ('action')");
    ASSERT_TRUE(add_genre(*db, genre_taxonomy(1)));
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres"), 98);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres WHERE name = 'Action'"), 0);
    ASSERT_TRUE(add_genre(*db, genre_taxonomy(1)));
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres"), 98);
}

TEST(DefaultGenres, LanguageSwitchRenamesDefaultsOnly) {
    testing::TempDir dir;
    auto db = open_system_db(dir.file("G.sqlite"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(add_genre(*db, genre_taxonomy(0)));
    testing::exec(db->conn(), "INSERT INTO genres (name) VALUES ('Mis favoritos')");
    auto n = rename_default_genres(*db, genre_taxonomy(0), genre_taxonomy(1));
    ASSERT_TRUE(n);
    // Texts shared by both languages need no change.
    EXPECT_GT(*n, 50u);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres WHERE name = 'Platform'"), 1);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres WHERE name = 'Plataformas'"), 0);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres WHERE name = 'Mis favoritos'"), 1);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM genres"), 99);

    // A genre already bearing the new text keeps the old one where it is.
    testing::TempDir dir2;
    auto db2 = open_system_db(dir2.file("H.sqlite"));
    ASSERT_TRUE(db2);
    testing::exec(db2->conn(), "INSERT INTO genres (name) VALUES ('Plataformas'), ('platform')");
    ASSERT_TRUE(rename_default_genres(*db2, genre_taxonomy(0), genre_taxonomy(1)));
    EXPECT_EQ(testing::scalar(db2->conn(), "SELECT COUNT(*) FROM genres WHERE name = 'Plataformas'"), 1);
}

}  // namespace
}  // namespace vlm_desktop::db
