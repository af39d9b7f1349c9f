#pragma once
// Powering the computer off. The front ends ask for it only after the user
// confirmed it; the system's own power-off program does the rest.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vlm::platform {

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Asks the system to power off now. Fails when the request cannot be
    // made; a request made is never waited for.
    virtual Status power_off() = 0;
};

// `systemctl poweroff`, with systemctl from the data folder's tools/ or
// PATH, started without a shell and left to run.
class SystemPowerControl : public PowerControl {
public:
    explicit SystemPowerControl(std::optional<std::filesystem::path> data_dir = std::nullopt)
        : data_dir_(std::move(data_dir)) {}
    Status power_off() override;

private:
    std::optional<std::filesystem::path> data_dir_;
};

// The argument list of the power-off request.
std::vector<std::string> power_off_argv(const std::string& systemctl);

}  // namespace vlm::platform
