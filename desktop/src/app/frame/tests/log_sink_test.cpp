/*
 * Exercises the desktop's file log, from the layout of one formatted line up to several threads
 * writing at once. A test that needs a real file works in a TempDir and creates the sentinel file
 * first, because open_file_log returns null without it; it then writes through the returned sink
 * and reads the log back from disk. The size limit is met in two places, when the log is opened
 * and after a line has been written, and in both the file is moved aside once it is larger than 2
 * MiB.
 */
#include "desktop/src/app/frame/log_sink.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using vlm::log::Level;
using vlm_desktop::db::testing::TempDir;

// Binary mode keeps the bytes as they are on disk, so sizes and offsets taken from the string hold
// for the file too. A file that cannot be opened gives an empty string, which then fails the
// caller's comparison.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// full size is on disk before the caller goes on.
void write_bytes(const fs::path& p, std::size_t n) { std::ofstream(p, std::ios::binary) << std::string(n, 'x'); }

TEST(DesktopLogLine, HasTheFixedLayout) {
    // The time is hour, minute, second, millisecond, padded with zeros: 5 becomes 05 and 42
    // becomes 042. WARN gets a trailing space so that it is as wide as ERROR.
    EXPECT_EQ(format_log_line({9, 5, 7, 42}, Level::Warn, "vlm_desktop", "sin ventana"),
              "[09:05:07.042] [WARN ] vlm_desktop \u2014 sin ventana\n");
    // A newline inside the message is kept as it is, so one record can take two lines of the file.
    EXPECT_EQ(format_log_line({23, 59, 59, 999}, Level::Error, "vlm_desktop::app", "a\nb"),
              "[23:59:59.999] [ERROR] vlm_desktop::app \u2014 a\nb\n");
    // The fields carry causes: they follow the message.
    const std::vector<vlm::log::Field> fields = {{"error", "disk full"}, {"path", "/data/velmora.json"}};
    // Fields are joined as name=value in their given order, with a space before each. Values are
    // not quoted: "disk full" keeps its bare space.
    EXPECT_EQ(format_log_line({9, 5, 7, 42}, Level::Error, "vlm_desktop::config", "[config] no se pudo escribir", fields),
              "[09:05:07.042] [ERROR] vlm_desktop::config \u2014 [config] no se pudo escribir error=disk full "
              "path=/data/velmora.json\n");
}

TEST(DesktopLogSink, AcceptsOnlyWarningsAndErrorsOfTheProgramsOwnModules) {
    // No file is needed here, since the test asks enabled() and writes nothing.
    FileLogSink sink(nullptr);
    struct Case {
        Level level;
        const char* target;
        bool written;
    } cases[] = {
        {Level::Error, "vlm_desktop", true},         {Level::Warn, "vlm_desktop::db", true},
        {Level::Info, "vlm_desktop", false},         {Level::Debug, "vlm_desktop", false},
        {Level::Trace, "vlm_desktop", false},        {Level::Warn, "imgui", false},
        {Level::Error, "imgui_impl_sdl", false},     {Level::Warn, "sdl2::video", false},
        {Level::Error, "epoxy", false},              {Level::Warn, "img", true},  // shorter than every prefix
    };
    // Foreign modules are matched by prefix: "imgui_impl_sdl" is refused along with "imgui". The
    // three letters of "img" are the start of such a prefix but not the whole of it, so that
    // target still counts as the program's own.
    for (const auto& c : cases) EXPECT_EQ(sink.enabled(c.level, c.target), c.written) << c.target;
}

TEST(DesktopLogSink, SentinelSwitchesTheFileOn) {
    TempDir dir;
    EXPECT_EQ(open_file_log(dir.path()), nullptr);
    EXPECT_FALSE(fs::exists(dir.path() / kLogName));

    // The sentinel counts by existing; nothing is written into it.
    std::ofstream(dir.path() / kLogSentinelName).close();
    auto sink = open_file_log(dir.path());
    ASSERT_NE(sink, nullptr);
    sink->write({Level::Warn, "vlm_desktop::db", "kept", {}});
    sink->write({Level::Info, "vlm_desktop", "not kept", {}});
    sink->write({Level::Warn, "imgui", "not kept", {}});
    // On disk before the call returns, without a flush.
    std::string text = read_file(dir.path() / kLogName);
    // regex_match has to cover the whole file, so a line from either refused write would fail it.
    // This shows that write() filters by itself, without the caller asking enabled() first. The
    // dash is spelled as its three UTF-8 bytes because the match runs byte by byte.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[WARN \] vlm_desktop::db \xE2\x80\x94 kept\n)")))
        << text;
}

TEST(DesktopLogSink, RotatesOnlyAFileLargerThanTwoMebibytes) {
    TempDir dir;
    std::ofstream(dir.path() / kLogSentinelName).close();
    const fs::path log = dir.path() / kLogName, old = dir.path() / kOldLogName;

    // 2 * 1024 * 1024 bytes, written out as a number so that a changed constant is noticed here.
    write_bytes(log, 2097152);
    // The returned sink is a temporary and is gone after this statement, so the log is no longer
    // held open when it is rewritten below.
    ASSERT_NE(open_file_log(dir.path()), nullptr);
    EXPECT_EQ(fs::file_size(log), 2097152u);
    EXPECT_FALSE(fs::exists(old));

    write_bytes(old, 10);  // an older one is replaced
    write_bytes(log, 2097153);
    auto sink = open_file_log(dir.path());
    ASSERT_NE(sink, nullptr);
    // The 10-byte file has given way to the one that was a single byte over the limit, and an
    // empty log has been started in its place.
    EXPECT_EQ(fs::file_size(old), 2097153u);
    EXPECT_EQ(fs::file_size(log), 0u);
}

// While the desktop runs, the line that takes the file past 2 MiB is its
// last: then the file is moved aside.
TEST(DesktopLogSink, WhileRunningTheFileIsMovedAsideOnceALinePassesTheCap) {
    TempDir dir;
    std::ofstream(dir.path() / kLogSentinelName).close();
    const fs::path log = dir.path() / kLogName, old = dir.path() / kOldLogName;
    // Room for one line but not for two. A line here takes 255 bytes: 46 for time, level, target
    // and dash, 208 for the message and 1 for the newline. The first write ends 245 bytes below
    // the cap, the second 10 bytes above it.
    write_bytes(log, kLogRotateAbove - 500);
    auto sink = open_file_log(dir.path());
    ASSERT_NE(sink, nullptr);
    const std::string message = "[video] " + std::string(200, 'm');
    std::uintmax_t largest = 0;
    for (int i = 0; i < 20; ++i) {
        sink->write({Level::Warn, "vlm_desktop::video", message, {}});
        // This form of file_size throws when the file does not exist, so a new log has to be there
        // as soon as the write that moved the old one returns.
        largest = std::max(largest, fs::file_size(log));
    }
    EXPECT_LE(largest, kLogRotateAbove);
    ASSERT_TRUE(fs::exists(old));
    EXPECT_GT(fs::file_size(old), kLogRotateAbove);
    EXPECT_LT(fs::file_size(old), kLogRotateAbove + 250);
    EXPECT_GT(fs::file_size(log), 0u);
    // The 18 lines after the move make 18 * 255 = 4590 bytes, under the bound of 5000.
    EXPECT_LT(fs::file_size(log), 20u * 250u);
}

// A log of exactly the cap left by the last run is appended to: the first
// line of this run lands in it before it is moved aside.
TEST(DesktopLogSink, ALogOfExactlyTheCapIsAppendedTo) {
    TempDir dir;
    std::ofstream(dir.path() / kLogSentinelName).close();
    const fs::path log = dir.path() / kLogName, old = dir.path() / kOldLogName;
    write_bytes(log, kLogRotateAbove);
    auto sink = open_file_log(dir.path());
    ASSERT_NE(sink, nullptr);
    sink->write({Level::Warn, "vlm_desktop", "first of this run", {}});
    sink->write({Level::Warn, "vlm_desktop", "second of this run", {}});
    sink.reset();
    const std::string before = read_file(old);
    ASSERT_GT(before.size(), kLogRotateAbove);
    // The old content is still in front, so opening the log neither emptied it nor moved it aside.
    EXPECT_EQ(before.substr(0, kLogRotateAbove), std::string(kLogRotateAbove, 'x'));
    EXPECT_NE(before.find("first of this run", kLogRotateAbove), std::string::npos);
    const std::string now = read_file(log);
    EXPECT_EQ(now.find("first of this run"), std::string::npos);
    EXPECT_NE(now.find("second of this run"), std::string::npos);
}

TEST(DesktopLogSink, ConcurrentLinesNeverInterleave) {
    TempDir dir;
    std::ofstream(dir.path() / kLogSentinelName).close();
    auto sink = open_file_log(dir.path());
    ASSERT_NE(sink, nullptr);
    const std::string long_message(3000, 'm');  // most of the write buffer
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                sink->write({Level::Error, "vlm_desktop::t" + std::to_string(t), long_message, {}});
        });
    for (auto& th : threads) th.join();

    // The 600 lines take 3044 bytes each, 1,826,400 in total. That stays below the 2 MiB cap, so
    // they are all in this one file; longer messages or more threads could cause a move and break
    // the count.
    std::istringstream lines(read_file(dir.path() / kLogName));
    std::regex head(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[ERROR\] vlm_desktop::t\d \xE2\x80\x94 )");
    // Thread numbers run from 0 to 5, one digit each, so this length fits the head of every line.
    const std::size_t head_size = std::string("[00:00:00.000] [ERROR] vlm_desktop::t0 \u2014 ").size();
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Checked first because substr(head_size) below throws on a line shorter than the head.
        ASSERT_EQ(line.size(), head_size + long_message.size()) << count;
        ASSERT_TRUE(std::regex_match(line.substr(0, head_size), head)) << count;
        ASSERT_EQ(line.substr(head_size), long_message) << count;
    }
    EXPECT_EQ(count, 600);
}

}  // namespace
}  // namespace vlm_desktop::app
