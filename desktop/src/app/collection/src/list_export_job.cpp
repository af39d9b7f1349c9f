/*
 * Exports the system list in the background, one export at a time. `start_list_export` gives a
 * worker copies of its input and keeps a job in `app.list_export`; the worker counts its progress
 * in a shared object and sends the result over a one-shot channel. The frame polls
 * `take_finished_list_export`, which empties the slot for the next export, while
 * `stop_list_export` cancels and waits for a limited time.
 */
#include "desktop/src/app/collection/list_export_job.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/collection/export_collection.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kListExportTarget = "vlm_desktop::export";

vlm::Result<std::string> make_export(ListExportFormat format, const ExportSource& source,
                                     std::span<const std::uint64_t> selection, ExportProgress& progress) {
    const auto now = std::chrono::system_clock::now();
    switch (format) {
        case ListExportFormat::csv: return export_collection_text(source, selection, &progress);
        case ListExportFormat::xlsx: return export_collection_xlsx(source, selection, now, &progress);
        case ListExportFormat::html: return export_collection_html(source, selection, now, &progress);
    }
    // A value outside the enumerators ends as a failed export instead of an empty file.
    return vlm::fail("unknown export format");
}

}  // namespace

std::string_view list_export_tag(ListExportFormat format) {
    switch (format) {
        case ListExportFormat::csv: return "CSV";
        case ListExportFormat::xlsx: return "Excel";
        case ListExportFormat::html: return "HTML";
    }
    return "CSV";
}

ListExportStart start_list_export(DesktopApp& app, ListExportFormat format, std::span<const std::uint64_t> selection,
                                  bool several, const ListExportStarter& starter) {
    // The slot stays taken until the result is collected, so a finished export still counts as
    // busy.
    if (app.list_export) return ListExportStart::busy;
    auto [tx, rx] = vlm::oneshot<vlm::Result<std::string>>();
    ListExportJob job;
    job.format = format;
    job.several = several;
    // The total for the progress text skips indices past the list: with 5 systems, a selection of
    // 0, 2 and 9 counts 2.
    for (std::uint64_t i : selection)
        if (i < app.systems.size()) ++job.systems;
    job.progress = std::make_shared<ExportProgress>();
    job.content = std::move(rx);
    // The worker owns copies of everything it reads: the frame may change
    // the system list, the language or the current system meanwhile.
    std::function<void()> run = [format, source = export_source(app),
                                 picked = std::vector<std::uint64_t>(selection.begin(), selection.end()),
                                 progress = job.progress, tx = std::make_shared<decltype(tx)>(std::move(tx))] {
        auto content = make_export(format, source, picked, *progress);
        (void)tx->send(std::move(content));
    };
    // `run` is passed as a copy, so it can still be called below if no thread starts.
    // `std::function` needs a copyable body, hence the sender behind a shared pointer.
    vlm::Status started;
    if (starter) {
        started = starter(run);
    } else if (auto thread = vlm::Thread::spawn("list-export", run)) {
        job.thread = std::move(*thread);
    } else {
        started = std::unexpected(thread.error());
    }
    if (!started) {
        vlm::log::warn(kListExportTarget,
                       fmt::format("[export] sin hilo para la exportación, se genera aquí: {}",
                                   started.error().to_string()));
        // The export then runs to its end on this thread, and its answer waits in the channel for
        // the next poll.
        run();
    }
    app.list_export = std::move(job);
    return ListExportStart::started;
}

// Returns nothing both when no export exists and while one is still working.
std::optional<ListExportDone> take_finished_list_export(DesktopApp& app) {
    if (!app.list_export) return std::nullopt;
    auto polled = app.list_export->content.try_recv();
    if (polled.status == vlm::OneshotStatus::pending) return std::nullopt;
    ListExportJob job = std::move(*app.list_export);
    app.list_export.reset();
    // The answer is sent as the worker's last step: the join is short.
    if (job.thread && job.thread->joinable()) job.thread->join();
    // This failure stands if the channel closed without a value.
    ListExportDone done{job.format, job.several, vlm::fail("the export ended without an answer")};
    if (polled.value) done.content = std::move(*polled.value);
    return done;
}

std::string list_export_progress_text(const ui::UiTexts& texts, const ListExportJob& job) {
    // Capped at the total, so the text cannot show more done than there are. Relaxed order is
    // enough for a displayed counter.
    const std::uint64_t done = std::min(job.progress->systems_done.load(std::memory_order_relaxed), job.systems);
    return ui::fill_placeholders(texts.list_export_running, {{"kind", std::string(list_export_tag(job.format))},
                                                             {"done", std::to_string(done)},
                                                             {"count", std::to_string(job.systems)}});
}

// Drops the job, so its result is never delivered, and waits at most `bound` for the worker to
// notice the cancel flag.
void stop_list_export(DesktopApp& app, std::chrono::milliseconds bound) {
    if (!app.list_export) return;
    ListExportJob job = std::move(*app.list_export);
    app.list_export.reset();
    job.progress->cancel.store(true);
    // Exports run by a starter or on the calling thread have no thread to wait for.
    if (!job.thread || !job.thread->joinable()) return;
    if (job.thread->join_for(bound))
        vlm::log::info(kListExportTarget, "[export] exportación en curso detenida");
    else
        vlm::log::warn(kListExportTarget, "[export] la exportación no terminó a tiempo — se abandona (detach)");
}

}  // namespace vlm_desktop::app
