/*
 * Makes ZIP archives in memory in two ways. make_zip() lets libarchive write them, with
 * append_to() gathering its output; make_raw_zip() writes each header field by hand from a
 * RawZipEntry, checking nothing. stored_entry() and deflated_entry() fill in consistent entries,
 * which a caller may then alter before passing them on, for example to claim a false size.
 */
#include "vizodu/theme/testing/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <stdexcept>

namespace vlm_theme::testing {

namespace {

// Returning the full length tells libarchive that all bytes were taken.
la_ssize_t append_to(archive*, void* client, const void* buffer, size_t length) {
    auto* out = static_cast<Bytes*>(client);
    const auto* p = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), p, p + length);
    return la_ssize_t(length);
}

void le16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void le32(Bytes& out, uint32_t v) {
    le16(out, uint16_t(v));
    le16(out, uint16_t(v >> 16));
}

// The checksum is taken over uncompressed data, as ZIP requires; empty data gives 0.
uint32_t crc_of(const Bytes& data) { return uint32_t(crc32(0, data.data(), uInt(data.size()))); }

}  // namespace

Bytes make_zip(const std::vector<ZipFile>& files) {
    Bytes out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Without this, libarchive would pad the end of the output to a full block.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const ZipFile& f : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.name.c_str());
        // A name ending in '/' becomes a folder with size 0, and its data is ignored.
        const bool folder = !f.name.empty() && f.name.back() == '/';
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        archive_entry_set_size(e, folder ? 0 : la_int64_t(f.data.size()));
        if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (!folder && !f.data.empty()) archive_write_data(a, f.data.data(), f.data.size());
        archive_entry_free(e);
    }
    // Closing flushes what is buffered and writes the central directory through append_to(), so
    // out is complete only after it.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Writes each local header and payload to out while building the matching directory record in
// central, which is appended once all entries are placed. Both headers repeat the same values, so
// a false size or method shows in both.
Bytes make_raw_zip(const std::vector<RawZipEntry>& entries) {
    Bytes out, central;
    for (const RawZipEntry& e : entries) {
        // Taken before the header is written, because the directory must point at its first byte.
        // A local header is 30 bytes plus the name, so after a first entry "a.txt" with a 3-byte
        // payload the next offset is 38.
        const uint32_t offset = uint32_t(out.size());
        // The damaged form changes one byte of the signature; the directory record stays intact
        // and still leads to this entry.
        le32(out, e.damage_local_header ? 0x04034b51u : 0x04034b50u);
        le16(out, 20);
        le16(out, e.flags);
        le16(out, e.method);
        le16(out, 0);
        le16(out, 0x21);
        le32(out, e.crc);
        le32(out, uint32_t(e.payload.size()));
        le32(out, e.uncompressed);
        le16(out, uint16_t(e.name.size()));
        le16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.payload.begin(), e.payload.end());

        le32(central, 0x02014b50u);
        le16(central, 20);
        le16(central, 20);
        le16(central, e.flags);
        le16(central, e.method);
        le16(central, 0);
        le16(central, 0x21);
        le32(central, e.crc);
        le32(central, uint32_t(e.payload.size()));
        le32(central, e.uncompressed);
        le16(central, uint16_t(e.name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, 0);
        le32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    const uint32_t cd_offset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    le32(out, 0x06054b50u);
    le16(out, 0);
    le16(out, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same
    // here.
    le16(out, uint16_t(entries.size()));
    le16(out, uint16_t(entries.size()));
    le32(out, uint32_t(central.size()));
    le32(out, cd_offset);
    le16(out, 0);
    return out;
}

RawZipEntry stored_entry(std::string name, const Bytes& data) {
    // The values follow the field order of RawZipEntry, so reordering that struct would silently
    // mix up these numbers.
    return RawZipEntry{std::move(name), data, 0, 0, crc_of(data), uint32_t(data.size()), false};
}

RawZipEntry deflated_entry(std::string name, const Bytes& data) {
    z_stream zs{};
    // The negative window size asks for raw deflate, without the zlib header and checksum, which
    // is the form ZIP method 8 stores.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() makes room for the worst case, so a single deflate() call with Z_FINISH
    // completes the stream.
    Bytes packed(deflateBound(&zs, uLong(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    return RawZipEntry{std::move(name), packed, 8, 0, crc_of(data), uint32_t(data.size()), false};
}

std::optional<Bytes> bzip2_compress(const Bytes& data) {
    Bytes out;
    archive* a = archive_write_new();
    // The raw format adds no container around the one entry, so the output is the bare bzip2
    // stream, fit to be the payload of a method 12 entry.
    archive_write_set_format_raw(a);
    // Any result but ARCHIVE_OK, a warning included, counts as having no bzip2, and callers must
    // handle the empty result.
    if (archive_write_add_filter_bzip2(a) != ARCHIVE_OK) {
        archive_write_free(a);
        return std::nullopt;
    }
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, append_to, nullptr);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "data");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, la_int64_t(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace vlm_theme::testing
