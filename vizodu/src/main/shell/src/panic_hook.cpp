/*
 * Writes a last report to the log when the process dies, by two routes. install_panic_hook sets a
 * terminate handler, which reports through the normal logger, and handlers for fatal signals,
 * which use a fixed buffer and write(2) on the descriptor last given to set_crash_log_fd. Once
 * either route has started, g_reporting keeps later signals from reporting. Both routes then pass
 * control to the handler that was there before, or end the process.
 */
#include "vizodu/src/main/shell/panic_hook.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"

namespace vlm_vizodu::panic {

namespace {

constexpr std::string_view kTarget = "vlm_vizodu";
std::terminate_handler g_previous_terminate = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Parallel to kSignals: entry i holds the action kSignals[i] had before installation, and
// signal_slot finds i again.
struct sigaction g_previous_actions[sizeof(kSignals) / sizeof(kSignals[0])];
std::once_flag g_installed;
// Set by the first report (terminate handler or fatal signal); later fatal
// signals go straight to the default action.
std::atomic<bool> g_reporting{false};

// /proc/self/comm gives the main thread's name whichever thread asks. It uses stdio and allocates,
// so the signal route compares with the copy in g_program_comm instead. An unreadable file gives
// an empty name.
std::string program_thread_name() {
    char name[32] = {};
    if (std::FILE* f = std::fopen("/proc/self/comm", "re")) {
        if (std::fgets(name, sizeof(name), f)) name[std::strcspn(name, "\n")] = 0;
        std::fclose(f);
    }
    return name;
}

std::string capture_backtrace() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    if (n <= 0) return "backtrace no disponible";
    char** symbols = ::backtrace_symbols(frames, n);
    if (!symbols) return "backtrace no disponible";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += fmt::format("{}{}: {}", i ? "\n" : "", i, symbols[i]);
    }
    // The array and its strings are one allocation, so a single free releases both.
    std::free(symbols);
    return out;
}

std::optional<std::string_view> backtrace_env() {
    const char* v = std::getenv(std::string(kBacktraceVar).c_str());
    if (!v) return std::nullopt;
    return std::string_view(v);
}

// Must run on the failing thread, because the name, id and backtrace are those of the caller.
PanicReport report_here(std::string location, std::string message) {
    return {std::move(location), std::move(message), current_thread_name(), current_thread_id(),
            backtrace_field(backtrace_env())};
}

void on_terminate() {
    // The abort() below must not report a second time.
    g_reporting.store(true);
    std::string message = "<non-string panic payload>";
    std::string location = "<desconocida>";
    if (auto current = std::current_exception()) {
        try {
            // Rethrowing gives access to the exception's type. A std::runtime_error("x") yields
            // message "x" and its implementation-defined type name as location; a thrown string or
            // unknown type keeps the placeholder location.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
            location = fmt::format("<excepción {}>", typeid(e).name());
        } catch (const std::string& s) {
            message = s;
        } catch (const char* s) {
            message = s ? s : "<non-string panic payload>";
        } catch (...) {
        }
    } else {
        location = "<std::terminate sin excepción>";
    }
    log_panic(report_here(std::move(location), std::move(message)));
    // abort() covers both a missing earlier handler and one that returns. The SIGABRT it raises
    // reaches on_fatal_signal, which finds g_reporting set and writes nothing.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

std::size_t signal_slot(int sig) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig) return i;
    return 0;
}

// ---- the fatal-signal report, async-signal-safe: no allocation, no lock,
// no stdio; the line is put together in a fixed buffer and written with
// write(2) to the log's descriptor.

std::atomic<int> g_crash_fd{-1};
bool g_backtrace_wanted = false;     // read once at installation
char g_program_comm[16] = {};        // the name an unnamed thread carries

// Only the first size bytes are valid and there is no terminator. Text that does not fit is
// dropped, so a long report is cut rather than overrun.
struct LineBuffer {
    char data[2048];
    std::size_t size = 0;
    void add(std::string_view s) {
        for (char c : s) {
            if (size + 1 >= sizeof data) return;
            data[size++] = c;
        }
    }
    // Digits come out lowest first and are added in reverse: 7 with min_digits 2 is stored as '7',
    // '0' and printed as "07".
    void add_unsigned(unsigned long long v, unsigned base = 10, int min_digits = 1) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0 && n < 32);
        while (n < min_digits && n < 32) digits[n++] = '0';
        while (n > 0) add(std::string_view(&digits[--n], 1));
    }
};

// A short write continues from where it stopped and EINTR is retried. Any other error gives up, as
// a dying process has nowhere to report it.
void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// "2026-12-15T17:21:03.123456Z ERROR vlm_vizodu: " for now.
void add_line_head(LineBuffer& b) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The date is worked out by plain arithmetic because gmtime_r is not on the async-signal-safe
    // list.
    long long secs = ts.tv_sec;
    long long days = secs / 86400, rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date of a day count since 1970-01-01.
    days += 719468;
    // Years are counted from March, which puts the leap day last, in eras of 400 years or 146097
    // days. The adjustment for negative values makes the division round down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // For 1970-01-01 days is 719468, so era is 4, doe 135080, yoe 369, doy 306 and mp 10. That
    // gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the extra one.
    const long long year = yoe + era * 400 + (month <= 2);
    b.add_unsigned(static_cast<unsigned long long>(year), 10, 4);
    b.add("-");
    b.add_unsigned(static_cast<unsigned long long>(month), 10, 2);
    b.add("-");
    b.add_unsigned(static_cast<unsigned long long>(day), 10, 2);
    b.add("T");
    b.add_unsigned(static_cast<unsigned long long>(rest / 3600), 10, 2);
    b.add(":");
    b.add_unsigned(static_cast<unsigned long long>(rest / 60 % 60), 10, 2);
    b.add(":");
    b.add_unsigned(static_cast<unsigned long long>(rest % 60), 10, 2);
    b.add(".");
    b.add_unsigned(static_cast<unsigned long long>(ts.tv_nsec / 1000), 10, 6);
    b.add("Z ERROR ");
    b.add(kTarget);
    b.add(": ");
}

// Runs inside the signal handler, so whatever is added here must not allocate, lock or use stdio.
void report_signal(int fd, int sig, const siginfo_t* info) {
    LineBuffer b;
    add_line_head(b);
    b.add("[PANIC] proceso abortando location=");
    if (info) {
        b.add("dirección 0x");
        b.add_unsigned(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    } else {
        b.add("<desconocida>");
    }
    b.add(" message=señal ");
    b.add_unsigned(static_cast<unsigned>(sig));
    b.add(" (SIG");
    const char* abbrev = sigabbrev_np(sig);
    b.add(abbrev ? abbrev : "?");
    b.add(") thread_name=");
    const long tid = ::syscall(SYS_gettid);
    char name[17] = {};
    // On Linux the main thread's id equals the process id.
    if (tid == ::getpid()) {
        b.add("main");
    } else if (::prctl(PR_GET_NAME, name) != 0 || name[0] == 0 ||
               std::string_view(name) == std::string_view(g_program_comm)) {
        b.add("<unnamed>");
    } else {
        b.add(name);
    }
    b.add(" thread_id=ThreadId(");
    b.add_unsigned(static_cast<unsigned long long>(tid));
    b.add(") backtrace=");
    if (!g_backtrace_wanted) {
        b.add(kBacktraceVar);
        b.add(" no seteado (setear =1 para más detalle)\n");
        write_all(fd, b.data, b.size);
    } else {
        b.add("\n");
        // The head must be written before the trace, because backtrace_symbols_fd writes to the
        // descriptor itself, bypassing the buffer.
        write_all(fd, b.data, b.size);
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        if (n > 0) ::backtrace_symbols_fd(frames, n, fd);
    }
    // A fresh buffer guarantees room for the closing line even if the first one filled up, and
    // gives it its own time.
    LineBuffer end;
    add_line_head(end);
    end.add("[PANIC] fin del panic hook — última línea del log\n");
    write_all(fd, end.data, end.size);
}

// The signal stays blocked while this runs, so the raise at the end takes effect on return, by
// then with the default action.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    // An earlier handler may resume the interrupted code, which must find errno unchanged.
    const int saved_errno = errno;
    std::size_t slot = signal_slot(sig);
    // Only the first fatal signal is reported; a second one (another
    // thread, or abort() from the terminate handler) goes straight on.
    if (!g_reporting.exchange(true)) {
        const int fd = g_crash_fd.load();
        if (fd >= 0) report_signal(fd, sig, info);
    }
    errno = saved_errno;
    // Hand the signal to whoever had it before; the default action then
    // ends the process as it would have without us.
    const struct sigaction& prev = g_previous_actions[slot];
    // The two handler members may share storage; SA_SIGINFO tells which one is valid.
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
        prev.sa_handler(sig);
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string current_thread_name() {
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof(name)) != 0 || name[0] == 0) return "<unnamed>";
    // A thread that was never named carries the program's name.
    if (program_thread_name() == name) return "<unnamed>";
    return name;
}

std::string current_thread_id() { return fmt::format("ThreadId({})", ::syscall(SYS_gettid)); }

// Unset and "0" both mean no trace; an empty value counts as set. The signal route applies the
// same rule through g_backtrace_wanted.
std::string backtrace_field(std::optional<std::string_view> variable) {
    if (!variable || *variable == "0") return fmt::format("{} no seteado (setear =1 para más detalle)", kBacktraceVar);
    return capture_backtrace();
}

void log_panic(const PanicReport& r) {
    vlm::log::error(kTarget, "[PANIC] proceso abortando",
                    {{"location", r.location},
                     {"message", r.message},
                     {"thread_name", r.thread_name},
                     {"thread_id", r.thread_id},
                     {"backtrace", r.backtrace}});
    // Marks a complete report: if this line is absent, the log was cut short.
    vlm::log::error(kTarget, "[PANIC] fin del panic hook — última línea del log");
}

// A plain atomic store, since the handler may read it at any moment; -1 turns the signal report
// off.
void set_crash_log_fd(int fd) { g_crash_fd.store(fd); }

void install_panic_hook() {
    std::call_once(g_installed, [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        // Everything the signal report needs is settled here, outside it.
        g_backtrace_wanted = backtrace_env() && *backtrace_env() != "0";
        {
            const std::string comm = program_thread_name();
            // Copies at most 15 bytes, so the zero-filled array stays terminated.
            std::memcpy(g_program_comm, comm.data(), std::min(comm.size(), sizeof g_program_comm - 1));
        }
        void* warm[2];
        (void)::backtrace(warm, 2);  // loads the unwinder now, not in the handler
        (void)vlm::install_signal_stack();
        // Handlers go in last, after the values they read are ready.
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = on_fatal_signal;
            // SA_ONSTACK uses the alternate stack where a thread has one, which a stack overflow
            // needs. SA_RESETHAND restores the default action on entry, so the same signal is not
            // handled here twice.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, &g_previous_actions[i]);
        }
    });
}

}  // namespace vlm_vizodu::panic
