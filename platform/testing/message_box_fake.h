#pragma once
// The tests' stand-in for the platform's service of platform/message_box.h.
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace vlm::platform {

// Records every box, for tests.
class FakeMessageBox : public MessageBox {
public:
    struct Shown {
        std::string text;
        std::string caption;
    };
    void show_error(std::string_view text, std::string_view caption) override {
        shown.push_back({std::string(text), std::string(caption)});
    }
    std::vector<Shown> shown;
};

}  // namespace vlm::platform
