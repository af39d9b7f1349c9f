#include "desktop/src/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater {

namespace fs = std::filesystem;
using Outcome = std::expected<void, std::string>;

namespace {

std::unexpected<std::string> io_error(const fs::path& path, const std::error_code& ec) {
    return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
}

std::unexpected<std::string> errno_error(const fs::path& path) {
    return io_error(path, std::error_code(errno, std::generic_category()));
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string archive_text(archive* a, std::string_view fallback) {
    const char* msg = archive_error_string(a);
    return msg && *msg ? std::string(msg) : std::string(fallback);
}

// Writes all of `data` to the descriptor.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The private staging folder beside the destination, removed with all it
// holds when the installation ends.
class Staging {
public:
    static std::expected<Staging, std::string> create(const fs::path& parent) {
        std::string pattern = (parent / ".vlm_extract_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return errno_error(parent);
        Staging s;
        s.path_ = fs::path(buf.data());
        return s;
    }
    Staging() = default;
    Staging(Staging&& o) noexcept : path_(std::exchange(o.path_, {})) {}
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Moves the tree `from` into `to`: folders are merged, each file replaces
// its namesake by rename. Links are never followed on either side.
Outcome move_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return io_error(from, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        const auto st = fs::symlink_status(source, ec);
        if (ec) return io_error(source, ec);
        const auto tst = fs::symlink_status(target, ec);
        const bool target_exists = !ec && fs::exists(tst);
        if (fs::is_directory(st)) {
            if (!target_exists) {
                if (!fs::create_directory(target, ec) && ec) return io_error(target, ec);
            } else if (!fs::is_directory(tst)) {
                return io_error(target, std::make_error_code(std::errc::not_a_directory));
            }
            if (auto moved = move_tree(source, target); !moved) return moved;
        } else if (fs::is_regular_file(st)) {
            if (target_exists && fs::is_directory(tst))
                return io_error(target, std::make_error_code(std::errc::is_a_directory));
            fs::rename(source, target, ec);
            if (ec) return io_error(target, ec);
        }
    }
    if (ec) return io_error(from, ec);
    return {};
}

// Checks that `from` can move into `to` without a conflict: every folder
// lands on nothing or a real folder, every file on nothing or a non-folder.
Outcome check_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return io_error(from, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        const bool folder = fs::is_directory(it->symlink_status(ec));
        std::error_code tec;
        const auto tst = fs::symlink_status(target, tec);
        if (tec || !fs::exists(tst)) continue;
        if (folder && !fs::is_directory(tst)) return io_error(target, std::make_error_code(std::errc::not_a_directory));
        if (!folder && fs::is_directory(tst)) return io_error(target, std::make_error_code(std::errc::is_a_directory));
        if (folder) {
            if (auto ok = check_tree(it->path(), target); !ok) return ok;
        }
    }
    if (ec) return io_error(from, ec);
    return {};
}

bool cancelled(const InstallOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

enum class Way { plain, zip, sevenzip };

}  // namespace

std::optional<fs::path> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    fs::path out;
    std::size_t pos = 0;
    while (pos <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", pos), name.size());
        const std::string_view part = name.substr(pos, end - pos);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        pos = end + 1;
    }
    return out;
}

bool has_extension_ci(std::string_view name, std::string_view ext) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last == "..") return false;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view found = last.substr(dot + 1);
    return found.size() == ext.size() && vlm::text::ascii_iequals(found, ext);
}

std::optional<std::size_t> find_7z_signature(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t sig[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    const auto it = std::search(data.begin(), data.end(), std::begin(sig), std::end(sig));
    if (it == data.end()) return std::nullopt;
    return static_cast<std::size_t>(it - data.begin());
}

bool safe_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                                 std::string_view::npos;
}

Outcome unpack_archive(std::string_view data, std::string_view format, const fs::path& folder,
                       const ExtractLimits& limits) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return std::unexpected(std::string("no se pudo abrir el archivo comprimido"));
    if (format == "7z") {
        archive_read_support_format_7zip(a.get());
    } else {
        archive_read_support_format_zip(a.get());
    }
    if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
        return std::unexpected(archive_text(a.get(), "archivo comprimido no válido"));

    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    std::vector<char> buffer(65536);
    while (true) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return std::unexpected(archive_text(a.get(), "entrada ilegible"));
        if (++entries > limits.max_entries)
            return std::unexpected(fmt::format("el archivo comprimido tiene más de {} entradas", limits.max_entries));
        const char* raw = archive_entry_pathname(entry);
        if (!raw) raw = archive_entry_pathname_utf8(entry);
        const std::string name = raw ? raw : "";
        const auto rel = safe_entry_path(name);
        if (!rel) {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Entrada fuera del destino omitida: {}",
                                                   vlm::text::debug_quote(name)));
            continue;
        }
        const auto type = archive_entry_filetype(entry);
        const bool link = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
        const bool named_folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const bool is_dir = !link && (type == AE_IFDIR || (named_folder && type != AE_IFLNK));
        if (link || (!is_dir && type != AE_IFREG)) {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Entrada omitida (enlace o archivo especial): {}",
                                                   vlm::text::debug_quote(name)));
            continue;
        }
        if (rel->empty()) continue;
        const fs::path target = folder / *rel;
        std::error_code ec;
        if (is_dir) {
            fs::create_directories(target, ec);
            if (ec) return io_error(target, ec);
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) return io_error(target.parent_path(), ec);
        const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return errno_error(target);
        std::uint64_t entry_bytes = 0;
        Outcome written;
        while (true) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) {
                written = std::unexpected(archive_text(a.get(), "datos ilegibles"));
                break;
            }
            entry_bytes += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            if (entry_bytes > limits.max_entry_bytes) {
                written = std::unexpected(fmt::format("{}: la entrada supera {} bytes descomprimida", name,
                                                      limits.max_entry_bytes));
                break;
            }
            if (total > limits.max_total_bytes) {
                written = std::unexpected(
                    fmt::format("el contenido descomprimido supera {} bytes", limits.max_total_bytes));
                break;
            }
            if (!write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
                written = errno_error(target);
                break;
            }
        }
        if (::close(fd) != 0 && written) written = errno_error(target);
        if (!written) return written;
    }
    return {};
}

Outcome install_downloaded_file(std::string_view body, std::string_view asset_name, std::string_view extract,
                                const fs::path& destination, bool strip_subfolder, const InstallOptions& options) {
    const std::string name = vlm::text::unicode_lower(asset_name);
    const std::string kind = vlm::text::unicode_lower(extract);
    Way way = Way::plain;
    std::size_t offset = 0;
    if (has_extension_ci(name, "7z")) {
        way = Way::sevenzip;
    } else if (has_extension_ci(name, "zip")) {
        way = Way::zip;
    } else if (has_extension_ci(name, "exe")) {
        if (kind == "7z") {
            if (auto found = find_7z_signature(body)) {
                vlm::log::info(kLogTarget, fmt::format("[download_emu] SFX detectado: offset 7z = {}", *found));
                way = Way::sevenzip;
                offset = *found;
            } else {
                vlm::log::warn(kLogTarget, "[download_emu] .exe sin firma 7z — extrayendo como binario");
            }
        } else if (kind == "zip") {
            way = Way::zip;
        }
    } else if (kind == "7z") {
        way = Way::sevenzip;
    } else if (kind == "zip") {
        way = Way::zip;
    }
    if (cancelled(options)) return std::unexpected(std::string(kCancelledText));

    std::error_code ec;
    if (way == Way::plain) {
        if (!safe_plain_file_name(asset_name))
            return std::unexpected(fmt::format("Nombre de archivo no válido: {}", vlm::text::debug_quote(asset_name)));
        fs::create_directories(destination, ec);
        if (ec) return io_error(destination, ec);
        auto written = vlm::write_file_atomic(destination / std::string(asset_name), body);
        if (!written) return std::unexpected(written.error().to_string());
        return {};
    }

    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    fs::create_directories(parent, ec);
    if (ec) return io_error(parent, ec);
    auto staging = Staging::create(parent);
    if (!staging) return std::unexpected(staging.error());
    const fs::path tree = staging->path() / "t";
    if (!fs::create_directory(tree, ec) && ec) return io_error(tree, ec);
    if (auto unpacked = unpack_archive(body.substr(offset), way == Way::sevenzip ? "7z" : "zip", tree, options.limits);
        !unpacked)
        return unpacked;

    // One folder that wraps everything is dropped: always for 7z, on
    // request for ZIP.
    fs::path source = tree;
    if (way == Way::sevenzip || strip_subfolder) {
        std::vector<fs::directory_entry> top;
        for (fs::directory_iterator it(tree, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            top.push_back(*it);
        if (ec) return io_error(tree, ec);
        if (top.size() == 1 && fs::is_directory(top.front().symlink_status())) source = top.front().path();
    }
    if (cancelled(options)) return std::unexpected(std::string(kCancelledText));
    if (auto ok = check_tree(source, destination); !ok) return ok;
    fs::create_directories(destination, ec);
    if (ec) return io_error(destination, ec);
    return move_tree(source, destination);
}

}  // namespace vlm_desktop::updater
