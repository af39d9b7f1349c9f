#pragma once
// Opening a file, a folder or a web address with the user's own handler
// (file manager, browser, viewer). The handler is started and left to run;
// nothing waits for it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vlm::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // Hands the target to the handler. Fails when the handler cannot be
    // started; what the handler then does is its own affair.
    virtual Status open(const std::string& target) = 0;
};

// xdg-open from the data folder's tools/ or PATH, the target as its one
// argument (never through a shell).
class XdgOpener : public Opener {
public:
    explicit XdgOpener(std::optional<std::filesystem::path> data_dir = std::nullopt) : data_dir_(std::move(data_dir)) {}
    Status open(const std::string& target) override;

private:
    std::optional<std::filesystem::path> data_dir_;
};

// The argument list xdg-open gets for a target: a target that begins with
// '-' is passed as "./<target>" so that it is never read as an option.
std::vector<std::string> xdg_open_argv(const std::string& program, const std::string& target);

}  // namespace vlm::platform
