/*
 * Turns a script path into the command lines that would run it, and starts the kind this system
 * can run. plan picks a kind from the extension, resolves the path against a folder and lists the
 * attempts in order; start refuses the two Windows kinds and spawns the rest. An unresolvable path
 * shows up as an empty run_path, not as an error from plan.
 */
#include "common/hook_script.h"

#include <algorithm>
#include <system_error>

#include "common/text.h"

namespace vlm::hook_script {

namespace fs = std::filesystem;

namespace {

// The name is cut off first so that a dot in a folder doesn't count: "a.d/run" has no extension,
// nor has ".bat", whose only dot is leading.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

Kind kind_of(std::string_view script, ExtensionCase letters) {
    const std::string ext = letters == ExtensionCase::Ignored ? vlm::text::unicode_lower(extension_of(script))
                                                             : std::string(extension_of(script));
    if (ext == "bat" || ext == "cmd") return Kind::CommandScript;
    if (ext == "ahk") return Kind::AutoHotkey;
    return Kind::Program;
}

// Returns nothing for a relative script without a folder, rather than resolving it against the
// current directory. If canonical fails, say because the file is missing, the joined path is kept.
std::optional<std::string> run_path(std::string_view script, const std::optional<fs::path>& folder) {
    std::string text(script);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path path(text);
    if (path.is_relative()) {
        if (!folder || folder->empty()) return std::nullopt;
        path = *folder / path;
    }
    std::error_code ec;
    if (fs::path canonical = fs::canonical(path, ec); !ec) path = std::move(canonical);
    std::string run = path.string();
    // An extended-length prefix means nothing here; drop it as often as it
    // repeats.
    while (run.starts_with("//?/")) run.erase(0, 4);
    return run;
}

Plan plan(std::string_view script, ExtensionCase letters, const std::optional<fs::path>& folder,
          const std::vector<std::string>& args) {
    Plan out;
    out.kind = kind_of(script, letters);
    auto path = run_path(script, folder);
    // kind is already set here, but run_path and attempts stay empty, which start reports.
    if (!path) return out;
    out.run_path = std::move(*path);
    auto with_args = [&](std::vector<std::string> line) {
        line.insert(line.end(), args.begin(), args.end());
        return line;
    };
    switch (out.kind) {
        case Kind::CommandScript: out.attempts = {with_args({"cmd", "/C", out.run_path})}; break;
        case Kind::AutoHotkey:
            for (const char* interpreter : {"AutoHotkeyU64.exe", "AutoHotkey.exe", "AutoHotkeyU32.exe"})
                out.attempts.push_back(with_args({interpreter, out.run_path}));
            break;
        case Kind::Program: out.attempts = {with_args({out.run_path})}; break;
    }
    return out;
}

vlm::Result<vlm::Process> start(const Plan& plan) {
    // Refused by kind before the path is looked at, so these two get their own message even when
    // run_path is empty.
    if (plan.kind == Kind::CommandScript)
        return vlm::fail("los scripts .bat y .cmd necesitan el intérprete de comandos de Windows, que no existe en "
                         "este sistema");
    if (plan.kind == Kind::AutoHotkey)
        return vlm::fail("los scripts .ahk necesitan AutoHotkey, que no existe en este sistema");
    if (plan.run_path.empty())
        return vlm::fail("ruta relativa sin carpeta del programa conocida: no se busca en PATH");
    vlm::ProcessOptions options;
    options.in = vlm::Stdio::inherit;
    options.out = vlm::Stdio::inherit;
    options.err = vlm::Stdio::inherit;
    // Stays as the result only if attempts is empty; otherwise the last spawn's error replaces it.
    vlm::Error failure("sin intentos");
    for (const auto& argv : plan.attempts) {
        // Every attempt names its program by an absolute path: no PATH search.
        options.argv = argv;
        auto process = vlm::Process::spawn(options);
        if (process) return std::move(*process);
        failure = process.error();
    }
    return vlm::fail(std::move(failure));
}

}  // namespace vlm::hook_script
