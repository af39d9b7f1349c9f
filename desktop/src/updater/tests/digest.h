#pragma once
// The SHA-256 a test publishes for the bytes it serves.
#include <openssl/sha.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vlm_desktop::updater {

// The hexadecimal SHA-256 of the data (64 lower-case characters).
inline std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace vlm_desktop::updater
