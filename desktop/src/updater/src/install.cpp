/*
 * Installs a downloaded file, either as a single plain file or by unpacking a 7z or ZIP archive
 * into an emulator folder. An archive is read twice with libarchive: once to add up its entries'
 * sizes, then to write them into a staging folder beside the destination, under limits on size,
 * entry count, compression ratio and disk room. The staged tree is checked against the destination
 * and then renamed into place or applied through the installation journal, keeping files the user
 * changed. Unpackings in this process coordinate through a mutex-guarded count per volume. Staging
 * names carry the process id, by which remove_dead_staging finds leftovers of ended processes.
 */
#include "desktop/src/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "common/text.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/updater/env.h"
#include "platform/disk_space.h"

namespace vlm_desktop::updater {

namespace fs = std::filesystem;
using Outcome = std::expected<void, std::string>;
using ui::fill_placeholders;

namespace {

// remove_dead_staging recognises just these prefixes, so a new use of staging_prefix needs its
// kind listed here or its leftovers stay on disk.
constexpr std::string_view kStagingKinds[] = {".vlm_extract_", ".vlm_download_", ".vlm_plain_"};

std::unexpected<std::string> io_error(const fs::path& path, const std::error_code& ec) {
    return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
}

std::unexpected<std::string> errno_error(const fs::path& path) {
    return io_error(path, std::error_code(errno, std::generic_category()));
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive may have no message for a failure; a null or empty one is replaced by the fallback.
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
// holds when the installation ends; its name carries the process id, so
// that the next start removes it when this process is killed.
class Staging {
public:
    static std::expected<Staging, std::string> create(const fs::path& parent) {
        std::string pattern = (parent / staging_prefix(".vlm_extract_")).string() + "XXXXXX";
        // mkdtemp writes the final name into its argument, so it gets a writable copy ending in
        // NUL.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return errno_error(parent);
        Staging s;
        s.path_ = fs::path(buf.data());
        return s;
    }
    Staging() = default;
    // The moved-from object must end up with an empty path, or its destructor would delete the
    // folder the new owner is using.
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

// Checks that `from` can move into `to` without a conflict: every folder
// lands on nothing or a real folder, every file on nothing or a non-folder.
Outcome check_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return io_error(from, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        // Links are not followed on either side, so a link to a folder in the destination counts
        // as a non-folder and conflicts with a folder from the archive.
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
    // A failed increment turns the iterator into the end iterator, so the loop just stops and the
    // error is visible only here.
    if (ec) return io_error(from, ec);
    return {};
}

bool cancelled(const InstallOptions& o) { return o.cancel && o.cancel->load(std::memory_order_relaxed); }

enum class Way { plain, zip, sevenzip };

}  // namespace

// Turns an archive's entry name into a relative path, or refuses it when it could lead outside the
// target folder. Both slashes separate parts: "a/./b\c" becomes a/b/c, while "../x", "/x" and
// "C:x" are refused. A name such as "./" gives an empty path, which unpack_opened skips.
std::optional<fs::path> safe_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    fs::path out;
    std::size_t pos = 0;
    // Running up to and including name.size() handles the last part; after a trailing slash that
    // part is empty and is dropped.
    while (pos <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", pos), name.size());
        const std::string_view part = name.substr(pos, end - pos);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        pos = end + 1;
    }
    return out;
}

// Looks at the last path component alone: "emu.tar.7Z" matches "7z", while "dir.7z/file" and ".7z"
// have no extension.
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
    // The length 3 is given explicitly so that the NUL belongs to the refused characters instead
    // of ending the literal.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                                 std::string_view::npos;
}

namespace {

// An archive read from a file, starting `offset` bytes into it (a 7z
// archive inside a self-extracting program), seekable for 7z.
struct FileReader {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // bytes from `offset` to the end
    // Counted from offset, not from the start of the file, and never above size.
    std::uint64_t pos = 0;
    std::vector<char> buffer = std::vector<char>(1 << 16);

    static la_ssize_t read(archive*, void* self, const void** out) {
        auto* r = static_cast<FileReader*>(self);
        if (r->pos >= r->size) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(r->buffer.size(), r->size - r->pos));
        ssize_t n;
        do {
            // pread leaves the descriptor's own position alone, so where a read starts depends on
            // this reader alone and both passes can share one descriptor.
            n = ::pread(r->fd, r->buffer.data(), want, static_cast<off_t>(r->offset + r->pos));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return -1;
        r->pos += static_cast<std::uint64_t>(n);
        *out = r->buffer.data();
        return n;
    }
    // Moves at most to the end and reports the distance really covered, as libarchive expects from
    // a skip callback.
    static la_int64_t skip(archive*, void* self, la_int64_t request) {
        auto* r = static_cast<FileReader*>(self);
        if (request <= 0) return 0;
        const std::uint64_t step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), r->size - r->pos);
        r->pos += step;
        return static_cast<la_int64_t>(step);
    }
    // Positions are relative to offset, so the embedded archive seems to start at 0: with offset
    // 1000, seeking to 32 makes the next read start at file byte 1032. Targets before the start or
    // past the end are refused.
    static la_int64_t seek(archive*, void* self, la_int64_t where, int whence) {
        auto* r = static_cast<FileReader*>(self);
        la_int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<la_int64_t>(r->pos);
        if (whence == SEEK_END) base = static_cast<la_int64_t>(r->size);
        const la_int64_t next = base + where;
        if (next < 0 || static_cast<std::uint64_t>(next) > r->size) return ARCHIVE_FATAL;
        r->pos = static_cast<std::uint64_t>(next);
        return next;
    }
};

// The free space the limits name: their own answer, else the system's.
class LimitsDisk : public vlm::platform::DiskSpace {
public:
    explicit LimitsDisk(const ExtractLimits& limits) : limits_(limits) {}
    vlm::Result<std::uint64_t> free_bytes(const fs::path& path) const override {
        if (!limits_.free_bytes) return vlm::platform::system_disk_space().free_bytes(path);
        if (auto free = limits_.free_bytes(path)) return *free;
        return vlm::fail(std::string("espacio libre desconocido"));
    }

private:
    // Held by reference, so the limits must outlive this object.
    const ExtractLimits& limits_;
};

// The size of the volume's blocks: every entry takes at least one.
std::uint64_t block_size(const fs::path& folder) {
    struct statvfs st {};
    // A fallback of 4096 also keeps blocks_for from dividing by zero.
    if (::statvfs(folder.c_str(), &st) != 0 || st.f_bsize == 0) return 4096;
    return static_cast<std::uint64_t>(st.f_bsize);
}

// Rounds up to whole blocks, with one as the minimum. With blocks of 4096, 0 and 1 bytes both take
// 4096, and 4097 bytes take 8192.
std::uint64_t blocks_for(std::uint64_t bytes, std::uint64_t block) {
    return std::max<std::uint64_t>(1, (bytes + block - 1) / block) * block;
}

void support_format(archive* a, std::string_view format) {
    if (format == "7z") {
        archive_read_support_format_7zip(a);
    } else {
        archive_read_support_format_zip(a);
    }
}

const vlm_desktop::ui::UiTexts& texts(const ExtractLimits& limits) { return ui::ui_texts(limits.language); }

// What stops a reading at an entry's header: an unreadable header, a
// cancel, or one entry more than the archive may hold (`entries` counts it).
std::optional<std::string> header_refusal(archive* a, int rc, std::uint64_t& entries, const ExtractLimits& limits,
                                          const CancelFlag* cancel) {
    // Warnings let the reading go on; codes below ARCHIVE_WARN mean the header cannot be used.
    if (rc < ARCHIVE_WARN) return archive_text(a, "entrada ilegible");
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::string(kCancelledText);
    // The count goes up before the comparison, so with a limit of 10 the tenth entry passes and
    // the eleventh is refused.
    if (++entries > limits.max_entries)
        return fmt::format("el archivo comprimido tiene más de {} entradas", limits.max_entries);
    return std::nullopt;
}

// What the archive says its entries take, in the volume's blocks (one at
// least each, folders too): read from the entries' headers alone. Entries
// whose size is not given count one block; the unpacking checks each piece
// it writes all the same, so a size that lies gains nothing.
std::expected<std::uint64_t, std::string> announced_blocks(archive* a, std::uint64_t block,
                                                           const ExtractLimits& limits, const CancelFlag* cancel) {
    // bytes adds up the declared sizes for the limit on unpacked content, while total counts whole
    // blocks for the disk room.
    std::uint64_t total = 0, bytes = 0, entries = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (auto refused = header_refusal(a, rc, entries, limits, cancel)) return std::unexpected(std::move(*refused));
        const std::uint64_t size =
            archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
        // Capping each declared size keeps one absurd value from overflowing the sum;
        // unpack_opened enforces the entry limit on the real data.
        bytes += std::min(size, limits.max_entry_bytes);
        if (bytes > limits.max_total_bytes)
            return std::unexpected(fmt::format("el contenido descomprimido supera {} bytes", limits.max_total_bytes));
        total += blocks_for(size, block);
    }
    return total;
}

// The unpackings of this process that hold their room and write, by
// volume: one that finds no room waits while another runs, as that one's
// end may leave enough.
struct RunningUnpacks {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::uint64_t, int> running;
};
RunningUnpacks& running_unpacks() {
    static RunningUnpacks r;
    return r;
}

std::uint64_t volume_id(const fs::path& folder) {
    struct stat st {};
    // When stat fails the volume is 0, so such unpackings are counted together.
    return ::stat(folder.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

// Counts this unpacking as running on its volume while it lives.
class RunningMark {
public:
    // Does not raise the count itself: the caller has done so under the mutex it still holds, and
    // locking it again here would deadlock.
    explicit RunningMark(std::uint64_t volume) : volume_(volume) {}
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
    ~RunningMark() {
        auto& r = running_unpacks();
        {
            std::lock_guard lock(r.mutex);
            // Erasing at zero lets contains() mean that an unpacking is running on the volume.
            if (--r.running[volume_] == 0) r.running.erase(volume_);
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        r.ended.notify_all();
    }

private:
    std::uint64_t volume_;
};

// Writes the entries of an opened archive below folder, which must exist. The room for the
// announced size is secured first, and every piece is then checked against the limits before it is
// written. A failure leaves a partial tree behind; install_body's staging folder removes it.
Outcome unpack_opened(archive* a, const fs::path& folder, const ExtractLimits& limits, const CancelFlag* cancel,
                      std::uint64_t announced) {
    // The room the volume has for this unpacking, counted in blocks: at
    // the start, then again before every piece, after what the other
    // running downloads and unpackings hold.
    const LimitsDisk disk(limits);
    vlm::platform::RoomGuard room(disk, folder, limits.keep_free_bytes, 0);
    // The whole unpacked size is held before the first entry is written.
    // Without room for it the unpacking waits while another of this
    // process runs on the volume, and fails once none does: it cannot fit
    // even alone.
    std::optional<RunningMark> mark;
    {
        const std::uint64_t volume = volume_id(folder);
        auto& r = running_unpacks();
        std::unique_lock lock(r.mutex);
        // The mutex is held from a successful reservation to the count below, so a waiting
        // unpacking cannot miss one that has just got its room.
        while (!room.reserve(announced)) {
            if (!r.running.contains(volume))
                return std::unexpected(fill_placeholders(
                    texts(limits).unpack_no_room,
                    {{"need", std::to_string((announced + (1u << 20) - 1) >> 20)},
                     {"free", std::to_string(room.short_free().value_or(0) >> 20)},
                     {"keep", std::to_string(limits.keep_free_bytes >> 20)}}));
            // The timeout lets a waiting unpacking notice a cancel, and room freed by something
            // that does not notify, within about 200 ms.
            r.ended.wait_for(lock, std::chrono::milliseconds(200));
            if (cancel && cancel->load(std::memory_order_relaxed)) return std::unexpected(std::string(kCancelledText));
        }
        ++r.running[volume];
        mark.emplace(volume);
    }
    const auto free_at_start = disk.free_bytes(folder);
    // A second ceiling, fixed at the start: 10 GiB free with 2 GiB to keep gives 8 GiB. Less free
    // than the kept amount gives 0 instead of wrapping, and an unknown free size sets no ceiling
    // here.
    const std::uint64_t room_at_start =
        free_at_start ? (*free_at_start > limits.keep_free_bytes ? *free_at_start - limits.keep_free_bytes : 0)
                      : UINT64_MAX;
    const std::uint64_t block = block_size(folder);
    std::uint64_t charged = 0;  // blocks taken so far, in bytes
    // Tells the two refusals apart: a shortage noted by the room guard shows the current free
    // space, otherwise the ceiling from the start was reached.
    const auto no_room = [&]() -> Outcome {
        if (room.short_free())
            return std::unexpected(fill_placeholders(texts(limits).unpack_no_room_left,
                                                     {{"free", std::to_string(*room.short_free() >> 20)},
                                                      {"keep", std::to_string(limits.keep_free_bytes >> 20)}}));
        return std::unexpected(
            fill_placeholders(texts(limits).unpack_over_free, {{"bytes", std::to_string(room_at_start)}}));
    };
    // Takes `bytes` more of the volume (whole blocks), or refuses.
    const auto take = [&](std::uint64_t bytes) -> bool {
        if (bytes == 0) return true;
        if (charged + bytes > room_at_start) return false;
        if (room.piece_refused(charged, bytes)) return false;
        // Charged only after both checks accept, so a refused request leaves the count as it was.
        charged += bytes;
        return true;
    };
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    // Bytes consumed before the first entry are left out of the archive-wide ratio below.
    const auto read_at_start = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
    std::vector<char> buffer(65536);
    while (true) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (auto refused = header_refusal(a, rc, entries, limits, cancel)) return std::unexpected(std::move(*refused));
        const char* raw = archive_entry_pathname(entry);
        // The plain name can be missing when it does not convert to the current locale. With no
        // UTF-8 name either, the name is empty and the entry ends up skipped.
        if (!raw) raw = archive_entry_pathname_utf8(entry);
        const std::string name = raw ? raw : "";
        const auto rel = safe_entry_path(name);
        // A name that is refused costs just that entry; the rest of the archive is still unpacked.
        if (!rel) {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Entrada fuera del destino omitida: {}",
                                                   vlm::text::debug_quote(name)));
            continue;
        }
        const auto type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so links are asked for directly and
        // not told by type alone.
        const bool link = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
        const bool named_folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        // Some archives mark folders only by a trailing slash, so such a name counts as a folder
        // even when the type says otherwise, links excepted.
        const bool is_dir = !link && (type == AE_IFDIR || (named_folder && type != AE_IFLNK));
        if (link || (!is_dir && type != AE_IFREG)) {
            vlm::log::warn(kLogTarget, fmt::format("[download_emu] Entrada omitida (enlace o archivo especial): {}",
                                                   vlm::text::debug_quote(name)));
            continue;
        }
        if (rel->empty()) continue;
        const fs::path target = folder / *rel;
        std::error_code ec;
        // The first block is charged before anything is created, so a flood of empty files or
        // folders uses up room too.
        if (!take(block)) return no_room();
        if (is_dir) {
            fs::create_directories(target, ec);
            if (ec) return io_error(target, ec);
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) return io_error(target.parent_path(), ec);
        // Of the archive's permissions only "executable" survives: 0700 becomes 0755 and 0600
        // becomes 0644, before the umask. Special bits such as setuid are dropped.
        const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        // An entry repeated under the same name overwrites the earlier one. O_NOFOLLOW makes the
        // open fail if the last component is a link.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return errno_error(target);
        std::uint64_t entry_bytes = 0;
        std::uint64_t entry_charged = block;  // the entry's first block is taken
        const auto read_before = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
        Outcome written;
        while (true) {
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) {
                written = std::unexpected(archive_text(a, "datos ilegibles"));
                break;
            }
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                written = std::unexpected(std::string(kCancelledText));
                break;
            }
            // Counted before the write, so a piece that crosses a limit never reaches the disk.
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
            // Only the growth in whole blocks is charged. With blocks of 4096, a first piece of
            // 65536 bytes takes 61440 more, since one block is already paid.
            if (const std::uint64_t need = blocks_for(entry_bytes, block); need > entry_charged) {
                if (!take(need - entry_charged)) {
                    written = no_room();
                    break;
                }
                entry_charged = need;
            }
            // Small outputs are not judged, as a tiny, very repetitive file can have a high ratio
            // and do no harm.
            if (total > limits.ratio_floor_bytes) {
                const auto read_now =
                    static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, -1)));
                // At least 1, which keeps the division defined when no input was consumed since
                // the entry began.
                const std::uint64_t packed = std::max<std::uint64_t>(read_now - std::min(read_now, read_before), 1);
                // Whole-number division: with a limit of 100, 1000 bytes from 10 packed ones pass
                // and 1010 are refused. The entry itself must also have passed the floor.
                if (entry_bytes > limits.ratio_floor_bytes && entry_bytes / packed > limits.max_ratio) {
                    written = std::unexpected(fmt::format("{}: la entrada se descomprime más de {} veces su tamaño",
                                                          name, limits.max_ratio));
                    break;
                }
                const std::uint64_t packed_all =
                    std::max<std::uint64_t>(read_now - std::min(read_now, read_at_start), 1);
                // The same test over the whole archive, which catches many entries that each stay
                // under the floor.
                if (total / packed_all > limits.max_ratio) {
                    written = std::unexpected(fmt::format(
                        "el archivo comprimido se descomprime más de {} veces su tamaño", limits.max_ratio));
                    break;
                }
            }
            if (!write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
                written = errno_error(target);
                break;
            }
        }
        // Closes in every case, but a close error is reported only when nothing failed before it,
        // so the first cause is kept.
        if (::close(fd) != 0 && written) written = errno_error(target);
        if (!written) return written;
    }
    return {};
}


}  // namespace

// Reads the archive that starts offset bytes into file and unpacks it into the existing folder.
// Any format other than "7z" is read as ZIP.
Outcome unpack_archive_file(const fs::path& file, std::uint64_t offset, std::string_view format,
                            const fs::path& folder, const ExtractLimits& limits, const CancelFlag* cancel) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error(file);
    struct FdClose {
        int fd;
        // Declared before the readers and archives, so the descriptor is closed after they are
        // gone.
        ~FdClose() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_error(file);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Read twice: the entries' sizes first, then their data.
    const auto open = [&](FileReader& reader) -> std::expected<std::unique_ptr<archive, ArchiveFree>, std::string> {
        reader.fd = fd;
        // An offset past the end becomes an empty archive instead of a wrapped size.
        reader.offset = std::min(offset, size);
        reader.size = size - reader.offset;
        std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
        if (!a) return std::unexpected(std::string("no se pudo abrir el archivo comprimido"));
        support_format(a.get(), format);
        archive_read_set_callback_data(a.get(), &reader);
        archive_read_set_read_callback(a.get(), &FileReader::read);
        archive_read_set_skip_callback(a.get(), &FileReader::skip);
        archive_read_set_seek_callback(a.get(), &FileReader::seek);
        if (archive_read_open1(a.get()) != ARCHIVE_OK)
            return std::unexpected(archive_text(a.get(), "archivo comprimido no válido"));
        return a;
    };
    std::uint64_t announced = 0;
    {
        // libarchive moves forward through headers, so this pass has its own reader and archive,
        // both released before the data pass starts afresh.
        FileReader reader;
        auto a = open(reader);
        if (!a) return std::unexpected(a.error());
        auto blocks = announced_blocks(a->get(), block_size(folder), limits, cancel);
        if (!blocks) return std::unexpected(blocks.error());
        announced = *blocks;
    }
    FileReader reader;
    auto a = open(reader);
    if (!a) return std::unexpected(a.error());
    return unpack_opened(a->get(), folder, limits, cancel, announced);
}

std::optional<std::uint64_t> find_7z_signature_in_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte less than the signature, so a match split between two chunks is still found. If it
    // starts at 1048573, the first chunk misses it; the last 5 bytes move to the front, base
    // becomes 1048571, and the match at index 2 gives 1048573 again.
    constexpr std::size_t overlap = 5;
    std::vector<char> chunk(1 << 20);
    std::uint64_t base = 0;  // file offset of chunk[0]
    std::size_t kept = 0;
    while (in) {
        in.read(chunk.data() + kept, static_cast<std::streamsize>(chunk.size() - kept));
        const std::size_t have = kept + static_cast<std::size_t>(in.gcount());
        // Without new bytes only the overlap is left, and that has already been searched.
        if (have == kept) break;
        if (auto found = find_7z_signature(std::string_view(chunk.data(), have))) return base + *found;
        kept = std::min(overlap, have);
        std::memmove(chunk.data(), chunk.data() + have - kept, kept);
        base += have - kept;
    }
    return std::nullopt;
}

namespace {

// The files of the unpacked tree `source`, sorted, relative ("/").
std::expected<std::vector<std::string>, std::string> tree_files(const fs::path& source) {
    std::vector<std::string> files;
    std::error_code ec;
    // Links to folders are not followed, and folders themselves are not listed, so an empty folder
    // in the tree leaves no trace in the result.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        if (it->is_regular_file(tec) && !it->is_symlink(tec))
            files.push_back(it->path().lexically_relative(source).generic_string());
    }
    if (ec) return std::unexpected(fmt::format("{}: {}", source.string(), ec.message()));
    std::sort(files.begin(), files.end());
    return files;
}

std::string file_digest(const fs::path& file) { return sha256_of_file(file); }

// The emulator folder's record: "<SHA-256>  <relative path>" a line, the
// files its installs put there as they put them.
std::map<std::string, std::string> read_emulator_record(const fs::path& folder) {
    std::map<std::string, std::string> out;
    auto text = vlm::read_file(folder / std::string(kEmulatorRecordName));
    // No readable record means an empty map, so an installed file that differs from the archive's
    // is taken as changed by the user.
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        // 64 digest characters, two spaces and at least one character of path; other lines are
        // ignored. If a path appears twice, the first line counts.
        if (line.size() > 66 && line[64] == ' ' && line[65] == ' ') out.emplace(line.substr(66), line.substr(0, 64));
    }
    return out;
}

// Puts the unpacked tree into the emulator's folder. A new folder is the
// tree renamed into place. Over an installed one it goes through the
// installation journal (all of it or none, finished or rolled back by the
// next start), and a file the user changed since the install (not on the
// folder's record, or on it with other bytes, and not the archive's bytes
// either) is kept: the archive's copy lands beside it as "<name>.new".
std::expected<InstallNotes, std::string> apply_into(const fs::path& source, const fs::path& destination,
                                                   const InstallOptions& options) {
    InstallNotes notes;
    auto files = tree_files(source);
    if (!files) return std::unexpected(files.error());
    std::map<std::string, std::string> record = read_emulator_record(destination);
    std::error_code ec;
    for (const auto& rel : *files) {
        // Taken from the staged copy, before anything in the destination is replaced.
        const std::string digest = file_digest(source / rel);
        const fs::path target = destination / rel;
        // A link planted at a file's place is replaced, never written through.
        if (fs::is_symlink(fs::symlink_status(target, ec))) {
            fs::remove(target, ec);
            if (ec) return io_error(target, ec);
        }
        const auto known = record.find(rel);
        const bool exists = fs::is_regular_file(fs::symlink_status(target, ec));
        const std::string current = exists ? file_digest(target) : std::string();
        // Say the record has digest A and the archive brings B. A file still at A is replaced, one
        // already at B is simply recorded, and one at C is kept with B landing as "<name>.new".
        if (exists && current != digest && (known == record.end() || known->second != current)) {
            const std::string beside = rel + ".new";
            // Renaming inside the staged tree takes the original name out of the file list, so the
            // later steps do not touch the user's file.
            fs::rename(source / rel, source / beside, ec);
            if (ec) return io_error(source / beside, ec);
            notes.kept_beside.push_back(rel);
            // The kept file's own record entry stays as it was, so the next install still sees it
            // as changed.
            record[beside] = digest;
            continue;
        }
        record[rel] = digest;
    }
    std::string text;
    // The map began as the old record, so files of earlier installs that this archive lacks stay
    // listed.
    for (const auto& [rel, digest] : record) text += digest + "  " + rel + "\n";
    // Written into the staged tree, so the record reaches the destination together with the files
    // it describes.
    if (auto ok = vlm::write_file_atomic(source / std::string(kEmulatorRecordName), text); !ok)
        return std::unexpected(ok.error().to_string());
    if (!fs::exists(fs::symlink_status(destination, ec))) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return io_error(destination.parent_path(), ec);
        if (options.on_step) options.on_step("move");
        // Works as one step because the staging folder lies in the destination's parent folder; a
        // rename across file systems would fail.
        fs::rename(source, destination, ec);
        if (ec) return io_error(destination, ec);
        return notes;
    }
    // Listed again, because the loop renamed some files to ".new" and the record was added since.
    auto all = tree_files(source);
    if (!all) return std::unexpected(all.error());
    vlm::install::ApplyPlan plan;
    plan.install_dir = destination;
    plan.source = source;
    plan.files = *all;
    plan.record = false;
    plan.on_step = options.on_step;
    if (auto ok = vlm::install::apply_journaled(plan); !ok) return std::unexpected(ok.error().message());
    return notes;
}

std::expected<InstallNotes, std::string> install_body(const fs::path& body, std::string_view asset_name,
                                                      std::string_view extract, const fs::path& destination,
                                                      bool strip_subfolder, const InstallOptions& options) {
    const std::string name = vlm::text::unicode_lower(asset_name);
    const std::string kind = vlm::text::unicode_lower(extract);
    // The file name's extension goes before the requested kind: "emu.zip" with "7z" is read as
    // ZIP. An .exe with "7z" is searched for an embedded archive, and a match at 200000 is
    // unpacked from there. A name with another extension follows the requested kind, or stays
    // plain if that is neither "7z" nor "zip".
    Way way = Way::plain;
    std::uint64_t offset = 0;
    if (has_extension_ci(name, "7z")) {
        way = Way::sevenzip;
    } else if (has_extension_ci(name, "zip")) {
        way = Way::zip;
    } else if (has_extension_ci(name, "exe")) {
        if (kind == "7z") {
            const auto found = find_7z_signature_in_file(body);
            if (found) {
                vlm::log::info(kLogTarget, fmt::format("[download_emu] SFX detectado: offset 7z = {}", *found));
                way = Way::sevenzip;
                offset = *found;
            } else {
                // Without the signature the program is installed as a plain file and not refused.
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
        // The asset name becomes the last part of the target path, so it must not contain a
        // separator or name a folder such as "..".
        if (!safe_plain_file_name(asset_name))
            return std::unexpected(fmt::format("Nombre de archivo no válido: {}", vlm::text::debug_quote(asset_name)));
        fs::create_directories(destination, ec);
        if (ec) return io_error(destination, ec);
        const fs::path target = destination / std::string(asset_name);
        // Copied beside the target under a private name, then renamed over it.
        std::string temp = (destination / staging_prefix(".vlm_plain_")).string() + "XXXXXX";
        // mkstemp creates the file to claim a unique name; the descriptor is not needed, as the
        // copy below opens it by path.
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) return errno_error(destination);
        ::close(fd);
        fs::copy_file(body, temp, fs::copy_options::overwrite_existing, ec);
        // mkstemp makes a file for its owner alone, so the normal mode is set before the file
        // appears under its final name.
        if (!ec) fs::permissions(temp, fs::perms(0644), ec);
        // A rename within one folder replaces the target in one step, so a failed copy leaves the
        // old file untouched.
        if (!ec) fs::rename(temp, target, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return io_error(target, ec);
        }
        return {};
    }

    // Staging goes beside the destination and not into a temporary folder, so that apply_into can
    // rename the tree into place.
    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    fs::create_directories(parent, ec);
    if (ec) return io_error(parent, ec);
    auto staging = Staging::create(parent);
    if (!staging) return std::unexpected(staging.error());
    // A subfolder, because the tree itself may be renamed to the destination; the staging folder
    // then remains for its destructor to remove. It also keeps mkdtemp's owner-only mode off the
    // installed folder.
    const fs::path tree = staging->path() / "t";
    // create_directory also returns false when the folder already exists, so only a set error code
    // counts as failure.
    if (!fs::create_directory(tree, ec) && ec) return io_error(tree, ec);
    const std::string_view format = way == Way::sevenzip ? "7z" : "zip";
    if (auto unpacked = unpack_archive_file(body, offset, format, tree, options.limits, options.cancel); !unpacked)
        return std::unexpected(unpacked.error());
    // One folder that wraps everything is dropped: always for 7z, on
    // request for ZIP.
    fs::path source = tree;
    if (way == Way::sevenzip || strip_subfolder) {
        std::vector<fs::directory_entry> top;
        for (fs::directory_iterator it(tree, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            top.push_back(*it);
        if (ec) return io_error(tree, ec);
        // A tree holding just "emu-1.2/" is installed from inside that folder; with a readme
        // beside it the tree is used as it is. A link does not count as a folder.
        if (top.size() == 1 && fs::is_directory(top.front().symlink_status())) source = top.front().path();
    }
    // The last look at the cancel flag: apply_into does not check it, so an install that has begun
    // changing the destination is not cut short by a cancel.
    if (cancelled(options)) return std::unexpected(std::string(kCancelledText));
    // Conflicts between files and folders are found before anything in the destination changes.
    if (auto ok = check_tree(source, destination); !ok) return std::unexpected(ok.error());
    return apply_into(source, destination, options);
}

}  // namespace

InstallOutcome install_downloaded_path(const fs::path& file, std::string_view asset_name, std::string_view extract,
                                const fs::path& destination, bool strip_subfolder, const InstallOptions& options) {
    return install_body(file, asset_name, extract, destination, strip_subfolder, options);
}

// For process 4321, ".vlm_extract_" becomes ".vlm_extract_4321_", to which mkdtemp or mkstemp adds
// six characters. remove_dead_staging parses this layout, so both must change together.
std::string staging_prefix(std::string_view kind) { return fmt::format("{}{}_", kind, ::getpid()); }

// Deletes staging left in folder by processes that no longer run and returns how many items went.
// An item that fails a check is left alone, and a folder that cannot be listed gives 0.
std::size_t remove_dead_staging(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::string_view kind : kStagingKinds) {
            if (!name.starts_with(kind)) continue;
            // "<kind><pid>_XXXXXX"
            const std::string_view rest = std::string_view(name).substr(kind.size());
            const auto underscore = rest.find('_');
            // Requires at least one character of process id and exactly six after the underscore,
            // so similar names made by something else are passed over.
            if (underscore == 0 || underscore == std::string_view::npos || rest.size() - underscore - 1 != 6) break;
            std::int64_t pid = 0;
            const auto digits = rest.substr(0, underscore);
            // Nine digits at most, so the value, up to 999999999, fits a 32-bit pid_t without
            // overflow.
            if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                break;
            for (char c : digits) pid = pid * 10 + (c - '0');
            // Signal 0 sends nothing and just asks whether the process exists; EPERM means it
            // does, under another user. An id since reused by another process also counts as
            // alive, so its leftovers wait for a later call.
            if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) break;
            struct stat st {};
            // lstat looks at the item itself, so a link is not followed and, being neither folder
            // nor regular file, is left in place. So are items of other users.
            if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid() ||
                !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                break;
            std::error_code gone;
            // Counted only when the removal went through completely; a partial one sets the error
            // code.
            if (fs::remove_all(it->path(), gone) > 0 && !gone) ++removed;
            break;
        }
    }
    return removed;
}

}  // namespace vlm_desktop::updater
