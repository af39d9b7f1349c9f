#pragma once
// The MAME machine-list import: MAME is run with "-listxml", its output is
// classified line by line while it runs and each kept machine is written
// into the new system database as soon as it is read (nothing of the
// output is held), with genres from an optional catver.ini; the database
// stays only when MAME has ended well.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "desktop/src/import/import_state.h"

namespace vlm_desktop::db {

struct MameImportOptions {
    std::string system_name;
    std::optional<std::string> catver_path;
    bool skip_not_working = false;
    bool skip_mechanical = false;
    bool skip_mature = false;
    bool skip_prototypes = false;
    bool skip_bootlegs = false;
    bool skip_hacks = false;
    bool skip_casino = false;
    bool skip_fruit_machines = false;
    bool skip_medal = false;
    bool skip_tabletop = false;
    bool skip_playchoice = false;
    bool skip_mahjong = false;
    bool skip_quiz = false;
    // 0: clones kept with their parent's name; 1: clones skipped; 2: clones
    // kept as games of their own. Any other value behaves as 0.
    std::uint8_t clone_mode = 0;
};

struct MameMachine {
    std::string name;
    std::string driver_status;
    std::string driver_emulation;
    std::string description;
    std::optional<std::string> clone_of;
    std::optional<std::string> year;
    std::optional<std::string> manufacturer;
    std::optional<std::string> control_type;
    std::optional<std::int32_t> players;
    std::optional<std::int32_t> buttons;
    std::optional<std::int32_t> rotate;
    std::optional<std::int32_t> channels;
    bool is_bios = false;
    bool runnable = true;
    bool is_mechanical = false;
    bool is_mature = false;
    bool operator==(const MameMachine&) const = default;
};

// The value of `name="..."` in a line: the first occurrence of the name
// directly followed by `="`, up to the next quote. No decoding.
std::optional<std::string_view> line_attr_value(std::string_view line, std::string_view name);

// Reads the machine list one line at a time; every line decides on its
// own (with the state of the machine being read), so feeding the output
// in pieces gives what reading it whole gives. A machine is "<machine …>"
// … "</machine>", or "<game …>" … "</game>" as MAME wrote it before 0.162.
class MameListReader {
public:
    // Takes each kept machine as soon as its closing line is read.
    using Sink = std::function<void(MameMachine&&)>;
    // The kept machines go to `sink`.
    MameListReader(const MameImportOptions& options, Sink sink);
    // One line without its line feed (a carriage return is dropped).
    void feed_line(std::string_view line);
    // Whether a machine's start tag came, kept or not, on a line of its
    // own or not (an output with none holds no machine list).
    bool seen_machine() const { return seen_machine_; }

private:
    enum class Open { None, Description, Year, Manufacturer };
    void close_machine();
    bool skipped(const MameMachine& m) const;

    const MameImportOptions& options_;
    Sink sink_;
    MameMachine current_;
    bool in_machine_ = false;
    bool seen_machine_ = false;
    Open open_ = Open::None;
};

// catver.ini's [Category] section: machine name to main category.
std::unordered_map<std::string, std::string> parse_catver(std::string_view text);

// MAME found in the data folder's tools/, on PATH or in /usr/games.
vlm::Result<std::filesystem::path> find_mame(const std::filesystem::path& data_folder);

// The error of a program whose output held no machine list (a program
// other than MAME, or a MAME that printed something else), with the
// program's path and the output's first line that is not blank. The
// import window shows it in the user's language.
inline constexpr std::string_view kMameNoMachineList =
    "La salida de {} no contiene ninguna lista de máquinas. Su primera línea es: {}";

// Runs `mame_path -listxml` and builds the database; the new database's
// path, or the error that stopped it. MAME that ends by a signal or with a
// failure status fails the import (nothing is written); a cancel kills it.
vlm::Result<std::string> import_mame_listxml(const std::string& mame_path, const MameImportOptions& options,
                                             const SharedImportState& state, const std::filesystem::path& data_folder);

}  // namespace vlm_desktop::db
