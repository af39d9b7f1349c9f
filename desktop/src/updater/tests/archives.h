/*
 * Builds archives in memory, as byte strings, for tests to serve. A test describes the contents as
 * a list of Entry values and hands it to one of the makers. The stored ZIP maker writes the
 * headers itself, so names and modes go in exactly as given, while the deflated ZIP and 7z makers
 * share one routine over libarchive. That routine throws when opening the archive or writing a
 * header fails, so a broken fixture stops the test at once.
 */
#pragma once
// Archives for the tests: ZIP written byte by byte (so any entry name,
// NUL included, and any mode can be stored) and deflated ZIP and 7z
// through libarchive's writer.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm_desktop::updater::testing {

// The type bits of mode, not the name, mark an entry as a file, folder or link; a trailing slash
// in the name plays no part here.
struct Entry {
    std::string name;
    std::string data;  // a link's target for links
    unsigned mode = S_IFREG | 0644;
};

inline Entry file(std::string name, std::string data) { return {std::move(name), std::move(data), S_IFREG | 0644}; }
inline Entry executable(std::string name, std::string data) {
    return {std::move(name), std::move(data), S_IFREG | 0755};
}
inline Entry folder(std::string name) { return {std::move(name), {}, S_IFDIR | 0755}; }
inline Entry symlink(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK | 0777};
}

namespace detail {
// ZIP numbers are little-endian, so the low byte goes first. Through put32, 0x04034b50 becomes the
// bytes 50 4B 03 04.
inline void put16(std::string& s, std::uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, std::uint16_t(v & 0xFFFF));
    put16(s, std::uint16_t(v >> 16));
}
}  // namespace detail

// Stored (uncompressed) entries, made on Unix so modes count.
inline std::string make_zip(const std::vector<Entry>& entries) {
    using detail::put16;
    using detail::put32;
    // Local records go to out while the matching directory records gather in central, because the
    // directory has to follow the last entry's data.
    std::string out, central;
    for (const auto& e : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        // Taken before the local header is written, since the directory record must point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);  // stored
        put16(out, 0);
        // A DOS date packs day, month and years since 1980: day 1 plus month 1 shifted by 5 gives
        // 0x21, the first of January 1980.
        put16(out, 0x21);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
        put32(central, 0x02014b50);
        put16(central, 0x031E);  // made on Unix
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(e.data.size()));
        put32(central, static_cast<std::uint32_t>(e.data.size()));
        put16(central, static_cast<std::uint16_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode sits in the upper 16 bits, so S_IFREG | 0644 (0x81A4) is stored as
        // 0x81A40000. Folders also get the DOS directory bit, 0x10.
        put32(central, (e.mode << 16) | (S_ISDIR(e.mode) ? 0x10u : 0u));
        put32(central, offset);
        central += e.name;
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// An archive in the given libarchive format ("zip" deflated, or "7z").
inline std::string make_with_libarchive(const std::vector<Entry>& entries, bool sevenzip) {
    archive* a = archive_write_new();
    if (sevenzip) {
        archive_write_set_format_7zip(a);
    } else {
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=deflate");
    }
    // The memory writer cannot enlarge its buffer, so the room is reserved up front: 1 MiB plus
    // contents, names and 512 bytes of headers per entry.
    std::size_t cap = 1 << 20;
    for (const auto& e : entries) cap += e.data.size() + e.name.size() + 512;
    std::string buf(cap, '\0');
    std::size_t used = 0;
    if (archive_write_open_memory(a, buf.data(), buf.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        // A C string ends at the first NUL, so a name containing one has to go through make_zip.
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mode(entry, e.mode);
        if (S_ISLNK(e.mode)) {
            archive_entry_set_symlink(entry, e.data.c_str());
        } else if (S_ISREG(e.mode)) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        }
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (S_ISREG(e.mode) && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes what the format keeps for the end, such as the directory, so used is final
    // only afterwards.
    archive_write_close(a);
    archive_write_free(a);
    buf.resize(used);
    return buf;
}

inline std::string make_deflated_zip(const std::vector<Entry>& entries) { return make_with_libarchive(entries, false); }
inline std::string make_7z(const std::vector<Entry>& entries) { return make_with_libarchive(entries, true); }

}  // namespace vlm_desktop::updater::testing
