// The emulator catalogue: strict reading, the entry checks, the fetch over
// a loopback server with its failure paths, notes by language and logos.
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/updater/catalogue.h"
#include "desktop/src/updater/tests/updater_net.h"

namespace vlm_desktop::updater {
namespace {

using namespace testing;

// A valid entry with four fields, used as the sound neighbour of a bad entry in the fetch tests.
const char* const kGood = R"({"name":"emu","systems":["A"],"url":"https://x/e.zip","filename":"e.zip"})";

TEST(CatalogueRead, FieldsAndDefaults) {
    // An entry may be an object, read by key, or an array, read by position. The array here stops
    // at its eighth element, extract, and the fields after it take their defaults. The unknown key
    // holds a nested value, so skipping it has to pass over a whole structure, and the blanks
    // around the list are accepted.
    auto got = parse_catalogue(
        R"( [{"name":"mame","display_name":"MAME","systems":["Arcade","Neo"],"url":"github-release:a/b/latest",
              "filename":"mame.7z","extract":"7z","notes":{"en":"a","en":"b","es":"c"},"sha256":"AB",
              "strip_subfolder":true,"featured_level":255,"tab":"others","unknown":[1,{"x":null}]},
             ["retro", "", "", "", [], "", "", "zip"]] )");
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->size(), 2u);
    const EmuEntry& m = (*got)[0];
    EXPECT_EQ(m.display_name, "MAME");
    EXPECT_EQ(m.systems, (std::vector<std::string>{"Arcade", "Neo"}));
    EXPECT_EQ(m.notes.at("en"), "b");  // a later key replaces the earlier
    EXPECT_TRUE(m.strip_subfolder);
    // 255 is the highest level accepted; the error table below has 256 refused.
    EXPECT_EQ(m.featured_level, 255);
    const EmuEntry& r = (*got)[1];
    EXPECT_EQ(r.name, "retro");
    EXPECT_EQ(r.extract, "zip");
    EXPECT_TRUE(r.display_name.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(r.strip_subfolder);
    EXPECT_EQ(r.featured_level, 0);
}

// Each text has a single fault and names the part of the message that identifies it. In the row of
// two arrays the first has seven elements and passes, while the second has six and is reported, so
// the seventh is the last one an array may not omit.
TEST(CatalogueRead, ErrorsFailTheWholeFile) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {R"([{"name":"e","url":"","filename":""}])", "missing field `systems`"},
        {R"([{"name":"e","name":"f","systems":[],"url":"","filename":""}])", "duplicate field `name`"},
        {R"([{"name":"e","systems":[],"url":"","filename":"","featured_level":256}])", "256"},
        {R"([{"name":"e","systems":[],"url":"","filename":"","featured_level":-1}])", "-1"},
        {R"([{"name":"e","systems":[],"url":"","filename":"","display_name":null}])", "null"},
        {R"([["e", "", "", "", [], "", ""], ["f", "", "", "", [], ""]])",
         "invalid length 6, expected struct EmuEntry with 16 elements"},
        {R"({"name":"e"})", "invalid type"},
        {R"([] x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parse_catalogue(c.text);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().to_string().find(c.error), std::string::npos) << got.error().to_string();
        // Line numbers start at 1, so a zero would mean the error carries no position.
        EXPECT_NE(got.error().line, 0u);
    }
}

TEST(CatalogueCheck, EntryTable) {
    // Starts from an entry that passes and applies one change, so a refusal can be put down to
    // that change. The \"plain\" row proves the starting point.
    auto entry = [](auto change) {
        EmuEntry e;
        e.name = "emu";
        e.url = "https://h/e.zip";
        e.filename = "e.zip";
        change(e);
        return e;
    };
    // Names, install names and file names must be single path parts. A dest_relative is accepted
    // in the form Emulators/x, with either slash and an optional one at the end, but not one level
    // deeper, not in another letter case and not elsewhere in the program folder. Rows with a NUL
    // give the string's length, because a plain literal would end at the NUL and test a harmless
    // name.
    const struct {
        const char* label;
        EmuEntry e;
        bool ok;
    } cases[] = {
        {"plain", entry([](EmuEntry&) {}), true},
        {"http shown", entry([](EmuEntry& e) { e.url = "http://h/e.zip"; }), true},
        {"ftp", entry([](EmuEntry& e) { e.url = "ftp://h/e.zip"; }), false},
        {"release case", entry([](EmuEntry& e) { e.url = "GitHub-Release:a/b/c"; }), false},
        {"no url no file", entry([](EmuEntry& e) { e.url.clear(), e.filename.clear(); }), true},
        {"no url, file a/b", entry([](EmuEntry& e) { e.url.clear(), e.filename = "a/b"; }), false},
        {"url without file", entry([](EmuEntry& e) { e.filename.clear(); }), false},
        {"name x..y", entry([](EmuEntry& e) { e.name = "x..y"; }), false},
        {"name empty", entry([](EmuEntry& e) { e.name.clear(); }), false},
        {"name .", entry([](EmuEntry& e) { e.name = "."; }), false},
        {"name ..", entry([](EmuEntry& e) { e.name = ".."; }), false},
        {"name blanks", entry([](EmuEntry& e) { e.name = "  "; }), false},
        {"name with a dot", entry([](EmuEntry& e) { e.name = "emu.v2"; }), true},
        {"install .", entry([](EmuEntry& e) { e.install_name = "."; }), false},
        {"install ..", entry([](EmuEntry& e) { e.install_name = ".."; }), false},
        {"install \\", entry([](EmuEntry& e) { e.install_name = "a\\b"; }), false},
        {"install ., name fine", entry([](EmuEntry& e) { e.name = "emu", e.install_name = "."; }), false},
        {"dest the shared folder", entry([](EmuEntry& e) { e.dest_relative = "Emulators"; }), false},
        {"dest the shared folder again", entry([](EmuEntry& e) { e.dest_relative = "emulators/./"; }), false},
        {"name colon", entry([](EmuEntry& e) { e.name = "C:emu"; }), false},
        {"name NUL", entry([](EmuEntry& e) { e.name = std::string("e\0", 2); }), false},
        {"install a/b", entry([](EmuEntry& e) { e.install_name = "a/b"; }), false},
        {"install colon", entry([](EmuEntry& e) { e.install_name = "a:b"; }), false},
        {"file backslash", entry([](EmuEntry& e) { e.filename = "a\\b.zip"; }), false},
        {"file NUL", entry([](EmuEntry& e) { e.filename = std::string("e\0.zip", 6); }), false},
        {"dest ../x", entry([](EmuEntry& e) { e.dest_relative = "../x"; }), false},
        {"dest C:/x", entry([](EmuEntry& e) { e.dest_relative = "C:/x"; }), false},
        {"dest \\x", entry([](EmuEntry& e) { e.dest_relative = "\\x"; }), false},
        {"dest the program folder", entry([](EmuEntry& e) { e.dest_relative = "./"; }), false},
        {"dest Emulators/x", entry([](EmuEntry& e) { e.dest_relative = "Emulators/x"; }), true},
        {"dest Emulators\\x\\", entry([](EmuEntry& e) { e.dest_relative = "Emulators\\x\\"; }), true},
        {"dest Tools\\y", entry([](EmuEntry& e) { e.dest_relative = "Tools\\y"; }), false},
        {"dest the game lists", entry([](EmuEntry& e) { e.dest_relative = "Databases"; }), false},
        {"dest the media", entry([](EmuEntry& e) { e.dest_relative = "Media/Arcade"; }), false},
        {"dest the themes", entry([](EmuEntry& e) { e.dest_relative = "Themes"; }), false},
        {"dest the user's tools", entry([](EmuEntry& e) { e.dest_relative = "tools"; }), false},
        {"dest RocketLauncher's settings", entry([](EmuEntry& e) { e.dest_relative = "RocketLauncher/Settings"; }), false},
        {"dest inside another emulator", entry([](EmuEntry& e) { e.dest_relative = "Emulators/MAME/roms"; }), false},
        {"dest the shared folder in another case", entry([](EmuEntry& e) { e.dest_relative = "emulators/x"; }), false},
        {"dest a blank folder", entry([](EmuEntry& e) { e.dest_relative = "Emulators/ "; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(catalogue_entry_ok(c.e), c.ok);
    }
}

// The folder comes from name, then from install_name when there is one, and dest_relative
// overrides both. Backslashes become slashes, so a path in Windows style gives real subfolders.
// The function only maps the path: whether an entry may install there is decided by
// catalogue_entry_ok, which refuses Tools\\y in the table above.
TEST(CatalogueCheck, InstallFolder) {
    EmuEntry e;
    e.name = "mame";
    EXPECT_EQ(emulator_install_folder("/p", e), "/p/Emulators/mame");
    e.install_name = "MAME 0.260";
    EXPECT_EQ(emulator_install_folder("/p", e), "/p/Emulators/MAME 0.260");
    e.dest_relative = "Tools\\RocketLauncher";
    EXPECT_EQ(emulator_install_folder("/p", e), "/p/Tools/RocketLauncher");
}

TEST(CatalogueCheck, NotesByLanguage) {
    EmuEntry e;
    // Without notes the lookup gives an empty text instead of failing.
    EXPECT_EQ(map_lookup_by_short_key(e, "fr"), "");
    e.notes = {{"en", "English"}, {"fr", "Français"}};
    EXPECT_EQ(map_lookup_by_short_key(e, language_code(4)), "Français");
    // There is no note for this language's code, so the English one stands in.
    EXPECT_EQ(map_lookup_by_short_key(e, language_code(3)), "English");
    e.notes = {{"it", "Italiano"}};
    // With neither the asked language nor English present, the remaining note is used, so the user
    // still sees something.
    EXPECT_EQ(map_lookup_by_short_key(e, "es"), "Italiano");
}

TEST(CatalogueCheck, Downloadable) {
    EmuEntry e;
    e.filename = "e.zip";
    // The first element spells out std::pair because the list's element type is deduced from it;
    // the bare braces after it convert to that type. Plain http is not downloadable here although
    // the entry check accepts it, so such an entry can be listed without being fetched.
    for (auto [url, ok] : {std::pair{"https://h/e.zip", true}, {"github-release:a/b/c", true},
                           {"http://h/e.zip", false}, {"", false}}) {
        e.url = url;
        EXPECT_EQ(is_downloadable(e), ok) << url;
    }
}

TEST(CatalogueFetch, BodiesOverTheNetwork) {
    UpdaterNet net;
    // The opening bracket, 198 x and the é make exactly 200 characters but 201 bytes in UTF-8. A
    // cut counted in bytes would split the é, so this text shows that the log counts characters.
    std::string long_bad = "[" + std::string(198, 'x') + "é" + std::string(50, 'y');
    // A null log normally means success. The \"200-character cut\" row is the exception: it fails,
    // and its message is checked separately at the end of the loop. The 9 and 10 byte rows lie on
    // either side of the shortest accepted body, and the last row is one byte over 10 MiB.
    const struct {
        const char* label;
        HttpReply reply;
        std::size_t entries;  // when it succeeds
        const char* log;      // the warning, or nullptr on success
    } cases[] = {
        {"good", HttpReply::text(200, std::string("[") + kGood + "," + kGood + "]"), 2, nullptr},
        {"9 bytes", HttpReply::text(200, "[       ]"), 0, "Respuesta vacía o demasiado corta: \"[       ]\""},
        {"10 bytes", HttpReply::text(200, "[        ]"), 0, nullptr},
        {"10 bytes not an array", HttpReply::text(200, "{        }"), 0, "Error parseando JSON: invalid type"},
        {"one bad entry", HttpReply::text(200, std::string("[") + kGood + R"(,{"name":"b","systems":[],"url":"ftp://h/b","filename":"b"}])"),
         0, "Entrada inválida rechazada: name=\"b\" url=\"ftp://h/b\""},
        {"an entry installing into Emulators/ itself",
         HttpReply::text(200, std::string("[") + kGood +
                                  R"(,{"name":".","systems":[],"url":"https://h/b.zip","filename":"b.zip"}])"),
         0, "Entrada inválida rechazada: name=\".\" url=\"https://h/b.zip\""},
        {"an entry installing into the user's game lists",
         HttpReply::text(200, std::string("[") + kGood +
                                  R"(,{"name":"lists","systems":[],"url":"https://h/b.zip","filename":"b.zip","dest_relative":"Databases"}])"),
         0, "destino fuera de una carpeta propia en Emulators/: name=\"lists\" dest_relative=\"Databases\""},
        {"200-character cut", HttpReply::text(200, long_bad), 0, nullptr},
        {"404", HttpReply::text(404, "nope"), 0, "Error de red al descargar catálogo: "},
        {"204", HttpReply::text(204, ""), 0, "HTTP 204 inesperado"},
        {"over 10 MiB", HttpReply::text(200, std::string(10 * 1024 * 1024 + 1, ' ')), 0, "Error leyendo respuesta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The handler refers to the current row, so it is set again in every round before the
        // fetch. Other paths get a 404, which makes a wrong catalogue address fail the good rows.
        net.route([&](const HttpRequest& r) {
            return r.target == "/acct/assets/main/emulators.json" ? c.reply : HttpReply::text(404, "");
        });
        // A new capture for each row keeps a warning from an earlier row from satisfying this one.
        vlm::log::ScopedCapture log;
        auto got = fetch_emulator_catalogue(net.env());
        const bool should_succeed = c.log == nullptr && std::string(c.label) != "200-character cut";
        ASSERT_EQ(got.has_value(), should_succeed) << (got ? "" : got.error());
        if (got) {
            EXPECT_EQ(got->size(), c.entries);
        } else {
            // The caller gets the same general message whatever went wrong; the cause is found in
            // the log alone.
            EXPECT_EQ(got.error(), "Error descargando información");
        }
        if (c.log) { EXPECT_TRUE(log.sink().contains(c.log)); }
        if (std::string(c.label) == "200-character cut") {
            // The expected tail is built apart from long_bad, and ends_with makes sure that
            // nothing of the y part follows the é.
            const std::string first200 = "[" + std::string(198, 'x') + "é";
            bool found = false;
            for (const auto& e : log.sink().events())
                found |= e.message.ends_with("  — primeros 200 chars: " + first200);
            EXPECT_TRUE(found);
        }
    }
}

TEST(CatalogueFetch, JobSendsOneResult) {
    UpdaterNet net;
    net.route([](const HttpRequest&) { return HttpReply::text(200, std::string("[") + kGood + "]"); });
    auto [tx, rx] = vlm::unbounded_channel<CatalogueResult>();
    // The sender moves into the thread and is gone once the job ends. After the join the result is
    // already queued, so try_recv needs no wait, and the second call reports disconnected, which
    // proves that exactly one result was sent.
    std::thread(catalogue_fetch_job, net.env(), std::move(tx)).join();
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->at(0).name, "emu");
    EXPECT_EQ(rx.try_recv().status(), vlm::RecvStatus::disconnected);
}

TEST(CatalogueFetch, Logos) {
    UpdaterNet net;
    net.route([](const HttpRequest& r) {
        if (r.path() == "/empty") return HttpReply::text(200, "", "image/png");
        if (r.path() == "/png") return HttpReply::text(200, "PNGDATA", "image/png");
        // One byte past the cap must drop the whole logo; a truncated image is not delivered.
        if (r.path() == "/big") return HttpReply::text(200, std::string(kLogoCap + 1, 'x'), "image/png");
        return HttpReply::text(404, "missing");
    });
    // An empty body with status 200 is a result, an empty string, whereas nullopt stands for a
    // failure. The ftp and file rows show that other schemes yield no bytes, even for a file that
    // may exist on the machine.
    const struct {
        std::string url;
        LogoBytes expect;
    } cases[] = {
        {net.url("/png"), std::string("PNGDATA")},
        {net.url("/empty"), std::string()},
        {net.url("/missing"), std::nullopt},
        {net.url("/big"), std::nullopt},
        {"ftp://127.0.0.1/png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto [tx, rx] = vlm::unbounded_channel<LogoBytes>();
        // The job runs on this thread, so its result is in the channel when it returns. A failure
        // sends nullopt rather than nothing, so a receiver is not left waiting.
        http_get_no_cache_job(net.env(), c.url, std::move(tx));
        auto got = rx.try_recv();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.expect);
    }
    // The list holds what reached the server, failed and oversized answers included.
    for (const auto& r : net.requests()) EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-cache");
}

}  // namespace
}  // namespace vlm_desktop::updater
