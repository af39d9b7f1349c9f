#pragma once
// SIGTERM and SIGINT as a request to stop: the handler only notes the
// signal in a flag of type sig_atomic_t; the program's loop reads it and
// leaves through its own orderly exit. Nothing else runs in the handler.

namespace vlm::platform {

// Installs the handler for SIGTERM and SIGINT (without SA_RESTART, so a
// blocking wait is cut short). Call once, after any library that installs
// handlers of its own for them.
void install_stop_signal_handlers();

// The signal number received (SIGTERM or SIGINT), 0 while none came.
int stop_signal_received();

// The signal's name for a log line: "SIGTERM", "SIGINT", else "signal".
const char* stop_signal_name(int signal_number);

}  // namespace vlm::platform
