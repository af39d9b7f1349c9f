/*
 * Builds encrypted mirror index files in memory for the tests. make_mirror_plaintext puts the rows
 * into an in-memory SQLite database and returns its image as bytes; encipher_mirror_index takes
 * those bytes and returns the complete file content.
 */
#pragma once
// Mirror indexes made by the tests: a `media` table serialised to bytes.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::scraper::testing {

struct MirrorRow {
    std::string system, kind, name_lower, quick_key;
};

inline std::string make_mirror_plaintext(const std::vector<MirrorRow>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE media (system TEXT, kind TEXT, name_lower TEXT, quick_key TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO media VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    for (const auto& r : rows) {
        // SQLite numbers parameters from 1, and the order of the list below has to match the
        // table's columns.
        int i = 1;
        for (const std::string* v : {&r.system, &r.kind, &r.name_lower, &r.quick_key})
            sqlite3_bind_text(st, i++, v->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A stepped statement has to be reset before the next row can be bound to it.
        sqlite3_reset(st);
    }
    // Comes before sqlite3_close, which refuses to close a connection that still has open
    // statements.
    sqlite3_finalize(st);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    if (!bytes) throw std::runtime_error("serialise");
    // The image contains zero bytes, so the length is passed explicitly; the copy is made before
    // SQLite's buffer is freed.
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    sqlite3_close(db);
    return out;
}

// The index file of a plaintext as the index tools write it: the 12-byte
// nonce, the ChaCha20-Poly1305 ciphertext and its 16-byte tag, keyed by
// the SHA-256 of the key text.
inline std::string encipher_mirror_index(std::string_view plaintext, std::string_view key_text,
                                         std::string_view nonce12) {
    constexpr std::size_t nonce_size = 12, tag_size = 16;
    std::array<unsigned char, 32> key{};
    // Hashing turns key text of any length into the 32 bytes the cipher needs.
    SHA256(reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size(), key.data());
    std::string out(nonce12.substr(0, nonce_size));
    // The result is 28 bytes longer than the plaintext: 100 bytes become 128.
    out.resize(nonce_size + plaintext.size() + tag_size);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, tail = 0;
    // Selects the cipher alone, so that the nonce length can be set before the key and nonce are
    // loaded.
    EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, nonce_size, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), reinterpret_cast<const unsigned char*>(out.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()) + nonce_size, &len,
                      reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + nonce_size + len, &tail);
    // The tag exists only after the final call, and goes right behind the ciphertext.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tag_size, out.data() + nonce_size + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace vlm_desktop::scraper::testing
