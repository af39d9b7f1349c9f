/*
 * Runs game-list imports in the background and turns their outcome into what the interface shows.
 * The start functions wrap an importer and copies of its arguments into a body, and
 * `start_import_job` checks the shared record, marks it running and hands the body to a thread.
 * The worker reports back through that record alone, writing its end status under `ImportLock`.
 * `import_frame_step`, called repeatedly by the frame, picks the status up: a finished import is
 * consumed and the record goes back to idle, while a failed one stays until `close_import_error`.
 * The text functions translate progress, errors and results.
 */
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/system_list.h"

#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/order.h"
#include "common/thread.h"
#include "desktop/src/db/row_counts.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "platform/disk_space.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportJobsTarget = "vlm_desktop::app";

}  // namespace

ListImporter list_importer(ListImportSource source) {
    switch (source) {
        case ListImportSource::PinballX: return db::import_pinballx;
        case ListImportSource::HyperSpin: return db::import_hyperspin;
        case ListImportSource::LaunchBox: return db::import_launchbox;
        case ListImportSource::AttractMode: return db::import_attract_mode;
    }
    // Reached when the value is none of the enumerators; HyperSpin is the fallback, so the caller
    // gets a callable importer in that case too.
    return db::import_hyperspin;
}

// Turns an importer's answer into the status that ends the job. Several database paths become one
// text with a line each, so "a.db" and "b.db" give "a.db\nb.db"; `done_paths` splits it again on
// the interface side. The report is not filled in here, because this function does not see the
// job's state.
db::ImportStatus import_job_result(const db::ImportResult& result, bool cancel_requested,
                                   const std::string& cancelled_text) {
    if (result) {
        std::string joined;
        for (std::size_t i = 0; i < result->size(); ++i) {
            if (i) joined += '\n';
            joined += (*result)[i];
        }
        return db::ImportDone{std::move(joined)};
    }
    // Both conditions are needed: a job that fails for another reason after the user asked to
    // cancel keeps its own error text. The `true` marks the failure as a cancellation.
    if (cancel_requested && result.error().to_string() == db::kImportCancelled) return db::ImportFailed{cancelled_text, true};
    return db::ImportFailed{result.error().to_string()};
}

// Ends a job that makes a single database, whose answer is one path rather than a list. A success
// takes the report from the state directly; an error is rewrapped so that the cancellation rule of
// `import_job_result` applies here as well.
void store_job_end(db::ImportState& state, const vlm::Result<std::string>& result, const std::string& cancelled_text) {
    db::ImportStatus end;
    if (result)
        end = db::ImportDone{*result, db::import_report(state)};
    else
        end = import_job_result(vlm::fail(result.error()), db::import_cancel_requested(state), cancelled_text);
    // The end status is complete before the lock is taken, so the frame sees either `Running` or
    // the whole result.
    db::ImportLock lock(state);
    lock.status() = std::move(end);
}

void run_import_job(const ListImporter& importer, const std::vector<std::string>& paths, const std::string& category,
                    const db::SharedImportState& state, const fs::path& data_folder,
                    const std::string& cancelled_text) {
    auto result = importer(paths, category, state, data_folder);
    db::ImportStatus end = import_job_result(result, db::import_cancel_requested(*state), cancelled_text);
    // `import_job_result` leaves the report empty, so a successful end gets its counts here,
    // before the status is published.
    if (auto* done = std::get_if<db::ImportDone>(&end)) done->report = db::import_report(*state);
    db::ImportLock lock(*state);
    lock.status() = std::move(end);
}

// Returns false and fills `error` when the thread cannot be created; `error` is left untouched on
// success.
bool spawn_detached_thread(std::function<void()> body, std::string& error) {
    auto thread = vlm::Thread::spawn("import", std::move(body));
    if (!thread) {
        error = thread.error().chain();
        return false;
    }
    // Nobody joins the import thread. Its end is learnt from the shared record, so the body must
    // own or share whatever it uses.
    thread->detach();
    return true;
}

// Starts `body` on its own thread and returns whether it was started, not whether the import
// succeeded. A refusal, for a running job or too little disk space, leaves the record as it was
// and tells the user through the status line; a thread that cannot be created is recorded as a
// failed import.
bool start_import_job(DesktopApp& app, std::function<void(const db::SharedImportState&)> body,
                      const ImportStartContext& context) {
    const ui::UiTexts& texts = texts_of(app);
    // Two jobs never share the record: a start while one runs is refused.
    {
        db::ImportLock lock(*app.import_state);
        if (std::holds_alternative<db::ImportRunning>(lock.status())) {
            vlm::log::warn(kImportJobsTarget, "[import] ya hay una importación en curso; la nueva no se inicia");
            app.set_status(std::string(texts.import_already_running));
            return false;
        }
    }
    const vlm::platform::DiskSpace& disks = context.disks ? *context.disks : vlm::platform::system_disk_space();
    // An empty program folder is measured as the current directory.
    fs::path program_dir = app.program_dir.empty() ? fs::path(".") : app.program_dir;
    // A notice means there is too little room, and its text is already the one to show; no notice
    // lets the import go on.
    if (auto notice = db::format_free_space_notice(program_dir, kImportMinFreeMb,
                                                   std::string(texts.insufficient_disk_space), disks)) {
        app.set_status(std::move(*notice));
        return false;
    }
    db::SharedImportState state = app.import_state;
    {
        // All of this must happen before the thread starts. A cancel request left from the last
        // job would stop the new one, a `failure_rescanned` still set would suppress the rescan
        // after its failure, and a quick job could store its end only to have it overwritten by
        // `Running`.
        db::ImportLock lock(*state);
        state->cancel = false;
        state->failure_rescanned = false;
        state->report = {};
        lock.status() = db::ImportRunning{std::string(texts.starting_import), 0.0f};
    }
    std::string error;
    // The job holds its own handle to the record and no reference to `app`.
    auto job = [body = std::move(body), state]() { body(state); };
    // The lock is released by now, so a `spawn` that runs the job at once on this thread can still
    // lock the record to store its end.
    bool started = context.spawn ? context.spawn(job, error) : spawn_detached_thread(job, error);
    if (!started) {
        // Left `Running`, the record would refuse every later import.
        vlm::log::error(kImportJobsTarget, fmt::format("[import] no se pudo crear el hilo de importación: {}", error));
        db::ImportLock lock(*state);
        // `import_frame_step` then reports this like a failure of the import itself, and
        // `close_import_error` clears it.
        lock.status() = db::ImportFailed{ui::fill_placeholders(texts.import_thread_failed, {{"", error}})};
    }
    return started;
}

bool start_list_import(DesktopApp& app, ListImportSource source, const std::vector<std::string>& paths,
                       const std::string& category, const ImportStartContext& context) {
    // The cancellation text and the folder are copied here, on the calling thread, so that the
    // worker never reads `app`.
    std::string cancelled(texts_of(app).import_cancelled);
    fs::path data_folder = app.program_dir;
    ListImporter importer = list_importer(source);
    return start_import_job(
        app,
        [importer, paths, category, data_folder, cancelled](const db::SharedImportState& state) {
            run_import_job(importer, paths, category, state, data_folder, cancelled);
        },
        context);
}

// Common start for imports that answer with one database path: `import` runs on the worker, and
// `store_job_end` records what it returns.
bool start_single_db_import(DesktopApp& app, SingleDbImport import, const ImportStartContext& context) {
    std::string cancelled(texts_of(app).import_cancelled);
    fs::path data_folder = app.program_dir;
    return start_import_job(
        app,
        [import = std::move(import), cancelled, data_folder](const db::SharedImportState& state) {
            store_job_end(*state, import(state, data_folder), cancelled);
        },
        context);
}

bool start_import_emulationstation(DesktopApp& app, const std::string& gamelist_path, const std::string& system_name,
                                   const std::string& category, const ImportStartContext& context) {
    // The `[=]` capture copies the strings behind the reference parameters, so the job does not
    // depend on the caller's arguments once this returns.
    return start_single_db_import(
        app,
        [=](const db::SharedImportState& state, const fs::path& data_folder) {
            return db::run_emulationstation_import({gamelist_path, system_name, category, state, data_folder});
        },
        context);
}

bool start_import_mame(DesktopApp& app, const std::string& mame_path, const db::MameImportOptions& options,
                       const ImportStartContext& context) {
    // As above, the path and the options are copied into the job and outlive this call.
    return start_single_db_import(
        app,
        [=](const db::SharedImportState& state, const fs::path& data_folder) {
            return db::import_mame_listxml(mame_path, options, state, data_folder);
        },
        context);
}

bool import_scrape_phase_on(const DesktopApp& app) { return app.import_scrape_phase || app.scrape.scrape_running; }

// Translates the short messages an importer leaves as progress. What follows a known prefix is the
// value shown: "count:250" gives the `inserting_games` text with 250. A message of no known form
// is returned unchanged.
std::string import_progress_line(std::string_view message, const ui::UiTexts& texts) {
    auto with = [](std::string_view templ, std::string_view value) {
        return ui::fill_placeholders(templ, {{"", value}});
    };
    // Must come before the "step:" test, which would otherwise announce a source called "done".
    if (message == "step:done") return std::string(texts.finalizing);
    if (message.starts_with("step:")) return with(texts.importing_source, message.substr(5));
    if (message.starts_with("count:")) return with(texts.inserting_games, message.substr(6));
    if (message == "mame:running") return std::string(texts.running_mame_listxml);
    if (message == "mame:parsing") return std::string(texts.processing_mame_xml);
    if (message == "folder:scanning") return std::string(texts.scanning_folder);
    struct Prefix {
        std::string_view key;
        std::string_view ui::UiTexts::*line;
    };
    // Member pointers rather than texts, so one static table serves whichever language `texts`
    // holds.
    static const Prefix kSources[] = {{"launchbox:", &ui::UiTexts::progress_launchbox},
                                      {"attract:", &ui::UiTexts::progress_attract_mode},
                                      {"hyperspin:", &ui::UiTexts::progress_hyperspin},
                                      {"pinballx:", &ui::UiTexts::progress_pinballx},
                                      {"es:", &ui::UiTexts::progress_emulationstation}};
    for (const Prefix& p : kSources) {
        if (message.starts_with(p.key)) return with(texts.*p.line, message.substr(p.key.size()));
    }
    return std::string(message);
}

namespace {

// Texts of the catalogue whose Spanish form is the importer's own error;
// a "{}" stands for what the error names.
constexpr std::string_view ui::UiTexts::*kImportErrors[] = {
    &ui::UiTexts::import_err_no_system_xml,      &ui::UiTexts::import_err_no_hyperspin_system,
    &ui::UiTexts::import_err_no_pinballx_file,   &ui::UiTexts::import_err_no_pinballx_given,
    &ui::UiTexts::import_err_no_game_found,      &ui::UiTexts::import_err_cannot_read_folder,
    &ui::UiTexts::import_err_cannot_read,        &ui::UiTexts::import_err_not_xml,
    &ui::UiTexts::import_err_no_parent_folder,   &ui::UiTexts::import_err_no_databases_folder,
    &ui::UiTexts::import_err_empty_system_name,  &ui::UiTexts::import_err_system_name_required,
    &ui::UiTexts::import_err_hidden_system_name, &ui::UiTexts::import_err_invalid_system_name,
    &ui::UiTexts::import_err_database_exists,    &ui::UiTexts::import_err_database_exists_remove,
    &ui::UiTexts::import_err_choose_folder,      &ui::UiTexts::import_err_choose_extension,
    &ui::UiTexts::import_err_cannot_create,      &ui::UiTexts::import_err_invalid_path,
    &ui::UiTexts::import_err_no_program_folder,  &ui::UiTexts::import_err_no_game_stored,
    &ui::UiTexts::import_err_mdb_export_failed,  &ui::UiTexts::import_err_mdb_export_missing,
    &ui::UiTexts::import_err_mame_missing,       &ui::UiTexts::import_err_mame_start,
    &ui::UiTexts::import_err_mame_no_output,     &ui::UiTexts::import_err_mame_failed,
    &ui::UiTexts::import_err_mame_no_machine_list,
    &ui::UiTexts::import_err_unknown_encoding,   &ui::UiTexts::import_err_no_file_imported,
};

// Other wordings of the same errors (the ROM-folder and MAME windows').
struct ErrorWording {
    std::string_view spanish;
    std::string_view ui::UiTexts::*text;
};
constexpr ErrorWording kOtherWordings[] = {
    {"Ya existe una base de datos con ese nombre:\n  {}\n\nElegí otro nombre.", &ui::UiTexts::import_err_database_exists},
    {"Ya existe una base de datos con ese nombre:\n  {}\n\nElegí otro nombre en el asistente de importación.",
     &ui::UiTexts::import_err_database_exists},
};

// What the error's text holds where the template has "{}"; none when the
// text is not of that template.
std::optional<std::vector<std::string_view>> template_values(std::string_view templ, std::string_view text) {
    // The fixed pieces around the holes: "a {} b {}" gives "a ", " b " and "", one piece more than
    // there are holes.
    std::vector<std::string_view> literals;
    for (std::size_t start = 0;;) {
        const std::size_t hole = templ.find("{}", start);
        literals.push_back(templ.substr(start, hole == std::string_view::npos ? hole : hole - start));
        if (hole == std::string_view::npos) break;
        start = hole + 2;
    }
    // A template without holes matches only the identical text, and then yields an empty list,
    // which is different from no match.
    if (literals.size() == 1) return text == templ ? std::optional(std::vector<std::string_view>{}) : std::nullopt;
    // The length test keeps the first and last pieces from sharing characters: for "ab{}ba", the
    // text "aba" starts and ends correctly but has 3 characters where at least 4 are needed.
    if (!text.starts_with(literals.front()) || !text.ends_with(literals.back()) ||
        text.size() < literals.front().size() + literals.back().size())
        return std::nullopt;
    std::vector<std::string_view> values;
    std::size_t at = literals.front().size();
    const std::size_t end = text.size() - literals.back().size();
    for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
        // The nearest occurrence is taken, so a value that itself contains the next fixed piece is
        // cut there.
        const std::size_t next = text.find(literals[i], at);
        if (next == std::string_view::npos || next > end) return std::nullopt;
        values.push_back(text.substr(at, next - at));
        at = next + literals[i].size();
    }
    // The last middle piece may begin before `end` yet run into the closing piece; such a text is
    // no match.
    if (at > end) return std::nullopt;
    values.push_back(text.substr(at, end - at));
    return values;
}

// Puts the values into the "{}" of `text` from left to right. Inserted values are not searched
// again, so a path containing "{}" stays intact; holes beyond the last value stay as written, and
// surplus values are dropped.
std::string fill_holes(std::string_view text, const std::vector<std::string_view>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "{}") == 0 && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Importers report errors in Spanish, so the text is matched against the Spanish templates, its
// values are taken out, and the same catalogue entry is filled in the current language. For "Ya
// existe una base de datos con ese nombre:\n  a.db\n\nElegí otro nombre." the value is "a.db". An
// error of no known template is shown unchanged.
std::string import_error_line(std::string_view error, const ui::UiTexts& texts) {
    // The other wordings first: each ends in what a shorter one ends in.
    for (const ErrorWording& w : kOtherWordings) {
        if (auto values = template_values(w.spanish, error)) return fill_holes(texts.*(w.text), *values);
    }
    const ui::UiTexts& spanish = ui::ui_texts(ui::kUiLanguageSpanish);
    // The first matching template wins, so a new entry broader than a later one would hide it.
    for (auto member : kImportErrors) {
        if (auto values = template_values(spanish.*member, error)) return fill_holes(texts.*member, *values);
    }
    return std::string(error);
}

std::string import_done_line(const db::ImportReport& report, const ui::UiTexts& texts) {
    const std::string added = std::to_string(report.added), existing = std::to_string(report.already_there);
    return ui::fill_placeholders(texts.import_finished, {{"added", added}, {"existing", existing}});
}

// Gives no line when nothing was left out; otherwise the names are joined as "a, b".
std::optional<std::string> import_left_out_line(const db::ImportReport& report, const ui::UiTexts& texts) {
    if (report.not_imported.empty()) return std::nullopt;
    std::string names;
    for (const std::string& name : report.not_imported) names += (names.empty() ? "" : ", ") + name;
    return ui::fill_placeholders(texts.import_not_imported, {{"names", names}});
}

// Undoes the joining of `import_job_result`. Pieces are trimmed and blank ones skipped, so
// "a.db\n\nb.db\n" gives two paths and an empty text none.
std::vector<fs::path> done_paths(std::string_view text) {
    std::vector<fs::path> paths;
    std::size_t start = 0;
    // `start` may equal the size after a final newline; `substr` accepts that and gives an empty
    // piece, which ends the loop.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view piece = db::trim(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (!piece.empty()) paths.emplace_back(std::string(piece));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return paths;
}

void rescan_systems(DesktopApp& app) { refresh_system_list(app); }

namespace {

// Paths are compared as spelled, without consulting the disk, so two spellings of one file do not
// match.
std::optional<std::size_t> system_index(const DesktopApp& app, const fs::path& db_path) {
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (app.systems[i].db_path == db_path) return i;
    return std::nullopt;
}

// Acts on a finished import, and the order matters: the systems are rescanned first, because a new
// database has no index to select or open until the list holds it.
void consume_done(DesktopApp& app, const db::ImportDone& done, const ImportFrameServices& services) {
    std::vector<fs::path> paths = done_paths(done.text);
    app.set_success(import_done_line(done.report, texts_of(app)));
    if (auto left_out = import_left_out_line(done.report, texts_of(app))) app.set_status(std::move(*left_out));
    if (services.rescan)
        services.rescan(app);
    else
        rescan_systems(app);
    if (!paths.empty()) {
        // Of several imported databases the first is selected; if the list lacks it, the selection
        // stays as it was.
        if (auto index = system_index(app, paths.front())) app.selected_system = index;
    }
    {
        db::ImportLock lock(*app.import_state);
        // Without this the next frame would find `Done` again and repeat everything. `done` stays
        // valid, since it belongs to the caller's copy of the status.
        lock.status() = db::ImportIdle{};
    }
    std::error_code ec;
    // With `ec` a file that is gone or unreadable gives false instead of throwing, and nothing is
    // opened.
    if (!paths.empty() && fs::is_regular_file(paths.front(), ec)) {
        if (services.load_database) {
            services.load_database(app, paths.front());
        } else if (auto index = system_index(app, paths.front())) {
            open_system(app, *index);
        }
    }
    if (services.sync_rocketlauncher_ui) services.sync_rocketlauncher_ui(app);
    if (app.scrape_after_import) {
        vlm::log::info(kImportJobsTarget, fmt::format("[import] scrape_after_import habilitado — {} sistema(s) a scrapear",
                                            paths.size()));
        if (services.start_scrape) services.start_scrape(app, std::move(paths));
    }
}

}  // namespace

// One look at the import per frame. The status is copied under the lock and handled after its
// release, because `consume_done` locks the record again and the rescan should not hold up the
// worker.
ImportFrameEvent import_frame_step(DesktopApp& app, const ImportFrameServices& services) {
    db::ImportStatus status;
    bool rescan_after_failure = false;
    {
        db::ImportLock lock(*app.import_state);
        status = lock.status();
        // `Failed` stays in the record for many frames, so this flag limits the rescan to one per
        // failed job; the next start clears it.
        if (std::holds_alternative<db::ImportFailed>(status) && !app.import_state->failure_rescanned) {
            app.import_state->failure_rescanned = true;
            rescan_after_failure = true;
        }
    }
    // A running scrape counts as importing too.
    app.is_importing_cached = services.scrape_running || std::holds_alternative<db::ImportRunning>(status);
    if (const auto* done = std::get_if<db::ImportDone>(&status)) {
        consume_done(app, *done, services);
        return ImportFrameEvent::Done;
    }
    if (std::holds_alternative<db::ImportFailed>(status)) {
        if (rescan_after_failure) {
            if (services.rescan)
                services.rescan(app);
            else
                rescan_systems(app);
        }
        return ImportFrameEvent::Failed;
    }
    return ImportFrameEvent::None;
}

void close_import_error(DesktopApp& app) {
    db::ImportLock lock(*app.import_state);
    // Clears a failure and nothing else: a job that is running or has finished unseen keeps its
    // status.
    if (std::holds_alternative<db::ImportFailed>(lock.status())) lock.status() = db::ImportIdle{};
}

// Only raises the flag. The record stays `Running` until the importer returns, and the end counts
// as cancelled if its error is `kImportCancelled`.
void request_import_cancel(DesktopApp& app) { app.import_state->cancel = true; }

}  // namespace vlm_desktop::app
