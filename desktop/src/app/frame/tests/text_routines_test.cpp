/*
 * Runs has_extension over a table of names: letter case is ignored, only the text after the last
 * dot counts, and a lone leading dot gives no extension.
 */
#include "desktop/src/app/frame/text_routines.h"

#include <gtest/gtest.h>

namespace vlm_desktop::app {
namespace {

TEST(TextRoutines, ExtensionsMatchInAnyCaseAfterANonLeadingDot) {
    struct Case {
        const char* name;
        bool xml;
    } cases[] = {{"a.xml", true},  {"B.XML", true},       {"notes.Xml", true}, {".xml", false},
                 {"data.xmlx", false}, {"noext", false}, {"..", false},     {"a.b.xml", true}};
    for (const auto& c : cases) EXPECT_EQ(has_extension(c.name, "xml"), c.xml) << c.name;
}

}  // namespace
}  // namespace vlm_desktop::app
