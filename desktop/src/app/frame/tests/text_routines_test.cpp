#include "desktop/src/app/frame/text_routines.h"

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::app {
namespace {

using Words = std::vector<std::string>;

TEST(TextRoutines, LinesLoseTrailingCarriageReturnsAndNoEmptyLastLine) {
    EXPECT_EQ(split_lines_owned("one\r\r\ntwo\n"), (Words{"one", "two"}));
    EXPECT_EQ(split_lines_owned("a\n\nb"), (Words{"a", "", "b"}));
    EXPECT_EQ(nonempty_trimmed_lines("  \n first \n\nsecond"), (Words{"first", "second"}));
    EXPECT_EQ(count_xml_game_lines("<menu>\n  <game name=\"a\">\n<gamex>\n\t<game name='b'/>\n"), 2u);
}

TEST(TextRoutines, ExtensionsMatchInAnyCaseAfterANonLeadingDot) {
    struct Case {
        const char* name;
        bool xml;
    } cases[] = {{"a.xml", true},  {"B.XML", true},       {"notes.Xml", true}, {".xml", false},
                 {"data.xmlx", false}, {"noext", false}, {"..", false},     {"a.b.xml", true}};
    for (const auto& c : cases) EXPECT_EQ(has_extension(c.name, "xml"), c.xml) << c.name;

    db::testing::TempDir dir;
    for (const char* name : {"a.xml", "B.XML", ".xml", "c.txt"}) std::ofstream(dir.path() / name) << "";
    auto found = files_with_extension(dir.path(), "xml");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Words{(dir.path() / "B.XML").string(), (dir.path() / "a.xml").string()}));
}

TEST(TextRoutines, WordsAndExtensionListsFollowTheirRules) {
    EXPECT_EQ(scraper_name_words("the legend of zelda"), (Words{"legend", "zelda"}));
    EXPECT_EQ(scraper_name_words("a\u00a0link  to the past"), (Words{"link", "to", "past"}));
    EXPECT_EQ(emulator_extensions("7z|zip"), (Words{"7z", "zip"}));
    EXPECT_EQ(emulator_extensions(".ZIP .7z, ..rar||"), (Words{"zip", "7z", "rar"}));
    EXPECT_EQ(names_not_in_set({"a", "b", "c", "b"}, {"b"}), (Words{"a", "c"}));
}

TEST(TextRoutines, TextsAboveTheBasicPlaneTakeTwoUtf16Units) {
    EXPECT_EQ(str_to_utf16("\U0001F600").size(), 2u);
    EXPECT_EQ(str_to_wide_nul("\U0001F600"), (std::u16string{0xD83D, 0xDE00, 0}));
    EXPECT_EQ(str_to_wide_nul("Ñu"), (std::u16string{u'Ñ', u'u', 0}));
}

}  // namespace
}  // namespace vlm_desktop::app
