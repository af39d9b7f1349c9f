// The installation's journal and record, in-process: a start while an
// apply runs leaves it alone, and the record is seeded from the programs.
#include "common/install_journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>

#include "common/fs.h"
#include "tests/support/scratch_mount.h"

namespace vlm::install {
namespace {

namespace fs = std::filesystem;

// Each test starts from an installation with an old program and a file of the user's, and a
// package with a new program and one file in a new folder. An apply therefore has to replace, add
// and create a folder, and leave notes.txt alone. Some tests call SetUp again to get a fresh pair
// for each case.
class InstallJournal : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("journal-test");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        install_ = dir_.path() / "install";
        source_ = dir_.path() / "package";
        fs::create_directories(install_);
        fs::create_directories(source_ / "lib");
        put(install_ / "vlm_desktop", "old");
        put(install_ / "notes.txt", "the user's");
        put(source_ / "vlm_desktop", "new");
        put(source_ / "lib" / "a.so", "a");
    }
    // A failed ASSERT in here leaves only this helper; the calling test is marked as failed but
    // runs on.
    static void put(const fs::path& p, const std::string& text) { ASSERT_TRUE(vlm::write_file_atomic(p, text)); }
    // The marker makes an absent file show up as a plain mismatch in a comparison.
    static std::string get(const fs::path& p) { return vlm::read_file(p).value_or("<missing>"); }
    // File names are relative to both folders. Tests set on_step or verify on the returned copy to
    // step into the middle of an apply.
    ApplyPlan plan() const { return {install_, source_, {"lib/a.so", "vlm_desktop"}, {}, {}, {}}; }
    // Every file of the installation with its contents.
    std::map<std::string, std::string> snapshot() const {
        // Folders are listed too, so one left behind empty also makes two snapshots differ.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(install_))
            out[e.path().lexically_relative(install_).generic_string()] =
                e.is_regular_file() ? get(e.path()) : std::string("<folder>");
        return out;
    }

    // Owns everything on disk that the two paths below point to, unless a test moves install_
    // elsewhere.
    vlm::TempDir dir_;
    fs::path install_, source_;
};

TEST_F(InstallJournal, AStartDuringAnApplyLeavesItAloneAndTheApplyEndsWhole) {
    auto p = plan();
    std::vector<Recovery> seen;
    // The hook runs inside apply_journaled, so the start it tries happens while the apply is still
    // in progress. It must answer busy at once; waiting for the apply would never end.
    p.on_step = [&](std::string_view step) {
        if (step == "rename") seen.push_back(finish_interrupted_update(install_).what);
    };
    ASSERT_TRUE(apply_journaled(p));
    // The two files and the record.
    EXPECT_EQ(seen, std::vector<Recovery>(3, Recovery::busy));
    EXPECT_EQ(get(install_ / "vlm_desktop"), "new");
    EXPECT_EQ(get(install_ / "lib" / "a.so"), "a");
    EXPECT_FALSE(fs::exists(install_ / kJournalName));
    EXPECT_FALSE(fs::exists(install_ / "vlm_desktop.vlm_old"));
    // With the apply over, the same call finds no journal and nothing to do.
    EXPECT_EQ(finish_interrupted_update(install_).what, Recovery::none);
    // Seeded from the program, then the package's files added.
    EXPECT_EQ(read_record(install_), (std::set<std::string>{"lib/a.so", "vlm_desktop"}));
}

TEST_F(InstallJournal, AFailedCheckAfterTheRenamesPutsTheOldFilesBack) {
    auto p = plan();
    // This check runs once the new files are in place, so its failure forces a real rollback and
    // not just an early return.
    p.verify = [] { return vlm::Status(vlm::fail("no")); };
    const auto result = apply_journaled(p);
    ASSERT_FALSE(result);
    // The message has to tell the user that the previous installation was restored.
    EXPECT_NE(result.error().message().find("se restauró la instalación anterior"), std::string::npos);
    EXPECT_EQ(get(install_ / "vlm_desktop"), "old");
    // Undoing an added file also removes the folder created for it.
    EXPECT_FALSE(fs::exists(install_ / "lib"));
    EXPECT_FALSE(fs::exists(install_ / kJournalName));
    // There was no record before, so the rollback must not leave one.
    EXPECT_FALSE(read_record(install_));
}

// A second apply, and a start, tried before each change the first makes:
// both are turned away without reading or removing any journal file, and
// the first ends whole.
TEST_F(InstallJournal, ASecondApplyBetweenTheFirstsStepsTouchesNothing) {
    const fs::path other = dir_.path() / "other";
    fs::create_directories(other);
    // The second package has different contents and one extra program, so anything it managed to
    // write would show in the final snapshot.
    put(other / "vlm_desktop", "other");
    put(other / "vlm_vizodu", "other cabinet");
    auto p = plan();
    std::vector<std::string> refusals;
    std::vector<Recovery> starts;
    // The step name is ignored on purpose: the second apply and the start are tried at every step
    // reported.
    p.on_step = [&](std::string_view) {
        const auto second = apply_journaled({install_, other, {"vlm_desktop", "vlm_vizodu"}, {}, {}, {}});
        refusals.push_back(second ? std::string("applied") : second.error().message());
        starts.push_back(finish_interrupted_update(install_).what);
    };
    ASSERT_TRUE(apply_journaled(p));
    // Without this, a hook that was hardly called would let the loop below pass on an almost empty
    // list.
    ASSERT_GT(refusals.size(), 8u);
    for (const auto& r : refusals) EXPECT_NE(r.find("otra actualización está en curso"), std::string::npos) << r;
    EXPECT_EQ(starts, std::vector<Recovery>(refusals.size(), Recovery::busy));
    // The whole folder is compared: no staged, kept or journal file remains, only the empty lock
    // file, and the record holds its names sorted, one to a line.
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"lib", "<folder>"},
                                                             {"lib/a.so", "a"},
                                                             {"notes.txt", "the user's"},
                                                             {"vlm_desktop", "new"},
                                                             {"vlm_installed_files.txt", "lib/a.so\nvlm_desktop\n"},
                                                             {"vlm_update.journal.lock", ""}}));
}

// A journal file held by an apply of an earlier version (which locked the
// file itself) is never taken over nor removed.
TEST_F(InstallJournal, AJournalFileSomeoneElseHoldsIsLeftToThem) {
    for (std::string_view name : {"vlm_update.journal.tmp", "vlm_update.journal"}) {
        SCOPED_TRACE(name);
        // Gives each name a fresh installation, so the first round leaves nothing for the second.
        SetUp();
        put(install_ / name, "vlm-update-journal\nstate S\nadd lib/a.so\nend\n");
        const int held = ::open((install_ / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // An flock lock belongs to the open file, not to the process, so holding it here blocks
        // another open of the same file even within this test.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const auto before = snapshot();
        EXPECT_EQ(finish_interrupted_update(install_).what, Recovery::busy);
        EXPECT_FALSE(apply_journaled(plan()));
        auto after = snapshot();
        // The refused calls may create the lock file, which is not part of the installation;
        // everything else must be as it was.
        after.erase(std::string(kLockName));
        EXPECT_EQ(after, before);
        ::close(held);
    }
}

// The record cannot be written (the volume is full when it comes): the
// update is rolled back and says why. A committed journal of an earlier
// version, which left the record to its end, keeps its journal until a
// start can write it.
TEST_F(InstallJournal, ARecordThatCannotBeWrittenIsNeverASilentSuccess) {
    // A small volume of its own can be filled without touching the real disk. Where it cannot be
    // mounted the test is skipped.
    vlm_testing::ScratchMount volume(1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    install_ = volume.path() / "install";
    fs::create_directories(install_);
    put(install_ / "vlm_desktop", "old");
    // Written before the snapshot, so the rollback has an earlier record that it must leave as it
    // was.
    ASSERT_TRUE(write_record(install_, {"vlm_desktop"}));
    const auto before = snapshot();
    auto p = plan();
    p.on_step = [&](std::string_view step) {
        // Filling the volume only at this step lets the package's files be staged first, so that
        // the record is what fails.
        if (step == "stage record") volume.fill();
    };
    const auto result = apply_journaled(p);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("no se pudo escribir la lista de archivos instalados"), std::string::npos)
        << result.error().message();
    EXPECT_NE(result.error().message().find("se restauró la instalación anterior"), std::string::npos);
    auto after = snapshot();
    after.erase(std::string(kLockName));
    EXPECT_EQ(after, before);

    // Frees the space again. The filler lies beside the install folder, so it never appears in a
    // snapshot.
    fs::remove(volume.path() / "filler.bin");
    // Builds by hand what a committed update leaves when it stops before its end: the new program
    // in place, the old one under its kept name, and a journal in state C.
    put(install_ / "vlm_desktop", "new");
    put(install_ / "vlm_desktop.vlm_old", "old");
    put(install_ / kJournalName, "vlm-update-journal\nstate C\nreplace vlm_desktop\nend\n");
    // The volume fills just before the record is written, so this start fails at that point.
    const auto full = finish_interrupted_update(install_, [&](std::string_view step) {
        if (step == "record") volume.fill();
    });
    EXPECT_EQ(full.what, Recovery::failed);
    EXPECT_NE(full.message.find("se intentará de nuevo en el próximo inicio"), std::string::npos) << full.message;
    // The journal is the only sign that work remains; removing it now would lose the record for
    // good. With space free again, the next start finishes from it.
    EXPECT_TRUE(fs::exists(install_ / kJournalName));
    fs::remove(volume.path() / "filler.bin");
    EXPECT_EQ(finish_interrupted_update(install_).what, Recovery::finished);
    EXPECT_FALSE(fs::exists(install_ / kJournalName));
    EXPECT_EQ(read_record(install_), std::set<std::string>{"vlm_desktop"});
}

// A journal that cannot be read is kept aside once none of the files it
// lists has a staged or kept name; the next update then applies. One whose
// files still need it stays, and the file is named.
TEST_F(InstallJournal, AnUnreadableJournalIsSetAsideUnlessAFileNeedsIt) {
    // The first three cases have no leftover beside a listed file. The last two do, and in the
    // fifth the leftover belongs to a valid entry that follows an invalid one, so reading must not
    // stop at the first bad name.
    const struct {
        const char* what;
        const char* text;
        const char* side_file;  // left beside a listed file, or none
        Recovery expected;
    } cases[] = {
        {"an unknown state", "vlm-update-journal\nstate X\nreplace vlm_desktop\nend\n", nullptr, Recovery::set_aside},
        {"a name outside", "vlm-update-journal\nstate A\nreplace ../vlm_desktop\nend\n", nullptr,
         Recovery::set_aside},
        {"cut short", "vlm-update-journal\nstate A\nrepl", nullptr, Recovery::set_aside},
        {"an unknown state, a file still kept", "vlm-update-journal\nstate X\nreplace vlm_desktop\nend\n",
         "vlm_desktop.vlm_old", Recovery::failed},
        {"a name outside, another staged", "vlm-update-journal\nstate A\nreplace ../x\nadd lib/a.so\nend\n",
         "lib/a.so.vlm_new", Recovery::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        put(install_ / kJournalName, c.text);
        if (c.side_file) {
            // The installation has no lib folder yet, so the staged file needs it created first.
            fs::create_directories((install_ / c.side_file).parent_path());
            put(install_ / c.side_file, "kept");
        }
        const auto found = finish_interrupted_update(install_);
        EXPECT_EQ(found.what, c.expected) << found.message;
        // Setting aside is a rename: the journal's text survives under a numbered name, the
        // message gives that name, and the way is free for the next apply.
        if (c.expected == Recovery::set_aside) {
            EXPECT_EQ(found.file, "vlm_update.journal.unreadable-1");
            EXPECT_NE(found.message.find("vlm_update.journal.unreadable-1"), std::string::npos) << found.message;
            EXPECT_EQ(get(install_ / found.file), c.text);
            EXPECT_FALSE(fs::exists(install_ / kJournalName));
            EXPECT_TRUE(apply_journaled(plan()));
            EXPECT_EQ(get(install_ / "vlm_desktop"), "new");
        } else {
            // The report names the leftover file, not the journal. Until it is dealt with, both
            // files stay untouched and a new apply is refused, since it could overwrite the only
            // copy of a program.
            EXPECT_EQ(found.file, c.side_file);
            EXPECT_NE(found.message.find(c.side_file), std::string::npos) << found.message;
            EXPECT_EQ(get(install_ / kJournalName), c.text);
            EXPECT_EQ(get(install_ / c.side_file), "kept");
            EXPECT_FALSE(apply_journaled(plan()));
            EXPECT_EQ(get(install_ / "vlm_desktop"), "old");
        }
    }
}

TEST_F(InstallJournal, RecordNamesAndSeed) {
    // Seeding keeps only names that exist inside the installation: "../x" and "missing" are
    // dropped. vlm_desktop is added without being passed, because it is a program found there.
    EXPECT_EQ(record_or_seed(install_, {"notes.txt", "../x", "missing"}),
              (std::set<std::string>{"notes.txt", "vlm_desktop"}));
    ASSERT_TRUE(write_record(install_, {"vlm_desktop", "lib/a.so"}));
    // Once a record exists it is returned as it stands and nothing is seeded.
    EXPECT_EQ(record_or_seed(install_), (std::set<std::string>{"lib/a.so", "vlm_desktop"}));
    // The record and journal names count only at the top of the installation, so
    // "lib/vlm_installed_files.txt" is an ordinary file. The staged and kept suffixes count in any
    // folder and in any case.
    for (std::string_view name : {"vlm_installed_files.txt", "vlm_update.journal", "vlm_update.journal.tmp",
                                  "lib/x.vlm_new", "x.VLM_OLD"})
        EXPECT_TRUE(bookkeeping_name(name)) << name;
    for (std::string_view name : {"lib/vlm_installed_files.txt", "vlm_desktop", "journal"})
        EXPECT_FALSE(bookkeeping_name(name)) << name;
    // Program names ignore case but must match whole: the added ".sh" makes it another file.
    EXPECT_TRUE(program_name("VLM_Vizodu"));
    EXPECT_FALSE(program_name("vlm_vizodu.sh"));
}

}  // namespace
}  // namespace vlm::install
