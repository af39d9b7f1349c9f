/*
 * Finds the running program's path through /proc/self/exe, and its folder from that; when either
 * cannot be had, the folder is "." and the caller sees no error.
 */
#include "platform/executable.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace vlm::platform {

std::filesystem::path ExecutableLocator::executable_folder() const {
    auto path = executable_path();
    if (!path) return ".";
    auto parent = path->parent_path();
    if (parent.empty()) return ".";
    return parent;
}

namespace {

class LinuxExecutableLocator : public ExecutableLocator {
public:
    Result<std::filesystem::path> executable_path() const override {
        std::error_code ec;
        auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fail(fmt::format("cannot read /proc/self/exe: {}", ec.message()));
        // A replaced or deleted executable reads as "<path> (deleted)"; the
        // folder is still the right one.
        static constexpr std::string_view deleted = " (deleted)";
        // "/opt/app/tool (deleted)" becomes "/opt/app/tool". The size test keeps a text that is
        // nothing but the suffix from turning into an empty path. A program whose real name ends
        // this way is cut as well.
        auto text = path.native();
        if (text.size() > deleted.size() && text.ends_with(deleted))
            path = text.substr(0, text.size() - deleted.size());
        return path;
    }
};

}  // namespace

const ExecutableLocator& system_executable_locator() {
    static const LinuxExecutableLocator locator;
    return locator;
}

}  // namespace vlm::platform
