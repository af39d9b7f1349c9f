#pragma once
// Reading the tables of Access databases through the mdb-export program,
// one table per run, tab-separated.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm_desktop::db {

struct MdbTable {
    std::vector<std::string> header;             // the column names
    std::vector<std::vector<std::string>> rows;  // the records
    bool operator==(const MdbTable&) const = default;
};

// Runs `program` (mdb-export) on one table of `mdb_file`. Fields are
// returned as they stand in the output (text fields keep their quotes;
// see mdb_field_value), but quotes are honoured while splitting, so a
// memo holding tabs or line breaks stays one field of one record.
// For the table `Games` only records whose first field is a whole number
// and that have at least 41 fields are kept, cut to their first 61
// fields; for other tables every record with two or more fields.
// A table the file does not hold gives an empty MdbTable.
vlm::Result<MdbTable> run_mdb_export(const std::filesystem::path& program, const std::string& mdb_file,
                                     const std::string& table);

// Cuts mdb-export output (already decoded) into the table; exposed for tests.
MdbTable parse_mdb_output(std::string_view text, std::string_view table);

// Undoes the escapes inside a field: a backslash before an apostrophe or
// a backslash is dropped; any other backslash stays.
std::string unescape_mdb_field(std::string_view field);

// The value of a field: surrounding double quotes removed, doubled quotes
// inside made single, then unescaped.
std::string mdb_field_value(std::string_view field);

// mdb-export from the data folder's `tools/`, else from PATH.
vlm::Result<std::filesystem::path> find_mdb_export(const std::filesystem::path& data_dir);

}  // namespace vlm_desktop::db
