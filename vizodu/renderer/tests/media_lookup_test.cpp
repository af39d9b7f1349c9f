/*
 * Checks how system, game and theme names become paths below a base folder. Each MediaTree test
 * starts with its own temporary folder and an empty DirCache, plants small files with touch,
 * resolves names and compares the results relative to the base. Since the cache keeps folder
 * listings, files are planted before the first lookup that should see them; the last test breaks
 * this order on purpose. Some tests also capture the log to see which fallback was taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "image_fixtures.h"
#include "vizodu/renderer/media_lookup.h"

namespace fs = std::filesystem;
using namespace vlm_renderer;
using vlm_renderer::testing::TempDir;

namespace {

// One byte is no valid picture or zip, so the lookups under test must succeed on names alone.
// write_file also makes the missing parent folders.
void touch(const fs::path& p) { vlm_renderer::testing::write_file(p, {'x'}); }

class MediaTree : public ::testing::Test {
protected:
    fs::path base() const { return tmp.path; }
    // Path relative to the base folder, or "" for the empty path.
    std::string rel(const fs::path& p) const { return p.empty() ? "" : fs::relative(p, tmp.path).string(); }
    // Goes through the fixture's cache, so a folder listed by one call is not listed afresh for
    // the next call in the same test.
    std::string wheel(const std::string& system, const std::string& name, const std::string& display = "",
                      const std::string& parent = "") {
        return rel(resolve_asset_path(base(), cache, AssetKey::wheel_art(system, name, display, parent)));
    }
    TempDir tmp;
    DirCache cache;
};

}  // namespace

TEST(NameForms, SafeNameStemAndBase) {
    // The expected stem ends before the last dot, unless the name starts with its only dot or is
    // "..", and base is what follows the last slash or backslash. "Dr. Mario" therefore has the
    // stem "Dr", although the dot starts no extension.
    struct Case {
        const char* in;
        const char* safe;
        const char* stem;
        const char* base;
    } cases[] = {
        {"Disc 1/2", "Disc 1-2", "Disc 1/2", "2"},
        {"Dr. Mario", "Dr. Mario", "Dr", "Dr. Mario"},
        {"Game (USA).zip", "Game (USA).zip", "Game (USA)", "Game (USA).zip"},
        {"a\\b.c", "a-b.c", "a\\b", "b.c"},
        {".hidden", ".hidden", ".hidden", ".hidden"},
        {"..", "..", "..", ".."},
        {"plain", "plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_name(c.in), c.safe) << c.in;
        EXPECT_EQ(file_stem(c.in), c.stem) << c.in;
        EXPECT_EQ(base_name(c.in), c.base) << c.in;
    }
}

TEST_F(MediaTree, GameWheelArtTriesNameFormsThenDisplayThenParent) {
    // The folders are in lower case here and capitalised in the main menu test. Both must be
    // found, and the result keeps the spelling on disk.
    const fs::path w = base() / "media" / "PS2" / "images" / "wheel";
    touch(w / "2.png");
    touch(w / "Dr.png");
    touch(w / "GAME.PNG");
    touch(w / "Shown Name.png");
    touch(w / "Parent.png");
    touch(w / "Own.jpg");
    touch(base() / "media" / "PS2" / "WHEEL images" / "second.png");

    vlm::log::ScopedCapture cap;
    // Neither the full name nor "Disc 1-2" has a file, so the base name "2" decides.
    EXPECT_EQ(wheel("PS2", "Disc 1/2"), "media/PS2/images/wheel/2.png");
    EXPECT_EQ(wheel("PS2", "Dr. Mario"), "media/PS2/images/wheel/Dr.png");
    EXPECT_EQ(wheel("PS2", "game"), "media/PS2/images/wheel/GAME.PNG");
    // Files for both the display name and the parent exist, so this proves that the display name
    // comes first.
    EXPECT_EQ(wheel("PS2", "rom1", "Shown Name", "Parent"), "media/PS2/images/wheel/Shown Name.png");
    // Has to stand before the clone1 lookup, which logs this very message into the same capture.
    EXPECT_FALSE(cap.sink().contains("[wheel] clon"));
    EXPECT_EQ(wheel("PS2", "clone1", "", "Parent"), "media/PS2/images/wheel/Parent.png");
    EXPECT_TRUE(cap.sink().contains("[wheel] clon sin PNG propio — usando wheel del parent"));
    // Nothing matches in images/wheel, so the sibling folder "WHEEL images" is tried too.
    EXPECT_EQ(wheel("PS2", "second"), "media/PS2/WHEEL images/second.png");
    // Wheel art is PNG only; a miss returns the default path in the wheel folder.
    EXPECT_EQ(wheel("PS2", "Own"), "media/PS2/images/wheel/Own.png");
}

TEST_F(MediaTree, MainMenuWheelArtFallsBackToSystemLogos) {
    touch(base() / "Media" / "Main Menu" / "Images" / "Wheel" / "Arcade.png");
    touch(base() / "Media" / "system logos" / "SNES.png");
    EXPECT_EQ(wheel("Main Menu", "Arcade"), "Media/Main Menu/Images/Wheel/Arcade.png");
    EXPECT_EQ(wheel("", "SNES"), "Media/system logos/SNES.png");  // empty system = main menu
    const std::string missing = wheel("Main Menu", "NES");
    EXPECT_EQ(missing, "Media/Main Menu/Images/Wheel/NES.png");
    // A miss gives a path that does not exist, not an empty one, so a result alone does not prove
    // that there is a file.
    EXPECT_FALSE(fs::exists(base() / missing));
}

TEST_F(MediaTree, ArtworkAcceptsJpegAfterPngAndUsesTheStem) {
    const fs::path a = base() / "Media" / "NES" / "Images" / "Artwork2";
    touch(a / "Zelda.jpg");
    touch(a / "Dr.jpeg");
    auto art = [&](const char* name, uint8_t slot) {
        return rel(resolve_asset_path(base(), cache, AssetKey::artwork("NES", name, slot)));
    };
    EXPECT_EQ(art("Zelda", 2), "Media/NES/Images/Artwork2/Zelda.jpg");
    EXPECT_EQ(art("Dr. Mario", 2), "Media/NES/Images/Artwork2/Dr.jpeg");
    // The slot number picks the folder. Artwork3 does not exist, and the answer is still the
    // default PNG path in it.
    EXPECT_EQ(art("Zelda", 3), "Media/NES/Images/Artwork3/Zelda.png");
}

TEST_F(MediaTree, NamesFromGameDataNeverLeaveTheBaseFolder) {
    // Files outside the base folder that an escaping name would reach.
    TempDir outside;
    touch(outside.path / "secret.png");
    // Both temporary folders share a parent, so this climbs five levels: four from Wheel to the
    // base, one more out of it. secret.png really exists there, so an empty result below means
    // refusal and not a mere miss.
    const std::string up = fs::relative(outside.path, base() / "Media" / "Main Menu" / "Images" / "Wheel").string();
    touch(base() / "Media" / "NES" / "Themes" / "ok.zip");

    EXPECT_EQ(wheel("Main Menu", up + "/secret"), "");
    EXPECT_EQ(wheel("../..", "x"), "");
    EXPECT_EQ(rel(resolve_asset_path(base(), cache, AssetKey::artwork("..", "x", 1))), "");
    // An absolute path, a plain climb, and one that goes down a folder before climbing two, ending
    // just above the base.
    for (std::string name : {"/etc/passwd", "../x.png", "Media/../../x.png"})
        EXPECT_EQ(resolve_asset_path(base(), cache, AssetKey::special_art("NES", name)), fs::path()) << name;
    // A relative path inside the base folder is kept.
    EXPECT_EQ(rel(resolve_asset_path(base(), cache, AssetKey::special_art("NES", "Media/NES/x.png"))),
              "Media/NES/x.png");
    EXPECT_FALSE(find_file_cached(cache, base(), "../secret.png"));
    EXPECT_FALSE(resolve_case_insensitive(base(), "a/b.png"));
    EXPECT_TRUE(resolve_theme_candidates(base(), "../NES", "ok", "", false).empty());
    EXPECT_TRUE(resolve_theme_candidates(base(), "NES", "../NES/Themes/ok", "", false).empty());
    EXPECT_TRUE(resolve_theme_candidates(base(), "", "..", "", true).empty());
}

TEST_F(MediaTree, ThemeCandidatesOrder) {
    const fs::path t = base() / "Media" / "NES" / "Themes";
    touch(t / "Mario.zip");
    touch(t / "Default" / "a.ZIP");
    touch(t / "Default" / "b.zip");
    touch(t / "Default" / "notes.txt");
    // A folder with a zip's name must not count as a theme, nor must notes.txt; the size of 4
    // below checks both.
    fs::create_directories(t / "Default" / "c.zip");
    touch(t / "default.zip");

    vlm::log::ScopedCapture cap;
    // "Mario" is passed twice, yet Mario.zip is expected only once.
    auto got = resolve_theme_candidates(base(), "NES", "Mario", "Mario", false);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(rel(got[0]), "Media/NES/Themes/Mario.zip");
    // The zips in Default come in random order, so the two middle places are compared as a set.
    EXPECT_EQ((std::set<std::string>{rel(got[1]), rel(got[2])}),
              (std::set<std::string>{"Media/NES/Themes/Default/a.ZIP", "Media/NES/Themes/Default/b.zip"}));
    EXPECT_EQ(rel(got[3]), "Media/NES/Themes/default.zip");
    EXPECT_TRUE(cap.sink().contains("[theme] candidatos Default/ (orden aleatorio)"));

    // On a case-sensitive file system this is a second folder beside "Media", and the menu themes
    // must still be found in it.
    const fs::path mm = base() / "media" / "main menu" / "themes";
    touch(mm / "NES" / "x.zip");
    touch(mm / "NES.zip");
    // With the last argument true the system name has no effect, and the zips in the theme's own
    // folder come before NES.zip.
    auto menu = resolve_theme_candidates(base(), "ignored", "NES", "", true);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(rel(menu[0]), "media/main menu/themes/NES/x.zip");
    EXPECT_EQ(rel(menu[1]), "media/main menu/themes/NES.zip");

    // Unlike an asset lookup, a theme lookup without files returns an empty list and no default
    // path.
    EXPECT_TRUE(resolve_theme_candidates(base(), "SNES", "Mario", "", false).empty());
}

TEST_F(MediaTree, DirCacheListsOnceUntilCleared) {
    const fs::path w = base() / "Media" / "NES" / "Images" / "Wheel";
    fs::create_directories(w);
    EXPECT_FALSE(find_file_cached(cache, base() / "nowhere", "a.png"));
    // Asserted before the indexing below, which on a standard map would itself create an empty
    // entry. A missing folder is thus remembered as an empty listing.
    ASSERT_TRUE(cache.contains((base() / "nowhere").string()));
    EXPECT_TRUE(cache[(base() / "nowhere").string()].empty());

    // This miss stores the listing of the still empty folder, which makes the lookup in the other
    // case fail after the file is added.
    EXPECT_FALSE(find_file_cached(cache, w, "game.png"));
    touch(w / "GAME.png");
    EXPECT_TRUE(find_file_cached(cache, w, "GAME.png"));   // exact name: found at once
    EXPECT_FALSE(find_file_cached(cache, w, "game.png"));  // other case: stale listing
    EXPECT_TRUE(resolve_case_insensitive(w, "game.png"));  // no cache
    cache.clear();
    EXPECT_EQ(find_file_cached(cache, w, "game.png"), w / "GAME.png");
}
