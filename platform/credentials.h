#pragma once
// Protection of stored secrets (API keys, tokens) for the current user:
// AES-256-GCM with a random per-user key kept in a mode-0600 file of the
// user's configuration folder. A protected value is the marker followed
// by the Base64 text of nonce, ciphertext and tag; any value without the
// marker is plain text and reads as it is.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vlm::platform {

inline constexpr std::string_view credential_marker = "vlmenc1:";

class CredentialProtector {
public:
    // $XDG_CONFIG_HOME/velmora/credentials.key, or
    // ~/.config/velmora/credentials.key without it.
    static std::filesystem::path default_key_path();

    explicit CredentialProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

    // The protected form of a text; an empty text stays empty. Makes the
    // key file (and its folder, mode 0700) on first use.
    Result<std::string> protect(std::string_view plain) const;
    // The plain text of a stored value: a value with the marker is
    // decrypted (an error when it cannot be: another user's key, damage);
    // any other value is returned unchanged.
    Result<std::string> unprotect(std::string_view stored) const;

    static bool is_protected(std::string_view stored) { return stored.starts_with(credential_marker); }


private:
    using Key = std::array<unsigned char, 32>;
    Result<Key> load_key(bool create) const;

    std::filesystem::path key_file_;
};

}  // namespace vlm::platform
