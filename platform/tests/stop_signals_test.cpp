#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/stop_signals.h"

// In a child, so the test program keeps its own signal dispositions: after
// installing, SIGTERM and SIGINT are only noted and the process goes on.
TEST(StopSignals, ASignalIsNotedAndTheProgramGoesOn) {
    for (const int sig : {SIGTERM, SIGINT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool none_before = vlm::platform::stop_signal_received() == 0;
            vlm::platform::install_stop_signal_handlers();
            std::raise(sig);
            _exit(none_before && vlm::platform::stop_signal_received() == sig ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << vlm::platform::stop_signal_name(sig);
    }
    EXPECT_STREQ(vlm::platform::stop_signal_name(SIGTERM), "SIGTERM");
}
