// The panic hook writes its two lines before the process ends.
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "vizodu/src/main/shell/log_sink.h"
#include "vizodu/src/main/shell/panic_hook.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;

namespace {

std::string read_all_in_panic_hook(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// In the child of a death test: log to dir, install the hook, then fail.
[[noreturn]] void die_with(const fs::path& dir, void (*fail)()) {
    // The sentinel must exist before setup_logging runs, otherwise logging stays off and the
    // hook's lines reach no file.
    std::ofstream(dir / logging::kSentinelName) << "";
    logging::setup_logging(dir);
    panic::install_panic_hook();
    fail();
    // Reached only if fail returns; it keeps the noreturn promise.
    std::abort();
}

}  // namespace

class PanicHook : public ::testing::Test {
protected:
    void SetUp() override { // The child must see this fixture's folder: fork without re-running.
        // The "threadsafe" style starts the test again in the child, which would create another
        // temporary folder, and the parent would then read a log nobody wrote.
        GTEST_FLAG_SET(death_test_style, "fast"); }
    // The child dies without running destructors, so the folder and its log are still there for
    // the parent to read.
    vlm::TempDir dir = vlm::TempDir::create().value();
};

TEST_F(PanicHook, ExceptionInANamedWorkerThread) {
    // The empty pattern accepts any error output, so this only proves that the child died. What
    // the hook wrote is checked in the log afterwards.
    EXPECT_DEATH(die_with(dir.path(),
                          [] {
                              std::thread t([] {
                                  pthread_setname_np(pthread_self(), "video-worker");
                                  // An exception that leaves a thread's function calls
                                  // std::terminate on that same thread, which is how the hook can
                                  // report the worker's name.
                                  throw std::runtime_error("frame pipe broke");
                              });
                              t.join();
                          }),
                 "");
    auto text = read_all_in_panic_hook(dir.path() / logging::kLogName);
    EXPECT_NE(text.find("ERROR vlm_vizodu: [PANIC] proceso abortando location="), std::string::npos) << text;
    EXPECT_NE(text.find(" frame pipe broke thread_name=video-worker thread_id=ThreadId("), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR vlm_vizodu: [PANIC] fin del panic hook — última línea del log\n"), std::string::npos);
}

TEST_F(PanicHook, NonTextPayloadOnTheMainThread) {
    // Inside a handler the exception is current, as when it leaves main.
    EXPECT_DEATH(die_with(dir.path(),
                          [] {
                              try {
                                  // An int has no what() text, so the report carries a placeholder
                                  // in place of the message.
                                  throw 42;
                              } catch (...) {
                                  std::terminate();
                              }
                          }),
                 "");
    auto text = read_all_in_panic_hook(dir.path() / logging::kLogName);
    EXPECT_NE(text.find(" <non-string panic payload> thread_name=main "), std::string::npos) << text;
}

TEST_F(PanicHook, FatalSignal) {
    // raise delivers the signal to the calling thread, here the child's main thread.
    EXPECT_DEATH(die_with(dir.path(), [] { raise(SIGSEGV); }), "");
    auto text = read_all_in_panic_hook(dir.path() / logging::kLogName);
    EXPECT_NE(text.find("[PANIC] proceso abortando"), std::string::npos) << text;
    EXPECT_NE(text.find("SIGSEGV"), std::string::npos) << text;
    EXPECT_NE(text.find("[PANIC] fin del panic hook"), std::string::npos);
}

TEST_F(PanicHook, FatalSignalWhileAnotherThreadHoldsTheLogLock) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_DEATH(die_with(dir.path(),
                          [] {
                              ::alarm(30);  // a hang ends here instead of stalling the test run
                              auto* sink = dynamic_cast<logging::LineSink*>(vlm::log::sink().get());
                              // Without a LineSink there is no lock to hold. The child still dies,
                              // but the signal text checked below is then absent and the test
                              // fails.
                              if (!sink) std::abort();
                              std::atomic<bool> held{false};
                              std::thread([&] {
                                  // The lock is never released: the thread sleeps in pause for
                                  // good, and the loop sends it back if a handled signal wakes it.
                                  std::lock_guard lock(sink->mutex());
                                  held = true;
                                  for (;;) ::pause();
                              }).detach();
                              while (!held) std::this_thread::yield();
                              raise(SIGSEGV);
                          }),
                 "");
    // Held by the lock, the hook would hang until the alarm; well before it,
    // however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    auto text = read_all_in_panic_hook(dir.path() / logging::kLogName);
    EXPECT_NE(text.find("ERROR vlm_vizodu: [PANIC] proceso abortando location=dirección 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(" message=señal 11 (SIGSEGV) thread_name=main thread_id=ThreadId("), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR vlm_vizodu: [PANIC] fin del panic hook — última línea del log\n"), std::string::npos);
}

TEST(PanicReport, BacktraceOnlyWhenAskedFor) {
    EXPECT_EQ(panic::backtrace_field(std::nullopt), "VLM_BACKTRACE no seteado (setear =1 para más detalle)");
    // "0" counts as not asked for, just like an unset variable.
    EXPECT_EQ(panic::backtrace_field("0"), "VLM_BACKTRACE no seteado (setear =1 para más detalle)");
    auto captured = panic::backtrace_field("1");
    EXPECT_FALSE(captured.empty());
    EXPECT_EQ(captured.find("no seteado"), std::string::npos);
    EXPECT_EQ(panic::current_thread_name(), "main");
    std::string worker_name;
    std::thread([&] { worker_name = panic::current_thread_name(); }).join();
    // On Linux a new thread inherits its creator's name, yet a worker that was never given one
    // must not be reported as "main".
    EXPECT_EQ(worker_name, "<unnamed>");
}
