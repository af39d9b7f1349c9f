// The installation's journal and record, in-process: a start while an
// apply runs leaves it alone, and the record is seeded from the programs.
#include "common/install_journal.h"

#include <gtest/gtest.h>

#include "common/fs.h"

namespace vlm::install {
namespace {

namespace fs = std::filesystem;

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
    static void put(const fs::path& p, const std::string& text) { ASSERT_TRUE(vlm::write_file_atomic(p, text)); }
    static std::string get(const fs::path& p) { return vlm::read_file(p).value_or("<missing>"); }
    ApplyPlan plan() const { return {install_, source_, {"lib/a.so", "vlm_desktop"}, {}, {}, {}}; }

    vlm::TempDir dir_;
    fs::path install_, source_;
};

TEST_F(InstallJournal, AStartDuringAnApplyLeavesItAloneAndTheApplyEndsWhole) {
    auto p = plan();
    std::vector<Recovery> seen;
    p.on_step = [&](std::string_view step) {
        if (step == "rename") seen.push_back(finish_interrupted_update(install_).what);
    };
    ASSERT_TRUE(apply_journaled(p));
    EXPECT_EQ(seen, (std::vector<Recovery>{Recovery::busy, Recovery::busy}));
    EXPECT_EQ(get(install_ / "vlm_desktop"), "new");
    EXPECT_EQ(get(install_ / "lib" / "a.so"), "a");
    EXPECT_FALSE(fs::exists(install_ / kJournalName));
    EXPECT_FALSE(fs::exists(install_ / "vlm_desktop.vlm_old"));
    EXPECT_EQ(finish_interrupted_update(install_).what, Recovery::none);
    // Seeded from the program, then the package's files added.
    EXPECT_EQ(read_record(install_), (std::set<std::string>{"lib/a.so", "vlm_desktop"}));
}

TEST_F(InstallJournal, AFailedCheckAfterTheRenamesPutsTheOldFilesBack) {
    auto p = plan();
    p.verify = [] { return vlm::Status(vlm::fail("no")); };
    const auto result = apply_journaled(p);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("se restauró la instalación anterior"), std::string::npos);
    EXPECT_EQ(get(install_ / "vlm_desktop"), "old");
    EXPECT_FALSE(fs::exists(install_ / "lib"));
    EXPECT_FALSE(fs::exists(install_ / kJournalName));
    EXPECT_FALSE(read_record(install_));
}

TEST_F(InstallJournal, RecordNamesAndSeed) {
    EXPECT_EQ(record_or_seed(install_, {"notes.txt", "../x", "missing"}),
              (std::set<std::string>{"notes.txt", "vlm_desktop"}));
    ASSERT_TRUE(write_record(install_, {"vlm_desktop", "lib/a.so"}));
    EXPECT_EQ(record_or_seed(install_), (std::set<std::string>{"lib/a.so", "vlm_desktop"}));
    for (std::string_view name : {"vlm_installed_files.txt", "vlm_update.journal", "vlm_update.journal.tmp",
                                  "lib/x.vlm_new", "x.VLM_OLD"})
        EXPECT_TRUE(bookkeeping_name(name)) << name;
    for (std::string_view name : {"lib/vlm_installed_files.txt", "vlm_desktop", "journal"})
        EXPECT_FALSE(bookkeeping_name(name)) << name;
    EXPECT_TRUE(program_name("VLM_Vizodu"));
    EXPECT_FALSE(program_name("vlm_vizodu.sh"));
}

}  // namespace
}  // namespace vlm::install
