/*
 * Encrypts text values for storage and decrypts them again, with AES-256-GCM and a key kept in a
 * file of the user's. A stored value is the marker followed by the base64 of nonce, ciphertext and
 * tag in one run of bytes. Encrypting makes the key file when there is none; decrypting only reads
 * it. The marker is fed to the cipher as well, so the tag covers it along with the text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/credentials.h"

namespace vlm::platform {

namespace fs = std::filesystem;

namespace {

// Both directions compute their offsets from these two sizes: changing either one makes values
// stored earlier unreadable.
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

std::string base64_encode(const std::vector<unsigned char>& data) {
    // Four characters for each begun group of three bytes, and one more for the NUL that
    // EVP_EncodeBlock writes: 29 bytes need 4 * 10 + 1 = 41, and the resize below cuts that to 40.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool base64_decode(std::string_view text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    // EVP_DecodeBlock skips white space around the text by itself; this check refuses such input
    // first, so the length arithmetic below holds.
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return false;
    }
    out.assign(text.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    // The decoder counts padding as data: "QQ==" gives 3 bytes, and taking off 2 leaves the single
    // byte "A".
    std::size_t len = static_cast<std::size_t>(n);
    if (text.ends_with("==")) len -= 2;
    else if (text.ends_with("=")) len -= 1;
    out.resize(len);
    return true;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Additional authenticated data: not encrypted, but part of what the tag vouches for, so a value
// made under another marker fails to decrypt.
const unsigned char* aad() { return reinterpret_cast<const unsigned char*>(credential_marker.data()); }

}  // namespace

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. With HOME unset or empty too, the path
// is relative to the working folder.
fs::path CredentialProtector::default_key_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".config";
    }
    return base / "velmora" / "credentials.key";
}

// Reads the key, or makes one when `create` is set and the file does not exist. Other failures to
// open it, such as O_NOFOLLOW meeting a symbolic link, are errors and never lead to a new key.
Result<CredentialProtector::Key> CredentialProtector::load_key(bool create) const {
    Key key{};
    int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        std::error_code ec;
        const fs::path dir = key_file_.parent_path();
        if (!dir.empty()) {
            fs::create_directories(dir, ec);
            if (ec) return fail(fmt::format("cannot make the key folder \"{}\": {}", dir.string(), ec.message()));
            ::chmod(dir.c_str(), 0700);
        }
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("cannot make a random key");
        // Written under a private name, then linked into place: a second
        // process racing us keeps whichever key landed first.
        std::string temp = (dir.empty() ? fs::path(".") : dir).string() + "/.credentials.key.XXXXXX";
        const int tfd = ::mkstemp(temp.data());
        if (tfd < 0) return fail(fmt::format("cannot write the key file: {}", std::strerror(errno)));
        ::fchmod(tfd, 0600);
        const bool written = ::write(tfd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(tfd) == 0;
        ::close(tfd);
        // link() refuses to replace an existing file, where rename() would overwrite a key that
        // stored values already depend on.
        const bool linked = written && ::link(temp.c_str(), key_file_.c_str()) == 0;
        // Kept now, because unlink may change errno.
        const int link_errno = errno;
        ::unlink(temp.c_str());
        if (linked) return key;
        if (!written || link_errno != EEXIST)
            return fail(fmt::format("cannot write the key file \"{}\": {}", key_file_.string(), std::strerror(link_errno)));
        // Another process was first: its key is read below over the random bytes in `key`.
        fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return fail(fmt::format("cannot read the key file \"{}\": {}", key_file_.string(), std::strerror(errno)));
    const ssize_t n = ::read(fd, key.data(), key.size());
    unsigned char extra;
    // One byte past the key tells a longer file from a whole one; only a full key followed by end
    // of file passes.
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size()) || more != 0)
        return fail(fmt::format("the key file \"{}\" is damaged", key_file_.string()));
    return key;
}

// Empty text stays empty and makes no key file. Other text gets a new random nonce on each call,
// since GCM loses its protection when a nonce repeats under one key.
Result<std::string> CredentialProtector::protect(std::string_view plain) const {
    if (plain.empty()) return std::string();
    auto key = load_key(true);
    if (!key) return fail(key.error());
    // GCM ciphertext is as long as its text, so 5 bytes of text take 12 + 5 + 16 = 33.
    std::vector<unsigned char> out(nonce_size + plain.size() + tag_size);
    if (RAND_bytes(out.data(), nonce_size) != 1) return fail("cannot make a random nonce");
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The order is fixed: cipher, nonce length, then key and nonce; the marker, with a null
    // output, before the text; the tag last, as it exists only after the final step.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), out.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad(), static_cast<int>(credential_marker.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data() + nonce_size, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out.data() + nonce_size + len, &final_len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, out.data() + nonce_size + plain.size()) == 1;
    if (!ok) return fail("cannot encrypt the value");
    return std::string(credential_marker) + base64_encode(out);
}

Result<std::string> CredentialProtector::unprotect(std::string_view stored) const {
    if (!is_protected(stored)) return std::string(stored);
    std::vector<unsigned char> data;
    if (!base64_decode(stored.substr(credential_marker.size()), data) || data.size() < nonce_size + tag_size)
        return fail("the protected value is damaged");
    // No key is made here, since a new one could not open an existing value.
    auto key = load_key(false);
    if (!key) return fail(key.error());
    const std::size_t text_size = data.size() - nonce_size - tag_size;
    std::string plain(text_size, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int final_len = 0;
    // The final step checks the tag. Before it, `plain` already holds text that nobody has
    // verified, so it is returned only when the whole chain succeeded.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), data.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad(), static_cast<int>(credential_marker.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, data.data() + nonce_size,
                          static_cast<int>(text_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, data.data() + nonce_size + text_size) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len) == 1;
    if (!ok) return fail("the protected value cannot be decrypted with this user's key");
    return plain;
}

}  // namespace vlm::platform
