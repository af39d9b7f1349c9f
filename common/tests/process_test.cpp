/*
 * Runs a helper program as a real child process to test spawning, capturing, killing and reaping,
 * and then the lookup of external tools. The helper's first argument selects what it does, such as
 * filling both streams, exiting with a code or running forever. Most tests spawn, wait and then
 * look at the status and the captured text. Environment variables and child processes belong to
 * the whole test process, so tests that change them must restore them, and a child left unreaped
 * by one test would show up in the zombie check.
 */
#include "common/process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "tests/support/child_processes.h"
#include "common/testing/wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kChild = VLM_TOOL_common_proc_child;

// Children of this process that have ended but were never reaped.
std::vector<pid_t> zombie_children() {
    std::vector<pid_t> out;
    for (const auto& child : vlm_testing::child_processes())
        if (child.state == 'Z') out.push_back(child.pid);
    return out;
}

// Waits (generously) until no zombie child is left; the background reaper
// of a detached child needs a moment to run.
bool no_zombies_soon() {
    return vlm::testing::wait_until([] { return zombie_children().empty(); });
}

TEST(Process, DrainsMoreThanAPipeBufferOnBothStreams) {
    // 3u << 20 is 3145728 bytes per stream. Both pipes must be drained side by side: reading one
    // to its end first would leave the child blocked on the other, and wait would not return.
    constexpr std::size_t kSize = 3u << 20;  // far above the 64 KiB pipe buffer
    auto p = vlm::Process::spawn({.argv = {kChild, "both", std::to_string(kSize)}});
    ASSERT_TRUE(p) << p.error().chain();
    auto status = p->wait();
    EXPECT_TRUE(status.success()) << status.describe();
    std::string out = p->stdout_text(), err = p->stderr_text();
    EXPECT_EQ(out.size(), kSize);
    EXPECT_EQ(err.size(), kSize);
    EXPECT_EQ(out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(err.find_first_not_of('e'), std::string::npos);
}

TEST(Process, CaptureLimitKeepsDrainingPastIt) {
    // The limit holds per stream and cuts only what is kept. The child still exits with success,
    // because the other 999990 bytes are read and dropped.
    auto p = vlm::Process::spawn({.argv = {kChild, "both", "1000000"}, .capture_limit = 10});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->wait().success());
    EXPECT_EQ(p->stdout_text(), std::string(10, 'o'));
    EXPECT_EQ(p->stderr_text(), std::string(10, 'e'));
}

TEST(Process, ChildThatNeverEndsIsKilled) {
    auto p = vlm::Process::spawn({.argv = {kChild, "forever"}});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->running());
    EXPECT_FALSE(p->try_wait());
    // Running out of time here leaves the child alive, so the kill below is still needed.
    EXPECT_FALSE(p->wait_for(30ms));
    p->kill();
    auto status = p->wait();
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_FALSE(status.success());
    EXPECT_EQ(status.describe(), "killed by signal 9");
    EXPECT_FALSE(p->running());
    p->kill();  // after reaping: must not signal a recycled pid
    // The status is remembered after reaping, so asking again gives the same answer.
    EXPECT_EQ(p->try_wait()->signal, SIGKILL);
}

TEST(Process, NonZeroExitIsReported) {
    // A non-zero exit still counts as a result: run_capture returns a value, and the caller has to
    // check the status.
    auto r = vlm::run_capture({kChild, "exit", "3"}, 10s);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->status.code, 3);
    EXPECT_EQ(r->status.signal, 0);
    EXPECT_FALSE(r->status.success());
    EXPECT_EQ(r->status.describe(), "exit code 3");
}

TEST(Process, MissingProgramGivesAClearError) {
    // One name is a path and the other is looked up on PATH. Both must fail in spawn itself, not
    // later as an exit code of the child.
    for (std::string program : {"/nonexistent/velmora-no-such-tool", "velmora-no-such-tool-on-path"}) {
        auto p = vlm::Process::spawn({.argv = {program}});
        ASSERT_FALSE(p) << program;
        EXPECT_EQ(p.error().to_string(), "cannot start \"" + program + "\": No such file or directory");
    }
    EXPECT_FALSE(vlm::Process::spawn({}));
    auto bad_cwd = vlm::Process::spawn({.argv = {kChild, "pwd"}, .cwd = "/nonexistent/folder"});
    ASSERT_FALSE(bad_cwd);
    // The message has to name the working folder, or the failure would read as a missing program.
    EXPECT_NE(bad_cwd.error().to_string().find("working folder"), std::string::npos);
}

TEST(Process, WorkingFolderEnvironmentAndStdin) {
    auto dir = vlm::TempDir::create("proc-test");
    ASSERT_TRUE(dir);
    auto pwd = vlm::run_capture({.argv = {kChild, "pwd"}, .cwd = dir->path()}, 10s);
    ASSERT_TRUE(pwd);
    // The temporary folder may lie behind a symbolic link, so the child's answer is compared with
    // the resolved path.
    EXPECT_EQ(fs::path(pwd->out), fs::canonical(dir->path()));

    // The variable is set here first, otherwise <unset> in the child would not prove that
    // env_remove took it out.
    setenv("VLM_PROC_TEST_DROP", "x", 1);
    auto set = vlm::run_capture({.argv = {kChild, "env", "VLM_PROC_TEST"}, .env = {{"VLM_PROC_TEST", "a b;c"}}}, 10s);
    auto dropped =
        vlm::run_capture({.argv = {kChild, "env", "VLM_PROC_TEST_DROP"}, .env_remove = {"VLM_PROC_TEST_DROP"}}, 10s);
    unsetenv("VLM_PROC_TEST_DROP");
    ASSERT_TRUE(set && dropped);
    EXPECT_EQ(set->out, "a b;c");
    EXPECT_EQ(dropped->out, "<unset>");

    // Arguments reach the child verbatim: no shell sees them.
    auto literal = vlm::run_capture({kChild, "env", "$(echo HOME); rm -rf /"}, 10s);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->out, "<unset>");

    auto cat = vlm::Process::spawn({.argv = {kChild, "cat"}, .in = vlm::Stdio::pipe});
    ASSERT_TRUE(cat);
    ASSERT_GE(cat->stdin_fd(), 0);
    ASSERT_EQ(write(cat->stdin_fd(), "hello", 5), 5);
    // The child copies its input until end of file, which it sees only once this end is closed, so
    // closing comes before the wait.
    cat->close_stdin();
    EXPECT_TRUE(cat->wait().success());
    EXPECT_EQ(cat->stdout_text(), "hello");
}

TEST(Process, PipeModeHandsTheDescriptorToTheCaller) {
    auto p = vlm::Process::spawn({.argv = {kChild, "env", "VLM_PIPE"}, .env = {{"VLM_PIPE", "streamed"}},
                                  .out = vlm::Stdio::pipe, .err = vlm::Stdio::discard});
    ASSERT_TRUE(p);
    ASSERT_GE(p->stdout_fd(), 0);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = read(p->stdout_fd(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_TRUE(p->wait().success());
    EXPECT_EQ(got, "streamed");
    // In pipe mode the bytes belong to the caller and nothing is captured.
    EXPECT_EQ(p->stdout_text(), "");
}

TEST(Process, SigpipeIgnoredHereButDefaultInChildren) {
    auto r = vlm::run_capture({kChild, "sigpipe"}, 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "default");
    // A null new action makes sigaction only report the current one. An ignored signal stays
    // ignored across exec, so the child sees the default only if it is reset for it.
    struct sigaction sa {};
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
}

TEST(Process, RunCaptureTimesOutAndKills) {
    auto r = vlm::run_capture({kChild, "forever"}, 50ms);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("did not finish within 50 ms"), std::string::npos);
}

TEST(Process, EveryChildIsReaped) {
    {
        // The check below must see an unreaped child, or it proves nothing.
        auto ended = vlm::Process::spawn({.argv = {kChild, "exit", "0"}});
        ASSERT_TRUE(ended);
        // Polls until the ended child appears as a zombie, which also shows that nothing reaps it
        // before wait is called.
        const bool seen = vlm::testing::wait_until([&] {
            auto z = zombie_children();
            return std::find(z.begin(), z.end(), ended->pid()) != z.end();
        });
        EXPECT_TRUE(seen);
        EXPECT_TRUE(ended->wait().success());
    }
    {
        auto running = vlm::Process::spawn({.argv = {kChild, "forever"}});
        ASSERT_TRUE(running);
        auto big = vlm::Process::spawn({.argv = {kChild, "both", "2000000"}});
        ASSERT_TRUE(big);
        // Both dropped while running (the second one blocked on full pipes).
    }
    {
        auto ended = vlm::Process::spawn({.argv = {kChild, "exit", "0"}});
        ASSERT_TRUE(ended);
        ended->detach();
        // Assigning over a running Process must end and reap the old child, which would otherwise
        // run forever. Exit code 1 then shows that the object has taken over the new one.
        auto moved_over = vlm::Process::spawn({.argv = {kChild, "forever"}});
        ASSERT_TRUE(moved_over);
        *moved_over = std::move(*vlm::Process::spawn({.argv = {kChild, "exit", "1"}}));
        EXPECT_EQ(moved_over->wait().code, 1);
    }
    EXPECT_TRUE(no_zombies_soon()) << zombie_children().size() << " zombie children";
}

TEST(FindTool, DataFolderToolsFirstThenPath) {
    auto data = vlm::TempDir::create("find-tool");
    ASSERT_TRUE(data);
    fs::path tools = data->path() / "tools", bin = data->path() / "bin";
    fs::create_directories(tools);
    fs::create_directories(bin);
    // A failed ASSERT inside this lambda leaves only the lambda, so the test itself goes on.
    auto make = [](const fs::path& p, mode_t mode) {
        ASSERT_TRUE(vlm::write_file_atomic(p, "#!/bin/sh\n", {.mode = mode}));
    };
    make(tools / "both", 0755);
    make(bin / "both", 0755);
    make(bin / "only-path", 0755);
    make(tools / "not-exec", 0644);
    make(bin / "not-exec", 0755);
    fs::create_directories(tools / "a-folder");

    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    // The leading colon makes an empty PATH entry, and the last folder does not exist. The lookup
    // has to cope with both.
    setenv("PATH", (":" + bin.string() + ":/nonexistent").c_str(), 1);
    auto both = vlm::find_tool(data->path(), "both");
    auto only = vlm::find_tool(data->path(), "only-path");
    auto not_exec = vlm::find_tool(data->path(), "not-exec");
    auto folder = vlm::find_tool(data->path(), "a-folder");
    auto extra = vlm::find_tool("/nonexistent", "only-path-extra", {bin, tools});
    // PATH is restored before the first ASSERT, since a failing one returns at once and would
    // leave the changed value to later tests.
    setenv("PATH", old_path.c_str(), 1);

    ASSERT_TRUE(both && only && not_exec);
    EXPECT_EQ(*both, tools / "both");
    EXPECT_EQ(*only, bin / "only-path");
    // The copy in tools lacks the execute bit, so the search goes on to PATH. The folder below is
    // refused as well, although folders normally carry that bit.
    EXPECT_EQ(*not_exec, bin / "not-exec");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().to_string(),
              "\"a-folder\" was not found in \"" + (tools).string() + "\" or on PATH");
    EXPECT_FALSE(extra);
    EXPECT_FALSE(vlm::find_tool(data->path(), "tools/both"));
    // Joined to a folder, an empty name would give the folder itself.
    EXPECT_FALSE(vlm::find_tool(data->path(), ""));
}

}  // namespace
