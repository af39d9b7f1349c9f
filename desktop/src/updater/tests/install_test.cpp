// Installing downloads: the way chosen from name and hint, top-folder
// removal, hostile entry names and links, size caps, broken archives, and
// the destination changing only once an archive has fully unpacked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

#include "common/fs.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/updater/install.h"
#include "desktop/src/updater/tests/archives.h"
#include "platform/disk_space.h"
#include "tests/support/scratch_mount.h"

namespace vlm_desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Outcome = InstallOutcome;

// Every path below `root`, relative, with "/" after folders.
// The folder's own bookkeeping (its record, the journal's lock) is left out.
std::set<std::string> tree(const fs::path& root) {
    // A missing root gives the same empty set as an empty folder, so comparing with an empty set
    // accepts either; tests that care about the difference check fs::exists as well.
    std::set<std::string> out;
    if (!fs::exists(root)) return out;
    // The iterator does not descend into folder links by default, so a link is listed as one entry
    // and what it points to stays out of the set.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).generic_string();
        const std::string name = it->path().filename().string();
        // The match is on the last path component, so a file with one of these names is skipped at
        // whatever depth it sits.
        if (name == kEmulatorRecordName || name == vlm::install::kLockName) continue;
        // symlink_status looks at the link itself, so a link to a folder gets no trailing slash
        // and cannot pass for a real folder in an expected set.
        if (it->symlink_status().type() == fs::file_type::directory) rel += "/";
        out.insert(rel);
    }
    return out;
}

// A failed read becomes a marker text instead of an error, so a comparison with the expected
// content simply fails and prints "<missing>".
std::string slurp(const fs::path& p) {
    auto r = vlm::read_file(p);
    return r ? *r : "<missing>";
}

// Installs `body` as a download does: from the file it was received into.
Outcome install_downloaded_file(std::string_view body, std::string_view asset_name, std::string_view extract,
                                const fs::path& destination, bool strip_subfolder, const InstallOptions& options = {}) {
    // Failures to stage the body come back as an ordinary failed Outcome, so a test that expects
    // failure should also check the message or the folder when the cause matters.
    auto received = vlm::TempDir::create("updater-received");
    if (!received) return std::unexpected(received.error().to_string());
    const fs::path file = received->path() / "body";
    if (auto written = vlm::write_file_atomic(file, body); !written) return std::unexpected(written.error().to_string());
    return install_downloaded_path(file, asset_name, extract, destination, strip_subfolder, options);
}

// Fixture that gives each test its own scratch root and a destination path inside it. SetUp builds
// only the path: dest_ and its parents do not exist until an install or the test itself creates
// them, which lets tests assert that a failed install created nothing.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("updater-install");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // dir_.
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        // The destination sits two levels down so nothing else shares its parent.
        dest_ = dir_.path() / "prog" / "Emulators" / "Emu";
    }
    const fs::path& root() const { return dir_.path(); }
    vlm::TempDir dir_;
    fs::path dest_;
};

// Pairs raw entry names with the relative path they become, nullopt meaning refused. Backslashes
// count as separators, and "." and empty parts drop out, so "./a//b/./c" gives a/b/c. A ".."
// component is refused even where the path would stay inside, as in a/../b, while dots within a
// longer component, as in a..b, are ordinary characters. The name with a NUL passes its length of
// 8 explicitly, since a plain literal would end at the NUL.
TEST(EntryNames, RuleTable) {
    const struct {
        std::string name;
        std::optional<std::string> path;
    } cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"./a//b/./c", "a/b/c"},
        {"Emu/", "Emu"},
        {"", ""},
        {"./", ""},
        {"../x", std::nullopt},
        {"/x", std::nullopt},
        {"\\x", std::nullopt},
        {"C:\\x", std::nullopt},
        {"c:x", std::nullopt},
        {"a\\..\\..\\x", std::nullopt},
        {"a/../b", std::nullopt},
        {std::string("ok\0/../y", 8), std::nullopt},
        {"a..b/c..", "a..b/c.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = safe_entry_path(c.name);
        // Must be fatal: the next check dereferences c.path whenever got holds a value, which is
        // valid only if both agree.
        ASSERT_EQ(got.has_value(), c.path.has_value());
        if (got) { EXPECT_EQ(got->generic_string(), *c.path); }
    }
}

// The extension is taken from the last path component and needs a stem before the dot:
// dir.v2/tool.Exe is an exe, while .zip, a bare zip and a.zip/.. have no zip extension.
TEST(EntryNames, ExtensionsAndPlainNames) {
    EXPECT_TRUE(has_extension_ci("Emu-1.2.ZIP", "zip"));
    EXPECT_TRUE(has_extension_ci("dir.v2/tool.Exe", "exe"));
    EXPECT_TRUE(has_extension_ci("x.7Z", "7z"));
    EXPECT_FALSE(has_extension_ci(".zip", "zip"));
    EXPECT_FALSE(has_extension_ci("a.zip/..", "zip"));
    EXPECT_FALSE(has_extension_ci("a.zipx", "zip"));
    EXPECT_FALSE(has_extension_ci("zip", "zip"));
    // Names for a file stored as it is must be a single component, so separators of both kinds,
    // the dot names and an embedded NUL are refused. The length 3 keeps the byte after the NUL in
    // the string.
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("a\\b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(safe_plain_file_name(bad));
    }
    EXPECT_TRUE(safe_plain_file_name("tool.bin"));
}

// An archive extension in the name beats the hint: emu.7z with the hint zip is still read as 7z.
// For an .exe or a name without extension the hint decides, in either letter case, and without a
// usable hint the body is stored unchanged under the asset name.
TEST_F(Install, WayFollowsNameAndHint) {
    const std::string zip = make_zip({file("in-zip.txt", "z")});
    const std::string seven = make_7z({file("in-7z.txt", "s")});
    // Filler in front of the 7z data plays the part of an executable stub. Its length is the
    // offset at which the archive must be found, so 123456 here has to match the offset in the log
    // check below.
    std::string junk(123456, 'M');
    const struct {
        std::string asset, extract, body;
        std::set<std::string> expect;
    } cases[] = {
        {"Emu-1.2.ZIP", "", zip, {"in-zip.txt"}},
        {"emu.7z", "zip", seven, {"in-7z.txt"}},
        {"tool.exe", "zip", zip, {"in-zip.txt"}},
        {"tool.exe", "", zip, {"tool.exe"}},
        {"tool.exe", "7Z", junk + seven, {"in-7z.txt"}},
        {"tool.exe", "7z", junk, {"tool.exe"}},
        {"payload", "ZIP", zip, {"in-zip.txt"}},
        {"payload", "7z", seven, {"in-7z.txt"}},
        {"payload", "", zip, {"payload"}},
        {"Notes.TXT", "other", "hello", {"Notes.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset + " / " + c.extract);
        // An install leaves files that its archive does not hold, so without this the previous
        // case's files would show up in the next tree.
        fs::remove_all(dest_);
        vlm::log::ScopedCapture log;
        ASSERT_TRUE(install_downloaded_file(c.body, c.asset, c.extract, dest_, false));
        EXPECT_EQ(tree(dest_), c.expect);
        // The asset's own name appears in the expected set only when the body is stored whole, so
        // this compares bytes for those cases and skips the unpacked ones.
        if (c.expect.contains(c.asset)) { EXPECT_EQ(slurp(dest_ / c.asset), c.body); }
        // The two .exe cases with a 7z hint are told apart by the letter case of the hint alone:
        // "7Z" marks the one with an embedded archive, "7z" the one without. Changing either
        // spelling in the table silently drops its log check.
        if (c.asset == "tool.exe" && c.extract == "7Z") { EXPECT_TRUE(log.sink().contains("offset 7z = 123456")); }
        if (c.asset == "tool.exe" && c.extract == "7z") {
            EXPECT_TRUE(log.sink().contains(".exe sin firma 7z — extrayendo como binario"));
        }
    }
}

// For a zip the single top folder goes only when the flag is set and nothing else lies at the top;
// one readme.txt beside it keeps the folder. A 7z is unwrapped even without the flag, and a lone
// top-level file is not mistaken for a folder to remove.
TEST_F(Install, TopFolderRemoval) {
    const std::string wrapped = make_zip({folder("Emu/"), file("Emu/emu.bin", "e"), folder("Emu/cfg/"),
                                          file("Emu/cfg/a.ini", "a")});
    const std::string with_readme = make_zip({folder("Emu/"), file("Emu/emu.bin", "e"), file("readme.txt", "r")});
    const std::string seven_wrapped = make_7z({folder("Top"), file("Top/x.bin", "x")});
    const std::string seven_single = make_7z({file("only.bin", "o")});
    const struct {
        const char* label;
        std::string asset, body;
        bool strip;
        std::set<std::string> expect;
    } cases[] = {
        {"zip stripped", "e.zip", wrapped, true, {"emu.bin", "cfg/", "cfg/a.ini"}},
        {"zip kept", "e.zip", wrapped, false, {"Emu/", "Emu/emu.bin", "Emu/cfg/", "Emu/cfg/a.ini"}},
        {"zip with a top file", "e.zip", with_readme, true, {"Emu/", "Emu/emu.bin", "readme.txt"}},
        {"7z unwrapped without the flag", "e.7z", seven_wrapped, false, {"x.bin"}},
        {"7z single file", "e.7z", seven_single, true, {"only.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dest_);
        ASSERT_TRUE(install_downloaded_file(c.body, c.asset, "", dest_, c.strip));
        EXPECT_EQ(tree(dest_), c.expect);
    }
}

// Hostile names and links in both formats: only the good file lands,
// nothing appears beside or above the destination.
TEST_F(Install, HostileEntriesStayInside) {
    // Bad entries are mixed with good ones because the install must skip them one by one and still
    // succeed. sub/after.txt follows a link in the same folder, which shows that a skipped link
    // neither stops the entries after it nor spoils the folder they share.
    const std::vector<Entry> hostile = {
        file("../x", "up"),         file("/abs", "abs"),          file("C:\\drive", "d"),
        file("a\\..\\..\\x", "up"), file("good.txt", "good"),      symlink("link", "/etc/passwd"),
        symlink("sub/l", "../../"), file("sub/after.txt", "after"),
    };
    // Only the zip gets the NUL entry; the 7z case is built from the list without it. The explicit
    // length 10 carries the bytes after the NUL into the archive.
    std::vector<Entry> with_nul = hostile;
    with_nul.push_back(file(std::string("n\0/../../z", 10), "nul"));
    const struct {
        const char* asset;
        std::string body;
    } cases[] = {{"h.zip", make_zip(with_nul)}, {"h.7z", make_7z(hostile)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        // Clears the parents too, because the check further down lists the whole scratch root and
        // not just the destination.
        fs::remove_all(root() / "prog");
        vlm::log::ScopedCapture log;
        ASSERT_TRUE(install_downloaded_file(c.body, c.asset, "", dest_, false));
        // The reader ends a name at its NUL, so that entry lands as "n".
        std::set<std::string> expect = {"good.txt", "sub/", "sub/after.txt"};
        // Building a std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        if (c.asset == std::string("h.zip")) expect.insert("n");
        EXPECT_EQ(tree(dest_), expect);
        // The full tree below the root is the expected entries plus the three folders that lead to
        // them. A ../x that was followed would appear as prog/Emulators/x and break the equality.
        std::set<std::string> everything = {"prog/", "prog/Emulators/"};
        for (const auto& p : expect) everything.insert("prog/Emulators/Emu/" + p);
        everything.insert("prog/Emulators/Emu/");
        EXPECT_EQ(tree(root()), everything);
        // Links and unsafe names are skipped for different reasons with different messages, so
        // both must have been logged.
        EXPECT_TRUE(log.sink().contains("Entrada omitida (enlace o archivo especial)"));
        EXPECT_TRUE(log.sink().contains("Entrada fuera del destino omitida"));
    }
}

// Broken or oversized archives fail, leaving an existing destination as
// it was and creating none where there was none.
TEST_F(Install, FailuresLeaveTheDestinationAsItWas) {
    // Three MiB of one repeated byte packs far tighter than 200 to 1, so this entry trips the
    // ratio limit under the default size caps.
    const std::string big(3 << 20, '\0');
    // Bytes that do not compress: the size caps, not the ratio, refuse them.
    std::string noise(3 << 20, '\0');
    // The fixed seed gives the same bytes on each run. The unsigned arithmetic wraps by
    // definition, and the shift keeps the top eight bits, since the low bits of such a generator
    // repeat after short periods.
    std::uint32_t seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    // 64 entries of 256 KiB each: none past the per-entry floor, 16 MiB together.
    std::vector<Entry> small_entries;
    for (int i = 0; i < 64; ++i) small_entries.push_back(file("part" + std::to_string(i), std::string(256 << 10, '\0')));
    // The two files unpack to 5 + 5000 = 5005 bytes. That single pair therefore exceeds the
    // 4000-byte total, the one-entry limit and the 2000 bytes left above the margin, depending on
    // which limits a case applies.
    const std::string zip = make_zip({file("a.txt", "new a"), file("b.txt", std::string(5000, 'b'))});
    const std::string seven = make_7z({file("a.txt", "new a"), file("b.txt", std::string(5000, 'b'))});
    ExtractLimits tight;
    // 1 << 20 is the 1048576 quoted in the expected message; the 3 MiB noise entry is past it.
    tight.max_entry_bytes = 1 << 20;
    ExtractLimits small_total;
    small_total.max_total_bytes = 4000;
    ExtractLimits few;
    few.max_entries = 1;
    // The volume has the margin and 2000 bytes more free.
    ExtractLimits nearly_full;
    // The lambda holds a reference to this local, and the copy of the limits stored in the table
    // keeps that reference. nearly_full must therefore outlive the loop below. The reported free
    // space is the default margin plus 2000 bytes, which the message shows as 256 MiB, while the
    // 5005 bytes needed are shown rounded up to 1 MiB.
    nearly_full.free_bytes = [&](const fs::path&) -> std::optional<std::uint64_t> {
        return nearly_full.keep_free_bytes + 2000;
    };
    const struct {
        const char* label;
        std::string asset, body;
        ExtractLimits limits;
        const char* error;
    } cases[] = {
        {"one entry past the cap", "b.zip", make_deflated_zip({file("ok.txt", "x"), file("bomb", noise)}), tight,
         "la entrada supera 1048576 bytes"},
        {"7z entry past the cap", "b.7z", make_7z({file("bomb", noise)}), tight, "la entrada supera"},
        {"total past the cap", "t.zip", zip, small_total, "el contenido descomprimido supera 4000 bytes"},
        {"too many entries", "n.7z", seven, few, "más de 1 entradas"},
        {"past the free space", "t.zip", zip, nearly_full,
         "el contenido descomprimido ocupa 1 MiB y quedan 256 MiB libres (se dejan 256 MiB libres)"},
        {"a zip entry packed too tightly", "r.zip", make_deflated_zip({file("bomb", big)}), {},
         "bomb: la entrada se descomprime más de 200 veces su tamaño"},
        {"a 7z entry packed too tightly", "r.7z", make_7z({file("bomb", big)}), {}, "se descomprime más de 200 veces"},
        {"many small zip entries packed too tightly", "m.zip", make_deflated_zip(small_entries), {},
         "el archivo comprimido se descomprime más de 200 veces su tamaño"},
        {"many small 7z entries packed too tightly", "m.7z", make_7z(small_entries), {},
         "el archivo comprimido se descomprime más de 200 veces su tamaño"},
        {"truncated zip", "c.zip", zip.substr(0, zip.size() / 2), {}, ""},
        {"truncated 7z", "c.7z", seven.substr(0, seven.size() - 20), {}, ""},
        {"not an archive", "c.zip", "definitely not a zip file", {}, ""},
    };
    // Each case runs once with no destination and once over an existing one, because leaving a
    // folder untouched and not creating one are separate promises.
    for (bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (existing ? " over an install" : ""));
            fs::remove_all(root() / "prog");
            if (existing) {
                fs::create_directories(dest_);
                // The same name is in the archives built from a.txt, so moving even one file
                // before the failure would turn "old a" into "new a".
                ASSERT_TRUE(vlm::write_file_atomic(dest_ / "a.txt", "old a"));
            }
            InstallOptions options;
            options.limits = c.limits;
            auto r = install_downloaded_file(c.body, c.asset, "", dest_, false, options);
            ASSERT_FALSE(r);
            // The expected text is a fragment looked up anywhere in the message, so a case can
            // leave out an entry name or trailing figures.
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            if (existing) {
                EXPECT_EQ(tree(dest_), (std::set<std::string>{"a.txt"}));
                EXPECT_EQ(slurp(dest_ / "a.txt"), "old a");
            } else {
                EXPECT_FALSE(fs::exists(dest_));
            }
            // No staging folder is left behind.
            const std::set<std::string> kept =
                existing ? std::set<std::string>{"Emu/", "Emu/a.txt"} : std::set<std::string>{};
            EXPECT_EQ(tree(dest_.parent_path()), kept);
        }
    }
}

// An install merges into the folder. cfg/user.ini came from the first archive and saves.dat from
// the user; neither is in the second archive, and both stay. The second archive wraps its files in
// Emu, which is removed, so emu.bin lands on the old one.
TEST_F(Install, SecondInstallReplacesOnlyWhatTheArchiveHolds) {
    ASSERT_TRUE(install_downloaded_file(make_zip({file("emu.bin", "v1"), file("cfg/user.ini", "mine")}), "e.zip", "",
                                        dest_, false));
    ASSERT_TRUE(vlm::write_file_atomic(dest_ / "saves.dat", "user data"));
    ASSERT_TRUE(install_downloaded_file(make_7z({folder("Emu"), file("Emu/emu.bin", "v2"), file("Emu/new.dll", "n")}),
                                        "e.7z", "", dest_, false));
    EXPECT_EQ(tree(dest_), (std::set<std::string>{"emu.bin", "new.dll", "cfg/", "cfg/user.ini", "saves.dat"}));
    EXPECT_EQ(slurp(dest_ / "emu.bin"), "v2");
    EXPECT_EQ(slurp(dest_ / "cfg/user.ini"), "mine");
    EXPECT_EQ(slurp(dest_ / "saves.dat"), "user data");
    // The parent's tree repeats each destination entry under Emu/ and adds Emu/ itself, hence
    // exactly one more. A leftover staging folder would raise the count.
    EXPECT_EQ(tree(dest_.parent_path()).size(), tree(dest_).size() + 1);  // no staging left
}

// A reinstall over a configured emulator: the file the user changed is
// kept byte for byte and the archive's copy written beside it, a file that
// no install put there is kept the same way unless it already holds the
// archive's bytes, and the result says which were kept.
TEST_F(Install, AReinstallKeepsTheFilesTheUserChanged) {
    // This first install sets the baseline: a later one can tell that mame.ini was changed since,
    // while mame and ini/ui.ini still hold what was installed and may be replaced.
    ASSERT_TRUE(install_downloaded_file(make_zip({file("mame", "v1"), file("mame.ini", "rompath roms\n"),
                                                  file("ini/ui.ini", "ui v1")}),
                                        "m.zip", "", dest_, false));
    const std::string users = "rompath /home/me/roms\njoystick 1\n";
    ASSERT_TRUE(vlm::write_file_atomic(dest_ / "mame.ini", users));
    // These two files come from no install. hash.xml differs from the archive's copy and must be
    // kept, while plugin.ini already has the same bytes, so there is nothing to keep beside it.
    ASSERT_TRUE(vlm::write_file_atomic(dest_ / "hash.xml", "the user's own"));
    ASSERT_TRUE(vlm::write_file_atomic(dest_ / "plugin.ini", "same bytes"));
    auto r = install_downloaded_file(make_zip({file("mame", "v2"), file("mame.ini", "rompath roms\n# v2\n"),
                                               file("ini/ui.ini", "ui v2"), file("hash.xml", "archive's"),
                                               file("plugin.ini", "same bytes")}),
                                     "m.zip", "", dest_, false);
    ASSERT_TRUE(r) << r.error();
    // The list names the kept files, not the .new copies, and the comparison depends on order.
    // plugin.ini is missing because its bytes matched.
    EXPECT_EQ(r->kept_beside, (std::vector<std::string>{"hash.xml", "mame.ini"}));
    EXPECT_EQ(slurp(dest_ / "mame.ini"), users);
    EXPECT_EQ(slurp(dest_ / "mame.ini.new"), "rompath roms\n# v2\n");
    EXPECT_EQ(slurp(dest_ / "hash.xml"), "the user's own");
    EXPECT_EQ(slurp(dest_ / "hash.xml.new"), "archive's");
    EXPECT_EQ(slurp(dest_ / "mame"), "v2");
    EXPECT_EQ(slurp(dest_ / "ini/ui.ini"), "ui v2");
    EXPECT_FALSE(fs::exists(dest_ / "plugin.ini.new"));
    // The next reinstall replaces the copies beside them, which are its own.
    r = install_downloaded_file(make_zip({file("mame", "v3"), file("mame.ini", "v3 ini")}), "m.zip", "", dest_, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(slurp(dest_ / "mame.ini"), users);
    // Had the installer treated its own .new file as a user's file, this would still hold the v2
    // text.
    EXPECT_EQ(slurp(dest_ / "mame.ini.new"), "v3 ini");
    EXPECT_EQ(slurp(dest_ / "mame"), "v3");
}

// An install over an emulator's folder stopped at each change it makes:
// after what the next start does, the folder is the old or the new one
// whole, the user's changed file untouched, and no staging is left.
TEST_F(Install, KilledAtEveryStepAReinstallLeavesTheOldOrTheNewFolderWhole) {
    // The versions differ in content and in plugins/new.lua, which exists only in v2, so a
    // half-applied update matches neither snapshot.
    const std::string v1 = make_zip({file("mame", "v1"), file("mame.ini", "ini v1"), file("ini/ui.ini", "ui v1")});
    const std::string v2 = make_zip({file("mame", "v2"), file("mame.ini", "ini v2"), file("ini/ui.ini", "ui v2"),
                                     file("plugins/new.lua", "new")});
    // Maps relative paths to contents. Because tree leaves out the record and the lock, two
    // folders compare equal even if that bookkeeping differs.
    const auto snapshot = [&] {
        std::map<std::string, std::string> out;
        for (const auto& rel : tree(dest_)) out[rel] = rel.ends_with("/") ? "" : slurp(dest_ / rel);
        return out;
    };
    // Rebuilds the starting point from nothing, so the outcome of one round cannot leak into the
    // next: v1 installed, then mame.ini edited by the user.
    const auto prepare = [&] {
        fs::remove_all(root() / "prog");
        ASSERT_TRUE(install_downloaded_file(v1, "m.zip", "", dest_, false));
        ASSERT_TRUE(vlm::write_file_atomic(dest_ / "mame.ini", "the user's"));
    };
    // Both reference snapshots come from real uninterrupted installs, so new_folder already
    // includes the mame.ini.new that is written beside the user's file.
    prepare();
    const auto old_folder = snapshot();
    ASSERT_TRUE(install_downloaded_file(v2, "m.zip", "", dest_, false));
    const auto new_folder = snapshot();
    ASSERT_NE(old_folder, new_folder);
    int kills = 0, old_seen = 0, new_seen = 0;
    // Round n kills the child at its nth reported change. When an install has N changes, round N +
    // 1 runs to the end and leaves the loop; the bound of 100 just keeps the loop finite.
    for (int stop = 1; stop < 100; ++stop) {
        SCOPED_TRACE("stopped at change " + std::to_string(stop));
        prepare();
        // The install runs in a child so that SIGKILL ends it with no destructor or cleanup run,
        // while the test process lives on to inspect the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit with the install's result, so it does not return into
        // gtest, run exit handlers or flush output buffers copied from the parent.
        if (child == 0) {
            InstallOptions options;
            options.on_step = [stop, count = 0](std::string_view) mutable {
                if (++count == stop) ::raise(SIGKILL);
            };
            ::_exit(install_downloaded_file(v2, "m.zip", "", dest_, false, options) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        kills += killed;
        // The next start.
        (void)vlm::install::finish_interrupted_update(dest_);
        (void)remove_dead_staging(dest_.parent_path());
        // Taken after the interrupted update was finished and dead staging removed, since the
        // old-or-new promise covers the folder as the next start leaves it, not as the kill left
        // it.
        const auto after = snapshot();
        const bool is_old = after == old_folder, is_new = after == new_folder;
        EXPECT_TRUE(is_old || is_new) << ::testing::PrintToString(after);
        old_seen += is_old;
        new_seen += is_new;
        EXPECT_EQ(slurp(dest_ / "mame.ini"), "the user's");
        EXPECT_EQ(tree(dest_.parent_path()).size(), tree(dest_).size() + 1) << "no staging left";
        // No kill means the install made fewer changes than stop, so each stopping point has been
        // tried. The child must then have succeeded.
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            break;
        }
    }
    // Guards against a test that proves nothing: at least nine stops must have happened, and both
    // the old and the new folder must have been seen.
    EXPECT_GT(kills, 8);
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

// A link planted in the destination is replaced, never written through.
TEST_F(Install, LinksInTheDestinationAreNotFollowed) {
    const fs::path outside = root() / "outside.txt";
    ASSERT_TRUE(vlm::write_file_atomic(outside, "keep"));
    fs::create_directories(dest_);
    // One link stands in for a file and one for a folder. If they were followed, emu.bin would
    // overwrite outside.txt and cfg/a.ini would appear as a.ini in the scratch root.
    fs::create_symlink(outside, dest_ / "emu.bin");
    fs::create_symlink(root(), dest_ / "cfg");
    auto r = install_downloaded_file(make_zip({file("emu.bin", "v2"), file("cfg/a.ini", "a")}), "e.zip", "", dest_,
                                     false);
    EXPECT_FALSE(r);  // the folder link is refused before anything moves
    // The archive also holds emu.bin, yet its link is still in place: the refusal of cfg stops the
    // whole install, not just the entry under it.
    EXPECT_TRUE(fs::is_symlink(dest_ / "emu.bin"));
    EXPECT_EQ(slurp(outside), "keep");
    EXPECT_FALSE(fs::exists(root() / "a.ini"));
    // Without an entry under cfg the install goes through. The link itself is replaced by a
    // regular file, and its target keeps its content.
    ASSERT_TRUE(install_downloaded_file(make_zip({file("emu.bin", "v2")}), "e.zip", "", dest_, false));
    EXPECT_FALSE(fs::is_symlink(dest_ / "emu.bin"));
    EXPECT_EQ(slurp(dest_ / "emu.bin"), "v2");
    EXPECT_EQ(slurp(outside), "keep");
}

TEST_F(Install, PlainNamesThatLeaveTheFolderAreRefused) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(install_downloaded_file("data", bad, "", dest_, false));
    }
    // Not even the destination's parent folders exist, so a bad name is refused before anything is
    // created.
    EXPECT_EQ(tree(root()), (std::set<std::string>{}));
}

TEST_F(Install, CancelBeforeTheMoveLeavesNothing) {
    // The flag is set before the call, and options holds a pointer to it, so it has to stay alive
    // for the whole install.
    CancelFlag cancel{true};
    InstallOptions options;
    options.cancel = &cancel;
    auto r = install_downloaded_file(make_zip({file("a", "a")}), "a.zip", "", dest_, false, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Descarga cancelada");
    EXPECT_FALSE(fs::exists(dest_));
}

// Three archives of many one-byte files unpacked at once into a 64 MiB
// volume: each entry takes a block, so together they need more than the
// volume has; they stop with the margin still free and say why.
TEST_F(Install, ConcurrentUnpackingsOnASmallVolumeStopWithTheMarginLeft) {
    vlm_testing::ScratchMount volume(64 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    // A failed query counts as zero free bytes, which fails the margin check below instead of
    // hiding the problem.
    const auto free_bytes = [&] { return vlm::platform::system_disk_space().free_bytes(volume.path()).value_or(0); };
    std::vector<Entry> ones;
    // With 4 KiB blocks 6000 files take about 23.4 MiB, so three archives need about 70 MiB where
    // 64 - 16 = 48 MiB may be used. At least one must stop.
    for (int i = 0; i < 6000; ++i) ones.push_back(file("f" + std::to_string(i), "x"));
    const std::string zip = make_zip(ones);
    InstallOptions options;
    // The default margin of 256 MiB is larger than this whole volume and would refuse each archive
    // from the outset.
    options.limits.keep_free_bytes = 16u << 20;

    std::atomic<bool> done{false};
    // Needs no atomic: the watching thread alone touches it while running, and the test reads it
    // after joining that thread.
    std::uint64_t least_free = UINT64_MAX;
    std::thread watch([&] {
        while (!done) {
            least_free = std::min(least_free, free_bytes());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Sized up front, so each job writes its own element and the vector does not reallocate while
    // the threads run.
    std::vector<Outcome> results(3);
    std::vector<std::thread> jobs;
    for (int i = 0; i < 3; ++i)
        jobs.emplace_back([&, i] {
            results[i] = install_downloaded_file(zip, "ones.zip", "", volume.path() / "Emulators" / ("E" + std::to_string(i)),
                                                 false, options);
        });
    // The jobs are joined before the watcher is told to stop, so its samples cover the whole time
    // they write.
    for (auto& j : jobs) j.join();
    done = true;
    watch.join();
    int stopped = 0;
    for (const auto& r : results) {
        // A success is fine here; what matters is that those that fail give lack of space as the
        // reason.
        if (r) continue;
        ++stopped;
        EXPECT_NE(r.error().find("Espacio en disco insuficiente: "), std::string::npos) << r.error();
    }
    EXPECT_GE(stopped, 1);
    // Allows a dip of 256 KiB below the 16 MiB margin, so the lowest accepted sample is 16515072
    // bytes.
    EXPECT_GE(least_free, (16u << 20) - (256u << 10)) << "the margin stayed free while they wrote";
    for (const auto& e : fs::directory_iterator(volume.path() / "Emulators"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vlm_extract_")) << e.path();
}

// Three unpackings at once where two fit the volume: each holds its whole
// unpacked size before it writes, so the two that got their room install,
// and the third waits for them and then fails on its own, saying it does
// not fit; in every round.
TEST_F(Install, OfThreeUnpackingsAtOnceTheTwoThatFitInstall) {
    vlm_testing::ScratchMount volume(64 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    // 1500 one-byte files: 1500 blocks, about 6 MiB each on the volume.
    std::vector<Entry> ones;
    for (int i = 0; i < 1500; ++i) ones.push_back(file("f" + std::to_string(i), "x"));
    const std::string zip = make_zip(ones);
    // The margin set below is 64 - 15 = 49 MiB, which leaves 15 MiB for files: two archives take
    // about 12 MiB, three would take about 18.
    InstallOptions options;
    // Room for two and a half above the margin.
    options.limits.keep_free_bytes = (64u << 20) - (15u << 20);
    // Which two get their room depends on thread timing, so the race is repeated. The winners may
    // change between rounds, but their number may not.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Outcome> results(3);
        std::vector<std::thread> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.emplace_back([&, i] {
                results[i] = install_downloaded_file(zip, "ones.zip", "",
                                                     volume.path() / "Emulators" / ("E" + std::to_string(i)), false,
                                                     options);
            });
        for (auto& j : jobs) j.join();
        int installed = 0;
        for (int i = 0; i < 3; ++i) {
            const fs::path dest = volume.path() / "Emulators" / ("E" + std::to_string(i));
            if (results[i]) {
                ++installed;
                // The archive is flat and the record is not counted, so a complete install shows
                // exactly its 1500 files.
                EXPECT_EQ(tree(dest).size(), 1500u);
            } else {
                // The size is counted in blocks, not in bytes of content: 1500 files of one byte
                // at 4 KiB each are 5.86 MiB, shown as 6 MiB.
                EXPECT_TRUE(results[i].error().starts_with("Espacio en disco insuficiente: el contenido descomprimido "
                                                           "ocupa 6 MiB"))
                    << results[i].error();
                EXPECT_FALSE(fs::exists(dest));
            }
        }
        EXPECT_EQ(installed, 2);
        // Gives the volume its room back; with two installs left in place the next round could not
        // fit two more.
        fs::remove_all(volume.path() / "Emulators");
    }
}

// Cancel while an archive of many files unpacks: the unpacking ends within
// a second and nothing is left beside the destination.
TEST_F(Install, CancelDuringTheUnpackingEndsItWithinASecondAndLeavesNothing) {
    std::vector<Entry> many;
    // Spreads the files over 100 folders of 2000 each; number 12345, for instance, becomes
    // d45/f12345. The entry limit is raised above 200,000 below so that the cancel, and not that
    // limit, ends the unpacking.
    for (int i = 0; i < 200'000; ++i) many.push_back(file("d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x"));
    const std::string zip = make_zip(many);
    CancelFlag cancel{false};
    InstallOptions options;
    options.cancel = &cancel;
    options.limits.max_entries = 300'000;
    std::chrono::steady_clock::time_point cancelled_at;
    // Atomic because the loop below polls it while the job may be storing it. The result needs no
    // such care, as it is read after the join.
    std::atomic<std::chrono::steady_clock::time_point> ended_at{};
    Outcome result;
    std::thread job([&] {
        result = install_downloaded_file(zip, "many.zip", "", dest_, false, options);
        ended_at = std::chrono::steady_clock::now();
    });
    // Once the unpacking is well under way.
    const auto unpacked_so_far = [&] {
        // Counts entries beside the destination, where the unpacking stages its files, and stops
        // at 200 to keep the poll short. The error_code forms are needed because the folder may
        // not exist yet and may change during the walk; an error ends the count instead of
        // throwing.
        std::size_t n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dest_.parent_path(), ec), end; !ec && it != end && n < 200; it.increment(ec))
            ++n;
        return n;
    };
    // A nonzero end time means the install has already returned, so an early failure ends the wait
    // instead of leaving it looping forever.
    while (unpacked_so_far() < 200 && !ended_at.load().time_since_epoch().count())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Read before the flag is set, so the measured time includes the whole reaction. ended_at is
    // stored after the install returns, so removing the staged files counts towards the second
    // too.
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
    job.join();
    // Must be fatal, because reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(result) << "the unpacking ended before the cancel";
    EXPECT_EQ(result.error(), "Descarga cancelada");
    EXPECT_LT(ended_at.load() - cancelled_at, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(dest_));
    EXPECT_EQ(tree(dest_.parent_path()), std::set<std::string>{});
}

// What a killed process left beside its destinations goes at the next
// start; what running processes stage stays.
TEST_F(Install, StagingOfDeadProcessesIsRemovedAtTheNextStart) {
    // Yields the id of a process that has ended. The waitpid matters: until the child is reaped it
    // keeps its entry in the process table and would still look present.
    const pid_t gone = [] {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }();
    const fs::path folder = root() / "prog" / "Emulators";
    const std::string dead = std::to_string(gone), mine = std::to_string(::getpid());
    // The owner's process id in the name decides. Folders and files of the dead process go; those
    // of this process and of its parent, both running, stay. A staging name without an id and an
    // ordinary folder are left alone.
    const struct {
        std::string name;
        bool folder, removed;
    } cases[] = {
        {".vlm_extract_" + dead + "_AbC123", true, true},
        {".vlm_download_" + dead + "_AbC123", true, true},
        {".vlm_plain_" + dead + "_AbC123", false, true},
        {".vlm_extract_" + mine + "_AbC123", true, false},
        {".vlm_download_" + std::to_string(::getppid()) + "_AbC123", true, false},
        {".vlm_extract_AbC123", true, false},
        {"MAME", true, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            fs::create_directories(folder / c.name / "t");
            // The folder is not empty, so its removal has to be recursive.
            ASSERT_TRUE(vlm::write_file_atomic(folder / c.name / "t" / "body", "x"));
        } else {
            ASSERT_TRUE(vlm::write_file_atomic(folder / c.name, "x"));
        }
    }
    // Three rows of the table are marked removed. The count is of staging entries, not of the
    // files inside them.
    EXPECT_EQ(remove_dead_staging(folder), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    // Ties the names in the table to the ones the updater makes: base name, process id,
    // underscore.
    EXPECT_EQ(staging_prefix(".vlm_extract_"), ".vlm_extract_" + mine + "_");
}

}  // namespace
}  // namespace vlm_desktop::updater
