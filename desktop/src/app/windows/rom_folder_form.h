#pragma once
// The form of the "Import ROM folder" window as a model the window's rows
// draw and edit: the folder, the system name, the chosen extensions and
// the count of matching files. The count runs on a thread of its own so
// that a large or network folder never holds up a frame; the result of an
// older count is dropped.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/collection/import_jobs.h"

namespace vlm_desktop::app {

struct KnownExtension {
    std::string extension;  // lower case, no dot
    bool checked = false;
    bool operator==(const KnownExtension&) const = default;
};

struct RomFolderImportForm {
    std::string folder;
    std::string system_name;
    std::string category;
    std::vector<KnownExtension> known_extensions = default_known_extensions();
    std::vector<std::string> selected_extensions;  // checked known ones, then the custom ones
    std::string new_extension;
    bool include_subfolders = false;
    std::optional<std::uint64_t> rom_count;
    bool open = false;
    bool generate_requested = false;

    static std::vector<KnownExtension> default_known_extensions();
};

inline constexpr std::size_t kMaxCustomExtensions = 3;

// What an edit asks of the count.
enum class CountAction { Keep, Recount, Clear };

// The selected extensions that are not known ones, in order.
std::vector<std::string> custom_extensions(const RomFolderImportForm& form);
// The checked known extensions in their order, then the custom ones.
void rebuild_selection(RomFolderImportForm& form);

// The edits of the window's rows.
CountAction folder_picked(RomFolderImportForm& form, const std::string& path);
CountAction check_all_extensions(RomFolderImportForm& form);
CountAction check_no_extension(RomFolderImportForm& form);
// After checkbox clicks (the flags already flipped).
CountAction extension_checkboxes_changed(RomFolderImportForm& form);
// "Include subfolders" ticked or unticked: the ROMs are counted again.
CountAction subfolders_changed(const RomFolderImportForm& form);
// The add-extension field: nothing happens (Keep, text kept) for an empty,
// known, already chosen or fourth custom extension.
CountAction add_custom_extension(RomFolderImportForm& form);
CountAction remove_custom_extension(RomFolderImportForm& form, const std::string& extension);

// Generate is offered when the folder, the name and the extensions are
// given and nothing exists yet at the database path.
bool rom_folder_generate_enabled(const RomFolderImportForm& form, const std::filesystem::path& data_folder);
// A database of the typed name (made a file name: "Neo:Geo?" gives
// "Neo_Geo_.sqlite") exists in the Databases folder.
bool rom_folder_name_taken(const RomFolderImportForm& form, const std::filesystem::path& data_folder);

// Counts matching files off the user-interface thread.
class RomCounter {
public:
    RomCounter();
    // Starts a count of the form's folder and selection; an earlier count
    // still running is forgotten.
    void start(const RomFolderImportForm& form);
    // Forgets any running count.
    void cancel();
    // The newest finished count not taken yet.
    std::optional<std::uint64_t> take_result();

private:
    struct Shared {
        std::mutex mutex;
        std::uint64_t generation = 0;
        std::optional<std::uint64_t> result;
    };
    std::shared_ptr<Shared> shared_;
};

// Applies an edit's count action: a recount starts, a clear empties the
// count.
void apply_count_action(RomFolderImportForm& form, CountAction action, RomCounter& counter);
// Each frame: a finished count becomes the form's count.
void poll_rom_count(RomFolderImportForm& form, RomCounter& counter);

// The Generate button's start: the job copied from the form.
bool start_import_rom_folder(DesktopApp& app, const RomFolderImportForm& form, const ImportStartContext& context = {});

}  // namespace vlm_desktop::app
