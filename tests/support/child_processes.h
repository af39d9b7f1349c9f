#pragma once
// This process's children as /proc shows them, for tests that check what a
// component started and that it leaves nothing behind. Header only.
//
// Any process may end while its files are read (another test's, or the
// child itself); reading them then fails, which the standard streams report
// by throwing. Such a process is left out, as if it had ended just before.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vlm_testing {

struct ChildProcess {
    pid_t pid = 0;
    char state = 0;         // 'R', 'S', 'Z' (ended, not reaped), …
    std::string name;       // the program's name, as in /proc/PID/stat
    std::string arguments;  // the command line, arguments joined by spaces
};

// The whole file; nothing when it cannot be read (the process is gone).
inline std::optional<std::string> read_proc_file(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The children of `parent` (this process by default).
inline std::vector<ChildProcess> child_processes(pid_t parent = ::getpid()) {
    std::vector<ChildProcess> found;
    const pid_t self = parent;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const auto stat = read_proc_file(it->path() / "stat");
        if (!stat) continue;
        const auto open = stat->find('('), close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat->substr(close + 1));
        ChildProcess child;
        pid_t ppid = 0;
        rest >> child.state >> ppid;
        if (ppid != self) continue;
        child.pid = std::stoi(pid);
        child.name = stat->substr(open + 1, close - open - 1);
        if (auto arguments = read_proc_file(it->path() / "cmdline")) {
            child.arguments = std::move(*arguments);
            std::replace(child.arguments.begin(), child.arguments.end(), '\0', ' ');
        }
        found.push_back(std::move(child));
    }
    return found;
}

}  // namespace vlm_testing
