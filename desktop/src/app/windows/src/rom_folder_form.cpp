/*
 * Holds the logic behind importing a folder of ROMs, apart from its drawing. Functions that change
 * the form answer with a CountAction, which apply_count_action turns into a new background count,
 * a cleared count or nothing. The count runs in RomCounter, and poll_rom_count has to be called
 * repeatedly to bring its result into the form. The selected extensions are one list: the checked
 * known ones plus custom ones, which are recognised by not being known. Once the name and folder
 * pass the checks, start_import_rom_folder hands a copy of the form's values to the import job.
 */
#include "desktop/src/app/windows/rom_folder_form.h"

#include "common/path.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/thread.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/file_listing.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

std::vector<KnownExtension> RomFolderImportForm::default_known_extensions() {
    std::vector<KnownExtension> out;
    for (auto& [ext, checked] : default_rom_extensions()) out.push_back({ext, checked});
    return out;
}

namespace {

// Compares exactly, so case matters; add_custom_extension lowers its text before asking.
bool is_known(const RomFolderImportForm& form, std::string_view ext) {
    return std::any_of(form.known_extensions.begin(), form.known_extensions.end(),
                       [&](const KnownExtension& k) { return k.extension == ext; });
}

// A folder made only of spaces counts as not given.
bool folder_given(const RomFolderImportForm& form) { return !db::trim(form.folder).empty(); }

}  // namespace

// Custom extensions have no list of their own. They are whatever is selected but not among the
// known ones, in the order they were added.
std::vector<std::string> custom_extensions(const RomFolderImportForm& form) {
    std::vector<std::string> out;
    for (const auto& ext : form.selected_extensions)
        if (!is_known(form, ext)) out.push_back(ext);
    return out;
}

void rebuild_selection(RomFolderImportForm& form) {
    // Must be taken before the clear, as the custom extensions exist nowhere else. With "nes"
    // checked, "sfc" unchecked and a custom "abc", the result is "nes", "abc".
    std::vector<std::string> custom = custom_extensions(form);
    form.selected_extensions.clear();
    for (const auto& k : form.known_extensions)
        if (k.checked) form.selected_extensions.push_back(k.extension);
    form.selected_extensions.insert(form.selected_extensions.end(), custom.begin(), custom.end());
}

CountAction folder_picked(RomFolderImportForm& form, const std::string& path) {
    // Suggests the folder's last path component as system name, but only while the name is blank,
    // so a typed name survives.
    if (db::trim(form.system_name).empty()) form.system_name = fs::path(path).filename().string();
    form.folder = path;
    return form.selected_extensions.empty() ? CountAction::Clear : CountAction::Recount;
}

CountAction check_all_extensions(RomFolderImportForm& form) {
    for (auto& k : form.known_extensions) k.checked = true;
    rebuild_selection(form);
    return folder_given(form) ? CountAction::Recount : CountAction::Keep;
}

CountAction check_no_extension(RomFolderImportForm& form) {
    for (auto& k : form.known_extensions) k.checked = false;
    form.selected_extensions = custom_extensions(form);
    return CountAction::Clear;
}

// Expects the checked flags to be updated already and derives the selection from them. Without a
// folder or an extension there is nothing to count, so the old number is cleared.
CountAction extension_checkboxes_changed(RomFolderImportForm& form) {
    rebuild_selection(form);
    return folder_given(form) && !form.selected_extensions.empty() ? CountAction::Recount : CountAction::Clear;
}

CountAction subfolders_changed(const RomFolderImportForm& form) {
    return folder_given(form) && !form.selected_extensions.empty() ? CountAction::Recount : CountAction::Clear;
}

// Normalises the typed text first, so " ..ZIP " becomes "zip". Blank, known or already selected
// extensions are refused, as is one beyond the limit; the typed text then stays in the field. It
// is cleared only after a successful add.
CountAction add_custom_extension(RomFolderImportForm& form) {
    std::string_view text = db::trim(form.new_extension);
    while (text.starts_with('.')) text.remove_prefix(1);
    const std::string candidate = db::to_lower(text);
    if (candidate.empty() || is_known(form, candidate) ||
        std::find(form.selected_extensions.begin(), form.selected_extensions.end(), candidate) !=
            form.selected_extensions.end() ||
        custom_extensions(form).size() >= kMaxCustomExtensions)
        return CountAction::Keep;
    form.selected_extensions.push_back(candidate);
    form.new_extension.clear();
    return folder_given(form) ? CountAction::Recount : CountAction::Keep;
}

CountAction remove_custom_extension(RomFolderImportForm& form, const std::string& extension) {
    std::erase(form.selected_extensions, extension);
    return folder_given(form) && !form.selected_extensions.empty() ? CountAction::Recount : CountAction::Clear;
}

bool rom_folder_generate_enabled(const RomFolderImportForm& form, const fs::path& data_folder) {
    if (!folder_given(form) || form.selected_extensions.empty()) return false;
    std::string_view name = db::trim(form.system_name);
    if (name.empty()) return false;
    auto file = db::system_db_file_name(name);
    if (!file) return false;
    std::error_code ec;
    // The name must still be free. symlink_status does not follow links, so a link whose target is
    // gone still counts as an existing file.
    return !fs::exists(fs::symlink_status(vlm::data_folder_child(data_folder, "Databases") / *file, ec));
}

bool rom_folder_name_taken(const RomFolderImportForm& form, const fs::path& data_folder) {
    auto file = db::system_db_file_name(db::trim(form.system_name));
    if (!file) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(vlm::data_folder_child(data_folder, "Databases") / *file, ec));
}

RomCounter::RomCounter() : shared_(std::make_shared<Shared>()) {}

void RomCounter::start(const RomFolderImportForm& form) {
    std::uint64_t generation;
    {
        // Raising the generation makes running counts outdated. The lock ends with this block,
        // before body may run on this same thread and take the mutex itself.
        std::lock_guard lock(shared_->mutex);
        generation = ++shared_->generation;
        shared_->result.reset();
    }
    // The thread works on its own copies, since the form can change while it counts. It also
    // shares ownership of the state, so a detached thread may outlive the counter.
    std::string folder = form.folder;
    std::vector<std::string> extensions = form.selected_extensions;
    bool subfolders = form.include_subfolders;
    auto shared = shared_;
    auto body = [shared, generation, folder, extensions, subfolders]() {
        std::uint64_t n = db::list_files_recursive(folder, extensions, subfolders).size();
        std::lock_guard lock(shared->mutex);
        // If a second start raises the generation from 1 to 2, the first count finds 2 on
        // finishing and drops its number. cancel works the same way.
        if (shared->generation != generation) return;  // a newer count was asked for
        shared->result = n;
    };
    if (auto thread = vlm::Thread::spawn("rom-count", body)) thread->detach();
    else body();  // no thread to be had: count here rather than never
}

void RomCounter::cancel() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    shared_->result.reset();
}

std::optional<std::uint64_t> RomCounter::take_result() {
    std::lock_guard lock(shared_->mutex);
    // Hands a finished count out once and leaves the slot empty.
    return std::exchange(shared_->result, std::nullopt);
}

void apply_count_action(RomFolderImportForm& form, CountAction action, RomCounter& counter) {
    // Until the new count is ready, the form keeps showing the previous number.
    if (action == CountAction::Recount) counter.start(form);
    if (action == CountAction::Clear) {
        counter.cancel();
        form.rom_count.reset();
    }
}

void poll_rom_count(RomFolderImportForm& form, RomCounter& counter) {
    if (auto n = counter.take_result()) form.rom_count = n;
}

// Captures the form's values at the start, so later edits do not reach the running import. The
// shared state and the data folder are filled in on a copy when the job runs.
bool start_import_rom_folder(DesktopApp& app, const RomFolderImportForm& form, const ImportStartContext& context) {
    db::RomFolderImportJob job{form.folder, form.system_name, form.selected_extensions, form.include_subfolders, {}, {}};
    return start_single_db_import(
        app,
        [job](const db::SharedImportState& state, const fs::path& data_folder) {
            db::RomFolderImportJob copy = job;
            copy.state = state;
            copy.data_folder = data_folder;
            return db::import_rom_folder(copy);
        },
        context);
}

}  // namespace vlm_desktop::app
