#pragma once
// The tests' stand-in for the platform's service of platform/file_dialog.h.
#include <deque>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_dialog.h"

namespace vlm::platform {

// Records each request and answers from a queue (empty queue: cancelled).
class FakeFileDialogs final : public FileDialogs {
public:
    std::vector<std::filesystem::path> show(const DialogRequest& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        if (answers.empty()) return {};
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    void answer(std::vector<std::filesystem::path> paths) {
        std::lock_guard lock(mutex_);
        answers.push_back(std::move(paths));
    }
    std::vector<DialogRequest> taken() {
        std::lock_guard lock(mutex_);
        return requests;
    }

    std::vector<DialogRequest> requests;
    std::deque<std::vector<std::filesystem::path>> answers;

private:
    std::mutex mutex_;
};

}  // namespace vlm::platform
