#pragma once
// The signal a background result gives the thread that shows it. Every
// worker started through `vlm::Thread` gives it as it ends, after its
// function has stored what it made, so a window that sleeps until it is
// woken draws each job's end without the job asking for a frame; workers
// that report while they go on running give it with each report.
// The program sets the hook once (the desktop: wake its frame loop);
// without one the signal does nothing.
namespace vlm {

using ResultWake = void (*)();

// Sets the hook (nullptr: none). Safe from any thread.
void set_result_wake(ResultWake wake);

// Calls the hook, if there is one. Safe from any thread.
void result_ready();

}  // namespace vlm
