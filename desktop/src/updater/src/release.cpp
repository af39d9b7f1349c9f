/*
 * Turns a download address into a concrete asset URL and name, asking the GitHub releases API when
 * the address carries the release prefix. Any other address passes through with no request made.
 * The part after the prefix is split into account, repository and tag: "latest" searches the first
 * pages of the release list for an exact file name, while another tag looks inside that one
 * release. Both lookups fetch through an Api object, and a failure comes back as the text to show
 * the user.
 */
#include "desktop/src/updater/release.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "common/web_json.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::updater {

namespace {

using Json = nlohmann::json;

// A member's text, empty when it is absent or not a string.
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    // get<std::string>() throws on a number or null, so the type is tested first.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The answer as JSON within a web answer's bounds, or the parser's
// description of what is wrong.
std::expected<Json, std::string> parse(const std::string& body) { return vlm::web_json::parse(body); }

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> endings) {
    for (auto e : endings) {
        if (s.ends_with(e)) return true;
    }
    return false;
}

// Keeps a reference to the environment, not a copy, so an Api must not outlive the UpdaterEnv it
// was built from.
class Api {
public:
    explicit Api(const UpdaterEnv& env)
        : env_(env), client_(env.client_options(std::chrono::seconds(15), true)) {}

    // The body of one API answer as text, or the error text.
    std::expected<std::string, std::string> get(const std::string& path) {
        vlm::http::Headers headers{{"User-Agent", "VLM-desktop/1.0"}, {"Accept", "application/vnd.github+json"}};
        // Without a configured token the request carries no Authorization header at all, rather
        // than one with an empty bearer value.
        if (!env_.endpoints.releases_token.empty())
            headers.emplace_back("Authorization", "Bearer " + env_.endpoints.releases_token);
        headers.emplace_back("X-GitHub-Api-Version", "2022-11-28");
        auto got = client_.fetch(vlm::http::Request::get(address(path), std::move(headers)).own_host_only(),
                                  vlm::http::default_text_cap);
        if (!got) {
            // An answer over the size cap keeps its own text; the other errors become the reason
            // inside the lookup-failed sentence.
            if (got.error().kind == vlm::http::ErrorKind::TooLarge) return std::unexpected(got.error().text);
            return std::unexpected(ui::fill_placeholders(texts().release_lookup_failed, {{"why", got.error().text}}));
        }
        return vlm::utf8::lossy(got->body);
    }

    std::string address(const std::string& path) const { return env_.endpoints.code_api + path; }
    const ui::UiTexts& texts() const { return ui::ui_texts(env_.language); }

private:
    const UpdaterEnv& env_;
    vlm::http::Client client_;
};

// Fetches the release of one tag and picks an asset in two passes: the exact name ignoring letter
// case, then the first archive or program in list order. Asking for "Emu.7z" in a release holding
// "notes.txt" and "emu-x64.zip" returns the zip, so callers must go by the name in the result and
// not the one they asked for.
std::expected<ResolvedAsset, std::string> named_release(Api& api, const std::string& account,
                                                        const std::string& repo, const std::string& tag,
                                                        std::string_view filename) {
    const std::string path = fmt::format("/repos/{}/{}/releases/tags/{}", account, repo, tag);
    vlm::log::info(kLogTarget, fmt::format("[download_emu] Resolviendo release GitHub: {}", api.address(path)));
    auto body = api.get(path);
    if (!body) return std::unexpected(body.error());
    auto parsed = parse(*body);
    if (!parsed) return std::unexpected(ui::fill_placeholders(api.texts().release_bad_answer, {{"why", parsed.error()}}));
    const Json& release = *parsed;
    // Stays null for an absent or non-array member, which has its own message; an empty array
    // passes and ends in the asset-missing text.
    const Json* assets = nullptr;
    if (release.is_object()) {
        auto it = release.find("assets");
        if (it != release.end() && it->is_array()) assets = &*it;
    }
    if (!assets) return std::unexpected(ui::fill_placeholders(api.texts().release_no_assets, {{"tag", tag}}));
    if (!filename.empty()) {
        const std::string wanted = vlm::text::unicode_lower(filename);
        for (const auto& asset : *assets) {
            const std::string name = text_of(asset, "name");
            const std::string url = text_of(asset, "browser_download_url");
            if (!url.empty() && vlm::text::unicode_lower(name) == wanted) {
                vlm::log::info(kLogTarget, fmt::format("[download_emu] Asset resuelto (exact): {} -> {}", name, url));
                return ResolvedAsset{url, name};
            }
        }
    }
    // With an empty file name this is the only pass. The name is lowered because the endings are
    // compared exactly.
    for (const auto& asset : *assets) {
        const std::string name = text_of(asset, "name");
        const std::string url = text_of(asset, "browser_download_url");
        if (!url.empty() && ends_with_any(vlm::text::unicode_lower(name), {".7z", ".zip", ".exe"})) {
            vlm::log::info(kLogTarget, fmt::format("[download_emu] Asset resuelto (fallback): {} -> {}", name, url));
            return ResolvedAsset{url, name};
        }
    }
    return std::unexpected(
        ui::fill_placeholders(api.texts().release_asset_missing, {{"name", filename}, {"tag", tag}}));
}

// Walks the release list for an asset of this name, ignoring letter case, and returns the first
// hit. There is no fallback to another archive here, so an empty name is refused before any
// request.
std::expected<ResolvedAsset, std::string> search_latest(Api& api, const std::string& account,
                                                        const std::string& repo, std::string_view filename) {
    if (filename.empty()) return std::unexpected(std::string(api.texts().release_no_filename));
    const std::string wanted = vlm::text::unicode_lower(filename);
    // At most 5 pages of 100 are read, so a match beyond the first 500 releases is reported as
    // missing.
    for (int page = 1; page <= 5; ++page) {
        const std::string path = fmt::format("/repos/{}/{}/releases?per_page=100&page={}", account, repo, page);
        vlm::log::info(kLogTarget, fmt::format("[download_emu] Buscando '{}' en releases p.{}: {}", filename, page,
                                               api.address(path)));
        auto body = api.get(path);
        if (!body) return std::unexpected(body.error());
        auto parsed = parse(*body);
        if (!parsed)
            return std::unexpected(ui::fill_placeholders(api.texts().release_bad_answer, {{"why", parsed.error()}}));
        const Json& list = *parsed;
        if (!list.is_array() || list.empty()) break;
        for (const auto& release : list) {
            if (!release.is_object()) continue;
            auto assets = release.find("assets");
            if (assets == release.end() || !assets->is_array()) continue;
            for (const auto& asset : *assets) {
                const std::string name = text_of(asset, "name");
                const std::string url = text_of(asset, "browser_download_url");
                if (!url.empty() && vlm::text::unicode_lower(name) == wanted) {
                    vlm::log::info(kLogTarget,
                                   fmt::format("[download_emu] Asset encontrado en releases: {} -> {}", name, url));
                    return ResolvedAsset{url, name};
                }
            }
        }
        // A page that is not full is the last one. With 240 releases the pages hold 100, 100 and
        // 40, and page 4 is not asked for.
        if (list.size() < 100) break;
    }
    return std::unexpected(ui::fill_placeholders(api.texts().release_asset_missing_anywhere,
                                                 {{"name", filename}, {"repo", account + "/" + repo}}));
}

}  // namespace

std::expected<ResolvedAsset, std::string> resolve_release_asset(const UpdaterEnv& env, std::string_view url,
                                                                std::string_view filename) {
    if (!url.starts_with(kReleasePrefix)) return ResolvedAsset{std::string(url), std::string(filename)};
    const std::string_view rest = url.substr(kReleasePrefix.size());
    const auto first = rest.find('/');
    // Without a first slash npos is carried over, so the one test below catches either separator
    // missing.
    const auto second = first == std::string_view::npos ? first : rest.find('/', first + 1);
    if (second == std::string_view::npos)
        return std::unexpected(ui::fill_placeholders(ui::ui_texts(env.language).release_bad_address, {{"address", url}}));
    const std::string account(rest.substr(0, first));
    const std::string repo(rest.substr(first + 1, second - first - 1));
    // Everything after the second slash is the tag, further slashes included: "acct/tool/v1/beta"
    // gives "acct", "tool" and "v1/beta".
    const std::string tag(rest.substr(second + 1));
    Api api(env);
    if (tag == "latest") return search_latest(api, account, repo, filename);
    return named_release(api, account, repo, tag, filename);
}

}  // namespace vlm_desktop::updater
