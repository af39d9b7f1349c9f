// The self-update over loopback HTTPS: the fallback address, the digest
// published at the primary one, the package and executable checks, cancel;
// and the apply step over a stand-in installation that also holds the
// user's data.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/self_update.h"
#include "desktop/src/updater/tests/archives.h"
#include "desktop/src/updater/tests/updater_net.h"
#include "platform/disk_space.h"
#include "tests/support/scratch_mount.h"
#include "desktop/src/updater/tests/digest.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;
namespace ar = vlm_desktop::updater::testing;

// Every file under a folder with its contents (links as "-> target").
// The update lock, made by the first apply and never removed, is left out.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error code forms do not throw: a folder that is not there gives an empty map, which the
    // apply tests use for the folder outside. The iterator does not enter linked folders, so a
    // link is one entry and what lies behind it is not listed.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (rel == vlm::install::kLockName) continue;
        // Asked first, because is_regular_file follows a link and would record the target's
        // contents as if the file stood here.
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            out[rel] = vlm::read_file(it->path()).value_or("<unreadable>");
        } else {
            // Folders are entries too, so an empty folder that an update left behind or removed
            // makes two snapshots differ.
            out[rel] = "<folder>";
        }
    }
    return out;
}

// What an update left in a temporary folder.
std::vector<std::string> update_leftovers(const fs::path& temp) {
    // Looks at the top level only, and by the name's beginning, so the installation and other
    // folders kept in the same place are not counted. The order is the file system's; a test that
    // needs an order has to sort.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("velmora-")) out.push_back(name);
    }
    return out;
}

// A snapshot as names and digests, for failure messages.
std::string summary(const std::map<std::string, std::string>& snap) {
    std::string out;
    // The contents can be whole programs of several megabytes; eight digits of each digest are
    // enough to see which file differs.
    for (const auto& [name, bytes] : snap) out += name + " " + sha256_hex(bytes).substr(0, 8) + "\n";
    return out;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // Goes on one character after each hit, so overlapping hits count: "aa" is found twice in
    // "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string elf(std::size_t size) {
    // Two literals, because in one the E would be read as a further digit of the hex escape. The
    // result has the magic and nothing else of a program, so it can pass a look at the first bytes
    // but cannot run.
    std::string out = "\x7F" "ELF";
    out.resize(size, 'x');
    return out;
}

// A real program of this machine that tells `version` and otherwise says
// `say` (test_program_main.cpp).
std::string program(std::string_view version, std::string_view say = "") {
    // Read once and shared by the tests. A missing test program throws here instead of giving
    // packages with an empty file.
    static const std::string bytes = vlm::read_file(VLM_TOOL_update_test_program).value();
    // The line goes after the program's own bytes, which the system's loader does not mind. One
    // built program thus stands for many versions, and each has its own contents and digest.
    return bytes + fmt::format("\n#vlm-test-program version={} say={}\n", version, say);
}

void write_program(const fs::path& p, const std::string& bytes) {
    // A failed assertion leaves only this function; the test that called it goes on with its next
    // line.
    ASSERT_TRUE(vlm::write_file_atomic(p, bytes));
    // The apply step runs the programs it puts in place, so they need the right to execute.
    fs::permissions(p, fs::perms::owner_all);
}

// Programs of a package that cannot run on this machine, each as the
// package's `name` beside a good vlm_desktop, with what the refusal says.
struct Unrunnable {
    // The label shown when a case fails; name is where the bytes go in the package's root.
    const char* what;
    const char* name;
    std::string bytes;
    const char* message_part;
};
std::vector<Unrunnable> unrunnable_programs() {
    const std::string real = program("1.0.3", "new");
    std::string other_processor = real;
    // e_machine: x86-64 (62) or, on an x86-64 machine, AArch64 (183).
    other_processor[18] = static_cast<char>(static_cast<unsigned char>(real[18]) == 62 ? 183 : 62);
    // The field has two bytes, low byte first in these files. Both values fit in the low one, so
    // the high byte is zero.
    other_processor[19] = 0;
    std::string random = "\x7F" "ELF";
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 bits(119);
    while (random.size() < (2u << 20)) random += static_cast<char>(bits());
    // The bad files are longer than a million bytes, so that the check for small programs (999999
    // bytes is refused below) does not answer in place of the one meant. The cuts at 2 MiB need a
    // test program longer than that; from a shorter one substr would return the whole. The version
    // case concerns vlm_desktop, which must tell the package's version.
    return {
        {"a program cut short", "vlm_desktop", real.substr(0, 2u << 20), "'vlm_desktop' no funciona en este equipo"},
        {"the magic and random bytes", "vlm_desktop", random, "'vlm_desktop' extraído no es un ejecutable ELF válido"},
        {"another processor's program", "vlm_desktop", other_processor,
         "'vlm_desktop' es un programa para otro procesador"},
        {"a script", "vlm_desktop", "#!/bin/sh\necho new\n" + std::string(1'000'000, '#'),
         "'vlm_desktop' extraído no es un ejecutable ELF válido"},
        {"a program of another version", "vlm_desktop", program("1.0.2", "new"), "no la 1.0.3 del paquete"},
        {"a cabinet cut short", "vlm_vizodu", real.substr(0, 2u << 20), "'vlm_vizodu' no funciona en este equipo"},
    };
}

// Read by the fixture's route at each request, so a test may change it after SetUp and before
// run(). An unset digest answers 404 at the digest's address. no_length acts on the primary
// address only.
struct Served {
    std::string package;                 // the ZIP bytes
    std::optional<std::string> digest;   // published beside it at the primary address
    bool primary_missing = false;        // the primary answers 404
    bool fallback_missing = false;
    bool no_length = false;
};

// The members are public because the case tables reach them through a SelfUpdate reference, which
// protected access would not allow from a test's own class. SetUp gives a server and an empty
// installation, serve() sets what is published, and run() does one update and returns its
// messages.
class SelfUpdate : public ::testing::Test {
public:
    void SetUp() override {
        net_.route([this](const HttpRequest& r) {
            const std::string pkg = "vlm_V1_0_3_linux.zip";
            HttpReply reply;
            // The digest file has the form written by sha256sum: the digest, two spaces, the name.
            // It exists at the primary address alone; a request for one under /releases/ ends in
            // the 404 below.
            if (r.path() == "/acct/assets/releases/download/vlm_bin/" + pkg + ".sha256" && served_.digest) {
                reply.body = *served_.digest + "  " + pkg + "\n";
            } else if (r.path() == "/acct/assets/releases/download/vlm_bin/" + pkg && !served_.primary_missing) {
                reply.body = served_.package;
                reply.content_length = !served_.no_length;
            } else if (r.path() == "/releases/" + pkg && !served_.fallback_missing) {
                reply.body = served_.package;
            } else {
                reply.status = 404;
            }
            return reply;
        });
        settings_.env = net_.env();
        settings_.env.endpoints.code_web = net_.url("");
        // The package's name is appended to this as it stands, so it ends with the slash.
        settings_.env.endpoints.update_fallback = net_.url("/releases/");
        install_ = net_.folder() / "install";
        fs::create_directories(install_);
        // The installation is the folder this path stands in. The file itself is not made, and the
        // folder starts empty.
        settings_.current_exe = install_ / "vlm_desktop";
        settings_.apply_program = VLM_TOOL_apply_update;
        // The update's private folders are made beside the installation, where update_leftovers()
        // looks for them.
        settings_.temp_root = net_.folder();
        // Stands in for the real start: it notes the arguments and reports success, so nothing is
        // applied and a refusal can be told by started_ staying empty.
        settings_.start_apply = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
            started_.push_back(argv);
            return {};
        };
    }
    // The digest is taken from the bytes served, so it matches unless a test overwrites it
    // afterwards. With with_digest false an earlier digest is left as it was, not cleared.
    void serve(std::string package, bool with_digest = true) {
        served_.package = std::move(package);
        if (with_digest) served_.digest = sha256_hex(served_.package);
    }
    std::vector<UpdateProgress> run(const std::string& version = "1.0.3") {
        // Drained while the job runs: a long download reports more than a
        // channel holds.
        auto [tx, rx] = vlm::channel<UpdateProgress>(kUpdateProgressCapacity * 100);
        // The sender moves into the job and ends with it, which is what lets the receiving loop
        // below finish. A sender kept in this function would leave that loop waiting.
        std::thread job([&, tx = std::move(tx)]() mutable { auto_update_job(settings_, std::move(tx), version); });
        std::vector<UpdateProgress> out;
        while (auto m = rx.recv()) out.push_back(std::move(*m));
        // Joined only after the messages are drained, so the thread is done with settings_ and
        // started_ before the test looks at them.
        job.join();
        return out;
    }
    static std::string error_of(const std::vector<UpdateProgress>& msgs) {
        if (msgs.empty()) return "<none>";
        // Only the last message counts as the outcome. Another kind of ending is shown in angle
        // brackets, so a failed comparison tells what came instead.
        if (auto* e = std::get_if<UpdateError>(&msgs.back())) return e->text;
        return "<" + debug_text(msgs.back()) + ">";
    }

    ar::UpdaterNet net_;
    Served served_;
    SelfUpdateSettings settings_;
    fs::path install_;
    std::vector<std::vector<std::string>> started_;
};

TEST_F(SelfUpdate, FallbackServesAVerifiedPackageAndTheApplyProgramStarts) {
    serve(ar::make_zip({ar::folder("lib/"), ar::file("lib/x.so", "lib"), ar::executable("vlm_desktop", program("1.0.3")),
                        ar::file("readme.txt", "hi")}));
    // Only the package is missing at the primary address. Its digest is still served there, and
    // the copy from the fallback is checked against it.
    served_.primary_missing = true;
    vlm::log::ScopedCapture log;
    const auto msgs = run();
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(std::holds_alternative<UpdateDone>(msgs.back())) << error_of(msgs);
    bool applying = false;
    for (const auto& m : msgs) {
        // Messages without a total are passed over, as the attempt at the primary address may
        // report before it fails. Once a total is known, the bytes must come from the fallback.
        if (auto* d = std::get_if<UpdateDownloading>(&m); d && d->bytes_total > 0) {
            EXPECT_EQ(d->source, UpdateSource::Fallback) << debug_text(m);
        }
        applying = applying || std::holds_alternative<UpdateApplying>(m);
    }
    EXPECT_TRUE(applying);
    EXPECT_TRUE(log.sink().contains("[auto-update] primaria falló"));
    ASSERT_EQ(started_.size(), 1u);
    const auto& argv = started_[0];
    // The order is what the apply program reads: its own path, the process to wait for, the
    // unpacked package, the installation, the program to start, the version and the language.
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv[5], "1.0.3");
    EXPECT_EQ(argv[6], "--language=0");
    EXPECT_EQ(argv[1], std::to_string(::getpid()));
    EXPECT_TRUE(fs::exists(fs::path(argv[2]) / "vlm_desktop"));
    EXPECT_EQ(argv[3], install_.string());
    EXPECT_TRUE(fs::exists(argv[0])) << "a private copy of the apply program";
    // The apply program replaces files of the installation, so it must not run from there.
    EXPECT_NE(fs::path(argv[0]).parent_path(), install_);
    // Only the two folders handed to the apply program remain.
    auto left = update_leftovers(settings_.temp_root);
    // The folder listing has no set order. Sorted, the apply program's folder comes before the one
    // with the package, which the two checks at the end rely on.
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    EXPECT_EQ(fs::path(argv[0]).parent_path().filename(), left[0]);
    EXPECT_EQ(fs::path(argv[2]).filename(), left[1]);
}

TEST_F(SelfUpdate, RefusalsBeforeAnythingIsStarted) {
    // Built once and used by many cases. Where it appears, this program is a good one, so the
    // refusal has to come from the rest of the package.
    const std::string good_exe = program("1.0.3");
    struct Case {
        const char* what;
        std::string version;
        // Runs after served_ is reset and before the snapshot, so it may change both what is
        // served and the installation itself.
        std::function<void(SelfUpdate&)> setup;
        std::string error_part;
    };
    const Case cases[] = {
        {"letter in the version", "1.0.3a", [](SelfUpdate&) {}, "versión inválida: '1.0.3a'"},
        {"leading v", "v1.0.3", [](SelfUpdate&) {}, "versión inválida"},
        {"empty version", "", [](SelfUpdate&) {}, "versión inválida: ''"},
        {"nowhere to be had", "1.0.3", [](SelfUpdate& t) {
             // Both packages answer 404, and the error must still name what the primary address
             // said.
             t.served_.primary_missing = true;
             t.served_.fallback_missing = true;
         },
         "primaria: HTTP error"},
        {"not a zip", "1.0.3", [](SelfUpdate& t) { t.serve("MZ not a zip"); }, "el archivo descargado no es un .zip válido"},
        {"one byte", "1.0.3", [](SelfUpdate& t) { t.serve("P"); }, "no es un .zip válido"},
        {"no digest", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe)}), false); },
         "no hay suma SHA-256 publicada"},
        {"wrong digest", "1.0.3", [&](SelfUpdate& t) {
             t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe)}));
             // Set after serve(), which would put the right digest back. It has the length and
             // digits of a digest, so the comparison refuses it and not its form.
             t.served_.digest = std::string(64, 'a');
         }, "no coincide"},
        {"climbing entry", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::file("../x.txt", "x"), ar::executable("vlm_desktop", good_exe)})); },
         "entrada de zip con path inseguro: '../x.txt'"},
        {"absolute entry", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::file("/x.txt", "x")})); }, "path inseguro"},
        {"link entry", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::symlink("vlm_desktop", "/bin/sh")})); },
         "no es archivo ni carpeta"},
        {"executable missing", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::file("other", good_exe)})); },
         "el zip descargado no contiene 'vlm_desktop'"},
        {"executable elsewhere", "1.0.3",
         [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::folder("app/"), ar::file("app/VLM_DESKTOP", good_exe)})); },
         "el paquete trae 'vlm_desktop' en 'app/VLM_DESKTOP', no en su raíz"},
        {"linked folder in the installation", "1.0.3",
         [&](SelfUpdate& t) {
             // The link leads to a real folder outside the installation: writing lib/x.so through
             // it would put the file there.
             fs::create_directories(t.net_.folder() / "outside");
             fs::create_directory_symlink(t.net_.folder() / "outside", t.install_ / "lib");
             t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe), ar::file("lib/x.so", "x")}));
         },
         "la carpeta 'lib' de la instalación es un enlace"},
        {"too small", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::file("vlm_desktop", elf(999'999))})); },
         "sospechosamente pequeño (999999 bytes)"},
        {"not ELF", "1.0.3", [&](SelfUpdate& t) { t.serve(ar::make_zip({ar::file("vlm_desktop", "MZ" + std::string(1'000'000, 'x'))})); },
         "no es un ejecutable ELF válido"},
        {"a broken cabinet program beside a good desktop", "1.0.3",
         [&](SelfUpdate& t) {
             // The desktop passes the checks, so the refusal shows that the other programs of the
             // package are looked at too.
             t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe), ar::file("vlm_vizodu", std::string(132, 't'))}));
         },
         "'vlm_vizodu' extraído sospechosamente pequeño (132 bytes)"},
        {"a tool that is no program", "1.0.3",
         [&](SelfUpdate& t) {
             // Desktop and cabinet are good and the script is padded beyond the minimum size,
             // which leaves the tool's missing ELF header as the one reason to refuse.
             t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe), ar::executable("vlm_vizodu", good_exe),
                                   ar::file("vlm_apply_update", "#!/bin/sh\n" + std::string(1'000'000, '#'))}));
         },
         "'vlm_apply_update' extraído no es un ejecutable ELF válido"},
        {"a file of the user's that the installation never put there", "1.0.3",
         [&](SelfUpdate& t) {
             // No record of installed files exists in this installation, so the file counts as the
             // user's and may not be replaced.
             fs::create_directories(t.install_ / "Emulators" / "MAME");
             ASSERT_TRUE(vlm::write_file_atomic(t.install_ / "Emulators" / "MAME" / "mame.ini", "rompath roms"));
             t.serve(ar::make_zip({ar::executable("vlm_desktop", good_exe), ar::file("Emulators/MAME/mame.ini", "x")}));
         },
         "el paquete reemplazaría 'Emulators/MAME/mame.ini', que no es un archivo instalado por el programa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the digest and the missing flags of the case before; cases that serve nothing,
        // such as the wrong versions, depend on that.
        served_ = {};
        started_.clear();
        c.setup(*this);
        // Taken after the setup, as some cases put files or links into the installation that must
        // also survive.
        const auto before = snapshot(install_);
        const auto msgs = run(c.version);
        EXPECT_NE(error_of(msgs).find(c.error_part), std::string::npos) << error_of(msgs);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(snapshot(install_), before);
        EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
        std::error_code ec;
        // Removing the installation takes away a link in it but not the folder it leads to, so
        // that folder is removed on its own below.
        fs::remove_all(install_, ec);
        fs::remove_all(net_.folder() / "outside", ec);
        SetUp();  // routes back to the package server
    }
}

// A verified package holding a plain file named like a folder of the
// user's game lists: refused before anything is started, the lists kept.
TEST_F(SelfUpdate, AFileOverTheUsersDatabasesIsRefusedAndTheListsStay) {
    fs::create_directories(install_ / "databases");
    for (const char* list : {"MAME.sqlite", "Nintendo.sqlite", "Sega.sqlite"})
        ASSERT_TRUE(vlm::write_file_atomic(install_ / "databases" / list, std::string("games of ") + list));
    const auto before = snapshot(install_);
    // The entry is a plain file in the package's root with the name of the user's folder. Digest
    // and program are good, so only the clash of names can stop this package.
    serve(ar::make_zip({ar::executable("vlm_desktop", program("1.0.3")), ar::file("databases", "not a folder")}));
    const auto msgs = run();
    EXPECT_NE(error_of(msgs).find("'databases', que es un dato del usuario"), std::string::npos) << error_of(msgs);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(snapshot(install_), before);
    EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
}

// A package whose programs cannot run here is refused before the apply
// program is started; the real program passes.
TEST_F(SelfUpdate, AProgramThatCannotRunHereIsRefusedBeforeTheDesktopEnds) {
    // One snapshot serves the whole loop, since no case may change the installation.
    const auto before = snapshot(install_);
    for (const auto& c : unrunnable_programs()) {
        SCOPED_TRACE(c.what);
        started_.clear();
        std::vector<ar::Entry> files{ar::executable(c.name, c.bytes)};
        // When the bad program is another one, a good desktop goes beside it, so the package is
        // not refused for lacking its main program.
        if (std::string_view(c.name) != "vlm_desktop") files.push_back(ar::executable("vlm_desktop", program("1.0.3")));
        serve(ar::make_zip(files));
        const auto msgs = run();
        EXPECT_NE(error_of(msgs).find(c.message_part), std::string::npos) << error_of(msgs);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(snapshot(install_), before);
        EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
    }
    // The cabinet tells 1.0.16 inside a package of version 1.0.3 and is accepted, whereas the list
    // above has a desktop of another version refused.
    serve(ar::make_zip({ar::executable("vlm_desktop", program("1.0.3")), ar::executable("vlm_vizodu", program("1.0.16"))}));
    const auto msgs = run();
    EXPECT_TRUE(std::holds_alternative<UpdateDone>(msgs.back())) << error_of(msgs);
    EXPECT_EQ(started_.size(), 1u);
}

// Before this program ends, the installation must take the new files: a
// read-only one refuses before anything is downloaded, and a volume
// without room for the unpacked package refuses before the apply program
// is started, each in the user's language.
TEST_F(SelfUpdate, AnInstallationThatCannotTakeThePackageRefusesBeforeTheDesktopEnds) {
    // The size is in KiB, so this is a volume of 1 MiB. The test is skipped where such a volume
    // cannot be mounted.
    vlm_testing::ScratchMount volume(1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    // Progress messages may come before a refusal; one with bytes done means that the body had
    // begun to arrive.
    const auto refused_before_fetching = [](const std::vector<UpdateProgress>& msgs) {
        for (const auto& m : msgs)
            if (auto* d = std::get_if<UpdateDownloading>(&m); d && d->bytes_done > 0) return false;
        return true;
    };
    // The package fits the volume (its announced length is checked at the
    // head), the staged copy of its files, in whole blocks, does not.
    settings_.current_exe = volume.path() / "vlm_desktop";
    serve(ar::make_zip({ar::executable("vlm_desktop", program("1.0.3"))}));
    vlm::platform::FakeDiskSpace disk;
    // The free room is made up: the tool is told 300 MiB whatever the small volume really has, so
    // the numbers in the messages are fixed.
    disk.set(volume.path(), 300u << 20);
    settings_.env.disk = &disk;
    // Leaves room for exactly the package's length and 16 bytes more. The announced length fits,
    // but the same contents unpacked into whole blocks do not, so the refusal comes after the
    // download.
    settings_.keep_free_bytes = (300u << 20) - served_.package.size() - 16;
    auto msgs = run();
    EXPECT_NE(error_of(msgs).find("Espacio en disco insuficiente en " + volume.path().string() +
                                  ": la actualización necesita 4 MiB y quedan 300 MiB libres"),
              std::string::npos)
        << error_of(msgs);
    EXPECT_TRUE(started_.empty());
    // A package longer than the room is refused at the head, in the user's
    // language.
    settings_.env.language = 1;
    // Of 300 free MiB 299 are kept, which leaves 1 MiB, less than the 4 MiB the message names.
    // This time the announced length is enough to refuse.
    settings_.keep_free_bytes = 299u << 20;
    msgs = run();
    EXPECT_EQ(error_of(msgs), "Not enough disk space in " + volume.path().string() +
                                  ": the update needs 4 MiB and 300 MiB are free (299 MiB are kept free)");
    EXPECT_TRUE(refused_before_fetching(msgs));
    EXPECT_TRUE(started_.empty());
    // A folder that takes no files gets nothing downloaded.
    settings_.env.disk = nullptr;
    // The return value is the reason for a failure and is empty when the remount worked. Without
    // that check a volume still writable would make the next refusal fail for the wrong reason.
    ASSERT_EQ(volume.remount_read_only(), "");
    msgs = run();
    EXPECT_EQ(error_of(msgs), "the installation folder " + volume.path().string() +
                                  " accepts no changes (Read-only file system): the update is not installed");
    EXPECT_TRUE(refused_before_fetching(msgs));
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
}

// A package announced longer than the cap is refused at the head, at the
// primary and at the fallback: no body byte is read.
TEST_F(SelfUpdate, AnAnnouncedLengthOverTheCapIsRefusedAtTheHead) {
    const std::string block(1 << 20, 'p');
    net_.route([&](const HttpRequest& r) {
        HttpReply reply = HttpReply::text(200, block, "application/zip");
        // The block of 1 MiB is sent a hundred times: 100 * 1048576 = 104857600, the number in the
        // expected message.
        reply.repeat = 100;
        // The digest's address ends in .sha256 and gets a 404. The length is refused before a
        // digest could matter.
        if (!r.path().ends_with(".zip")) reply = HttpReply::text(404, "");
        return reply;
    });
    // 4 MiB against the 100 MiB announced, so the length alone decides.
    settings_.max_package = 4u << 20;
    const auto msgs = run();
    EXPECT_EQ(error_of(msgs), "el paquete supera el tamaño máximo (104857600 bytes anunciados)")
        << "the same refusal from both addresses is said once";
    for (const auto& m : msgs) {
        if (auto* d = std::get_if<UpdateDownloading>(&m)) {
            EXPECT_EQ(d->bytes_done, 0u);
        }
    }
    EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
}

// A 100 MiB package into a 64 MiB staging volume stops with room left on
// it and says why, from the primary and from the fallback.
TEST_F(SelfUpdate, IntoASmallVolumeItStopsWithRoomLeftAndSaysWhy) {
    // 64 * 1024 KiB make the 64 MiB volume.
    vlm_testing::ScratchMount volume(64 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    // Asks the real volume each time. A failed query counts as 0 bytes free, so it makes the
    // checks below fail and does not hide a problem.
    const auto free_bytes = [&] { return vlm::platform::system_disk_space().free_bytes(volume.path()).value_or(0); };
    const std::string block(1 << 20, 'p');
    net_.route([&](const HttpRequest& r) {
        HttpReply reply = HttpReply::text(200, block, "application/zip");
        reply.repeat = 100;
        // With no announced length there is nothing to refuse at the head, so the room has to be
        // watched while the body is being written.
        reply.content_length = false;
        if (!r.path().ends_with(".zip")) reply = HttpReply::text(404, "");
        return reply;
    });
    settings_.temp_root = volume.path();
    // Keeping 16 of the 64 MiB free means that the transfer must stop after at most about 48 MiB,
    // well before the body's 100.
    settings_.keep_free_bytes = 16u << 20;
    std::atomic<bool> done{false};
    // Written by the watching thread alone and read here after the join, so it needs no atomic. It
    // starts at the largest value, so the first sample replaces it.
    std::uint64_t least_free = UINT64_MAX;
    std::thread watch([&] {
        while (!done) {
            // The low point lies in the middle of the update, as the partial package is gone at
            // the end. It has to be sampled while run() is at work.
            least_free = std::min(least_free, free_bytes());
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto msgs = run();
    // Set after run() returns and before the join, since the watching thread ends only when it
    // sees this.
    done = true;
    watch.join();
    const std::string error = error_of(msgs);
    EXPECT_NE(error.find("primaria: HTTP error"), std::string::npos) << error;
    EXPECT_NE(error.find("Espacio en disco insuficiente: quedan "), std::string::npos) << error;
    EXPECT_NE(error.find("| fallback: HTTP error"), std::string::npos) << error;
    // The system's own text for a full volume must not appear: the update stopped by its own
    // count, not because a write failed.
    EXPECT_EQ(error.find("No space left"), std::string::npos) << error;
    // Half of the 16 MiB to be kept, so a transfer that stops somewhat late still passes, while
    // one that fills the volume does not.
    EXPECT_GE(least_free, 8u << 20);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(update_leftovers(volume.path()), std::vector<std::string>{});
    // Nearly the whole volume is free again, so the partial packages of both attempts were
    // removed.
    EXPECT_GE(free_bytes(), 63u << 20);
}

// A dripping server holds the update no longer than the low-speed limit
// (set short here), at the primary and at the fallback.
TEST_F(SelfUpdate, ADrippingServerIsDroppedAsTooSlow) {
    net_.route([](const HttpRequest& r) {
        if (!r.path().ends_with(".zip")) return HttpReply::text(404, "");
        HttpReply reply = HttpReply::text(200, std::string(2000, 'p'), "application/zip");
        // The bytes keep coming at short intervals, so the connection is never simply silent; its
        // low rate has to end it.
        reply.drip = std::chrono::milliseconds(50);
        return reply;
    });
    settings_.env.low_speed_time = 2s;
    const auto start = std::chrono::steady_clock::now();
    const auto msgs = run();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string error = error_of(msgs);
    EXPECT_NE(error.find("primaria: HTTP error"), std::string::npos) << error;
    EXPECT_NE(error.find("| fallback: HTTP error"), std::string::npos) << error;
    // Once for the primary address and once for the fallback: the second attempt is held to the
    // same limit as the first.
    EXPECT_EQ(occurrences(error, "too slow"), 2u) << error;
    // Two attempts at a limit of 2 s take a few seconds. The wide margin is for a busy machine and
    // still shows that the limit was at work.
    EXPECT_LT(took, 120s) << "held until the overall limit";
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
}

TEST_F(SelfUpdate, WithoutALengthTheProgressCountsBytesOnly) {
    serve(ar::make_zip({ar::executable("vlm_desktop", program("1.0.3"))}));
    served_.no_length = true;
    const auto msgs = run();
    ASSERT_TRUE(std::holds_alternative<UpdateDone>(msgs.back())) << error_of(msgs);
    bool counted = false;
    for (const auto& m : msgs) {
        auto* d = std::get_if<UpdateDownloading>(&m);
        // Passes over messages before the first byte and a closing one with the fraction at 1;
        // those in between are the ones that must go without a total.
        if (!d || d->fraction == 1.0f || d->bytes_done == 0) continue;
        EXPECT_EQ(d->bytes_total, 0u);
        EXPECT_EQ(d->fraction, 0.0f);
        counted = true;
    }
    // Without this the loop would also pass if no message in the middle of the transfer had come
    // at all.
    EXPECT_TRUE(counted);
}

TEST_F(SelfUpdate, DroppingTheReceiverStopsTheTransfer) {
    // Filler with a program's first bytes is enough here, since the transfer is stopped before the
    // package is complete.
    serve(ar::make_zip({ar::file("vlm_desktop", elf(4'000'000))}));
    net_.route([this](const HttpRequest& r) {
        HttpReply reply;
        if (r.path().ends_with(".zip")) {
            reply.body = served_.package;
            // The server sends 10,000 bytes and then waits 30 s, which leaves the job in the
            // middle of the body with nothing to read.
            reply.pause_after = 10'000;
            reply.pause = 30s;
        } else {
            reply.status = 404;
        }
        return reply;
    });
    // run() would drain the messages until the job ends, so this test holds the receiver itself to
    // be able to close it early.
    auto [tx, rx] = vlm::channel<UpdateProgress>(kUpdateProgressCapacity);
    const auto started = std::chrono::steady_clock::now();
    std::thread job([&, tx = std::move(tx)]() mutable { auto_update_job(settings_, std::move(tx), "1.0.3"); });
    // Gives the transfer time to reach the server's pause, so that the close falls into the
    // waiting.
    std::this_thread::sleep_for(500ms);
    rx.close();
    job.join();
    // Well under the 30 s pause, so the job noticed the closed channel without waiting for more
    // bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(update_leftovers(settings_.temp_root), std::vector<std::string>{});
}

// ---- The apply step.

class ApplyStep : public ::testing::Test {
protected:
    // Also called by tests in the middle of a loop. Each call makes a new folder and assigns it to
    // dir_, so paths taken from an earlier one no longer hold.
    void SetUp() override {
        auto dir = vlm::TempDir::create("apply-update");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        install_ = dir_.path() / "install";
        staging_ = dir_.path() / "staging";
        fs::create_directories(install_ / "Databases");
        fs::create_directories(install_ / "lib");
        fs::create_directories(staging_ / "lib");
        write(install_ / "vlm_desktop", "old program");
        write(install_ / "velmora.json", "{\"language\": 1}");
        write(install_ / "Databases" / "MAME.sqlite", "user data");
        write(install_ / "lib" / "old.so", "stays");
        // A real program, as the apply step runs it in its place before the commit. The old one
        // above is plain text, enough where it is only compared.
        write_program(staging_ / "vlm_desktop", new_program());
        write(staging_ / "lib" / "new.so", "new lib");
    }
    static void write(const fs::path& p, const std::string& text) { ASSERT_TRUE(vlm::write_file_atomic(p, text)); }
    // A file that is not there reads as a marker, so a comparison fails with a clear text and does
    // not throw.
    static std::string read(const fs::path& p) { return vlm::read_file(p).value_or("<missing>"); }
    // Tests with no old program to wait for pass 0, which process_alive does not take for a
    // running one. The paths are those of the latest SetUp, so the request is made after it.
    ApplyRequest request(std::int64_t pid) const {
        return {pid, staging_, install_, install_ / "vlm_desktop", 3s, {}, "1.0.3"};
    }
    static std::string new_program() { return program("1.0.3", "new"); }
    vlm::TempDir dir_;
    fs::path install_, staging_;
};

TEST_F(ApplyStep, WaitsForTheOldProgramAndReplacesOnlyThePackagesFiles) {
    vlm::ProcessOptions old;
    old.argv = {"sleep", "0.4"};
    auto child = vlm::Process::spawn(old);
    ASSERT_TRUE(child);
    const auto pid = child->pid();
    // The old program is a child of this test. Once ended it would keep its process id until
    // someone waits for it, and the apply step could go on seeing it as alive.
    std::thread reaper([&] { child->wait(); });
    std::vector<fs::path> starts;
    auto req = request(pid);
    req.wait = vlm::testing::kEventLimit;  // however long a busy machine takes to end it
    const auto begun = std::chrono::steady_clock::now();
    const auto outcome = apply_update(req, process_alive, [&](const fs::path& exe) {
        starts.push_back(exe);
        return true;
    });
    reaper.join();
    EXPECT_TRUE(outcome.applied) << outcome.message;
    // The child sleeps 400 ms, but the clock starts a little after it was spawned; 300 ms allows
    // for that.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms) << "it waited for the old program";
    EXPECT_EQ(read(install_ / "vlm_desktop"), new_program());
    EXPECT_EQ(read(install_ / "lib" / "new.so"), "new lib");
    EXPECT_EQ(read(install_ / "lib" / "old.so"), "stays");
    EXPECT_EQ(read(install_ / "velmora.json"), "{\"language\": 1}");
    EXPECT_EQ(read(install_ / "Databases" / "MAME.sqlite"), "user data");
    EXPECT_EQ(starts, std::vector<fs::path>{install_ / "vlm_desktop"});
    EXPECT_FALSE(fs::exists(staging_));
    for (const auto& e : fs::directory_iterator(install_))
        EXPECT_EQ(e.path().filename().string().find(".vlm_update_backup"), std::string::npos) << "no backups left";
}

TEST_F(ApplyStep, AProgramStillRunningGetsNothingCopied) {
    auto req = request(4242);
    req.wait = 300ms;
    bool started = false;
    // The process check is replaced by one that answers yes, so it does not matter whether 4242
    // exists. The start callback sets the flag and returns true in one expression.
    const auto outcome = apply_update(req, [](std::int64_t) { return true; }, [&](const fs::path&) { return started = true; });
    EXPECT_FALSE(outcome.applied);
    EXPECT_NE(outcome.message.find("sigue en marcha"), std::string::npos);
    EXPECT_EQ(read(install_ / "vlm_desktop"), "old program");
    EXPECT_FALSE(fs::exists(staging_)) << "the package was for this run only";
    EXPECT_FALSE(started);
}

TEST_F(ApplyStep, RefusedPackagesLeaveTheInstallationByteIdentical) {
    // A function and not a stored path, because dir_ changes with each SetUp in the loop.
    const auto outside = [this] { return dir_.path() / "outside"; };
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* message_part;
    };
    const Case cases[] = {
        {"executable in a subfolder",
         [&] {
             // The program is good but not in the root, where the apply step needs it.
             fs::remove(staging_ / "vlm_desktop");
             fs::create_directories(staging_ / "app");
             write_program(staging_ / "app" / "vlm_desktop", new_program());
         },
         "no trae"},
        {"linked folder",
         [&] {
             fs::create_directories(outside());
             // The real folder has to go before a link can take its name.
             fs::remove_all(install_ / "lib");
             fs::create_directory_symlink(outside(), install_ / "lib");
         },
         "es un enlace"},
        {"a file over the folder of game lists",
         [&] {
             // The fixture already has "Databases"; this is a second folder in small letters, with
             // the name spelled exactly as in the package.
             fs::create_directories(install_ / "databases");
             for (const char* list : {"a.sqlite", "b.sqlite", "c.sqlite"}) write(install_ / "databases" / list, list);
             write(staging_ / "databases", "a file");
         },
         "'databases', que es un dato del usuario"},
        {"the game lists' folder in another case", [&] { write(staging_ / "DATABASES", "a file"); }, "dato del usuario"},
        {"a file into the media tree",
         [&] {
             fs::create_directories(staging_ / "Media" / "Images");
             write(staging_ / "Media" / "Images" / "wheel.png", "png");
         },
         "'Media/Images/wheel.png', que es un dato del usuario"},
        {"a theme", [&] { fs::create_directories(staging_ / "themes"); write(staging_ / "themes" / "t.zip", "z"); },
         "dato del usuario"},
        {"the settings", [&] { write(staging_ / "Velmora.JSON", "{}"); }, "'Velmora.JSON', que es un dato del usuario"},
        {"the controls' kept copy", [&] { write(staging_ / "controls.json.bad", "{}"); }, "dato del usuario"},
        {"a log", [&] { write(staging_ / "lib" / "vlm_desktop.log", "x"); }, "dato del usuario"},
        {"a file over a program folder",
         [&] {
             // Takes new.so with it, so the package's lib is one plain file where the installation
             // has a folder.
             fs::remove_all(staging_ / "lib");
             write(staging_ / "lib", "a file");
         },
         "el archivo 'lib' donde la instalación tiene la carpeta 'lib'"},
        {"a file over a program folder in another case", [&] { write(staging_ / "LIB", "a file"); },
         "el archivo 'LIB' donde la instalación tiene la carpeta 'lib'"},
        {"a script of the user's, on no record",
         [&] {
             // The file lies under no name known for user data. It is protected because no record
             // says that an update put it there.
             fs::create_directories(install_ / "Scripts");
             fs::create_directories(staging_ / "Scripts");
             write(install_ / "Scripts" / "hook.sh", "echo mine");
             write(staging_ / "Scripts" / "hook.sh", "echo theirs");
         },
         "reemplazaría 'Scripts/hook.sh', que no es un archivo instalado por el programa"},
        {"a file of the program folder that no update put there",
         [&] { write(staging_ / "lib" / "old.so", "replaced"); }, "reemplazaría 'lib/old.so'"},
        {"the record itself", [&] { write(staging_ / "vlm_installed_files.txt", "Databases/MAME.sqlite\n"); },
         "un nombre que la instalación usa para sí"},
        {"a staged name", [&] { write(staging_ / "lib" / "x.so.vlm_old", "x"); }, "un nombre que la instalación usa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case; the setup that follows changes this copy only.
        SetUp();
        c.setup();
        // Taken after the setup, whose files in the installation are part of what must stay the
        // same.
        const auto before = snapshot(install_);
        bool started = false;
        const auto outcome = apply_update(request(0), process_alive, [&](const fs::path&) { return started = true; });
        EXPECT_FALSE(outcome.applied);
        EXPECT_NE(outcome.message.find(c.message_part), std::string::npos) << outcome.message;
        EXPECT_EQ(snapshot(install_), before);
        // Only the case with the link makes this folder. For the others snapshot() returns an
        // empty map, so the check holds without a special case.
        EXPECT_TRUE(snapshot(outside()).empty()) << "nothing written through the link";
        EXPECT_FALSE(fs::exists(staging_));
        EXPECT_FALSE(started);
    }
}

// The apply step asks every new program in its place before the commit:
// one that cannot run puts the old installation back byte for byte.
TEST_F(ApplyStep, AProgramThatCannotRunHereRollsBackBeforeTheCommit) {
    for (const auto& c : unrunnable_programs()) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Replaces the good desktop of the package when the case is about vlm_desktop, and
        // otherwise stands beside it as a second program.
        write_program(staging_ / c.name, c.bytes);
        const auto before = snapshot(install_);
        bool started = false;
        const auto outcome = apply_update(request(0), process_alive, [&](const fs::path&) { return started = true; });
        EXPECT_FALSE(outcome.applied);
        EXPECT_NE(outcome.message.find(c.message_part), std::string::npos) << outcome.message;
        // The files were already in place when the program was asked, so the message must say that
        // the old ones were put back, unlike for the packages refused beforehand.
        EXPECT_NE(outcome.message.find("se restauró la instalación anterior"), std::string::npos) << outcome.message;
        // Compared inside EXPECT_TRUE so that a failure prints names and short digests; EXPECT_EQ
        // would print whole programs.
        EXPECT_TRUE(snapshot(install_) == before) << summary(snapshot(install_));
        EXPECT_FALSE(started);
    }
    SetUp();
    // The counterpart to the loop: a cabinet with a version number of its own passes, and the
    // update is committed.
    write_program(staging_ / "vlm_vizodu", program("1.0.16"));
    const auto outcome = apply_update(request(0), process_alive, [](const fs::path&) { return true; });
    EXPECT_TRUE(outcome.applied) << outcome.message;
    EXPECT_EQ(read(install_ / "vlm_desktop"), new_program());
}

TEST_F(ApplyStep, AFailedReplacementRestoresWhatWasReplaced) {
    // "zz" is a file in the installation but a folder in the package: the
    // last replacement fails after the others were made.
    write(install_ / "zz", "a file");
    fs::create_directories(staging_ / "zz");
    write(staging_ / "zz" / "inner.txt", "x");
    bool started = false;
    const auto outcome = apply_update(request(0), process_alive, [&](const fs::path&) { return started = true; });
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(read(install_ / "vlm_desktop"), "old program");
    // Rolling back also means removing files that had no predecessor, not only restoring those
    // that were replaced.
    EXPECT_FALSE(fs::exists(install_ / "lib" / "new.so"));
    EXPECT_EQ(read(install_ / "zz"), "a file");
    EXPECT_FALSE(started);
}

TEST_F(ApplyStep, TheProgramItself) {
    // The real apply program, run from a private copy as the desktop does,
    // with an old process id that has ended.
    const fs::path runner = dir_.path() / "velmora-1-apply-test00";
    fs::create_directories(runner);
    fs::copy_file(VLM_TOOL_apply_update, runner / "vlm_apply_update");
    // Linux gives out no process id as high as 999999999, so there is no process to wait for. The
    // remaining arguments are the package, the installation and the program to start.
    const auto outcome = vlm::run_capture({(runner / "vlm_apply_update").string(), "999999999", staging_.string(),
                                           install_.string(), (install_ / "vlm_desktop").string()},
                                          10s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->status.success()) << outcome->err;
    EXPECT_FALSE(fs::exists(runner)) << "the apply program removes its own folder";
    EXPECT_FALSE(fs::exists(staging_));
    EXPECT_EQ(read(install_ / "vlm_desktop"), new_program());
    // The two files are vlm_desktop and lib/new.so; the folder lib is not counted.
    EXPECT_NE(read(install_ / "vlm_apply_update.log").find("actualización aplicada: 2 archivos"), std::string::npos);
}

TEST_F(ApplyStep, TheProgramItselfRefusesAFileOverTheGameLists) {
    fs::create_directories(install_ / "databases");
    for (const char* list : {"a.sqlite", "b.sqlite", "c.sqlite"}) write(install_ / "databases" / list, list);
    write(staging_ / "databases", "a file");
    const fs::path runner = dir_.path() / "velmora-1-apply-test00";
    fs::create_directories(runner);
    fs::copy_file(VLM_TOOL_apply_update, runner / "vlm_apply_update");
    auto before = snapshot(install_);
    const auto outcome = vlm::run_capture({(runner / "vlm_apply_update").string(), "999999999", staging_.string(),
                                           install_.string(), (install_ / "vlm_desktop").string()},
                                          10s);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->status.success());
    auto after = snapshot(install_);
    // The lookup adds an empty entry if the log was not written. The search then fails as it
    // should, and the erase below takes the entry out again.
    EXPECT_NE(after["vlm_apply_update.log"].find("dato del usuario"), std::string::npos) << after["vlm_apply_update.log"];
    // The refusal itself writes the log into the installation, so the log is the one difference
    // allowed.
    after.erase("vlm_apply_update.log");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(staging_));
}

TEST_F(ApplyStep, TheRecordListsWhatAnUpdatePutThereSoTheNextMayReplaceIt) {
    ASSERT_TRUE(apply_update(request(0), process_alive, [](const fs::path&) { return true; }).applied);
    const auto record = vlm::install::read_record(install_);
    ASSERT_TRUE(record);
    // Files with their paths relative to the installation and no folders. lib/old.so was there
    // before the update and is not listed, so it stays protected.
    EXPECT_EQ(*record, (std::set<std::string>{"lib/new.so", "vlm_desktop"}));

    // The first run removed the staging folder, so the second package is built from nothing.
    fs::create_directories(staging_ / "lib");
    write_program(staging_ / "vlm_desktop", program("1.0.3", "newer"));
    write(staging_ / "lib" / "new.so", "newer lib");
    // lib/new.so now exists in the installation, as lib/old.so does in the refused case above. It
    // may be replaced because the first update recorded it.
    const auto second = apply_update(request(0), process_alive, [](const fs::path&) { return true; });
    EXPECT_TRUE(second.applied) << second.message;
    EXPECT_EQ(read(install_ / "lib" / "new.so"), "newer lib");
    EXPECT_EQ(read(install_ / "lib" / "old.so"), "stays");
}

// The real apply program, stopped at each change it makes to the
// installation in turn; then what every start does (finish or roll back
// the journal, sweep the private folders of dead processes). The old or
// the new installation is there whole each time, and it runs.
TEST_F(ApplyStep, KilledAtEveryStepTheNextStartLeavesTheOldOrTheNewInstallationWhole) {
    // The log and the record are left out of the comparison, as they tell about the runs and not
    // about which version is installed.
    const auto ours = [](std::map<std::string, std::string> snap) {
        snap.erase("vlm_apply_update.log");
        snap.erase("vlm_installed_files.txt");
        return snap;
    };
    const auto executable = [](const fs::path& p, const std::string& text) {
        write(p, text);
        fs::permissions(p, fs::perms::owner_all);
    };
    fs::path runner, staging;
    const auto prepare = [&] {
        // Each stop begins with the same old installation in a new folder. Snapshots have relative
        // paths, so those of different folders can be compared.
        SetUp();
        // Programs that really run take the place of the fixture's text file, because whatever is
        // left after a stop is started further down.
        executable(install_ / "vlm_desktop", program("1.0.2", "old"));
        executable(install_ / "vlm_vizodu", program("1.0.15", "old-cabinet"));
        staging = dir_.path() / "velmora-1-update-test00";
        // The folder gets a name of the kind an update gives its private folders, so that the
        // sweep after a stop can find it; the copy of the tool below is named in the same way.
        fs::rename(staging_, staging);
        executable(staging / "vlm_desktop", program("1.0.3", "new"));
        executable(staging / "vlm_vizodu", program("1.0.16", "new-cabinet"));
        // A folder that the old installation does not have, so the stops also fall on the making
        // of new folders.
        fs::create_directories(staging / "share" / "velmora");
        write(staging / "share" / "velmora" / "notes.txt", "notes");
        runner = dir_.path() / "velmora-1-apply-test00";
        fs::create_directories(runner);
        fs::copy_file(VLM_TOOL_apply_update, runner / "vlm_apply_update");
    };
    const auto run_tool = [&](std::optional<int> stop_at) {
        vlm::ProcessOptions o;
        o.argv = {(runner / "vlm_apply_update").string(), "999999999", staging.string(), install_.string(),
                  (install_ / "vlm_desktop").string(), "1.0.3"};
        // Temporary files of the tool land in the test's own folder, where the listing at the end
        // would show a forgotten one.
        o.env = {{"TMPDIR", dir_.path().string()}};
        // Without a number the variable is not set and the tool runs to its end; prepare() and
        // this function together make one attempt.
        if (stop_at) o.env.emplace_back("VLM_APPLY_STOP_AT", std::to_string(*stop_at));
        auto got = vlm::run_capture(o, 20s);
        EXPECT_TRUE(got) << (got ? "" : got.error().chain());
        return got ? got->status : vlm::ExitStatus{};
    };

    prepare();
    const auto old_install = ours(snapshot(install_));
    // An undisturbed run first gives the new installation as the measure for the stopped ones.
    ASSERT_TRUE(run_tool(std::nullopt).success());
    const auto new_install = ours(snapshot(install_));
    // If both were equal, each result would count as old and new at once and the loop would show
    // nothing.
    ASSERT_NE(old_install, new_install);

    int kills = 0, old_seen = 0, new_seen = 0;
    // Goes on until a run is no longer stopped, which means that the number is past the last
    // change. The 200 only keeps a failing test from going on without end.
    for (int stop = 1; stop < 200; ++stop) {
        SCOPED_TRACE("stopped at change " + std::to_string(stop));
        prepare();
        const auto status = run_tool(stop);
        // A stop shows as death by SIGKILL, which a process cannot catch, so the tool had no
        // chance to tidy up after itself.
        const bool killed = status.signal == SIGKILL;
        if (killed) ++kills;
        // The next start.
        (void)vlm::install::finish_interrupted_update(install_);
        (void)vlm::remove_stale_process_temp_dirs(dir_.path(), {});

        const auto after = ours(snapshot(install_));
        const bool is_old = after == old_install, is_new = after == new_install;
        // A mixture of both versions, such as the new desktop with the old cabinet, equals neither
        // snapshot and fails here.
        EXPECT_TRUE(is_old || is_new) << summary(after) << "old:\n" << summary(old_install) << "new:\n" << summary(new_install);
        old_seen += is_old;
        new_seen += is_new;
        const auto ran = vlm::run_capture({(install_ / "vlm_desktop").string()}, 10s);
        ASSERT_TRUE(ran);
        // The program's own output must agree with the files: "new" belongs to the new snapshot,
        // and "old" to the other.
        EXPECT_EQ(ran->out, is_new ? "new\n" : "old\n");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
        // The folder holds only the installation afterwards, whichever way the interrupted update
        // was settled.
        EXPECT_EQ(left, std::vector<std::string>{"install"}) << "no staging, copy of the tool or backup left";
        if (!killed) {
            // A run that was not stopped must have done the whole update; an ordinary failure may
            // not end the loop unnoticed.
            EXPECT_TRUE(status.success()) << status.describe();
            break;
        }
    }
    // Guards against a tool that ignores the stop: the loop would then end at its first pass with
    // no kill at all.
    EXPECT_GT(kills, 10);
    // At least one stop has to end in the old installation, so the way back was really taken.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

TEST(SelfUpdateNames, PackageAndAddresses) {
    vlm::ServiceEndpoints e;
    e.code_web = "https://code.example";
    e.release_account = "acct";
    // Given with its closing slash, while code_web has none; both addresses must come out with
    // single slashes.
    e.update_fallback = "https://fallback.example/releases/";
    // The dots of the version become underscores in the file's name: 1.0.3 gives V1_0_3.
    EXPECT_EQ(update_package_name("1.0.3"), "vlm_V1_0_3_linux.zip");
    EXPECT_EQ(update_primary_address(e, "p.zip"), "https://code.example/acct/assets/releases/download/vlm_bin/p.zip");
    EXPECT_EQ(update_fallback_address(e, "p.zip"), "https://fallback.example/releases/p.zip");
}

TEST(SelfUpdateNames, FindFileIgnoringCase) {
    auto dir = vlm::TempDir::create("find-ci");
    ASSERT_TRUE(dir);
    const fs::path root = dir->path();
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "VLM_DESKTOP");  // a folder of that name is not the file
    ASSERT_TRUE(vlm::write_file_atomic(root / "a" / "b" / "Vlm_Desktop", "x"));
    // The folder VLM_DESKTOP matches by name but is passed over, so the search goes on down to a/b
    // and returns the path as spelled on disk.
    EXPECT_EQ(find_file_recursive_ignore_case(root, "vlm_desktop"), root / "a" / "b" / "Vlm_Desktop");
    // Now two files match; the one directly in the root is to be found before the one two folders
    // down.
    ASSERT_TRUE(vlm::write_file_atomic(root / "vlm_desktop", "top"));
    EXPECT_EQ(find_file_recursive_ignore_case(root, "VLM_desktop"), root / "vlm_desktop") << "files of a folder first";
    // A root that does not exist gives no result instead of an exception.
    EXPECT_EQ(find_file_recursive_ignore_case(root / "missing", "x"), std::nullopt);
}

}  // namespace
}  // namespace vlm_desktop::updater
