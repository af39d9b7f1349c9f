/*
 * Records SIGTERM or SIGINT in a flag for the program to poll; the handler does nothing more, as
 * little else is allowed there.
 */
#include "platform/stop_signals.h"

#include <csignal>

#include <signal.h>

namespace vlm::platform {

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int signal_number) { stop_signal = signal_number; }

}  // namespace

void install_stop_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART many blocking calls return EINTR, giving their caller a chance to check
    // the flag.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int stop_signal_received() { return stop_signal; }

const char* stop_signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        default: return "signal";
    }
}

}  // namespace vlm::platform
