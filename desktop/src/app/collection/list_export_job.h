#pragma once
// The systems menus' list exports (CSV, workbook, HTML page) made on a
// worker thread. The frame starts one export at a time with a copy of
// what it reads, shows how many systems are read meanwhile, and takes the
// finished content to ask where to save it. Nothing is written by the
// worker.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

struct DesktopApp;

// Shared with a running export: the systems read so far (the frame shows
// them) and a stop request, after which the export ends early with
// content nobody uses.
struct ExportProgress {
    std::atomic<std::uint64_t> systems_done{0};
    std::atomic<bool> cancel{false};
    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void system_done() { systems_done.fetch_add(1, std::memory_order_relaxed); }
};

enum class ListExportFormat { csv, xlsx, html };

// The format's name in the log lines and the texts: "CSV", "Excel", "HTML".
std::string_view list_export_tag(ListExportFormat format);

// The export on its way. `several`: started from the multi-selection menu
// (its log lines differ).
struct ListExportJob {
    ListExportFormat format = ListExportFormat::csv;
    bool several = false;
    std::uint64_t systems = 0;  // the systems it reads
    std::shared_ptr<ExportProgress> progress;
    vlm::OneshotReceiver<vlm::Result<std::string>> content;
    std::optional<vlm::Thread> thread;  // none when the starter ran it
};

// What a finished export hands the frame.
struct ListExportDone {
    ListExportFormat format = ListExportFormat::csv;
    bool several = false;
    vlm::Result<std::string> content;
};

// Runs the export's body; empty: a thread named "list-export". Tests pass
// their own to hold or fail the start.
using ListExportStarter = std::function<vlm::Status(std::function<void()>)>;

enum class ListExportStart { started, busy };

// Starts an export of the systems `selection` names (indices into the
// system list). While one runs, another is refused (`busy`, nothing
// changes). When no thread can be made the export is made here, at once.
ListExportStart start_list_export(DesktopApp& app, ListExportFormat format, std::span<const std::uint64_t> selection,
                                  bool several, const ListExportStarter& starter = {});

// Once per frame: the finished export, taken off the application state;
// nothing while it runs (or none runs). A worker that ended without an
// answer gives an error.
std::optional<ListExportDone> take_finished_list_export(DesktopApp& app);

// The running export's line: "Exporting the CSV list: 2 of 5 systems read…".
std::string list_export_progress_text(const ui::UiTexts& texts, const ListExportJob& job);

// At exit: the worker is told to stop and waited for up to `bound`, then
// left to end on its own. Nothing is saved.
void stop_list_export(DesktopApp& app, std::chrono::milliseconds bound);

}  // namespace vlm_desktop::app
