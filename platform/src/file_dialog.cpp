/*
 * Shows file dialogs by running zenity and reading the chosen paths from its standard output. A
 * request is turned into an argument list, the process is started and waited for, and its answer
 * is split into lines. The parent window and the list of open dialog processes are shared by the
 * whole program and may be used from other threads while a dialog is up.
 */
#include "platform/file_dialog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "common/log.h"
#include "common/process.h"
#include "platform/executable.h"

namespace vlm::platform {

namespace fs = std::filesystem;

// Each letter becomes a class of both cases, so "mp3" gives "*.[mM][pP]3". Pattern characters are
// bracketed to stand for themselves: "*" becomes "[*]".
std::string case_free_glob(const std::string& extension) {
    std::string glob = "*.";
    for (char c : extension) {
        // isalpha and its kin are undefined for negative values, which a plain char can hold.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            glob += '[';
            glob += static_cast<char>(std::tolower(u));
            glob += static_cast<char>(std::toupper(u));
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

namespace {

// 0 means no parent, and then no --attach is passed.
std::atomic<std::uint64_t> g_parent{0};
// Guards g_open.
std::mutex g_open_mu;
std::vector<std::uint32_t> g_open;  // the processes of the dialogs open now

}  // namespace

void set_file_dialog_parent(std::uint64_t window) { g_parent.store(window); }

// Returns a copy, so a process in it may have ended by the time the caller looks.
std::vector<std::uint32_t> open_file_dialog_processes() {
    const std::lock_guard lock(g_open_mu);
    return g_open;
}

// The program's own name is not included; show() puts it in front.
std::vector<std::string> zenity_arguments(const DialogRequest& request, std::uint64_t parent) {
    std::vector<std::string> args{"--file-selection", "--title=" + request.title};
    if (parent) args.push_back("--attach=" + std::to_string(parent));
    if (request.kind == DialogKind::Folder) args.emplace_back("--directory");
    if (request.kind == DialogKind::SeveralFiles) {
        args.emplace_back("--multiple");
        // Replaces zenity's default "|" and must match the newline that parse_zenity_answer splits
        // at.
        args.emplace_back("--separator=\n");
    }
    if (request.kind == DialogKind::SaveFile) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    if (request.filter && request.kind != DialogKind::Folder) {
        // zenity expects "name | pattern pattern", for example "Music | *.[mM][pP]3
        // *.[oO][gG][gG]".
        std::string filter = request.filter->name + " |";
        for (const auto& ext : request.filter->extensions) {
            filter += ' ';
            filter += case_free_glob(ext);
        }
        args.push_back("--file-filter=" + filter);
    }
    // The offered name has no place outside the save form, and no folder
    // of its own: a name holding "/" keeps only its last part.
    std::string name;
    if (request.kind == DialogKind::SaveFile) name = fs::path(request.default_name).filename().string();
    if (request.start_folder && !request.start_folder->empty()) {
        // A trailing separator opens the dialog inside the folder.
        std::string start = request.start_folder->string();
        if (!start.ends_with('/')) start += '/';
        args.push_back("--filename=" + start + name);
    } else if (!name.empty()) {
        args.push_back("--filename=" + name);
    }
    return args;
}

std::vector<fs::path> parse_zenity_answer(const std::string& out) {
    std::vector<fs::path> paths;
    std::size_t start = 0;
    // With "a\nb\n" the last round starts at the very end and finds an empty line, which is
    // skipped; without the final newline, "b" is still taken.
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.emplace_back(line);
        start = end + 1;
    }
    return paths;
}

// Blocks the calling thread until the dialog closes. An empty result stands for a cancelled dialog
// as well as for one that could not be shown; a missing zenity or a failed start is also logged.
std::vector<fs::path> ZenityFileDialogs::show(const DialogRequest& request) {
    auto program = find_tool(data_dir_ ? *data_dir_ : executable_folder(), "zenity");
    if (!program) {
        log::warn("platform", "file dialog: zenity not found");
        return {};
    }
    ProcessOptions options;
    options.argv = zenity_arguments(request, g_parent.load());
    options.argv.insert(options.argv.begin(), program->string());
    options.in = Stdio::discard;
    options.out = Stdio::capture;
    options.err = Stdio::discard;
    auto process = Process::spawn(options);
    if (!process) {
        log::warn("platform", "file dialog: " + process.error().chain());
        return {};
    }
    const auto pid = static_cast<std::uint32_t>(process->pid());
    {
        const std::lock_guard lock(g_open_mu);
        g_open.push_back(pid);
    }
    // Waits without the lock, so that open_file_dialog_processes can answer while the dialog is
    // open.
    const ExitStatus status = process->wait();
    {
        const std::lock_guard lock(g_open_mu);
        std::erase(g_open, pid);
    }
    if (!status.success()) return {};  // 1: cancelled; anything else: not shown
    auto paths = parse_zenity_answer(process->stdout_text());
    if (request.kind != DialogKind::SeveralFiles && paths.size() > 1) paths.resize(1);
    return paths;
}

FileDialogs& system_file_dialogs() {
    static ZenityFileDialogs dialogs;
    return dialogs;
}

}  // namespace vlm::platform
