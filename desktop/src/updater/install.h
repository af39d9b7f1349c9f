#pragma once
// Putting a downloaded file into its folder: ZIP and 7z archives (also a
// 7z archive inside a self-extracting program) or the file unchanged.
//
// Archives are unpacked into a private staging folder beside the
// destination first; only once every entry is out does anything move into
// the destination: a new folder by one rename, an installed one through
// the installation journal (common/install_journal.h), so that a kill
// leaves the old or the new folder whole once the next start has finished
// or rolled it back. A file the user changed since the install is kept and
// the archive's copy written beside it. Files the archive does not hold
// stay untouched, and a failed unpacking leaves the destination exactly as
// it was. Entry names never leave the destination
// ("\" and "/" both separate; absolute, drive, root, ".." and NUL names
// are passed over), links and devices are never written, and the unpacked
// size is capped.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::updater {

struct ExtractLimits {
    std::uint64_t max_total_bytes = 4ull << 30;  // all entries together
    std::uint64_t max_entry_bytes = 2ull << 30;  // one entry
    std::uint64_t max_entries = 200'000;
    // The unpacked entries, counted in the volume's blocks (at least one
    // each), also leave this much of the volume free after what the other
    // running downloads and unpackings hold. The whole size the archive's
    // headers give is held before the first entry is written (an
    // unpacking without room for it waits while another one of this
    // process runs on the volume, and fails once none does); every piece
    // written is checked again, so a small archive cannot fill the disk.
    std::uint64_t keep_free_bytes = 256ull << 20;
    // Most unpacked bytes per byte of archive read, for one entry once it is
    // past `ratio_floor_bytes`, and for the whole archive so far once all
    // its entries together are past it (many small entries add up).
    std::uint64_t max_ratio = 200;
    std::uint64_t ratio_floor_bytes = 1ull << 20;
    // The free bytes of the volume holding a path; empty: the system's
    // answer (statvfs). Nothing: unknown, no cap from it.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
    // The interface language of the failure texts about room.
    std::int64_t language = 0;
};

// Set from another thread to stop an installation before it touches the
// destination: the unpacking looks at it before every entry and every
// piece it writes, and the staging folder goes with all it holds.
using CancelFlag = std::atomic<bool>;

inline constexpr std::string_view kCancelledText = "Descarga cancelada";

struct InstallOptions {
    ExtractLimits limits;
    const CancelFlag* cancel = nullptr;
    // Before each change to an installed folder (tests stop the process
    // there).
    std::function<void(std::string_view step)> on_step;
};

// An emulator folder's record of the files its installs put there, with
// their SHA-256: "<digest>  <relative path>" a line.
inline constexpr std::string_view kEmulatorRecordName = "vlm_installed_files.sha256";

// What an installation did besides replacing files.
struct InstallNotes {
    // Files the user had changed, kept; the archive's copy of each is
    // beside it as "<name>.new".
    std::vector<std::string> kept_beside;
    bool operator==(const InstallNotes&) const = default;
};
using InstallOutcome = std::expected<InstallNotes, std::string>;

// The relative path an archive entry name stands for: components split at
// "/" and "\", empty and "." components dropped. Nothing for a name that
// is absolute (root or drive prefix), climbs with "..", or holds NUL. An
// empty path for a name with no component left (the top folder itself).
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// The extension of the name's last component (after its last dot; a
// component whose only dot leads it, or "..", has none) equals `ext`
// ignoring ASCII case.
bool has_extension_ci(std::string_view name, std::string_view ext);

// Offset of the first 7z signature in the data.
std::optional<std::size_t> find_7z_signature(std::span<const std::uint8_t> data);
inline std::optional<std::size_t> find_7z_signature(std::string_view data) {
    return find_7z_signature(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// A plain-file name that stays in its folder: not empty, ".", "..", and
// without "/", "\" or NUL.
bool safe_plain_file_name(std::string_view name);

// Installs the downloaded body lying in `file` into `destination`.
InstallOutcome install_downloaded_path(const std::filesystem::path& file, std::string_view asset_name,
                                       std::string_view extract, const std::filesystem::path& destination,
                                       bool strip_subfolder, const InstallOptions& options = {});

// The SHA-256 of a file's bytes (hex, lower case), read in pieces; empty
// when it cannot be read.
std::string sha256_of_file(const std::filesystem::path& file);

// "<kind><pid>_": the name a staging folder or file of this process begins
// with (".vlm_extract_", ".vlm_download_", ".vlm_plain_"), mkstemp's six
// letters following.
std::string staging_prefix(std::string_view kind);

// Removes the staging folders and files that processes which no longer
// run left in `folder` (a kill, a power cut); the count removed. Those of
// running processes, other users' and other names stay.
std::size_t remove_dead_staging(const std::filesystem::path& folder);

// Offset of the first 7z signature in a file.
std::optional<std::uint64_t> find_7z_signature_in_file(const std::filesystem::path& file);

// Unpacks the archive that starts `offset` bytes into `file` into `folder`
// (which must exist) under the name rules and limits above. `format` is
// "zip" or "7z".
std::expected<void, std::string> unpack_archive_file(const std::filesystem::path& file, std::uint64_t offset,
                                                     std::string_view format, const std::filesystem::path& folder,
                                                     const ExtractLimits& limits, const CancelFlag* cancel = nullptr);

}  // namespace vlm_desktop::updater
