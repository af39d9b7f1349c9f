// Release references resolved through a loopback releases API: named tags,
// "latest" paging, asset matching and fallback, headers and the token.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/updater/release.h"
#include "desktop/src/updater/tests/updater_net.h"

namespace vlm_desktop::updater {
namespace {

using namespace testing;
using nlohmann::json;

// The asset carries just the name and the address. An empty url makes an asset that exists but
// cannot be downloaded, which the tests below use to show that such an asset is passed over.
json asset(const std::string& name, const std::string& url) {
    return json{{"name", name}, {"browser_download_url", url}};
}

// The tag is v1 whatever tag or page the request named, so the tests tell releases apart by their
// assets alone. An empty vector becomes an empty JSON array, not a missing key; NamedTags relies
// on that difference.
json release_with(std::vector<json> assets) { return json{{"tag_name", "v1"}, {"assets", std::move(assets)}}; }

TEST(Release, PlainAddressesPassUnchanged) {
    UpdaterEnv env;
    env.endpoints.code_api = "https://127.0.0.1:1";  // never asked
    // The last address has the scheme's word but no colon, so it is no release reference; it and
    // the empty string come back like the ordinary addresses.
    for (const char* url : {"https://h/e.zip", "ftp://h/e.zip", "", "github-release"}) {
        auto got = resolve_release_asset(env, url, "x");
        ASSERT_TRUE(got);
        // The name handed in comes back beside the address, as no asset list was read that could
        // give another one.
        EXPECT_EQ(*got, (ResolvedAsset{url, "x"}));
    }
}

// The releases API follows no redirect to another host ("localhost" is
// another name than the server's 127.0.0.1): its answer would name the
// files that are downloaded.
TEST(Release, TheApiFollowsNoRedirectToAnotherHost) {
    UpdaterNet net;
    const std::string elsewhere = "https://localhost:" + net.url("").substr(net.url("").rfind(':') + 1);
    net.route([&](const HttpRequest& r) {
        // Reached only if the redirect was followed. The asset address differs from the one in the
        // ordinary reply, so a followed redirect would also show in the result.
        if (r.header("Host").value_or("").starts_with("localhost"))
            return HttpReply::text(200, release_with({asset("emu.zip", "https://other/e.zip")}).dump());
        if (r.path().ends_with("/tags/away")) return HttpReply::redirect(307, elsewhere + "/repos/acct/emu/releases/tags/v1");
        // A path alone keeps the host, so this redirect is followed and ends at the ordinary reply
        // below.
        if (r.path().ends_with("/tags/moved")) return HttpReply::redirect(301, "/repos/acct/emu/releases/tags/v1");
        return HttpReply::text(200, release_with({asset("emu.zip", "https://own/e.zip")}).dump());
    });
    auto away = resolve_release_asset(net.env(), "github-release:acct/emu/away", "emu.zip");
    ASSERT_FALSE(away);
    EXPECT_NE(away.error().find("redirect to another host refused"), std::string::npos) << away.error();
    auto moved = resolve_release_asset(net.env(), "github-release:acct/emu/moved", "emu.zip");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->url, "https://own/e.zip");
    // The refusal alone could have come after the other host was asked. The recorded requests show
    // that none was sent to it.
    for (const auto& r : net.requests())
        EXPECT_FALSE(r.header("Host").value_or("").starts_with("localhost")) << "a request went on: " << r.target;
}

TEST(Release, NamedTags) {
    UpdaterNet net;
    std::vector<std::string> paths;
    std::mutex mu;
    net.route([&](const HttpRequest& r) {
        {
            // The lock covers the push alone; the reply is built after it is released.
            std::lock_guard lock(mu);
            paths.push_back(r.target);
        }
        if (r.path().ends_with("/tags/v1"))
            return HttpReply::text(200, release_with({asset("EMU.zip", ""), asset("readme.txt", "https://d/r"),
                                                      asset("emu-setup.exe", "https://d/s"),
                                                      asset("emu.zip", "https://d/z"), asset("emu.7z", "https://d/7")})
                                            .dump());
        if (r.path().ends_with("/tags/empty")) return HttpReply::text(200, release_with({}).dump());
        // No assets key at all, where the tag "empty" has an empty list; the two give different
        // errors.
        if (r.path().ends_with("/tags/none")) return HttpReply::text(200, R"({"tag_name":"none"})");
        if (r.path().ends_with("/tags/broken")) return HttpReply::text(200, "{not json");
        // A tag may hold a slash and is passed on whole. "Latest" with a capital is a tag like
        // others, not the word that starts the paging.
        if (r.path().ends_with("/tags/beta/extra") || r.path().ends_with("/tags/Latest"))
            return HttpReply::text(200, release_with({asset("b.7z", "https://d/b")}).dump());
        // The tag "fail" has no branch of its own and ends here, which gives the case of an HTTP
        // error.
        return HttpReply::text(500, "boom");
    });
    // With expect set, the asset must be equal and error is unused. Without it, error is the
    // beginning of the expected message. An empty path leaves the requested path unchecked.
    const struct {
        std::string url, filename;
        std::optional<ResolvedAsset> expect;
        std::string error;
        std::string path;
    } cases[] = {
        {"github-release:acct/repo/v1", "Emu.ZIP", ResolvedAsset{"https://d/z", "emu.zip"}, "",
         "/repos/acct/repo/releases/tags/v1"},
        {"github-release:acct/repo/v1", "", ResolvedAsset{"https://d/s", "emu-setup.exe"}, "", ""},
        {"github-release:acct/repo/v1", "other.bin", ResolvedAsset{"https://d/s", "emu-setup.exe"}, "", ""},
        {"github-release:acct/repo/beta/extra", "b.7z", ResolvedAsset{"https://d/b", "b.7z"}, "",
         "/repos/acct/repo/releases/tags/beta/extra"},
        {"github-release:acct/repo/Latest", "b.7z", ResolvedAsset{"https://d/b", "b.7z"}, "",
         "/repos/acct/repo/releases/tags/Latest"},
        {"github-release:acct/repo/empty", "e.zip", std::nullopt, "No se encontró el asset 'e.zip' en release 'empty'",
         ""},
        {"github-release:acct/repo/none", "e.zip", std::nullopt, "Release 'none' no tiene assets", ""},
        {"github-release:acct/repo/broken", "e.zip", std::nullopt, "JSON inválido de API GitHub: ", ""},
        {"github-release:acct/repo/fail", "e.zip", std::nullopt, "Error consultando API GitHub: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.filename);
        // Cleared for each case, so the count below is of this reference's requests alone.
        paths.clear();
        auto got = resolve_release_asset(net.env(), c.url, c.filename);
        if (c.expect) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, *c.expect);
        } else {
            ASSERT_FALSE(got);
            // Compared as a beginning, since the messages for broken JSON and for HTTP errors go
            // on with details after the colon.
            EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
        }
        // One request for each reference: neither the 500 nor the broken JSON leads to a second
        // try or to the list of releases.
        EXPECT_EQ(paths.size(), 1u);
        if (!c.path.empty() && !paths.empty()) { EXPECT_EQ(paths[0], c.path); }
    }
}

TEST(Release, InvalidReferencesAskNothing) {
    UpdaterNet net;
    // Account and repository without a tag do not make a full reference.
    auto got = resolve_release_asset(net.env(), "github-release:acct/repo", "x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "URL de release inválida: github-release:acct/repo");
    // Paging needs a name to look for, so an empty one is refused here, while a named tag with an
    // empty name falls back to a suitable asset.
    got = resolve_release_asset(net.env(), "github-release:acct/repo/latest", "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "filename vacío — no se puede buscar en releases");
    EXPECT_EQ(net.requests().size(), 0u);
}

// "latest" walks pages of 100 releases; a short page ends the search.
TEST(Release, LatestPaging) {
    // Serves the page limit at the end of the test; the loop makes its own server for each row, so
    // each request count starts at zero.
    UpdaterNet net;
    auto page_of = [](std::size_t count, bool with_match) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back(release_with({asset("old-" + std::to_string(i) + ".zip", "https://d/o")}));
        // The match is one more release after the count, with an asset lacking an address in front
        // of it. page_of(3, true) thus holds four releases, and the hit is EMU.ZIP in the last
        // one.
        if (with_match) list.push_back(release_with({asset("Emu.zip", ""), asset("EMU.ZIP", "https://d/hit")}));
        return list.dump();
    };
    // A full page of 100 leads to page 2, where the match is. A page of 99 ends the search after
    // one request, so the match waiting on page 2 is never seen.
    for (auto [first_page, expect_requests, found] : {std::tuple{100u, 2u, true}, {99u, 1u, false}}) {
        SCOPED_TRACE(first_page);
        UpdaterNet n;
        n.route([&, first = first_page](const HttpRequest& r) {
            // The whole query is compared, so another order of its parameters would get the empty
            // list.
            if (r.query() == "per_page=100&page=1") return HttpReply::text(200, page_of(first, false));
            if (r.query() == "per_page=100&page=2") return HttpReply::text(200, page_of(3, true));
            return HttpReply::text(200, "[]");
        });
        auto got = resolve_release_asset(n.env(), "github-release:acct/repo/latest", "emu.zip");
        EXPECT_EQ(n.requests().size(), expect_requests);
        EXPECT_EQ(n.requests()[0].target, "/repos/acct/repo/releases?per_page=100&page=1");
        if (found) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, (ResolvedAsset{"https://d/hit", "EMU.ZIP"}));
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "No se encontró el asset 'emu.zip' en ningún release de acct/repo");
        }
    }
    // At most five pages.
    net.route([&](const HttpRequest&) { return HttpReply::text(200, page_of(100, false)); });
    EXPECT_FALSE(resolve_release_asset(net.env(), "github-release:acct/repo/latest", "emu.zip"));
    EXPECT_EQ(net.requests().size(), 5u);
}

TEST(Release, HeadersAndToken) {
    UpdaterNet net;
    net.route([](const HttpRequest&) { return HttpReply::text(200, release_with({asset("a.zip", "https://d/a")}).dump()); });
    // The token is set on this copy, after the first lookup, so the same server sees one request
    // without it and one with it.
    UpdaterEnv env = net.env();
    ASSERT_TRUE(resolve_release_asset(env, "github-release:acct/repo/v1", "a.zip"));
    env.endpoints.releases_token = "s3cr3t-token";
    // The capture starts before the lookup that carries the token, so that lookup's log lines are
    // the ones searched.
    vlm::log::ScopedCapture log;
    ASSERT_TRUE(resolve_release_asset(env, "github-release:acct/repo/v1", "a.zip"));
    const auto reqs = net.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("User-Agent").value_or(""), "VLM-desktop/1.0");
        EXPECT_EQ(r.header("Accept").value_or(""), "application/vnd.github+json");
        EXPECT_EQ(r.header("X-GitHub-Api-Version").value_or(""), "2022-11-28");
    }
    EXPECT_FALSE(reqs[0].header("Authorization"));
    EXPECT_EQ(reqs[1].header("Authorization").value_or(""), "Bearer s3cr3t-token");
    // Without an event the loop below would pass having checked nothing.
    EXPECT_FALSE(log.sink().events().empty());
    // Looks for the first part of the token, so a shortened token in a message is found as well.
    for (const auto& e : log.sink().events()) EXPECT_EQ(e.message.find("s3cr3t"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace vlm_desktop::updater
