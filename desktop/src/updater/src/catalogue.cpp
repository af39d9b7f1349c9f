/*
 * Fetches the emulator catalogue, a JSON array, and hands it on only once each entry has been
 * checked. The path runs from the address through the HTTP request and the JSON parser to the
 * value checks. A failure at any step, or a single bad entry, gives up the whole catalogue with
 * the same error text, and the cause goes to the log only. The folder computation does no checks
 * of its own, so it relies on entries that passed them. The job functions block for the request
 * and then send one message, success or failure.
 */
#include "desktop/src/updater/catalogue.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vlm_desktop::updater {

namespace {

namespace json = vlm::json;

// Appends to `out` without clearing it; after an error the elements read so far stay in it.
json::Status read_string_list(json::Reader& r, std::vector<std::string>& out) {
    if (auto st = r.begin_array("a sequence"); !st) return st;
    while (true) {
        auto more = r.next_element();
        // Two levels: the outer result is a parse error, the inner false is the regular end of the
        // array.
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
}

json::Status read_string_map(json::Reader& r, std::unordered_map<std::string, std::string>& out) {
    if (auto st = r.begin_object("a map"); !st) return st;
    while (true) {
        auto key = r.next_member();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        auto value = r.read_string();
        if (!value) return std::unexpected(value.error());
        // A key given twice keeps its last value.
        out.insert_or_assign(std::move(**key), std::move(*value));
    }
}

json::Status read_entry(json::Reader& r, EmuEntry& e) {
    // Each reader made here holds a reference into `e`, so the table below must not outlive this
    // call.
    auto text = [](std::string& s) { return [&s](json::Reader& r) { return r.read_string_into(s); }; };
    // `required` asks for the member, not for a value in it: an empty name is refused later, by
    // catalogue_entry_ok, while an empty url can pass there.
    const json::Field fields[] = {
        {"name", text(e.name), json::required},
        {"display_name", text(e.display_name)},
        {"install_name", text(e.install_name)},
        {"dest_relative", text(e.dest_relative)},
        {"systems", [&](json::Reader& r) { return read_string_list(r, e.systems); }, json::required},
        {"url", text(e.url), json::required},
        {"filename", text(e.filename), json::required},
        {"extract", text(e.extract)},
        {"version", text(e.version)},
        {"notes", [&](json::Reader& r) { return read_string_map(r, e.notes); }},
        {"logo", text(e.logo)},
        {"sha256", text(e.sha256)},
        {"strip_subfolder", [&](json::Reader& r) { return r.read_bool_into(e.strip_subfolder); }},
        {"homepage", text(e.homepage)},
        {"featured_level", [&](json::Reader& r) { return r.read_u8_into(e.featured_level); }},
        {"tab", text(e.tab)},
    };
    return json::read_record(r, "EmuEntry", fields);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A name that must stay one folder or file name of its own: not "." (the
// folder it is joined to) or blanks only, no separators, no "..", no drive
// colon, no NUL.
bool bad_single_name(std::string_view s) {
    // An empty text passes, as install_name may be empty; callers that need a value test for it.
    // ".." is refused anywhere, so "a..b" fails too. NUL needs its explicit length: the plain
    // literal would be an empty view, which is found in every text.
    return s == "." || (!s.empty() && s.find_first_not_of(" \t") == std::string_view::npos) || contains(s, "/") ||
           contains(s, "\\") || contains(s, "..") || contains(s, ":") || contains(s, std::string_view("\0", 1));
}

// The first `count` characters of a text (all of it when shorter).
std::string_view first_chars(std::string_view s, std::size_t count) {
    std::size_t pos = 0;
    // The lead byte tells how far to step: for "ñab" and a count of 2, "ñ" takes 2 bytes and "a"
    // one, so 3 bytes are returned. A stray continuation byte counts as one character.
    for (std::size_t n = 0; n < count && pos < s.size(); ++n) {
        const auto lead = static_cast<unsigned char>(s[pos]);
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off at the end must not carry `pos` past the size, or substr would throw.
        pos += std::min(len, s.size() - pos);
    }
    return s.substr(0, pos);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && vlm::text::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Checks structure and types only and stops at the first error, without a partial list.
vlm::json::Result<std::vector<EmuEntry>> parse_catalogue(std::string_view text) {
    json::Reader r(text);
    std::vector<EmuEntry> out;
    if (auto st = r.begin_array("a sequence"); !st) return std::unexpected(st.error());
    while (true) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        EmuEntry e;
        if (auto st = read_entry(r, e); !st) return std::unexpected(st.error());
        out.push_back(std::move(e));
    }
    if (auto st = r.finish(); !st) return std::unexpected(st.error());
    return out;
}

// The folder is dest_relative when given, else "Emulators" with install_name, else with name.
std::filesystem::path emulator_install_folder(const std::filesystem::path& program_folder, const EmuEntry& e) {
    if (!e.dest_relative.empty()) {
        // "\" separates folders as "/" does.
        std::string rel = e.dest_relative;
        // On Linux "\" is an ordinary character, so "Emulators\Foo" would otherwise become one
        // oddly named folder.
        for (char& c : rel) {
            if (c == '\\') c = '/';
        }
        // Joining an absolute path would discard program_folder; catalogue_entry_ok refuses a
        // leading separator for that reason.
        return program_folder / rel;
    }
    return program_folder / "Emulators" / (e.install_name.empty() ? e.name : e.install_name);
}

bool catalogue_entry_ok(const EmuEntry& e) {
    // An empty url is accepted here; is_downloadable then says no. The prefixes are compared with
    // case.
    if (!e.url.empty() && !e.url.starts_with("https://") && !e.url.starts_with("http://") &&
        !e.url.starts_with("github-release:")) {
        vlm::log::warn(kLogTarget, fmt::format("[download_emu] URL rechazada: {}", vlm::text::debug_quote(e.url)));
        return false;
    }
    if (e.name.empty() || bad_single_name(e.name)) return false;
    if (e.filename.empty() && !e.url.empty()) return false;
    if (bad_single_name(e.filename)) return false;
    if (bad_single_name(e.install_name)) return false;
    const std::string_view dest = e.dest_relative;
    // The leading separator must be caught before the split, which drops empty components:
    // "/Emulators/Foo" would yield the same two parts as the relative form.
    if (contains(dest, "..") || contains(dest, ":") || contains(dest, std::string_view("\0", 1)) ||
        dest.starts_with("/") || dest.starts_with("\\"))
        return false;
    // An emulator installs into a folder of its own directly under
    // "Emulators/": never the program folder, the shared folder itself, or
    // the user's folders beside them.
    if (!dest.empty()) {
        std::vector<std::string> parts;
        std::string part;
        // The added "/" closes the last component. "Emulators\.//Foo" gives "Emulators" and "Foo",
        // the "." and the empty piece being dropped.
        for (char c : std::string(dest) + "/") {
            if (c != '/' && c != '\\') {
                part += c;
            } else if (!part.empty() && part != ".") {
                parts.push_back(std::exchange(part, {}));
            } else {
                part.clear();
            }
        }
        // "Emulators" alone has one part and "Emulators/A/B" three, so both fail. The size is
        // tested first, which keeps the indexing valid. The name test still matters for a second
        // part made of blanks.
        if (parts.size() != 2 || parts[0] != "Emulators" || bad_single_name(parts[1])) {
            vlm::log::warn(kLogTarget,
                           fmt::format("[download_emu] destino fuera de una carpeta propia en Emulators/: name={} "
                                       "dest_relative={}",
                                       vlm::text::debug_quote(e.name), vlm::text::debug_quote(e.dest_relative)));
            return false;
        }
    }
    return true;
}

std::string reject_catalogue_entry(const EmuEntry& e) {
    vlm::log::warn(kLogTarget, fmt::format("[download_emu] Entrada inválida rechazada: name={} url={}",
                                           vlm::text::debug_quote(e.name), vlm::text::debug_quote(e.url)));
    return std::string(kCatalogueError);
}

CatalogueResult read_catalogue_body(std::string_view text) {
    const std::string error(kCatalogueError);
    vlm::log::info(kLogTarget, fmt::format("[download_emu] Respuesta recibida: {} bytes", text.size()));
    // This also refuses a bare "[]", so an empty catalogue in that form is reported as an error.
    if (text.size() < 10) {
        vlm::log::warn(kLogTarget, fmt::format("[download_emu] Respuesta vacía o demasiado corta: {}",
                                               vlm::text::debug_quote(text)));
        return std::unexpected(error);
    }
    auto entries = parse_catalogue(text);
    if (!entries) {
        vlm::log::warn(kLogTarget, fmt::format("[download_emu] Error parseando JSON: {}  — primeros 200 chars: {}",
                                               entries.error().to_string(), first_chars(text, 200)));
        return std::unexpected(error);
    }
    // One bad entry rejects the whole list rather than being skipped.
    for (const auto& e : *entries) {
        if (!catalogue_entry_ok(e)) return std::unexpected(reject_catalogue_entry(e));
    }
    vlm::log::info(kLogTarget, fmt::format("[download_emu] catálogo cargado ({} entradas)", entries->size()));
    return std::move(*entries);
}

std::string catalogue_address(const UpdaterEnv& env) {
    return fmt::format("{}/{}/assets/main/emulators.json", env.endpoints.code_raw, env.endpoints.release_account);
}

CatalogueResult fetch_emulator_catalogue(const UpdaterEnv& env) {
    const std::string error(kCatalogueError);
    const std::string address = catalogue_address(env);
    vlm::http::Client client(env.client_options(std::chrono::seconds(15), true));
    auto got = client.fetch(vlm::http::Request::get(address), vlm::http::default_text_cap);
    if (!got) {
        const auto& e = got.error();
        // The kind of failure changes only the log line; the caller gets the same text.
        if (e.kind == vlm::http::ErrorKind::TooLarge) {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Error leyendo respuesta: {}", e.text));
        } else {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Error de red al descargar catálogo: {}", e.text));
        }
        return std::unexpected(error);
    }
    vlm::log::info(kLogTarget,
                   fmt::format("[download_emu] HTTP {} para {}", got->head.status, vlm::http::redact_url(address)));
    // Other success codes, such as 204, are refused as well.
    if (got->head.status != 200) {
        vlm::log::warn(kLogTarget, fmt::format("[download_emu] HTTP {} inesperado", got->head.status));
        return std::unexpected(error);
    }
    return read_catalogue_body(vlm::utf8::lossy(got->body));
}

void catalogue_fetch_job(UpdaterEnv env, vlm::Sender<CatalogueResult> sender) {
    auto result = fetch_emulator_catalogue(env);
    (void)sender.try_send(std::move(result));
}

// The view points into `entry.notes` and holds only while the entry lives unchanged.
std::string_view map_lookup_by_short_key(const EmuEntry& entry, std::string_view code) {
    if (entry.notes.empty()) return {};
    if (auto it = entry.notes.find(std::string(code)); it != entry.notes.end()) return it->second;
    if (auto it = entry.notes.find("en"); it != entry.notes.end()) return it->second;
    // With neither the language nor English present, some note is better than none; which one is
    // unspecified, the map being unordered.
    return entry.notes.begin()->second;
}

std::string_view language_code(std::uint8_t language) {
    static constexpr std::string_view codes[] = {"es", "en", "pt", "de", "fr", "it"};
    // Out-of-range values fall back to English: 2 gives "pt", 6 gives "en".
    return language < std::size(codes) ? codes[language] : codes[1];
}

// An empty result stands for every failure alike: another scheme, a failed request or a status
// outside 200 to 299. It is still sent, so the receiver gets an answer.
void http_get_no_cache_job(UpdaterEnv env, std::string url, vlm::Sender<LogoBytes> sender) {
    LogoBytes out;
    if (starts_with_ci(url, "https://") || starts_with_ci(url, "http://")) {
        vlm::http::Client client(env.client_options(std::chrono::seconds(10), false));
        auto got = client.fetch(vlm::http::Request::get(url, {{"Cache-Control", "no-cache"}}), kLogoCap);
        if (got && got->head.status >= 200 && got->head.status < 300) out = std::move(got->body);
    }
    (void)sender.try_send(std::move(out));
}

bool is_downloadable(const EmuEntry& entry) {
    return !entry.url.empty() && !entry.filename.empty() &&
           (starts_with_ci(entry.url, "https://") || entry.url.starts_with("github-release:"));
}

}  // namespace vlm_desktop::updater
