/*
 * Checks the smaller platform services, from locale and system version to disk room, instance
 * locks, screenshots and processor count. Rules that need no system are run over tables of cases
 * or through fakes, while the rest work on real files, sockets and processes in a temporary
 * folder. What a test changes for the whole process, such as environment variables or processor
 * affinity, is put back at its end. The lock tests fork a child as the first holder and use two
 * pipes to fix the order: the child claims, the parent tries, then the child may end.
 */
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/log.h"
#include "common/testing/wait.h"
#include "platform/disk_space.h"
#include "platform/executable.h"
#include "platform/frame_capture.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/processors.h"
#include "platform/single_instance.h"
#include "platform/testing/locale_fake.h"
#include "platform/testing/disk_space_fake.h"
#include "platform/testing/executable_fake.h"

namespace fs = std::filesystem;
using namespace vlm::platform;

namespace {

// A private folder per test, removed afterwards.
class TempDir {
public:
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and it
    // creates the folder with access for its owner only. Tests declare this object before their
    // guards: locals are destroyed in reverse order, so a guard lets go before its folder is
    // removed.
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-platform-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or with nullptr removes) an environment variable until the end of
// the scope, so later tests in the same process see the old value.
class ScopedEnv {
public:
    // The old value is copied before the change, as the text getenv points to may not survive it.
    // An empty old_ means the variable was not set, which differs from set but empty.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(Executable, FolderOfRunningTestProgram) {
    auto path = executable_path();
    ASSERT_TRUE(path.has_value()) << path.error().chain();
    EXPECT_TRUE(path->is_absolute());
    // Compares the files themselves and not their spelling, so a path that goes through a link
    // would pass as well.
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
    EXPECT_EQ(executable_folder(), path->parent_path());
}

TEST(Executable, FolderFallsBackToCurrentFolder) {
    // An unknown path and a bare program name, which has no parent folder, both give ".", so the
    // caller never gets an empty folder.
    EXPECT_EQ(FakeExecutableLocator(vlm::fail("no path")).executable_folder(), fs::path("."));
    EXPECT_EQ(FakeExecutableLocator(fs::path("vlm_vizodu")).executable_folder(), fs::path("."));
    EXPECT_EQ(FakeExecutableLocator(fs::path("/opt/vlm/vlm_vizodu")).executable_folder(), fs::path("/opt/vlm"));
}

TEST(Locale, EffectiveNameFollowsPrecedence) {
    // The first of the three values that is neither missing nor empty wins: with "" in first
    // place, "fr_FR" is taken although "it_IT" is set too.
    EXPECT_EQ(effective_locale_name("de_DE.UTF-8", "fr_FR", "it_IT"), "de_DE.UTF-8");
    EXPECT_EQ(effective_locale_name("", "fr_FR", "it_IT"), "fr_FR");
    EXPECT_EQ(effective_locale_name(std::nullopt, std::nullopt, "it_IT"), "it_IT");
    EXPECT_EQ(effective_locale_name(std::nullopt, "", ""), "");
}

TEST(Locale, LanguageNumbersAndCodes) {
    struct Case {
        const char* locale;
        LocaleLanguage language;
        int number;
        const char* code;
    };
    // Only the language part counts, in either case of letters: "DE_at" is German. It has to match
    // whole, so "est_EE" is not taken for Spanish because it begins with "es". A language without
    // an interface of its own gets English, number 1.
    const Case cases[] = {
        {"es_ES.UTF-8", LocaleLanguage::Spanish, 0, "es"},
        {"es_AR", LocaleLanguage::Spanish, 0, "es"},
        {"en_GB.UTF-8", LocaleLanguage::English, 1, "en"},
        {"pt_BR.UTF-8", LocaleLanguage::Portuguese, 2, "pt"},
        {"pt", LocaleLanguage::Portuguese, 2, "pt"},
        {"DE_at", LocaleLanguage::German, 3, "de"},
        {"fr_CA@euro", LocaleLanguage::French, 4, "fr"},
        {"it_CH.ISO-8859-1", LocaleLanguage::Italian, 5, "it"},
        // Polish has start-up texts but no interface of its own.
        {"pl_PL.UTF-8", LocaleLanguage::Polish, 1, "en"},
        {"sv_SE.UTF-8", LocaleLanguage::Other, 1, "en"},
        {"C.UTF-8", LocaleLanguage::Other, 1, "en"},
        {"POSIX", LocaleLanguage::Other, 1, "en"},
        {"", LocaleLanguage::Other, 1, "en"},
        {"est_EE", LocaleLanguage::Other, 1, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        auto language = FakeLocaleSource(c.locale).language();
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(interface_language_number(language), c.number);
        EXPECT_EQ(interface_language_code(language), c.code);
    }
}

TEST(Locale, ReadsTheEnvironment) {
    // An empty LC_ALL keeps the value of the surrounding environment from overriding the two
    // variables under test.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    {
        // LC_MESSAGES goes before LANG while this scope lasts. It is then removed altogether
        // below, so that LANG decides, whatever the environment held before.
        ScopedEnv messages("LC_MESSAGES", "pt_PT.UTF-8");
        EXPECT_EQ(user_locale_language(), LocaleLanguage::Portuguese);
    }
    ScopedEnv messages("LC_MESSAGES", nullptr);
    EXPECT_EQ(user_locale_language(), LocaleLanguage::German);
}

TEST(OsVersion, WindowsRule) {
    struct Case {
        OsVersion version;
        bool ok;
    };
    // The major number decides: 9.99.99999 fails in spite of its high minor and build numbers,
    // while 11.0.0 passes.
    const Case cases[] = {
        {{6, 1, 7601}, false},   // 7
        {{6, 3, 9600}, false},   // 8.1
        {{9, 99, 99999}, false},
        {{10, 0, 10240}, true},  // 10
        {{10, 0, 22631}, true},  // 11 still reports 10
        {{11, 0, 0}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_version_supported(c.version), c.ok) << c.version.major << "." << c.version.minor;
        EXPECT_EQ(os_check_passes(c.version), c.ok);
    }
    // A version that is not known passes, so the check only stops a system it can tell is too old.
    EXPECT_TRUE(os_check_passes(std::nullopt));
    EXPECT_TRUE(running_os_supported());
}

TEST(OsVersion, MessageInUserLanguage) {
    auto pl = unsupported_os_message("Velmora Vizodu", LocaleLanguage::Polish);
    EXPECT_EQ(pl.text,
              "Velmora Vizodu wymaga systemu Windows 10 lub nowszego (64 bity).\n"
              "Ta wersja systemu operacyjnego nie jest obsługiwana.");
    EXPECT_EQ(pl.caption, "Niezgodna wersja systemu Windows");

    // A language without its own texts gets the English ones, and the program's name is put in
    // front of them.
    auto sv = unsupported_os_message("Velmora", LocaleLanguage::Other);
    EXPECT_EQ(sv.text,
              "Velmora requires Windows 10 or later (64-bit).\n"
              "This version of the operating system is not supported.");
    EXPECT_EQ(sv.caption, "Incompatible Windows version");
    EXPECT_EQ(unsupported_os_message("Velmora", LocaleLanguage::English).caption, sv.caption);
    EXPECT_EQ(unsupported_os_message("Velmora", LocaleLanguage::Portuguese).caption, "Versão do Windows incompatível");
}

TEST(MessageBox, WithoutDisplayGoesToStream) {
    // Both variables have to go, as either one could lead to a window on the screen and leave the
    // stream empty.
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    std::ostringstream out;
    SdlMessageBox box(out);
    box.show_error("Velmora no pudo iniciar.\nDetalle", "Error al iniciar");
    // Caption and text are joined by a colon and closed with one newline; the line break inside
    // the text is kept.
    EXPECT_EQ(out.str(), "Error al iniciar: Velmora no pudo iniciar.\nDetalle\n");
}

TEST(DiskSpace, RealFolderAndMissingPath) {
    TempDir dir;
    auto free = system_disk_space().free_bytes(dir.path());
    ASSERT_TRUE(free.has_value()) << free.error().chain();
    EXPECT_GT(*free, 0u);
    // A path that does not exist is an error with the system's own reason, and not the free room
    // of its nearest existing parent.
    auto missing = system_disk_space().free_bytes(dir.path() / "missing" / "deeper");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().chain().find("No such file"), std::string::npos) << missing.error().chain();
}

TEST(DiskSpace, FakeUsesLongestMatchingMount) {
    FakeDiskSpace disk;
    disk.set("/", 100);
    disk.set("/media/games", 7);
    // Mounts match by whole folder names: "/media/games/roms" lies under "/media/games" and has 7
    // bytes, while "/media/gamesx" only shares its first letters and falls back to "/" with 100.
    EXPECT_EQ(disk.free_bytes("/media/games/roms").value(), 7u);
    EXPECT_EQ(disk.free_bytes("/media/gamesx").value(), 100u);
    EXPECT_FALSE(FakeDiskSpace().free_bytes("/x").has_value());
}

// Guards on one volume count what the others have reserved and not yet
// written; what a guard writes comes off its reservation, and a guard that
// goes gives the rest back.
TEST(DiskSpace, GuardsShareTheVolumesRoom) {
    TempDir dir;
    FakeDiskSpace disk;
    // The mount "/" covers any temporary folder, so all guards below draw on the same 1000 bytes.
    // The fake's figure stays at 1000 throughout, so each change comes from the guards' own
    // bookkeeping.
    disk.set("/", 1000);
    // What the other guards hold, as a new guard sees it: the room it
    // finds short of an impossible request.
    const auto reserved_room = [&](const std::filesystem::path& folder) -> std::uint64_t {
        // The probe keeps a margin of 1 and asks for the largest number there is. Adding the two
        // would wrap round to 0, so this also shows that the comparison does not overflow.
        RoomGuard probe(disk, folder, 1, 0);
        EXPECT_TRUE(probe.too_little_room(std::numeric_limits<std::uint64_t>::max()));
        // With 600 reserved elsewhere the probe finds 400 free, and 1000 - 400 gives the 600 back.
        // Had no shortage been noted, the result would be 0.
        return 1000 - probe.short_free().value_or(1000);
    };
    auto first = std::make_unique<RoomGuard>(disk, dir.path(), 100, 0);
    EXPECT_TRUE(first->reserve(600));
    EXPECT_EQ(reserved_room(dir.path()), 600u);
    RoomGuard second(disk, dir.path(), 100, 0);
    EXPECT_FALSE(second.reserve(400)) << "only 300 are left after the first and the margin";
    // The room reported is taken before the margin: 1000 - 600 = 400. What may be used is 400 -
    // 100 = 300, which is why 301 is too much and 300 still fits.
    EXPECT_EQ(second.short_free(), 400u);
    EXPECT_TRUE(second.too_little_room(301));
    EXPECT_FALSE(second.too_little_room(300));
    // A piece of the first's own comes off its reservation.
    EXPECT_FALSE(first->piece_refused(0, 200));
    // The 200 bytes come off the 600 reserved, so that they are not counted twice: once as written
    // and once as still to come.
    EXPECT_EQ(reserved_room(dir.path()), 400u);
    first.reset();
    EXPECT_EQ(reserved_room(dir.path()), 0u);
    // With the first guard gone, 1000 less the margin of 100 leaves exactly 900.
    EXPECT_TRUE(second.reserve(900));
}

TEST(SingleInstance, SecondCopyAsksFirstToRaise) {
    TempDir dir;
    LocalInstanceGuard first("VLMVizodu_SingleInstance_Mutex", dir.path());
    ASSERT_EQ(first.claim().value(), InstanceClaim::First);
    EXPECT_FALSE(first.take_raise_request());

    {
        LocalInstanceGuard second("VLMVizodu_SingleInstance_Mutex", dir.path());
        // A claim that finds another copy also leaves a raise request with it; the caller has
        // nothing more to send.
        EXPECT_EQ(second.claim().value(), InstanceClaim::AnotherRunning);
        EXPECT_FALSE(second.take_raise_request());
    }
    // The request outlives the copy that sent it, and reading it uses it up, so the next call
    // returns false.
    EXPECT_TRUE(first.take_raise_request());
    EXPECT_FALSE(first.take_raise_request());

    // Another program's name is not taken.
    LocalInstanceGuard other("Velmora_SingleInstance_Mutex", dir.path());
    EXPECT_EQ(other.claim().value(), InstanceClaim::First);
}

// A window waiting for its next event is woken by a later start, not by
// the next key or pointer move.
TEST(SingleInstance, ALaterStartWakesTheFirstCopy) {
    TempDir dir;
    LocalInstanceGuard first("app", dir.path());
    ASSERT_EQ(first.claim().value(), InstanceClaim::First);
    // Atomic, so that the callback may come on another thread than the one that waits.
    std::atomic<int> wakes{0};
    ASSERT_TRUE(first.wake_on_request([&] { ++wakes; }));
    // A second round shows that the callback stays in place after its first use. Waking does not
    // take the request, which is still there to be read once per start.
    for (int start = 1; start <= 2; ++start) {
        LocalInstanceGuard later("app", dir.path());
        EXPECT_EQ(later.claim().value(), InstanceClaim::AnotherRunning);
        EXPECT_TRUE(vlm::testing::wait_until([&] { return wakes.load() >= start; }, std::chrono::seconds(30)));
        EXPECT_TRUE(first.take_raise_request());
        EXPECT_FALSE(first.take_raise_request());
    }
}

TEST(SingleInstance, LockPassesOnWhenFirstEnds) {
    TempDir dir;
    {
        LocalInstanceGuard first("app", dir.path());
        ASSERT_EQ(first.claim().value(), InstanceClaim::First);
    }
    // A socket left behind by a copy that died is replaced.
    std::ofstream(dir.path() / "app.sock") << "stale";
    // The lock decides who is first, so a leftover at the socket's path does not count as a
    // running copy. The raise request that arrives below shows that a working socket took its
    // place.
    LocalInstanceGuard next("app", dir.path());
    ASSERT_EQ(next.claim().value(), InstanceClaim::First);
    LocalInstanceGuard later("app", dir.path());
    EXPECT_EQ(later.claim().value(), InstanceClaim::AnotherRunning);
    EXPECT_TRUE(next.take_raise_request());
}

TEST(SingleInstance, LockHeldByAnotherProcess) {
    TempDir dir;
    // The child writes to ready once it has claimed and then waits on done, so the lock is held
    // for the whole of the parent's attempt.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Built after the fork, so the lock belongs to the child alone. The child leaves through
        // _exit, which runs no destructors; otherwise its copy of dir would remove the folder
        // under the parent.
        LocalInstanceGuard holder("app", dir.path());
        // A claim that fails with an error is sent as 'n' too, so the parent stops at its check
        // and does not go on with no holder.
        char c = holder.claim().value_or(InstanceClaim::AnotherRunning) == InstanceClaim::First ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(holder.take_raise_request() ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    LocalInstanceGuard second("app", dir.path());
    EXPECT_EQ(second.claim().value(), InstanceClaim::AnotherRunning);
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // The child exits with 3 when no request reached it, which tells that case from a normal end.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first copy did not see the raise request";
}

TEST(SingleInstance, UnreachableFirstCopyStillRunsAndSaysWhy) {
    TempDir dir;
    fs::create_directory(dir.path() / "app.sock");  // the socket cannot take this path
    LocalInstanceGuard first("app", dir.path());
    // Only the lock makes a copy the first. A socket that cannot be opened costs it the raise
    // requests, and the reason is kept in socket_error() while claim() succeeds.
    ASSERT_EQ(first.claim().value(), InstanceClaim::First);
    ASSERT_TRUE(first.socket_error());
    EXPECT_NE(first.socket_error()->find("app.sock"), std::string::npos) << *first.socket_error();
    EXPECT_FALSE(first.take_raise_request());

    LocalInstanceGuard second("app", dir.path());
    EXPECT_EQ(second.claim().value(), InstanceClaim::AnotherRunning);
    EXPECT_FALSE(second.socket_error());
}

TEST(SingleInstance, FailuresAreErrorsNotAnotherCopy) {
    TempDir dir;
    auto missing = LocalInstanceGuard("app", dir.path() / "missing").claim();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().chain().find("lock file"), std::string::npos);

    // The name becomes part of file names, so an empty one or one that leads to another folder is
    // refused.
    EXPECT_FALSE(LocalInstanceGuard("../app", dir.path()).claim().has_value());
    EXPECT_FALSE(LocalInstanceGuard("", dir.path()).claim().has_value());

    // A Unix socket address on Linux has room for 108 bytes of path, and the folder's 120 letters
    // alone go beyond that.
    auto deep = dir.path() / std::string(120, 'd');
    fs::create_directory(deep);
    EXPECT_FALSE(LocalInstanceGuard("app", deep).claim().has_value());
}

// The data folder's lock holds across processes whatever their runtime
// folder (another login session); it passes on when its holder ends, a
// read-only lock file still tells, and a missing folder is an error.
TEST(FolderLock, OneHolderPerFolder) {
    TempDir dir;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As in the fork test above, the lock is taken in the child, so the parent's claims meet a
        // holder in another process.
        FolderLock holder(dir.path(), "vlm_desktop");
        char c = holder.claim().value_or(InstanceClaim::AnotherRunning) == InstanceClaim::First ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    {
        FolderLock second(dir.path(), "vlm_desktop");
        EXPECT_EQ(second.claim().value(), InstanceClaim::AnotherRunning);
        // Another name in the same folder is another lock.
        FolderLock other(dir.path(), "vlm_other");
        EXPECT_EQ(other.claim().value(), InstanceClaim::First);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "vlm_desktop.lock").c_str(), &st), 0);
    // The mask leaves only the permission bits, without those that tell the file's type.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "others can test the lock too";
    (void)!::write(done[1], "x", 1);
    int status = 0;
    // The child must be gone before the next claim. It left without running the destructor of
    // holder, so it is the end of the process that frees the lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    FolderLock next(dir.path(), "vlm_desktop");
    ASSERT_EQ(next.claim().value(), InstanceClaim::First) << "the lock passes on when its holder ends";
    EXPECT_EQ(next.claim().value(), InstanceClaim::First) << "asking again keeps it";
    ::chmod((dir.path() / "vlm_desktop.lock").c_str(), 0444);
    FolderLock reader(dir.path(), "vlm_desktop");
    // The holder is next, in this same process: the lock belongs to the object that claimed it, so
    // a second object is turned away here as well.
    EXPECT_EQ(reader.claim().value(), InstanceClaim::AnotherRunning) << "a lock file it cannot write still tells";

    auto missing = FolderLock(dir.path() / "missing", "vlm_desktop").claim();
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().chain().find("lock file"), std::string::npos);
    EXPECT_FALSE(FolderLock(dir.path(), "../up").claim().has_value());
}

TEST(SingleInstance, RuntimeFolder) {
    TempDir dir;
    TempDir other;
    {
        // A folder named by XDG_RUNTIME_DIR is used as it stands, with nothing created inside it.
        ScopedEnv xdg("XDG_RUNTIME_DIR", dir.path().c_str());
        EXPECT_EQ(user_runtime_folder().value(), dir.path());
    }

    auto made = private_runtime_folder(dir.path());
    ASSERT_TRUE(made.has_value()) << made.error().chain();
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    // Only the owner may enter, since the lock and socket of the running copy are meant to live
    // there.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(private_runtime_folder(dir.path()).value(), *made);  // again: reused

    ::chmod(made->c_str(), 0755);
    // A folder that others can read is refused and not quietly tightened, as they may already have
    // opened something in it.
    EXPECT_FALSE(private_runtime_folder(dir.path()).has_value());

    // A link planted where the folder belongs is refused.
    fs::remove(*made);
    // The link's target is itself a folder of this user with mode 0700, so it is the link that
    // causes the refusal and not the permissions behind it.
    fs::create_directory_symlink(other.path(), *made);
    EXPECT_FALSE(private_runtime_folder(dir.path()).has_value());

    // Without XDG_RUNTIME_DIR the folder is made inside the temporary one, which TMPDIR now moves
    // to other, away from the link planted above.
    ScopedEnv no_xdg("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", other.path().c_str());
    auto fallback = user_runtime_folder();
    ASSERT_TRUE(fallback.has_value()) << fallback.error().chain();
    EXPECT_EQ(fallback->parent_path(), other.path());
}

TEST(FrameCapture, Settings) {
    // A missing and an empty value both mean that the setting is off.
    auto none = parse_automation_settings(std::nullopt, "").value();
    EXPECT_FALSE(none.exit_after_frames);
    EXPECT_FALSE(none.screenshot);
    auto both = parse_automation_settings("60", "/tmp/x.png").value();
    EXPECT_EQ(both.exit_after_frames, 60u);
    EXPECT_EQ(both.screenshot, fs::path("/tmp/x.png"));
    // The whole text has to be a number above zero: trailing letters, a sign or a leading space
    // make it an error, not a partly read count.
    for (const char* bad : {"0", "-1", "12x", "ten", " 5"}) {
        EXPECT_FALSE(parse_automation_settings(bad, std::nullopt).has_value()) << bad;
    }
}

TEST(FrameCapture, PngKeepsTopRowFirst) {
    TempDir dir;
    // 2x3 bottom-up, as OpenGL reads it: bottom row red, top row blue.
    const int w = 2, h = 3;
    std::vector<std::uint8_t> px(w * h * 4, 0);
    auto set_row = [&](int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int x = 0; x < w; ++x) {
            // Four bytes per pixel, rows one after another: the left pixel of row 2 starts at (2 *
            // 2 + 0) * 4 = 16 of the 24 bytes.
            auto* p = &px[(y * w + x) * 4];
            p[0] = r; p[1] = g; p[2] = b; p[3] = 255;
        }
    };
    set_row(0, 255, 0, 0);
    set_row(1, 0, 255, 0);
    set_row(2, 0, 0, 255);
    // Rows 0 and 2 change places and the middle one stays, which gives the top-down order that the
    // PNG file needs.
    flip_rows(px, w, h, 4);
    auto file = dir.path() / "shot.png";
    ASSERT_TRUE(write_png_rgba(file, w, h, px).has_value());

    int rw = 0, rh = 0, n = 0;
    unsigned char* data = stbi_load(file.c_str(), &rw, &rh, &n, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(data[2], 255);                    // top-left blue
    EXPECT_EQ(data[(2 * w) * 4 + 0], 255);      // bottom-left red
    stbi_image_free(data);

    // Five bytes are fewer than the 2 * 3 * 4 = 24 the picture needs, so the size is refused
    // before anything reads past the end.
    EXPECT_FALSE(write_png_rgba(file, w, h, std::span(px).first(5)).has_value());
    EXPECT_FALSE(write_png_rgba(dir.path() / "no" / "x.png", w, h, px).has_value());
}

TEST(FrameCapture, RunCountsFramesAndNeedsAFrameForTheShot) {
    AutomatedRun run(parse_automation_settings("2", std::nullopt).value());
    // The count must be reached: no frames out of 2 is not enough, and the second frame_drawn()
    // makes it so. The size given is 0 by 0, as no picture is asked for.
    EXPECT_FALSE(run.should_exit());
    run.frame_drawn(0, 0);
    run.frame_drawn(0, 0);
    EXPECT_TRUE(run.should_exit());
    EXPECT_TRUE(run.finish().has_value());  // nothing asked, nothing written

    AutomatedRun shot(parse_automation_settings(std::nullopt, "/tmp/never.png").value());
    // Without a frame count the run does not end by itself. A screenshot was asked for but no
    // frame was drawn, so finish() has nothing to save and reports an error.
    EXPECT_FALSE(shot.should_exit());
    EXPECT_FALSE(shot.finish().has_value());
}

TEST(Processors, FollowTheThreadsAffinity) {
    cpu_set_t before;
    // Process id 0 means the calling thread. Its mask is kept so that the last step can restore
    // it; otherwise later tests would stay on one processor.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(vlm::platform::usable_processors(), unsigned(CPU_COUNT(&before)));
    // Limited to one of them, as `taskset -c N` starts a program.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    // The one processor comes from the allowed set, since processor 0 may not be in it and a mask
    // with no usable processor is refused.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(vlm::platform::usable_processors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}
