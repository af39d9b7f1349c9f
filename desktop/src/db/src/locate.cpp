#include "desktop/src/db/locate.h"

#include <fmt/format.h>

#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vlm_desktop::db {
namespace fs = std::filesystem;

const char* const kMdbNotConvertedMessage =
    "Archivo .mdb detectado pero no hay .sqlite convertido.\n"
    "Usá el botón '📂 Importar .mdb' para convertirlo primero.\n"
    "Solo necesitás hacerlo una vez.";

namespace {

// The text after the last dot of a file name; a name whose only dot is
// its first character has none.
std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return {};
    return name.substr(dot + 1);
}

// The path between double quotes, bytes that are not text as escapes.
std::string quoted_escaped(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The file opened for editing; in a folder that takes no writes, an
// existing file opened for reading, so that its games are still shown.
vlm::Result<SystemDb> open_found(const std::string& path) {
    auto db = open_system_db(path);
    if (db) return db;
    std::error_code ec;
    if (!folder_refuses_writes(path) || !fs::is_regular_file(fs::path(path), ec)) return db;
    auto read = open_system_db_read_only(path);
    if (!read) return db;
    return read;
}

}  // namespace

vlm::Result<SystemDb> resolve_system_db_path(const std::string& path,
                                             const std::optional<fs::path>& exe_folder) {
    const fs::path p(path);
    const std::string ext = vlm::text::ascii_lower(extension_of(p.filename().string()));
    if (ext != "mdb" && ext != "accdb") return open_found(path);

    fs::path candidate;
    if (exe_folder) {
        const fs::path target = vlm::data_folder_child(*exe_folder, "Databases");
        std::error_code ec;
        fs::create_directories(target, ec);
        candidate = (target / p.stem()).replace_extension("sqlite");
    } else {
        candidate = fs::path(p).replace_extension("sqlite");
    }
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return vlm::fail(kMdbNotConvertedMessage);
    const std::string text = candidate.string();
    if (!vlm::utf8::valid(text)) {
        return vlm::fail(fmt::format("Path del sqlite contiene caracteres no-UTF8: {}", quoted_escaped(text)));
    }
    return open_found(text);
}

}  // namespace vlm_desktop::db
