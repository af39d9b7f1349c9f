#pragma once
// Collection import: per-system game databases built from other front
// ends' lists (HyperSpin, PinballX, EmulationStation, LaunchBox, Attract
// Mode). Every importer is a plain function of its input paths, a
// category, the shared import record and the data folder (the folder that
// holds the executables, whose `Databases` folder the system list scans);
// it runs on an import job's thread and reports its progress through the
// shared record only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/import/import_state.h"

namespace vlm_desktop::db {

// ---- System database names.

// The file name of a system's database: the sanitized name and ".sqlite".
// An empty name ("Nombre de sistema vacío"), "." and "..", and a name
// holding a control character ("Nombre de sistema no válido: {}") are
// refused, so that no name leads out of the `Databases` folder.
vlm::Result<std::string> system_db_file_name(std::string_view name);

// `<data_folder>/Databases/<file name>`; the folder is created with its
// parents when missing (a failure shows when the database is opened).
vlm::Result<std::filesystem::path> new_system_db_path(const std::filesystem::path& data_folder,
                                                      std::string_view name);

// ---- Lookup values.

// Name (exact bytes) to row id, for one lookup table of one database.
using LookupCache = std::unordered_map<std::string, std::int64_t>;

// The id of the first row of `table` named `name`, added when no row
// carries the name; cached. None for an empty name or when the database
// gives no id. Never fails, never logs. `table` is a fixed name of the
// caller, never outside input.
std::optional<std::int64_t> get_or_create_lookup_id(Connection& conn, std::string_view table, LookupCache& cache,
                                                    std::string_view name);
// The same without a cache (the EmulationStation import).
std::optional<std::int64_t> get_or_create_lookup_id_es(Connection& conn, std::string_view table,
                                                       std::string_view name);

// ---- Shared steps of the importers.

// The failure text of an import stopped through the record's cancel flag.
inline constexpr std::string_view kImportCancelled = "Importación cancelada.";
// Writes `Running` (message, fraction) into the record.
void set_import_running(ImportState& state, std::string message, float fraction);
// True when the user asked the running import to stop.
bool import_cancel_requested(const ImportState& state);

// A decimal number with a point: an optional sign, digits, an optional
// fraction and exponent, nothing else ("inf", "nan", hexadecimal and
// "3,5" are not numbers).
std::optional<float> parse_decimal_f32(std::string_view text);

// Twice a score of 0 to 5 as a 0 to 10 rating, rounded half away from
// zero and limited to the 32-bit range; none for a score of 0 or less.
std::optional<std::int32_t> doubled_rating(float score);

// ---- HyperSpin and PinballX system XML.

struct HyperSpinGame {
    std::string name;
    std::string description;
    std::string manufacturer;
    std::string year;  // at most 4 characters
    std::string genre;
    std::string ctrltype;
    std::optional<std::string> clone_of;
    std::optional<std::int32_t> players;
    float score = 0.0f;
    bool enabled = true;
    bool operator==(const HyperSpinGame&) const = default;
};

struct PinballXGame {
    std::string name;
    std::string description;
    std::string manufacturer;
    std::string year;
    std::string type;
    bool enabled = true;
    bool operator==(const PinballXGame&) const = default;
};

// One system of a HyperSpin collection and the list file of its games.
struct HyperSpinSystem {
    std::string name;
    std::string xml_path;
    bool operator==(const HyperSpinSystem&) const = default;
};

// The systems a HyperSpin "Main Menu.xml" names, in its order: those with
// a list file at `<Databases>/<name>/<name>.xml` (the Databases folder is
// the one above the Main Menu file's folder), and the names of those
// without one (or whose name would leave that folder).
struct MainMenuSystems {
    std::vector<HyperSpinSystem> systems;
    std::vector<std::string> without_list;
};
vlm::Result<MainMenuSystems> read_main_menu(const std::string& path);

// A player count as lists write it: a whole number, or a range ("1-4")
// whose highest number counts; none for anything else.
std::optional<std::int32_t> player_count(std::string_view text);

// The control code (0 joystick … 6 light gun) of a control text.
std::optional<int> hyperspin_control_code(std::string_view ctrltype);
std::optional<int> attract_mode_control_code(std::string_view control);

// ---- The importers. Each returns the paths of the databases it filled,
// in the order filled, or the error that ended it. An import that reads
// no game fails and leaves no database.

// Errors the import window shows in the user's language.
inline constexpr std::string_view kNoSystemXmlFiles = "No se encontraron archivos XML de sistemas para importar.";
inline constexpr std::string_view kNoHyperSpinSystemImported = "No se pudo importar ningún sistema de HyperSpin.";
inline constexpr std::string_view kNoPinballXFileImported = "No se pudo importar ningún archivo de PinballX.";
// Followed by the names of the files, joined by ", ".
inline constexpr std::string_view kNoFileImported = "No se pudo importar ninguno de los archivos: ";
// Followed by the file's path.
inline constexpr std::string_view kNoGameFound = "No se encontró ningún juego en: ";
inline constexpr std::string_view kCannotRead = "No se pudo leer: ";
// Followed by the declared name in parentheses, ": " and the file's path.
inline constexpr std::string_view kUnknownEncoding = "Codificación de texto no admitida ";

using ImportResult = vlm::Result<std::vector<std::string>>;

// Through a Main Menu, a system whose list holds only entries of
// HyperSpin's own (names that start with "-": the Search wheel's
// "-search", "-genre", "-fav", "-settings") makes no system: it is named
// in the report as not imported, as a system without a list is.
ImportResult import_hyperspin(const std::vector<std::string>& xml_paths, const std::string& category,
                              const SharedImportState& state, const std::filesystem::path& data_folder);
ImportResult import_pinballx(const std::vector<std::string>& xml_paths, const std::string& category,
                             const SharedImportState& state, const std::filesystem::path& data_folder);
ImportResult import_launchbox(const std::vector<std::string>& files, const std::string& category,
                              const SharedImportState& state, const std::filesystem::path& data_folder);
ImportResult import_attract_mode(const std::vector<std::string>& files, const std::string& category,
                                 const SharedImportState& state, const std::filesystem::path& data_folder);

// The EmulationStation import builds one new database and returns its
// path.
struct EsImportJob {
    std::string gamelist_path;
    std::string system_name;
    std::string category;
    SharedImportState state;
    std::filesystem::path data_folder;
};
vlm::Result<std::string> run_emulationstation_import(const EsImportJob& job);

// ---- ROM folders.

// What the ROM-folder import reads, copied from the window's form.
struct RomFolderImportJob {
    std::string folder;  // as typed, not trimmed
    std::string system_name;
    std::vector<std::string> extensions;  // lower case, no dot
    bool include_subfolders = false;
    SharedImportState state;
    std::filesystem::path data_folder;
};

// A new database with one game per matching file (name: the file name
// without its last extension; filename: the file name). Refuses an
// existing database, and a folder that is missing or cannot be read.
vlm::Result<std::string> import_rom_folder(const RomFolderImportJob& job);

// ---- Access databases.

struct MdbImportJob {
    std::string mdb_path;
    std::string system_name;  // as typed
    SharedImportState state;
    std::filesystem::path data_folder;
};

// A new database from an Access game database read through mdb-export:
// the thirteen lookup tables with their ids, then the games. Returns the
// new database's path.
vlm::Result<std::string> import_mdb(const MdbImportJob& job);

// Copies one lookup table: `positions` are the row's field numbers bound
// to ?1, ?2, ... A row whose insert fails is logged and skipped; a table
// the file does not hold copies nothing.
vlm::Status import_table_tsv(Connection& conn, const std::filesystem::path& tool, const std::string& mdb_path,
                             const std::string& table, std::string_view insert_sql,
                             const std::vector<std::string>& positions);
// Copies the game rows; fails only when not one row could be inserted.
vlm::Status import_mdb_games(Connection& conn, const std::vector<std::vector<std::string>>& rows);

}  // namespace vlm_desktop::db
