#pragma once
// The tests' stand-in for the platform's service of platform/executable.h.
#include <filesystem>
#include <utility>

#include "platform/executable.h"

namespace vlm::platform {

// A fixed answer, for tests.
class FakeExecutableLocator : public ExecutableLocator {
public:
    explicit FakeExecutableLocator(Result<std::filesystem::path> path) : path_(std::move(path)) {}
    Result<std::filesystem::path> executable_path() const override { return path_; }

private:
    Result<std::filesystem::path> path_;
};

}  // namespace vlm::platform
