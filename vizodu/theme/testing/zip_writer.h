#pragma once
// ZIP archives for test fixtures: well-formed ones through libarchive's
// writer, and hand-made ones whose headers say whatever the test needs
// (encryption flag, compression method, sizes, damaged local headers).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm_theme::testing {

using Bytes = std::vector<uint8_t>;

struct ZipFile {
    std::string name;  // a trailing '/' makes a folder entry
    Bytes data;
};

// Deflate-compressed archive written by libarchive, entries in this order.
Bytes make_zip(const std::vector<ZipFile>& files);

struct RawZipEntry {
    std::string name;
    Bytes payload;             // as stored after the local header
    uint16_t method = 0;       // 0 stored, 8 deflate, 12 bzip2, ...
    uint16_t flags = 0;        // bit 0: encrypted
    uint32_t crc = 0;          // of the uncompressed data
    uint32_t uncompressed = 0;
    bool damage_local_header = false;
};

// Local headers, central directory and end record exactly as given.
Bytes make_raw_zip(const std::vector<RawZipEntry>& entries);
// A stored or raw-deflate entry with the right CRC and size.
RawZipEntry stored_entry(std::string name, const Bytes& data);
RawZipEntry deflated_entry(std::string name, const Bytes& data);
// A bzip2 stream of the data, or nothing when the writer lacks bzip2.
std::optional<Bytes> bzip2_compress(const Bytes& data);

}  // namespace vlm_theme::testing
