#pragma once
// An X server of the test's own (Xvfb, 640 x 480 unless a fixture sets
// `screen_` before SetUp), so that no other test's window takes the focus
// or injected input. $DISPLAY names it for the test's duration. Header only: for tests that link GoogleTest and common.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/process.h"

namespace vlm_testing {

class PrivateXServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto xvfb = vlm::find_tool("", "Xvfb");
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
        vlm::ProcessOptions options;
        // It never resets: a server resets whenever its last client leaves,
        // and whoever connects in that moment is refused.
        options.argv = {xvfb->string(), "-displayfd", "1", "-ac", "-nolisten", "tcp", "-noreset",
                        "-screen", "0", screen_};
        options.out = vlm::Stdio::pipe;
        options.err = vlm::Stdio::discard;
        auto server = vlm::Process::spawn(options);
        ASSERT_TRUE(server) << server.error().chain();
        server_.emplace(std::move(*server));
        std::string number;
        char c = 0;
        while (::read(server_->stdout_fd(), &c, 1) == 1 && c != '\n') number += c;
        ASSERT_FALSE(number.empty()) << "the X server named no display";
        display_ = ":" + number;
        if (const char* before = std::getenv("DISPLAY")) previous_display_ = before;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_display_) ::setenv("DISPLAY", previous_display_->c_str(), 1);
        else ::unsetenv("DISPLAY");
        if (server_) {
            server_->signal(SIGTERM);
            (void)server_->wait_for(std::chrono::seconds(5));
        }
    }

    std::string screen_ = "640x480x24";
    std::string display_;
    std::optional<std::string> previous_display_;
    std::optional<vlm::Process> server_;
};

}  // namespace vlm_testing
