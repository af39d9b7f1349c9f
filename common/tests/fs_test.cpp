#include "common/fs.h"

#include <csignal>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = vlm::TempDir::create("atomic-write");
        ASSERT_TRUE(t) << t.error().chain();
        dir_ = std::move(*t);
    }
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    std::string content(const fs::path& p) const {
        auto r = vlm::read_file(p);
        return r ? *r : "<unreadable>";
    }
    mode_t mode_of(const fs::path& p) const {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
    }
    vlm::TempDir dir_;
};

TEST_F(AtomicWrite, CreatesAndReplacesLeavingNoTemporary) {
    fs::path target = at("velmora.json");
    ASSERT_TRUE(vlm::write_file_atomic(target, "first"));
    ASSERT_TRUE(vlm::write_file_atomic(target, "second, longer", {.temp_name = "json.tmp"}));
    EXPECT_EQ(content(target), "second, longer");
    ASSERT_TRUE(vlm::write_file_atomic(target, ""));
    EXPECT_EQ(content(target), "");
    EXPECT_EQ(entries(), 1u);
}

// A file that can be made again skips the flush to disk, not the rename.
TEST_F(AtomicWrite, AWriteThatNeedNotBeDurableStillReplacesWhole) {
    fs::path target = at("program.bin");
    ASSERT_TRUE(vlm::write_file_atomic(target, "old"));
    ASSERT_TRUE(vlm::write_file_atomic(target, "new and longer", {.temp_name = "program.bin.7.tmp", .durable = false}));
    EXPECT_EQ(content(target), "new and longer");
    EXPECT_EQ(entries(), 1u);
}

// A file written piece by piece, larger than the writer's buffer, appears
// whole at the commit; one dropped half-way leaves the old file and no
// temporary beside it.
TEST_F(AtomicWrite, PiecesAppearWholeAtTheCommitOrNotAtAll) {
    fs::path target = at("Arcade.xml");
    ASSERT_TRUE(vlm::write_file_atomic(target, "old"));
    std::string expected;
    {
        auto writer = vlm::AtomicFileWriter::open(target);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 40000; ++i) {
            const std::string piece = "  <game name=\"" + std::to_string(i) + "\"/>\n";
            expected += piece;
            ASSERT_TRUE(writer->write(piece));
        }
        const std::string big(300 * 1024, 'x');
        expected += big;
        ASSERT_TRUE(writer->write(big));
        EXPECT_EQ(content(target), "old");
        ASSERT_TRUE(writer->commit());
    }
    EXPECT_EQ(content(target), expected);
    EXPECT_EQ(entries(), 1u);
    {
        auto writer = vlm::AtomicFileWriter::open(target);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write(std::string(600 * 1024, 'y')));
        EXPECT_EQ(entries(), 2u);  // the temporary file
    }
    EXPECT_EQ(content(target), expected);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, ModeIsExactOrKept) {
    fs::path config = at("config.json"), other = at("other.txt");
    mode_t old_umask = ::umask(0);
    auto made = vlm::write_file_atomic(config, "x", {.mode = 0600});
    ::umask(old_umask);
    ASSERT_TRUE(made);
    EXPECT_EQ(mode_of(config), 0600u);

    ASSERT_TRUE(vlm::write_file_atomic(other, "a"));
    ::chmod(other.c_str(), 0640);
    ASSERT_TRUE(vlm::write_file_atomic(other, "b"));
    EXPECT_EQ(mode_of(other), 0640u);
}

TEST_F(AtomicWrite, LeftoverOrPlantedTemporaryIsReplacedNotFollowed) {
    fs::path target = at("data.json"), victim = at("victim.txt");
    ASSERT_TRUE(vlm::write_file_atomic(victim, "keep me"));
    fs::create_symlink(victim, at("data.json.tmp"));
    ASSERT_TRUE(vlm::write_file_atomic(target, "new"));
    EXPECT_EQ(content(target), "new");
    EXPECT_EQ(content(victim), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("data.json.tmp"))));
}

TEST_F(AtomicWrite, FailuresKeepTheOldStateAndSayWhatFailed) {
    // The target is a non-empty folder: the rename fails.
    fs::path folder = at("folder");
    fs::create_directories(folder / "inside");
    auto r = vlm::write_file_atomic(folder, "data");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("cannot replace the file"), std::string::npos) << r.error().to_string();
    EXPECT_EQ(r.error().step, vlm::WriteStep::rename);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_FALSE(fs::exists(at("folder.tmp")));

    // The temporary name is taken by a folder: the file cannot be made.
    fs::path target = at("kept.json");
    ASSERT_TRUE(vlm::write_file_atomic(target, "old"));
    fs::create_directories(at("busy.tmp") / "x");
    r = vlm::write_file_atomic(target, "new", {.temp_name = "busy.tmp"});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("cannot remove old temporary file"), std::string::npos);
    EXPECT_EQ(r.error().step, vlm::WriteStep::remove_temp);
    EXPECT_EQ(content(target), "old");

    // The folder does not exist.
    r = vlm::write_file_atomic(at("missing") / "x.json", "data");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, vlm::WriteStep::create_temp);
    EXPECT_EQ(r.error().to_string().rfind("cannot write \"" + (at("missing") / "x.json").string() +
                                               "\": cannot create temporary file: ",
                                           0),
              0u);
}

TEST_F(AtomicWrite, WriteFailureMidwayKeepsTheOldFile) {
    // A file size limit makes the write itself fail after a few bytes; done
    // in a child so the limit does not touch the test process.
    fs::path target = at("limited.json");
    ASSERT_TRUE(vlm::write_file_atomic(target, "old content"));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r = vlm::write_file_atomic(target, std::string(4096, 'x'));
        bool ok = !r && r.error().to_string().find("write failed") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(content(target), "old content");
    EXPECT_FALSE(fs::exists(at("limited.json.tmp")));
}

TEST_F(AtomicWrite, ReadingRefusesWhatIsNoRegularFileWithoutWaiting) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);  // nobody ever writes to it
    fs::create_directory(at("folder"));
    fs::create_symlink(at("fifo"), at("link-to-fifo"));
    for (const char* name : {"fifo", "folder", "link-to-fifo"}) {
        auto r = vlm::read_file(at(name));
        ASSERT_FALSE(r) << name;
        EXPECT_NE(r.error().to_string().find("not a regular file"), std::string::npos) << r.error().to_string();
    }
    fs::create_symlink(at("missing"), at("dangling"));
    EXPECT_FALSE(vlm::read_file(at("dangling")));
    ASSERT_TRUE(vlm::write_file_atomic(at("plain"), "text"));
    EXPECT_EQ(vlm::read_file(at("plain")).value(), "text");
}

TEST(TempDir, PrivateAndRemovedWithEverythingInIt) {
    fs::path kept;
    {
        auto t = vlm::TempDir::create("tempdir-test");
        ASSERT_TRUE(t);
        kept = t->path();
        EXPECT_EQ(kept.filename().string().rfind("tempdir-test-", 0), 0u);
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(kept / "a" / "b");
        ASSERT_TRUE(vlm::write_file_atomic(kept / "a" / "b" / "f", "x"));
        auto other = vlm::TempDir::create("tempdir-test");
        ASSERT_TRUE(other);
        EXPECT_NE(other->path(), kept);
    }
    EXPECT_FALSE(fs::exists(kept));

    auto a = vlm::process_temp_dir(), b = vlm::process_temp_dir();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(fs::is_directory(*a));
}

}  // namespace

namespace {

// A process id that no process holds: a child that has ended and been
// reaped.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(TempDir, AStartRemovesTheFoldersOfProcessesThatNoLongerRun) {
    auto root = vlm::TempDir::create("stale-test");
    ASSERT_TRUE(root);
    const fs::path dir = root->path();
    const pid_t gone = ended_pid();
    const std::string mine = std::to_string(::getpid()), parent = std::to_string(::getppid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"velmora-" + std::to_string(gone) + "-AbC123", true},   // killed: its folder stayed
        {"velmora-" + mine + "-OldOne", true},                    // an earlier holder of this id
        {"velmora-" + mine + "-Kept01", false},                   // this process's own
        {"velmora-" + parent + "-Alive1", false},                 // a process that still runs
        {"velmora-xlsx-AbC123", false},                           // another kind of folder
        {"velmora-" + std::to_string(gone) + "-toolong", false},  // not a mkdtemp name
        {"velmora-" + std::to_string(gone) + "-update-1_0_3-AbC123", true},  // a killed update's
        {"velmora-" + mine + "-dl-AbC123", false},                // this process's work in progress
        {"velmora-" + parent + "-apply-AbC123", false},
        {"other-" + std::to_string(gone) + "-AbC123", false},
    };
    for (const auto& c : cases) {
        fs::create_directories(dir / c.name / "inner");
        std::ofstream(dir / c.name / "inner" / "f") << "x";
    }
    // A link by a stale name is not followed.
    const fs::path target = dir / "target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, dir / ("velmora-" + std::to_string(gone) + "-Link01"));

    EXPECT_EQ(vlm::remove_stale_process_temp_dirs(dir, dir / ("velmora-" + mine + "-Kept01")), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(target));

    // Without a folder to keep, this process id's folders all stay.
    EXPECT_EQ(vlm::remove_stale_process_temp_dirs(dir, {}), 0u);
    EXPECT_TRUE(fs::exists(dir / ("velmora-" + mine + "-Kept01")));
}

// The sweep a program runs once it has started keeps the process's own
// folder and takes an earlier holder's of the same process id.
TEST(TempDir, TheSweepKeepsTheProcessFolderAndTakesAnEarlierHoldersOfItsId) {
    const auto own = vlm::process_temp_dir();
    ASSERT_TRUE(own);
    const fs::path earlier = own->parent_path() / ("velmora-" + std::to_string(::getpid()) + "-OldOne");
    fs::create_directories(earlier / "inner");

    EXPECT_GE(vlm::remove_stale_process_temp_dirs(), 1u);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_TRUE(fs::is_directory(*own));
}

}  // namespace
