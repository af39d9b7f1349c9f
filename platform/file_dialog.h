#pragma once
// The system's native file and folder dialogs: choose a folder, one file or
// several files, or name a file to save, each with a title, an optional
// filter and a start folder (and, when saving, a file name to offer).
// The calls block until the user closes the dialog; a cancelled dialog or
// one that cannot be shown gives nothing. Implementations are safe to call
// from any thread (the pickers that must not hold up a frame run them on
// threads of their own).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm::platform {

// A named filter: its extensions without dots ("sqlite", "db"), matched in
// any letter case.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

enum class DialogKind { Folder, OneFile, SeveralFiles, SaveFile };

struct DialogRequest {
    DialogRequest() = default;
    DialogRequest(DialogKind k, std::string t, std::optional<FileFilter> f = std::nullopt,
                  std::optional<std::filesystem::path> start = std::nullopt, std::string name = {})
        : kind(k), title(std::move(t)), filter(std::move(f)), start_folder(std::move(start)),
          default_name(std::move(name)) {}

    DialogKind kind = DialogKind::OneFile;
    std::string title;
    std::optional<FileFilter> filter;  // none: every file
    std::optional<std::filesystem::path> start_folder;  // none: the dialog's default
    // SaveFile: the name the dialog offers (inside the start folder when
    // one is given); the other kinds ignore it.
    std::string default_name;
    bool operator==(const DialogRequest&) const = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen paths: one for a folder or a single file, any number for
    // several files; empty when the dialog was cancelled or failed.
    virtual std::vector<std::filesystem::path> show(const DialogRequest& request) = 0;
};

// zenity from the data folder's tools/ or PATH, run through the process
// runner with an argument vector; its exit code 1 means cancelled. The
// save form asks before it lets the user pick a file that exists.
class ZenityFileDialogs final : public FileDialogs {
public:
    explicit ZenityFileDialogs(std::optional<std::filesystem::path> data_dir = std::nullopt)
        : data_dir_(std::move(data_dir)) {}
    std::vector<std::filesystem::path> show(const DialogRequest& request) override;

private:
    std::optional<std::filesystem::path> data_dir_;
};

// The window the dialogs belong to (an X window; 0: none). zenity is
// attached to it, so that a window manager keeps the dialog above it, a
// full-screen window too.
void set_file_dialog_parent(std::uint64_t window);
// The processes of the dialogs open now, oldest first.
std::vector<std::uint32_t> open_file_dialog_processes();

// The arguments after the program name that zenity gets for a request,
// attached to `parent` when it is not 0.
std::vector<std::string> zenity_arguments(const DialogRequest& request, std::uint64_t parent = 0);
// The paths of zenity's answer: one per line, empty lines dropped.
std::vector<std::filesystem::path> parse_zenity_answer(const std::string& out);
// An extension as a glob that ignores letter case: "xml" -> "*.[xX][mM][lL]".
std::string case_free_glob(const std::string& extension);

// The dialogs of the running program (zenity unless a test replaced them).
FileDialogs& system_file_dialogs();

}  // namespace vlm::platform
