/*
 * Follows a game name on its way through the local mirror: the name is reduced to plain words and
 * scored against the rows of an index, the index itself is deciphered from a file, and a quick key
 * is turned into a download link. Most pure functions run over tables whose failure output names
 * the case. Index rows and enciphered files come from the shared testing helpers, and HTTP replies
 * from a ScraperNet route. Log texts are checked as well, because they tell apart outcomes that
 * return the same value.
 */
#include "desktop/src/scraper/local_mirror/mirror.h"

#include <sqlite3.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/scraper/tests/mirror_index.h"
#include "desktop/src/scraper/tests/scraper_net.h"

namespace vlm_desktop::scraper {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ScraperNet;

TEST(MirrorNames, NormalizeAndWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sonic & Knuckles!", "sonic and knuckles"},
        {"  --Tetris--  ", "tetris"},
        {"Pac-Man", "pac man"},
        {"AT&T", "at and t"},
        {"\u00c9LAN \u0130stanbul", "\u00e9lan i\u0307stanbul"},
        {"!!!", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalize_name(in), want) << in;
    EXPECT_EQ(name_words(" Street-Fighter  II "), (std::vector<std::string>{"street", "fighter", "ii"}));
    EXPECT_TRUE(name_words("...").empty());
}

TEST(MirrorNames, Base64) {
    EXPECT_EQ(base64_decode("aHR0cHM6Ly9kb3dubG9hZA=="), "https://download");
    // Line breaks, spaces and missing padding are all accepted here. The 16 decoded bytes are five
    // full groups of three and one byte from the final pair "ZA".
    EXPECT_EQ(base64_decode(" aHR0\ncHM6 Ly9k\tb3dubG9hZA "), "https://download");
    EXPECT_EQ(base64_decode("YQ"), "a");       // two values: one byte
    EXPECT_EQ(base64_decode("YWJ"), "ab");     // three values: two bytes
    EXPECT_EQ(base64_decode("Y*Q=="), "a");    // characters outside the alphabet are skipped
    // One left-over value holds six bits, too few for a byte, so it is dropped and the "abc"
    // before it is kept.
    EXPECT_EQ(base64_decode("YWJjZ"), "abc");  // a last group of one value ends the text
    EXPECT_EQ(base64_decode("/w=="), std::nullopt);  // 0xFF is no UTF-8
    EXPECT_EQ(base64_decode(""), "");
}

TEST(MirrorLookup, Scores) {
    // The cases fix a ladder: 1.0 for names equal after normalisation, 0.9 when the stored name
    // begins with the query, 0.8 when it holds the query further in.
    EXPECT_FLOAT_EQ(mirror_score("Zelda", "the legend of zelda"), 0.8f);
    // Here neither name contains the other. They share three words (street, fighter, ii) out of
    // six distinct ones, and 3 / 6 gives 0.5.
    EXPECT_FLOAT_EQ(mirror_score("Street Fighter II Turbo", "street fighter ii champion edition"), 0.5f);
    EXPECT_FLOAT_EQ(mirror_score("Tom & Jerry", "tom and jerry"), 1.0f);
    EXPECT_FLOAT_EQ(mirror_score("Galaga", "galaga '88"), 0.9f);
    EXPECT_FLOAT_EQ(mirror_score("ab", "abc"), 0.0f);  // short query: word overlap only, rejected
    // An empty text is contained in every text, so a query that normalises to nothing needs a
    // score of zero or it would match each row.
    EXPECT_FLOAT_EQ(mirror_score("!!", "anything"), 0.0f);
    // A stored name that cleans to nothing matches nothing.
    EXPECT_FLOAT_EQ(mirror_score("Pac-Man", "(beta)"), 0.0f);

    // Both Zelda rows contain the query and tie at 0.8, while their system and kind differ in
    // letter case. The last two rows share system and name, so the kind alone separates them.
    auto index = IndexDb::open(testing::make_mirror_plaintext({
        {"Nintendo", "BoxFront", "the legend of zelda", "k-zelda-1"},
        {"nintendo", "boxfront", "the adventure of zelda (usa)", "k-zelda-2"},
        {"Arcade", "BoxFront", "street fighter ii champion edition", "k-sf2"},
        {"Arcade", "Wheel", "street fighter ii champion edition", "k-sf2-wheel"},
    }));
    ASSERT_TRUE(index);
    vlm::log::ScopedCapture log;
    // Equal scores: the first row returned wins; case of system and kind is ignored.
    EXPECT_EQ(mirror_lookup(index->raw(), "NINTENDO", "BOXFRONT", "Zelda"), "k-zelda-1");
    // A containment match is not reported as approximate; the word overlap below is.
    EXPECT_FALSE(log.sink().contains("match aproximado"));
    EXPECT_EQ(mirror_lookup(index->raw(), "Arcade", "BoxFront", "Street Fighter II Turbo"), "k-sf2");
    EXPECT_TRUE(log.sink().contains("[local_mirror] match aproximado por solapamiento de palabras: 'Street Fighter II "
                                    "Turbo' → 'street fighter ii champion edition' (score=0.50, quick_key=k-sf2)"));
    EXPECT_EQ(mirror_lookup(index->raw(), "Arcade", "BoxFront", "Pac-Man"), std::nullopt);
    // The name would match well, but no row has this kind, so system and kind must fit before a
    // name counts.
    EXPECT_EQ(mirror_lookup(index->raw(), "Arcade", "Marquee", "Street Fighter II"), std::nullopt);
    EXPECT_EQ(mirror_lookup(index->raw(), "Arcade", "BoxFront", "?!"), std::nullopt);
}

TEST(MirrorIndex, DeciphersOnceInMemory) {
    const std::string key = std::string(64, 'a');
    const std::string plain = testing::make_mirror_plaintext({{"Arcade", "Wheel", "pac-man", "k1"}});
    const std::string file = testing::encipher_mirror_index(plain, key, "123456789012");
    // Enciphering adds 28 bytes. That is why 27 bytes are refused below, while an enciphered empty
    // text, exactly 28 bytes long, deciphers to an empty string and not to nothing.
    EXPECT_EQ(file.size(), plain.size() + 28);
    EXPECT_EQ(decipher_mirror_index(file, key), plain);
    EXPECT_EQ(decipher_mirror_index(file, std::string(64, 'b')), std::nullopt);
    std::string flipped = file;
    // One changed bit must make the whole deciphering fail; slightly altered text would be a wrong
    // result.
    flipped[40] ^= 0x04;
    EXPECT_EQ(decipher_mirror_index(flipped, key), std::nullopt);
    EXPECT_EQ(decipher_mirror_index(file.substr(0, 27), key), std::nullopt);
    EXPECT_EQ(decipher_mirror_index(testing::encipher_mirror_index("", key, "123456789012"), key), "");

    auto dir = vlm::TempDir::create("mirror");
    ASSERT_TRUE(dir);
    fs::create_directories(dir->path() / "tools");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the index is read from it.
    std::ofstream(dir->path() / "tools" / "master_index.dat", std::ios::binary) << file;
    ScraperEnv env;
    env.exe_folder = dir->path();
    env.endpoints.mirror_index_key = key;
    // The environment holds a bare pointer to this cell, so the cell has to stay alive for as long
    // as the environment is used.
    MirrorCell cell;
    env.mirror = &cell;
    vlm::log::ScopedCapture log;
    ASSERT_TRUE(init_local_mirror_once(env));
    EXPECT_EQ(*init_local_mirror_once(env), plain);
    EXPECT_TRUE(log.sink().contains("master_index.dat descifrado OK — sistemas: [Arcade (1)]"));
    // The deciphered index is never written anywhere.
    for (const auto& e : fs::recursive_directory_iterator(dir->path()))
        EXPECT_EQ(e.path().filename(), e.is_directory() ? "tools" : "master_index.dat");

    // A new cell is needed because the first one already holds the deciphered text, which would
    // hide the missing key. The copied environment still points at the folder with the file, so
    // the key is all that is lacking.
    MirrorCell no_key;
    ScraperEnv keyless = env;
    keyless.mirror = &no_key;
    keyless.endpoints.mirror_index_key.clear();
    EXPECT_FALSE(init_local_mirror_once(keyless));
    EXPECT_FALSE(init_local_mirror_once(keyless));
    std::size_t warnings = 0;
    // Each comparison adds 0 or 1. Two failed calls must leave a single warning, so a failure is
    // remembered in the cell as a success is.
    for (const auto& e : log.sink().events()) warnings += e.message.find("clave del índice no configurada") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

TEST(MirrorLinks, CdnHostsAndPageSearch) {
    vlm::ServiceEndpoints e;
    e.mirror_domain = "mirror.test";
    e.mirror_cdn_domain = "cdn.test";
    // A link is accepted over https when its host is "download" and a number directly under one of
    // the two domains, with letter case and port ignored. The refused hosts look similar: one
    // merely begins with a good name, one lacks the dot, and in the one with "@" the part before
    // it is user information, so the host is evil.test.
    const std::pair<const char*, bool> hosts[] = {
        {"https://download1.mirror.test/x", true},
        {"https://Download77.CDN.test:443/x?y", true},
        {"http://download1.mirror.test/x", false},
        {"https://download1.mirror.test.evil.test/x", false},
        {"https://www.mirror.test/x", false},
        {"https://downloadmirror.test/x", false},
        {"https://download1.mirror.test@evil.test/x", false},
        {"https:///x", false},
        {"download1.mirror.test/x", false},
    };
    for (const auto& [url, want] : hosts) EXPECT_EQ(is_mirror_cdn_url(url, e), want) << url;

    struct Page {
        const char* name;
        std::string body;
        std::optional<std::string> want;
    };
    const std::string b64 = "aHR0cHM6Ly9kb3dubG9hZDIuY2RuLnRlc3QvczNjcmV0L2YucG5n";  // https://download2.cdn.test/s3cret/f.png
    // A candidate that is not usable or points to another host does not end the search: the page
    // with an ftp value still yields its href, and the one with a foreign kNO yields the link
    // further on. The first case also shows "&amp;" turned back into "&", and the scrambled one
    // has spaces around its text that decoding must skip.
    const Page pages[] = {
        {"kNO", R"(var kNO = "https://download1.mirror.test/a/f.png?x=1&amp;y=2";)",
         "https://download1.mirror.test/a/f.png?x=1&y=2"},
        {"kNO not http, then href",
         R"(kNO="ftp://x" <a href="https://download1.mirror.test/b.png" id="downloadButton">)",
         "https://download1.mirror.test/b.png"},
        {"kNO elsewhere is refused", R"(kNO = "https://evil.test/f.png" ... https://download2.cdn.test/c.zip")",
         "https://download2.cdn.test/c.zip"},
        {"href without the button", R"(<a href="https://download1.mirror.test/b.png" class="x">)",
         "https://download1.mirror.test/b.png"},
        {"href to another host", R"(<a href="https://evil.test/b.png" id="downloadButton">)", std::nullopt},
        {"scrambled", R"(<a data-scrambled-url=" )" + b64 + R"( ">)", "https://download2.cdn.test/s3cret/f.png"},
        {"scrambled elsewhere", R"(<a data-scrambled-url="aHR0cHM6Ly9ldmlsLnRlc3Qv">)", std::nullopt},
        {"scrambled not UTF-8", R"(<a data-scrambled-url="/w==">)", std::nullopt},
        {"nothing", "<html>moved</html>", std::nullopt},
    };
    for (const auto& p : pages) EXPECT_EQ(find_download_link(p.body, e), p.want) << p.name;
}

TEST(MirrorLinks, ResolvesOverTheNetwork) {
    ScraperNet net;
    net.route([&](const std::string& host, const HttpRequest& r) {
        if (host == "www.mirror.test" && r.path() == "/file/jump")
            return HttpReply::redirect(302, net.base("download1.mirror.test") + "/big.zip");
        // The body is 12 << 20 = 12,582,912 bytes of one letter, so treating it as a page to
        // search would find no link.
        if (host == "download1.mirror.test") return HttpReply::text(200, std::string(12 << 20, 'z'));
        if (r.path() == "/file/page")
            return HttpReply::text(200, R"(<a href="https://download2.cdn.test/p.png" id="downloadButton">)",
                                   "text/html");
        if (r.path() == "/file/empty") return HttpReply::text(200, "<html></html>", "text/html");
        // Any other path, "broken" below among them, gets a server error.
        return HttpReply::text(500, "down");
    });
    ScraperAgent agent(net.env());
    vlm::log::ScopedCapture log;
    // A redirect to a download server is the answer; its body is not read.
    EXPECT_EQ(resolve_mirror_download_link(agent, "jump"), net.base("download1.mirror.test") + "/big.zip");
    EXPECT_EQ(resolve_mirror_download_link(agent, "page"), "https://download2.cdn.test/p.png");
    // Taken before the next lookup adds its own request to the list.
    const auto page_request = net.requests().back();
    EXPECT_EQ(page_request.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) vlm_desktop");
    EXPECT_EQ(resolve_mirror_download_link(agent, "empty"), std::nullopt);
    EXPECT_TRUE(log.sink().contains("no se encontró el link de descarga en " + net.base("www.mirror.test") +
                                    "/file/empty (quick_key=empty)"));
    // A page without a link and a failed request both give nothing; the log text is what
    // distinguishes them.
    EXPECT_EQ(resolve_mirror_download_link(agent, "broken"), std::nullopt);
    EXPECT_TRUE(log.sink().contains("[local_mirror] GET " + net.base("www.mirror.test") +
                                    "/file/broken (quick_key=broken) falló: "));
}

TEST(MirrorMedia, TargetPaths) {
    const std::array<std::string, 4> folders{"Box", "Back", "Cart", "Marquee"};
    const fs::path root = "/m";
    using T = MediaKind::Type;
    // Artwork numbers start at 1, so artwork(2) takes folders[1], "Back". Screenshots share the
    // Video folder, the pointer ignores the game's file stem, and a theme is a zip whatever
    // extension is passed.
    const std::pair<MediaKind, const char*> cases[] = {
        {MediaKind::artwork(2), "/m/Arcade/Images/Back/pac.jpg"},
        {MediaKind::of(T::Wheel), "/m/Arcade/Images/Wheel/pac.jpg"},
        {MediaKind::of(T::Screenshot), "/m/Arcade/Video/pac.jpg"},
        {MediaKind::of(T::Video), "/m/Arcade/Video/pac.jpg"},
        {MediaKind::of(T::BackglassImage), "/m/Arcade/Backglass Images/pac.jpg"},
        {MediaKind::of(T::BackglassVideo), "/m/Arcade/Backglass Videos/pac.jpg"},
        {MediaKind::of(T::Pointer), "/m/Arcade/Images/Other/Pointer.jpg"},
        {MediaKind::of(T::Theme), "/m/Arcade/Themes/pac.zip"},
    };
    for (const auto& [kind, want] : cases)
        EXPECT_EQ(media_target_path(root, "Arcade", kind, "pac", "jpg", folders), fs::path(want)) << kind_log_name(kind);
    EXPECT_EQ(kind_log_name(MediaKind::artwork(3)), "Artwork(3)");
    EXPECT_EQ(occupancy_slot(MediaKind::artwork(3)), 3u);
    EXPECT_EQ(occupancy_slot(MediaKind::of(T::Screenshot)), 0u);
}

}  // namespace
}  // namespace vlm_desktop::scraper
