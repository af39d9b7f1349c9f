/*
 * Logs a report when the program dies, through std::terminate or through one of the signals in
 * kSignals, and then lets the process end. install_panic_hook saves the handlers it finds and puts
 * on_terminate and on_fatal_signal in front of them; both fill a PanicReport with report_here,
 * write it with log_panic and pass on to the saved handler. A thread-local flag keeps the SIGABRT
 * that follows a terminate from being reported a second time.
 */
#include "vizodu/src/main/panic_hook.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_vizodu::panic {

namespace {

constexpr std::string_view kTarget = "vlm_vizodu";
std::terminate_handler g_previous_terminate = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous_actions[sizeof(kSignals) / sizeof(kSignals[0])];
std::once_flag g_installed;
// A signal that arrives while the terminate handler reports (abort) is
// already reported.
thread_local bool t_reporting = false;

// /proc/self/comm holds the main thread's name, whichever thread reads it. The result is empty
// when it could not be read.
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
    std::free(symbols);
    return out;
}

std::optional<std::string_view> backtrace_env() {
    const char* v = std::getenv(std::string(kBacktraceVar).c_str());
    if (!v) return std::nullopt;
    return std::string_view(v);
}

PanicReport report_here(std::string location, std::string message) {
    return {std::move(location), std::move(message), current_thread_name(), current_thread_id(),
            backtrace_field(backtrace_env())};
}

void on_terminate() {
    t_reporting = true;
    std::string message = "<non-string panic payload>";
    std::string location = "<desconocida>";
    if (auto current = std::current_exception()) {
        try {
            // Rethrowing is how the type of the current exception is found out; one that matches
            // no typed clause keeps both default texts above.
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
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

std::size_t signal_slot(int sig) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig) return i;
    return 0;
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    std::size_t slot = signal_slot(sig);
    if (!t_reporting) {
        t_reporting = true;
        std::string location =
            info ? fmt::format("dirección {}", fmt::ptr(info->si_addr)) : std::string("<desconocida>");
        // sigabbrev_np gives the name without its prefix, or null for a number it does not know:
        // on Linux 11 becomes "señal 11 (SIGSEGV)".
        const char* name = sigabbrev_np(sig);
        log_panic(report_here(std::move(location), fmt::format("señal {} (SIG{})", sig, name ? name : "?")));
    }
    // Hand the signal to whoever had it before; the default action then
    // ends the process as it would have without us.
    const struct sigaction& prev = g_previous_actions[slot];
    // The two handler members may share storage, and SA_SIGINFO tells which one is valid, so it is
    // tested before either is read.
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
        // An earlier handler has the last word; the default action below is for when there is
        // none. The signal is blocked while this function runs, so the one raised there is
        // delivered on return.
        prev.sa_handler(sig);
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Lets the handler run when the thread's own stack is used up. The stack set here belongs to the
// calling thread alone, and it is never freed because a signal may need it until the process ends.
void install_alternate_stack() {
    static constexpr std::size_t kSize = 64 * 1024;
    static char* stack = new char[kSize];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kSize;
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);
}

}  // namespace

std::string current_thread_name() {
    // On Linux the thread id equals the process id on the main thread and on no other.
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof(name)) != 0 || name[0] == 0) return "<unnamed>";
    // A thread that was never named carries the program's name.
    if (program_thread_name() == name) return "<unnamed>";
    return name;
}

std::string current_thread_id() { return fmt::format("ThreadId({})", ::syscall(SYS_gettid)); }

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
    vlm::log::error(kTarget, "[PANIC] fin del panic hook — última línea del log");
}

void install_panic_hook() {
    // A second run would save our own handlers as the previous ones, and they would then call
    // themselves without end.
    std::call_once(g_installed, [] {
        g_previous_terminate = std::set_terminate(on_terminate);
        install_alternate_stack();
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = on_fatal_signal;
            // SA_RESETHAND restores the default action on entry, so a second fault of the same
            // kind while reporting ends the process instead of coming back here.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, &g_previous_actions[i]);
        }
    });
}

}  // namespace vlm_vizodu::panic
