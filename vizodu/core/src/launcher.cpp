/*
 * Starts RocketLauncher as a child process for one system and rom. launcher_canonical_path first
 * turns a configured path into an RlLauncher, which carries the path as given, for the existence
 * check, and its resolved text, which becomes argv[0]. The shorter launch_rocketlauncher forwards
 * to the longer one, which fills in the frontend, collects the flags from
 * rocketlauncher_arguments, checks the vector and spawns. windows_command_line renders a program
 * and its arguments as a single quoted string instead; the launch passes a vector and needs no
 * quoting.
 */
#include "vizodu/core/launcher.h"

#include <sys/stat.h>

#include "common/log.h"
#include "platform/executable.h"

namespace fs = std::filesystem;

namespace vlm_core::launcher {

namespace {
constexpr std::string_view kLauncherTarget = "vlm_core::launcher";
constexpr std::string_view kVerbatim = "\\\\?\\";
}  // namespace

// Repeated prefixes are all removed, so \\?\\\?\C:\a ends as C:\a, and text without the prefix
// comes back unchanged.
std::string strip_verbatim_prefix(std::string text) {
    size_t start = 0;
    while (std::string_view(text).substr(start).starts_with(kVerbatim)) start += kVerbatim.size();
    return text.substr(start);
}

RlLauncher launcher_canonical_path(fs::path exe_path) {
    std::error_code ec;
    // Dots are resolved by name first, as the Windows path rules do, then
    // links and letter case by the file system.
    fs::path canonical = fs::canonical(exe_path.lexically_normal(), ec);
    // When the path cannot be resolved, the text falls back to the path as given. Nothing is
    // reported here; a missing program shows up in the stat call of launch_rocketlauncher.
    std::string text = ec ? exe_path.string() : canonical.string();
    return RlLauncher{std::move(exe_path), strip_verbatim_prefix(std::move(text))};
}

std::vector<std::string> rocketlauncher_arguments(std::string_view system, std::string_view rom,
                                                  std::string_view frontend) {
    return {"-s", std::string(system), "-r", std::string(rom), "-f", std::string(frontend),
            "-p", "Velmora", "-c", "1", "-o", "1"};
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string out = "\"";
    out += program;
    out += '"';
    for (const auto& arg : args) {
        out += ' ';
        // An empty argument needs its quotes, or it would vanish between two spaces and shift the
        // ones after it.
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote) out += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // Backslashes are special only in front of a quote: each is doubled and one more
                // escapes the quote itself, so one backslash and a quote become three backslashes
                // and a quote.
                out.append(backslashes * 2 + 1, '\\');
            } else {
                out.append(backslashes, '\\');
            }
            backslashes = 0;
            out += c;
        }
        out.append(quote ? backslashes * 2 : backslashes, '\\');
        if (quote) out += '"';
    }
    return out;
}

vlm::Result<vlm::Process> launch_rocketlauncher(const RlLauncher& launcher, std::string_view system,
                                                std::string_view rom) {
    return launch_rocketlauncher(launcher, system, rom, std::nullopt);
}

vlm::Result<vlm::Process> launch_rocketlauncher(const RlLauncher& launcher, std::string_view system,
                                                std::string_view rom, std::optional<std::string> frontend) {
    struct stat st {};
    if (launcher.exe_path.empty() || ::stat(launcher.exe_path.c_str(), &st) != 0)
        return vlm::fail("RL_NOT_FOUND:" + launcher.exe_path.string());
    // Only an absent frontend is replaced by this program's own path; an empty string from the
    // caller is kept. If the own path cannot be found, the launch goes on with an empty value
    // after -f.
    if (!frontend) {
        auto exe = vlm::platform::executable_path();
        frontend = exe ? exe->string() : std::string();
    }

    vlm::log::info(kLauncherTarget, "RocketLauncher lanzando",
                   {{"exe", launcher.exe_text}, {"system", system}, {"rom", rom}, {"frontend", *frontend}});

    vlm::ProcessOptions options;
    options.argv.push_back(launcher.exe_text);
    for (auto& a : rocketlauncher_arguments(system, rom, *frontend)) options.argv.push_back(std::move(a));
    options.in = vlm::Stdio::inherit;
    options.out = vlm::Stdio::inherit;
    options.err = vlm::Stdio::inherit;

    // A NUL cannot travel in an argument vector.
    for (const auto& a : options.argv)
        if (a.find('\0') != std::string::npos)
            return vlm::fail("Error al lanzar RocketLauncher: argumento con un carácter NUL");
    // The program is a path, never a name to look up on PATH.
    if (options.argv[0].find('/') == std::string::npos) options.argv[0] = "./" + options.argv[0];

    auto process = vlm::Process::spawn(options);
    if (!process) return vlm::fail("Error al lanzar RocketLauncher: " + process.error().chain());
    return process;
}

}  // namespace vlm_core::launcher
