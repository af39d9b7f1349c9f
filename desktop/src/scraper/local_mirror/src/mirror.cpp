/*
 * Turns the enciphered index into lookups and a file's page into a direct download address.
 * MirrorCell reads and deciphers the index once and keeps the plaintext; IndexDb opens a private
 * SQLite copy of it, and mirror_lookup scores the rows of one system and kind to pick a quick key.
 * resolve_mirror_download_link then fetches the page for that key and accepts an address only if
 * is_mirror_cdn_url agrees. Failures along the way come back as an empty optional, mostly with a
 * logged warning, so a caller can carry on without this source.
 */
#include "desktop/src/scraper/local_mirror/mirror.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/sqlite_setup.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/scraper/names.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;

namespace {

void warn(std::string_view text) { vlm::log::warn(mirror_log_target, text); }

// Hashing lets key text of any length give the exact 32 bytes ChaCha20 needs.
std::array<unsigned char, 32> index_key(std::string_view key_text) {
    std::array<unsigned char, 32> key{};
    SHA256(reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size(), key.data());
    return key;
}

// Frees the context on every return path. Creation can fail and leave ctx null, which the free
// call accepts, so users must test ctx before the first cipher call.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

constexpr std::size_t nonce_size = 12, tag_size = 16;

}  // namespace

fs::path mirror_index_path(const std::optional<fs::path>& exe_folder) {
    if (exe_folder) return *exe_folder / "tools" / "master_index.dat";
    return fs::path("tools") / "master_index.dat";
}

// A file of 100 bytes splits into the nonce at 0 to 11, ciphertext at 12 to 83 and the tag at 84
// to 99. The length test comes first because the subtractions below would wrap around on a shorter
// file.
std::optional<std::string> decipher_mirror_index(std::string_view file, std::string_view key_text) {
    if (file.size() < nonce_size + tag_size) return std::nullopt;
    auto key = index_key(key_text);
    const auto* nonce = reinterpret_cast<const unsigned char*>(file.data());
    const std::string_view cipher = file.substr(nonce_size, file.size() - nonce_size - tag_size);
    // Copied because the OpenSSL control call takes a non-const pointer.
    std::string tag(file.substr(file.size() - tag_size));

    CipherCtx c;
    std::string plain(cipher.size(), '\0');
    int len = 0, tail = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The tag has to be set before the final call, which is the step that
    // compares it, so the plaintext must not be used until that call returns 1. The first failure
    // stops the chain.
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_IVLEN, nonce_size, nullptr) == 1 &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, tag_size, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
    // The derived key is wiped on success and failure alike, before either return.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        // Nothing of a text that did not authenticate is kept.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

// Gives SQLite its own copy of the plaintext, so the database does not depend on the lifetime of
// the argument. The connection is opened without a mutex and must not be used by two threads at
// once; each caller here opens its own.
std::optional<IndexDb> IndexDb::open(const std::string& plaintext) {
    vlm::sqlite_process_setup();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return std::nullopt;
    }
    const auto size = static_cast<sqlite3_int64>(plaintext.size());
    // The buffer must come from SQLite's allocator because SQLite frees it on close. Asking for
    // zero bytes would return null and look like a lack of memory, hence the minimum of 1.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(plaintext.empty() ? 1 : plaintext.size()));
    if (!copy) {
        sqlite3_close(db);
        return std::nullopt;
    }
    std::memcpy(copy, plaintext.data(), plaintext.size());
    // Equal data and buffer sizes leave no room to grow, which suits a read-only database. With
    // FREEONCLOSE, SQLite also frees the buffer when this call fails, so the error path closes
    // only the connection; freeing the copy there would free it twice.
    if (sqlite3_deserialize(db, "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    return IndexDb(db);
}

// A moved-from object holds null and closes nothing. Statements must be finalized before this
// runs, since sqlite3_close refuses a connection that still has open ones.
IndexDb::~IndexDb() {
    if (db_) sqlite3_close(db_);
}

namespace {

// Finalizes on scope exit; a null statement, as after a failed prepare, is harmless. Declare it
// after the IndexDb it uses so that it is destroyed first.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// A NULL column becomes an empty string. The byte count is asked for after the text, because
// fetching the text may convert the value and change its length.
std::string column_text(sqlite3_stmt* s, int col) {
    const auto* p = sqlite3_column_text(s, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

// "A (12), B (3)": the systems of an index and their row counts.
std::string index_summary(const std::string& plaintext) {
    auto db = IndexDb::open(plaintext);
    if (!db) return {};
    Stmt st;
    if (sqlite3_prepare_v2(db->raw(), "SELECT system || ' (' || COUNT(*) || ')' FROM media GROUP BY system ORDER BY system",
                           -1, &st.s, nullptr) != SQLITE_OK)
        return {};
    std::string out;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (!out.empty()) out += ", ";
        out += column_text(st.s, 0);
    }
    // A list cut short by an error is dropped rather than shown as if complete.
    return rc == SQLITE_DONE ? out : std::string();
}

}  // namespace

// The key is tested before the disk is touched, so a build without one does no file work. Success
// is logged at warning level too, and a summary that comes out empty does not hold back the
// plaintext.
std::optional<std::string> open_mirror_index(const fs::path& path, std::string_view key_text) {
    if (key_text.empty()) {
        warn("[local_mirror] clave del índice no configurada en esta compilación — fuente sin datos");
        return std::nullopt;
    }
    auto file = vlm::read_file(path);
    if (!file) {
        warn(fmt::format("[local_mirror] no se encontró {} ({}) — fuente sin datos", path.string(),
                         file.error().to_string()));
        return std::nullopt;
    }
    auto plain = decipher_mirror_index(*file, key_text);
    if (!plain) {
        warn(fmt::format("[local_mirror] no se pudo descifrar {} — clave vieja o archivo corrupto, se ignora esta fuente",
                         path.string()));
        return std::nullopt;
    }
    warn(fmt::format("[local_mirror] {} descifrado OK — sistemas: [{}]", path.string(), index_summary(*plain)));
    return plain;
}

// Threads that arrive during the first call wait for it and then share its result. A failed
// attempt is stored as well: the empty result stays and the file is not read again. Only the env
// of the first call decides the path and key. The returned reference is valid as long as the cell
// lives, and the value does not change after that call.
const std::optional<std::string>& MirrorCell::get(const ScraperEnv& env) {
    std::call_once(once_, [&] {
        plaintext_ = open_mirror_index(mirror_index_path(env.exe_folder), env.endpoints.mirror_index_key);
    });
    return plaintext_;
}

MirrorCell& MirrorCell::process() {
    static MirrorCell cell;
    return cell;
}

const std::optional<std::string>& init_local_mirror_once(const ScraperEnv& env) {
    return (env.mirror ? *env.mirror : MirrorCell::process()).get(env);
}

// Makes names comparable: "Tom & Jerry: 2!" becomes "tom and jerry 2". The ampersand is expanded
// first, since the second pass would treat it as a mere separator and lose the word.
std::string normalize_name(std::string_view text) {
    std::string amp;
    for (char c : text) {
        if (c == '&')
            amp += " and ";
        else
            amp += c;
    }
    std::string out;
    // A gap is only remembered here and written when the next letter or digit arrives, so the
    // result has no leading, trailing or double spaces.
    bool gap = false;
    for (char32_t cp : vlm::utf8::to_u32(amp)) {
        if (u_isalnum(static_cast<UChar32>(cp))) {
            if (gap && !out.empty()) out += ' ';
            gap = false;
            if (cp < 0x80) {
                out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
            } else {
                // Letters beyond ASCII are kept and lowered by the Unicode rules, so accented
                // names still differ from plain ones.
                out += vlm::text::unicode_lower(vlm::utf8::encode(cp));
            }
        } else {
            gap = true;
        }
    }
    return out;
}

// Relies on normalize_name leaving single spaces between words. An empty or all-punctuation name
// gives an empty list.
std::vector<std::string> name_words(std::string_view name) {
    std::vector<std::string> words;
    const std::string n = normalize_name(name);
    std::size_t i = 0;
    while (i < n.size()) {
        const auto end = std::min(n.find(' ', i), n.size());
        if (end > i) words.push_back(n.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

// Tries the strictest test first: equal names score 1, a prefix either way 0.9, the query inside
// the stored name 0.8, and after that shared words count. The stored name also goes through
// clean_title, so the query should have been cleaned by the caller.
float mirror_score(std::string_view query, std::string_view stored_name_lower) {
    const std::string q = normalize_name(query);
    if (q.empty()) return 0;
    const std::string cleaned = clean_title(stored_name_lower);
    const std::string r = normalize_name(cleaned);
    if (r == q) return 1.0f;
    // A stored name that cleans to nothing is no prefix of anything.
    if (q.size() >= 3 && !r.empty()) {
        // Queries under 3 bytes skip these tests because they would match far too many names. The
        // empty check matters since every string starts with an empty one.
        if (r.starts_with(q) || q.starts_with(r)) return 0.9f;
        if (r.find(q) != std::string::npos) return 0.8f;
    }
    const auto qw = name_words(query);
    const auto rw = name_words(cleaned);
    if (qw.empty() || rw.empty()) return 0;
    const std::unordered_set<std::string> row_words(rw.begin(), rw.end());
    std::size_t shared = 0;
    for (const auto& w : qw) shared += row_words.count(w);
    // Twice the shared words over the words of both names, scaled by 0.75. "super mario world"
    // against "mario world deluxe" shares 2 of 3 and 3 words: 0.75 * 4 / 6 = 0.5, just kept. With
    // one shared word it is 0.25 and becomes 0.
    const float score = 0.75f * static_cast<float>(2 * shared) / static_cast<float>(rw.size() + qw.size());
    return score < 0.5f ? 0 : score;
}

// SQL narrows the rows to one system and kind, ignoring ASCII case, and the scoring happens here
// in memory. A failed query gives nothing, even if some rows had been read.
std::optional<std::string> mirror_lookup(sqlite3* index, std::string_view system, std::string_view kind,
                                         std::string_view name) {
    if (normalize_name(name).empty()) return std::nullopt;
    Stmt st;
    if (sqlite3_prepare_v2(index,
                           "SELECT name_lower, quick_key FROM media\n"
                           "WHERE system = ?1 COLLATE NOCASE AND kind = ?2 COLLATE NOCASE",
                           -1, &st.s, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_text(st.s, 1, system.data(), static_cast<int>(system.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) rows.emplace_back(column_text(st.s, 0), column_text(st.s, 1));
    if (rc != SQLITE_DONE) return std::nullopt;

    float best = 0;
    // Points into rows, which must not change from here until the return.
    const std::pair<std::string, std::string>* winner = nullptr;
    for (const auto& row : rows) {
        const float score = mirror_score(name, row.first);
        // The strict comparison keeps the first of equally scored rows, in the order SQLite
        // delivered them, and leaves rows scoring 0 without a chance to win.
        if (score > best) {
            best = score;
            winner = &row;
        }
    }
    if (!winner) return std::nullopt;
    // Below 0.8 the match rests on shared words alone, so it is logged to let a wrong pairing be
    // traced.
    if (best < 0.8f)
        warn(fmt::format("[local_mirror] match aproximado por solapamiento de palabras: '{}' → '{}' (score={:.2f}, "
                         "quick_key={})",
                         name, winner->first, best, winner->second));
    return winner->second;
}

std::optional<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string chars;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ' && c != '=') chars += c;
    }
    std::string out;
    // Four characters of 6 bits make three bytes: "TWFu" has the values 19, 22, 5 and 46 and gives
    // 77, 97 and 110, "Man". A shorter last group gives fewer bytes, so "TQ" yields just "M".
    for (std::size_t i = 0; i < chars.size(); i += 4) {
        int v[4];
        int n = 0;
        for (std::size_t j = i; j < std::min(i + 4, chars.size()); ++j) {
            const int x = value(chars[j]);
            if (x >= 0) v[n++] = x;
        }
        // One value holds only 6 bits, too few for a byte, so decoding ends and keeps what it has.
        if (n < 2) break;
        out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (n >= 3) out += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
        if (n >= 4) out += static_cast<char>(((v[2] & 3) << 6) | v[3]);
    }
    if (!vlm::utf8::valid(out)) return std::nullopt;
    return out;
}

// Every address this file returns passes through here. The scheme must be https and the host must
// begin with "download" and lie below a configured domain.
bool is_mirror_cdn_url(std::string_view url, const vlm::ServiceEndpoints& e) {
    if (url.size() < 8 || !vlm::text::ascii_iequals(url.substr(0, 8), "https://")) return false;
    const std::string host = vlm::http::url_host(url);
    if (host.empty() || !host.starts_with("download")) return false;
    auto under = [&](std::string_view domain) {
        // The added dot demands a real subdomain: for "example.com", "download1.example.com"
        // passes but "downloadexample.com" does not. An unset domain matches nothing.
        return !domain.empty() && host.ends_with("." + vlm::text::ascii_lower(domain));
    };
    return under(e.mirror_domain) || under(e.mirror_cdn_domain);
}

namespace {

// Replaces in a single pass, so "&amp;amp;" becomes "&amp;" and is not unescaped again.
std::string unescape_amp(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 5;
        } else {
            out += s[i++];
        }
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Tries four places in a fixed order and returns the first address that passes the host check. A
// candidate that fails does not end the search; the next occurrence or the next place is tried.
std::optional<std::string> find_download_link(std::string_view body, const vlm::ServiceEndpoints& e) {
    auto accept = [&](std::string_view value) -> std::optional<std::string> {
        if (value.size() <= 3 || !value.starts_with("http")) return std::nullopt;
        std::string url = unescape_amp(std::string(value));
        if (!is_mirror_cdn_url(url, e)) return std::nullopt;
        return url;
    };
    // 1. kNO = "..."
    for (std::size_t at = body.find("kNO"); at != std::string_view::npos; at = body.find("kNO", at + 1)) {
        std::size_t i = at + 3;
        while (i < body.size() && is_blank(body[i])) ++i;
        if (i >= body.size() || body[i] != '=') continue;
        ++i;
        while (i < body.size() && is_blank(body[i])) ++i;
        if (i >= body.size() || body[i] != '"') continue;
        const auto close = body.find('"', i + 1);
        if (close == std::string_view::npos) continue;
        if (auto url = accept(body.substr(i + 1, close - i - 1))) return url;
    }
    // 2. href="..." of the download button.
    constexpr std::string_view button = "id=\"downloadButton\"";
    for (std::size_t at = body.find("href=\""); at != std::string_view::npos; at = body.find("href=\"", at + 1)) {
        const std::size_t start = at + 6;
        const auto close = body.find('"', start);
        if (close == std::string_view::npos) continue;
        // The button's id must appear within 80 bytes from the quote that closes the address,
        // which ties the link to that tag without parsing the HTML. An id written before the href
        // is not seen.
        if (body.substr(close, 80).find(button) == std::string_view::npos) continue;
        if (auto url = accept(body.substr(start, close - start))) return url;
    }
    // 3. A bare download-server address.
    for (std::size_t at = body.find("https://download"); at != std::string_view::npos;
         at = body.find("https://download", at + 1)) {
        // The address ends at the first space, quote, "<" or backslash, or at the end of the body
        // when none follows.
        const auto end = std::min(body.find_first_of(" \"'<\\", at), body.size());
        std::string url = unescape_amp(std::string(body.substr(at, end - at)));
        if (is_mirror_cdn_url(url, e)) return url;
    }
    // 4. The scrambled address.
    if (const auto at = body.find("data-scrambled-url"); at != std::string_view::npos) {
        const auto open = body.find('"', at);
        const auto close = open == std::string_view::npos ? open : body.find('"', open + 1);
        if (close != std::string_view::npos) {
            std::string_view value = body.substr(open + 1, close - open - 1);
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
            // Only the first such attribute is tried, and the decoded text has to pass the same
            // host check as a plain address.
            if (auto decoded = base64_decode(value); decoded && is_mirror_cdn_url(*decoded, e)) return decoded;
        }
    }
    return std::nullopt;
}

// Fetches the page of one quick key. If the request ends up on a download server, that final
// address is already the answer; otherwise the body is collected and searched.
std::optional<std::string> resolve_mirror_download_link(ScraperAgent& agent, std::string_view quick_key) {
    const auto& e = agent.env.endpoints;
    const std::string page = e.mirror_web + "/file/" + url_encode(quick_key);
    std::string body;
    bool head_seen = false;
    std::optional<std::string> redirected;
    vlm::http::StreamHandler handler;
    handler.on_head = [&](const vlm::http::Head& head) {
        head_seen = true;
        if (is_mirror_cdn_url(head.final_url, e)) {
            redirected = head.final_url;
            // Declines the body, which here would be the media file itself rather than a page.
            return false;
        }
        return true;
    };
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        // Written as a subtraction so the sum cannot overflow; body never grows past the cap, so
        // the difference does not go below zero.
        if (piece.size() > vlm::http::default_text_cap - body.size())
            return vlm::fail(fmt::format("{}: response body larger than {} bytes", page, vlm::http::default_text_cap));
        body.append(piece);
        return {};
    };
    auto got = agent.http.stream(
        vlm::http::Request::get(page, {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) vlm_desktop"}}),
        handler);
    // Tested before the result of the request, because stopping at the headers may itself be
    // reported as a failure.
    if (redirected) return redirected;
    if (!got) {
        // Having seen the headers tells a body that broke off from a request that never got an
        // answer.
        if (head_seen)
            warn(fmt::format("[local_mirror] no se pudo leer el body de {} (quick_key={}): {}", page, quick_key,
                             got.error().text));
        else
            warn(fmt::format("[local_mirror] GET {} (quick_key={}) falló: {}", page, quick_key, got.error().text));
        return std::nullopt;
    }
    auto link = find_download_link(body, e);
    if (!link)
        warn(fmt::format("[local_mirror] no se encontró el link de descarga en {} (quick_key={}) — la página puede "
                         "haber cambiado de formato",
                         page, quick_key));
    return link;
}

// Also used to look for existing files, so a change here moves both the destination and that
// check. The stem is used as it comes; the caller must have removed path separators.
fs::path media_target_path(const fs::path& media_root, std::string_view system, MediaKind kind,
                           std::string_view stem, std::string_view extension,
                           const std::array<std::string, 4>& artwork_folders) {
    const fs::path base = media_root / std::string(system);
    // The extension is appended as text because replacing a path's extension would cut "Dr. Mario"
    // down to "Dr".
    const std::string file = fmt::format("{}.{}", stem, extension);
    switch (kind.type) {
        case MediaKind::Type::Artwork:
            // Slots count from 1 and are clamped before indexing: 0 uses the first folder and 9
            // the fourth.
            return base / "Images" / artwork_folders[std::clamp<std::size_t>(kind.slot, 1, 4) - 1] / file;
        case MediaKind::Type::Wheel: return base / "Images" / "Wheel" / file;
        case MediaKind::Type::Screenshot:
        case MediaKind::Type::Video: return base / "Video" / file;
        case MediaKind::Type::BackglassImage: return base / "Backglass Images" / file;
        case MediaKind::Type::BackglassVideo: return base / "Backglass Videos" / file;
        // The stem is left out, so all games of a system share one pointer file.
        case MediaKind::Type::Pointer: return base / "Images" / "Other" / fmt::format("Pointer.{}", extension);
        // The given extension is ignored; themes are stored as zip.
        case MediaKind::Type::Theme: return base / "Themes" / fmt::format("{}.zip", stem);
    }
    return base / file;
}

}  // namespace vlm_desktop::scraper
