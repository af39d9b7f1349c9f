// The cabinet's log file: sentinel, filter, line format and rotation.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "common/fs.h"
#include "vizodu/src/main/shell/log_sink.h"
#include "vizodu/src/main/shell/startup.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu::logging;
using vlm::log::Level;

namespace {

std::string read_all_in_log_sink(const fs::path& p) {
    // A missing file and an empty one both come back as an empty string, so a caller that needs
    // the file to exist has to check for some text in it.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& p, std::size_t n) {
    // Opening truncates, so the file ends up exactly n bytes long whatever it held before. The
    // size checks below count on that.
    std::ofstream out(p, std::ios::binary);
    out << std::string(n, 'x');
}

// Restores the process-wide sink after a test installs one.
struct SinkGuard {
    // The current sink is captured when the guard is constructed, so the guard has to be declared
    // before the test installs its own.
    std::shared_ptr<vlm::log::Sink> previous = vlm::log::sink();
    ~SinkGuard() { vlm::log::set_sink(previous); }
};

}  // namespace

TEST(LogLine, FormatHasTimeLevelTargetMessageAndFields) {
    using namespace std::chrono;
    auto when = sys_days{year{2026} / 12 / 15} + hours{17} + minutes{21} + seconds{3} + microseconds{123456};
    // The field named "message" is printed as its bare value: the expected line ends in "extra",
    // not "message=extra".
    vlm::log::Event event{Level::Warn, "vlm_vizodu", "Sistemas encontrados", {{"sistemas", 2}, {"message", "extra"}}};
    EXPECT_EQ(format_line(when, event),
              "2026-12-15T17:21:03.123456Z  WARN vlm_vizodu: Sistemas encontrados sistemas=2 extra\n");

    const std::pair<Level, std::string_view> levels[] = {
        {Level::Error, "ERROR"}, {Level::Warn, " WARN"}, {Level::Info, " INFO"}, {Level::Debug, "DEBUG"},
        {Level::Trace, "TRACE"}};
    for (auto [level, text] : levels) {
        auto line = format_line(when, {level, "t", "m", {}});
        // The timestamp takes 27 characters and a space follows, so the level fills columns 28 to
        // 32, padded on the left to five. The rest starts at 33, and with no fields nothing comes
        // between the message and the newline.
        EXPECT_EQ(line.substr(28, 5), text);
        EXPECT_EQ(line.substr(33), " t: m\n");
    }
}

TEST(LogFilter, OwnModulesAtWarningAndAboveOnly) {
    Filter filter(parse_directives(kDirectives));
    const struct {
        Level level;
        std::string_view target;
        bool passes;
    } cases[] = {
        {Level::Warn, "vlm_vizodu", true},
        {Level::Error, "vlm_user", true},
        {Level::Warn, "vlm_core::database", true},
        {Level::Warn, "vlm_swf_runtime::player", true},
        {Level::Info, "vlm_vizodu", false},  // "rl_path resuelto", "Idioma detectado"
        {Level::Debug, "vlm_renderer", false},
        {Level::Warn, "wgpu_core", false},  // a library's own line
        {Level::Error, "thread", false},
    };
    for (const auto& c : cases) EXPECT_EQ(filter.passes(c.level, c.target), c.passes) << c.target;
    // A filter built without directives passes nothing, not even an error from one of the
    // program's own targets.
    EXPECT_FALSE(Filter().passes(Level::Error, "vlm_vizodu"));
}

TEST(LogSetup, NoSentinelMeansNoFileAndNoRotation) {
    auto dir = vlm::TempDir::create().value();
    // 600000 bytes is above the rotation cap, so this log would be moved aside if its size were
    // acted on without a sentinel.
    write_bytes(dir.path() / kLogName, 600000);
    auto setup = make_log_sink(dir.path());
    EXPECT_EQ(setup.mode, LogMode::Off);
    // Even when logging is off the sink is a real object that can be asked, not a null pointer.
    EXPECT_FALSE(setup.sink->enabled(Level::Error, "vlm_vizodu"));
    EXPECT_EQ(fs::file_size(dir.path() / kLogName), 600000u);
    EXPECT_FALSE(fs::exists(dir.path() / kOldLogName));

    auto empty = vlm::TempDir::create().value();
    make_log_sink(empty.path());
    EXPECT_FALSE(fs::exists(empty.path() / kLogName));
}

TEST(LogSetup, SentinelFileOrFolderWritesFilteredLines) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder sentinel" : "file sentinel");
        auto dir = vlm::TempDir::create().value();
        // Only the sentinel's presence counts: the file variant is empty and the folder variant
        // has no content either.
        if (folder) fs::create_directory(dir.path() / kSentinelName);
        else std::ofstream(dir.path() / kSentinelName) << "";
        // Declared after dir, so it is destroyed first: the earlier sink is back before the
        // temporary folder goes away.
        SinkGuard guard;
        ASSERT_EQ(setup_logging(dir.path()), LogMode::File);
        vlm::log::warn("vlm_vizodu", "visible", {{"count", 3}});
        vlm::log::info("vlm_vizodu", "rl_path resuelto");
        vlm::log::warn("other_lib", "hidden");
        // This goes through spdlog's default logger instead of vlm::log, and must not reach the
        // cabinet's file.
        spdlog::error("library line");
        vlm::log::set_sink(nullptr);  // closes the file
        auto text = read_all_in_log_sink(dir.path() / kLogName);
        // The test never logs this line itself; it comes from setup_logging, under the target
        // vlm_user.
        EXPECT_NE(text.find(" WARN vlm_user: [log] activado por centinela vlm_vizodu.log.enable\n"),
                  std::string::npos);
        EXPECT_NE(text.find(" WARN vlm_vizodu: visible count=3\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("rl_path"), std::string::npos);
        EXPECT_EQ(text.find("hidden"), std::string::npos);
        EXPECT_EQ(text.find("library line"), std::string::npos);
    }
}

TEST(LogSetup, RotatesOnlyAboveHalfAMebibyte) {
    // Half a mebibyte is 512 * 1024 = 524288 bytes. A log of exactly that size stays, and one byte
    // more moves it.
    for (std::size_t size : {std::size_t{524288}, std::size_t{524289}}) {
        SCOPED_TRACE(size);
        auto dir = vlm::TempDir::create().value();
        std::ofstream(dir.path() / kSentinelName) << "";
        // The 10-byte old log tells the two outcomes apart: it survives when nothing rotates and
        // is replaced by the larger file when something does.
        write_bytes(dir.path() / kOldLogName, 10);
        write_bytes(dir.path() / kLogName, size);
        auto setup = make_log_sink(dir.path());
        ASSERT_EQ(setup.mode, LogMode::File);
        bool rotated = size > kRotateAbove;
        auto log_size = fs::file_size(dir.path() / kLogName);
        if (rotated) {
            EXPECT_EQ(fs::file_size(dir.path() / kOldLogName), size);
            // The new log is already there and still empty, so make_log_sink opens the file
            // without writing a line of its own.
            EXPECT_EQ(log_size, 0u);
        } else {
            EXPECT_EQ(fs::file_size(dir.path() / kOldLogName), 10u);
            EXPECT_EQ(log_size, size);
        }
    }
}

// While the cabinet runs, the line that takes the file past the cap is its
// last: then the file is moved aside (replacing the older one).
TEST(LogSetup, WhileRunningTheFileIsMovedAsideOnceALinePassesTheCap) {
    auto dir = vlm::TempDir::create().value();
    std::ofstream(dir.path() / kSentinelName) << "";
    write_bytes(dir.path() / kOldLogName, 10);
    write_bytes(dir.path() / kLogName, kRotateAbove - 1000);
    auto setup = make_log_sink(dir.path());
    ASSERT_EQ(setup.mode, LogMode::File);
    const std::string padding(150, 'p');
    std::uintmax_t largest = 0;
    int rotations = 0;
    std::uintmax_t before = fs::file_size(dir.path() / kLogName);
    for (int i = 0; i < 2000; ++i) {
        setup.sink->write({Level::Warn, "vlm_vizodu", "line", {{"n", i}, {"pad", padding}}});
        // This overload of file_size throws if the file is absent, so the fresh log must exist as
        // soon as the write that caused the move returns.
        const auto now = fs::file_size(dir.path() / kLogName);
        largest = std::max(largest, now);
        // A move shows as a drop in size. Four lines of 210 bytes bring the log to 524128; the
        // fifth would make it 524338, but by the time the size is read that file has been moved
        // and a new one stands in its place.
        if (now < before) ++rotations;
        before = now;
    }
    setup.sink->write({Level::Warn, "vlm_vizodu", "the last line", {}});
    setup.sink.reset();
    EXPECT_LE(largest, kRotateAbove);
    EXPECT_EQ(rotations, 1);  // 2000 lines of about 210 bytes: one move within the first 1000 bytes, none more
    const auto old_size = fs::file_size(dir.path() / kOldLogName);
    EXPECT_GT(old_size, kRotateAbove);
    // The moved file exceeds the cap by less than one line, here about 50 bytes, because the line
    // that crosses the cap is written whole before the move.
    EXPECT_LT(old_size, kRotateAbove + 300);
    EXPECT_NE(read_all_in_log_sink(dir.path() / kLogName).find("the last line"), std::string::npos);
}

// A log of exactly the cap left by the last run is appended to: the first
// line of this run lands in it before it is moved aside, the next ones in
// a new file.
TEST(LogSetup, ALogOfExactlyTheCapIsAppendedTo) {
    auto dir = vlm::TempDir::create().value();
    std::ofstream(dir.path() / kSentinelName) << "";
    write_bytes(dir.path() / kLogName, kRotateAbove);
    auto setup = make_log_sink(dir.path());
    ASSERT_EQ(setup.mode, LogMode::File);
    setup.sink->write({Level::Warn, "vlm_vizodu", "first of this run", {}});
    setup.sink->write({Level::Warn, "vlm_vizodu", "second of this run", {}});
    setup.sink.reset();
    const std::string old = read_all_in_log_sink(dir.path() / kOldLogName);
    ASSERT_GT(old.size(), kRotateAbove);
    // The bytes of the last run must be unchanged at the front, which shows the file was opened
    // for appending and not truncated.
    EXPECT_EQ(old.substr(0, kRotateAbove), std::string(kRotateAbove, 'x'));
    EXPECT_NE(old.find("first of this run", kRotateAbove), std::string::npos);
    const std::string now = read_all_in_log_sink(dir.path() / kLogName);
    EXPECT_EQ(now.find("first of this run"), std::string::npos);
    EXPECT_NE(now.find("second of this run"), std::string::npos);
}

TEST(SessionDate, IsTheCalendarDate) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},      // leap day
        {1798761599, "2026-12-31T23:59:59Z"},     // the last day of a year, not month 13
        {1797456352, "2026-12-16T21:25:52Z"},
        {4107542400, "2100-03-01T00:00:00Z"},     // 2100 is no leap year
    };
    // 951782400 is exactly 11016 days of 86400 seconds. 1797456352 is 20803 days and 77152
    // seconds, which gives the time 21:25:52.
    for (auto [secs, text] : cases) EXPECT_EQ(vlm_vizodu::startup::utc_date_text(secs), text) << secs;
}

TEST(LogSetup, UnopenableFileFallsBackToStandardOutput) {
    auto dir = vlm::TempDir::create().value();
    std::ofstream(dir.path() / kSentinelName) << "";
    // A folder under the log's name makes opening it for writing fail, whatever the user's
    // permissions.
    fs::create_directory(dir.path() / kLogName);
    auto setup = make_log_sink(dir.path());
    EXPECT_EQ(setup.mode, LogMode::Stdout);
    EXPECT_TRUE(setup.sink->enabled(Level::Warn, "vlm_vizodu"));
}

TEST(LogSetup, ALogThatIsAFifoIsRefusedWithoutWaiting) {
    auto dir = vlm::TempDir::create().value();
    std::ofstream(dir.path() / kSentinelName) << "";
    // Opening a FIFO for writing normally blocks until a reader appears, which would hang the
    // start-up.
    ASSERT_EQ(::mkfifo((dir.path() / kLogName).c_str(), 0600), 0);
    std::string refused;
    EXPECT_EQ(open_log_file(dir.path() / kLogName, refused), nullptr);  // returns: nobody reads the FIFO
    EXPECT_FALSE(refused.empty());
    auto setup = make_log_sink(dir.path());
    EXPECT_EQ(setup.mode, LogMode::Stdout);
}

TEST(LogSetup, LinesFromManyThreadsStayWhole) {
    auto dir = vlm::TempDir::create().value();
    std::ofstream(dir.path() / kSentinelName) << "";
    auto setup = make_log_sink(dir.path());
    // 1600 lines of about 370 bytes make some 592000 bytes: enough to pass the cap once but not
    // twice, so the old and the new file together hold every line.
    constexpr int kThreads = 8, kLines = 200;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i)
                    setup.sink->write({Level::Warn, "vlm_vizodu", "line", {{"thread", t}, {"n", i}, {"pad", std::string(300, 'p')}}});
            });
        for (auto& th : threads) th.join();
    }
    // All writers are joined by now; the sink is released before the two files are read back.
    setup.sink.reset();
    // More than the cap: the first lines are in the file moved aside, none
    // is lost or cut at the move.
    std::istringstream in(read_all_in_log_sink(dir.path() / kOldLogName) + read_all_in_log_sink(dir.path() / kLogName));
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        // The level column starts at offset 28, so a line with another thread's text in front of
        // it would match further along or not at all. The padding check below catches a cut end.
        ASSERT_EQ(line.find(" WARN vlm_vizodu: line thread="), 28u) << line;
        ASSERT_TRUE(line.ends_with(std::string(300, 'p'))) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}
