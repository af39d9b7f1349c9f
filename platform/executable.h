#pragma once
// Where the running program lives. The data folder is the folder of the
// running executable, so every file the programs read or write beside
// themselves is found through this.
#include <filesystem>

#include "common/error.h"

namespace vlm::platform {

class ExecutableLocator {
public:
    virtual ~ExecutableLocator() = default;
    // Full path of the running executable, links resolved.
    virtual Result<std::filesystem::path> executable_path() const = 0;
    // Folder holding the executable; "." when the path is unknown or has
    // no parent folder.
    std::filesystem::path executable_folder() const;
};

// The running process (Linux: /proc/self/exe).
const ExecutableLocator& system_executable_locator();

// Shortcuts on the running process.
inline Result<std::filesystem::path> executable_path() { return system_executable_locator().executable_path(); }
inline std::filesystem::path executable_folder() { return system_executable_locator().executable_folder(); }

}  // namespace vlm::platform
