#pragma once
// The collection exports over the application state: the systems the user
// ticked, in name order, each database opened read-only for the time its
// figures and games are read. A database that is missing or cannot be
// read exports as zeros; it is never created. The caller saves the bytes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "desktop/src/app/collection/list_export_job.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// What the list exports read of the application state, copied so that the
// export can be made on a thread of its own: the system list, the texts
// of the language, and the current system with its row count (a system
// without a usable database path exports the rows on screen).
struct ExportSource {
    std::vector<db::SystemListEntry> systems;
    const ui::UiTexts* texts = nullptr;  // the catalogue's, never freed
    std::optional<std::size_t> selected_system;
    std::size_t current_rows = 0;
};
ExportSource export_source(const DesktopApp& app);

std::string export_collection_text(const ExportSource& source, std::span<const std::uint64_t> selection,
                                   ExportProgress* progress = nullptr);
vlm::Result<std::string> export_collection_xlsx(const ExportSource& source, std::span<const std::uint64_t> selection,
                                                std::chrono::system_clock::time_point now,
                                                ExportProgress* progress = nullptr);
std::string export_collection_html(const ExportSource& source, std::span<const std::uint64_t> selection,
                                   std::chrono::system_clock::time_point now, ExportProgress* progress = nullptr);

// What the HyperSpin export did: the files written, the folder as display
// text, and (file name, reason) for each file it could not write.
struct HyperspinExport {
    std::size_t files_written = 0;
    std::string folder_text;
    std::vector<std::pair<std::string, std::string>> failures;
};

// One HyperSpin game list per selected system into `folder`, in export
// order, each file replaced atomically (a failed write keeps the old
// file). A database that cannot be read gives an empty list; a name that
// makes no safe file name is a failure of its own. Never fails as a whole.
HyperspinExport export_hyperspin_xml(const DesktopApp& app, std::span<const std::uint64_t> selection,
                                     const std::filesystem::path& folder);

}  // namespace vlm_desktop::app
