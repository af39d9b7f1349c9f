/*
 * Runs CredentialProtector on real key files in a temporary directory, then checks how the default
 * key path follows the environment. In the first test one protector makes its key while
 * protecting, and its output is read back, damaged, and offered to protectors with a different key
 * or none.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "platform/credentials.h"

using vlm::platform::CredentialProtector;
namespace fs = std::filesystem;

TEST(Credentials, RoundTripKeyFileAndForeignKeys) {
    auto dir = vlm::TempDir::create("cred");
    ASSERT_TRUE(dir);
    const fs::path key = dir->path() / "cfg" / "velmora" / "credentials.key";
    CredentialProtector mine(key);

    // The explicit length 8 keeps the embedded NUL and what follows; from the pointer alone the
    // string would end at "nul".
    for (const std::string& plain : std::vector<std::string>{"s3cret", std::string(1000, 'x'), std::string("nul\0byte", 8), "ñ"}) {
        auto stored = mine.protect(plain);
        ASSERT_TRUE(stored) << stored.error().to_string();
        EXPECT_TRUE(CredentialProtector::is_protected(*stored));
        EXPECT_EQ(stored->find(plain), std::string::npos);
        auto back = mine.unprotect(*stored);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, plain);
    }
    // Two protections of one text differ (fresh nonce); empty stays empty.
    EXPECT_NE(*mine.protect("same"), *mine.protect("same"));
    EXPECT_EQ(*mine.protect(""), "");

    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode, leaving the permissions: the owner alone may
    // read and write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Plain values read as they are.
    EXPECT_EQ(*mine.unprotect("plain-key"), "plain-key");

    // Another user's key, a damaged value, a missing key: errors, never garbage.
    const std::string stored = *mine.protect("token");
    CredentialProtector other(dir->path() / "other.key");
    // Protecting something makes other.key exist, so the next failure comes from a different key
    // and not from a missing one.
    ASSERT_TRUE(other.protect("x"));
    EXPECT_FALSE(other.unprotect(stored));
    std::string flipped = stored;
    // Choosing 'B' when the character is already 'A' guarantees that the value really changes.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(mine.unprotect(flipped));
    EXPECT_FALSE(mine.unprotect(std::string(vlm::platform::credential_marker) + "@@@"));
    CredentialProtector none(dir->path() / "missing.key");
    EXPECT_FALSE(none.unprotect(stored));
    EXPECT_FALSE(fs::exists(dir->path() / "missing.key"));  // reading never makes a key
}

TEST(Credentials, DefaultKeyPathFollowsXdg) {
    const char* old_home = std::getenv("HOME");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(CredentialProtector::default_key_path(), fs::path("/tmp/xdg-test/velmora/credentials.key"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is passed over, and the path falls back to .config under HOME.
    EXPECT_EQ(CredentialProtector::default_key_path(), fs::path("/home/u/.config/velmora/credentials.key"));
    ::unsetenv("XDG_CONFIG_HOME");
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}
