/*
 * Exports chosen systems as CSV text, an XLSX workbook, an HTML page or one HyperSpin XML file per
 * system. Every export first puts the selected indices in name order, then opens each system's
 * database read-only, takes figures or game rows from it, closes it and hands the data to the
 * format writers. The first three work from an ExportSource, while the HyperSpin export reads the
 * app directly and writes to disk itself. The workbook's summary and the HTML sections are read on
 * several threads, but results are taken by position, so the output order stays that of the sorted
 * selection.
 */
#include "desktop/src/app/collection/export_collection.h"

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/export_html.h"
#include "desktop/src/app/collection/export_workers.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/app/collection/export_xlsx.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::app {

namespace {

// Indices outside the list are still in the result, so each caller has to check the range before
// using one.
std::vector<std::uint64_t> sorted(const std::vector<db::SystemListEntry>& systems,
                                  std::span<const std::uint64_t> selection) {
    std::vector<std::string> names;
    names.reserve(systems.size());
    for (const auto& s : systems) names.push_back(s.name);
    return sort_export_selection(names, selection);
}

std::vector<std::uint64_t> sorted(const DesktopApp& app, std::span<const std::uint64_t> selection) {
    return sorted(app.systems, selection);
}

// The database path as text; nothing when it is empty or not UTF-8.
std::optional<std::string> usable_path(const db::SystemListEntry& s) {
    std::string path = s.db_path.string();
    if (path.empty() || !vlm::utf8::valid(path)) return std::nullopt;
    return path;
}

// Read-only: a missing file is "no database", never made anew.
std::optional<db::SystemDb> open_for_export(const db::SystemListEntry& s) {
    auto path = usable_path(s);
    if (!path) return std::nullopt;
    auto conn = db::open_system_db_read_only(*path);
    // A failed open looks the same to callers as a missing database: the figures keep their
    // starting values and the export goes on.
    if (!conn) return std::nullopt;
    return std::move(*conn);
}

SystemExportFigures base_figures(const db::SystemListEntry& s) {
    SystemExportFigures f;
    f.name = s.name;
    f.category = s.category.value_or("");
    return f;
}

void add_stats(SystemExportFigures& f, db::SystemDb& conn) {
    const db::DbStats stats = db::get_db_stats(conn);
    // Clamped before the cast, since a count of -1 turned unsigned would read
    // 18446744073709551615.
    f.game_count = static_cast<std::uint64_t>(std::max<std::int64_t>(stats.game_count, 0));
    f.publisher_count = static_cast<std::uint64_t>(std::max<std::int64_t>(stats.publisher_count, 0));
    f.genre_count = static_cast<std::uint64_t>(std::max<std::int64_t>(stats.genre_count, 0));
    f.first_year = stats.min_year;
    f.last_year = stats.max_year;
}

// The figures of the CSV table and the workbook's summary.
SystemExportFigures summary_figures(const ExportSource& source, std::uint64_t index) {
    const auto& s = source.systems[index];
    SystemExportFigures f = base_figures(s);
    // With no path to open, the only count at hand is the number of rows loaded for the selected
    // system, so just that one gets a game count here. A path that is usable but fails to open
    // does not take this branch and keeps the base figures.
    if (!usable_path(s)) {
        if (source.selected_system == index) f.game_count = source.current_rows;
        return f;
    }
    if (auto conn = open_for_export(s)) {
        add_stats(f, *conn);
        conn->close();
    }
    return f;
}

// Progress is optional: with a null pointer the export can't be cancelled and nothing is counted.
bool stopped(const ExportProgress* progress) { return progress && progress->cancelled(); }
void count_system(ExportProgress* progress) {
    if (progress) progress->system_done();
}

}  // namespace

ExportSource export_source(const DesktopApp& app) {
    // The texts are held by pointer, so they must outlive the export. The size of the loaded game
    // list is taken now and serves as the count for a selected system without a path.
    return ExportSource{app.systems, &texts_of(app), app.selected_system, app.game_list.size()};
}

std::string export_collection_text(const ExportSource& source, std::span<const std::uint64_t> selection,
                                   ExportProgress* progress) {
    std::vector<SystemExportFigures> rows;
    for (std::uint64_t i : sorted(source.systems, selection)) {
        // Checked before each system, so a cancelled export still returns well-formed CSV: the
        // header and the rows read so far.
        if (stopped(progress)) break;
        if (i >= source.systems.size()) continue;
        rows.push_back(summary_figures(source, i));
        count_system(progress);
    }
    return collection_csv(*source.texts, rows);
}

// Reads the databases in two passes. The first collects the summary figures on worker threads, the
// second opens each system again for its game rows when the workbook writer asks for that sheet.
// Progress is counted in the second pass alone, so no position is counted twice.
vlm::Result<std::string> export_collection_xlsx(const ExportSource& source, std::span<const std::uint64_t> selection,
                                                std::chrono::system_clock::time_point now,
                                                ExportProgress* progress) {
    const ui::UiTexts& texts = *source.texts;
    const auto& systems = source.systems;
    const auto order = sorted(systems, selection);
    // One entry per position in the sorted order, left empty for an index outside the list, a
    // cancelled read or a failed worker. Empty entries must stay in place, because the sheet
    // callback below finds its system by the same position.
    std::vector<std::optional<SystemExportFigures>> summary;
    summary.reserve(order.size());
    {
        using Figures = std::optional<SystemExportFigures>;
        // The workers live only in this block, so they are gone before the sheets are read. Their
        // callbacks refer to locals of this function and run on other threads, so those locals
        // must not change meanwhile.
        OrderedWorkers<Figures> workers(
            order.size(), export_thread_count(),
            [&](std::size_t p) -> Figures {
                if (stopped(progress)) return std::nullopt;
                return order[p] < systems.size() ? Figures(summary_figures(source, order[p])) : std::nullopt;
            },
            [&](const char*) -> Figures { return std::nullopt; });
        for (std::size_t p = 0; p < order.size(); ++p) summary.push_back(workers.take(p));
    }
    // The count shown is the size of the selection as given, not the number of systems that could
    // be read.
    const std::string subtitle = export_subtitle(texts, export_date_text(now), selection.size());
    return collection_xlsx(texts, subtitle, summary, [&](std::size_t position) -> std::optional<XlsxGameSheet> {
        const std::uint64_t i = order[position];
        if (i >= systems.size() || stopped(progress)) return std::nullopt;
        const auto& s = systems[i];
        auto conn = open_for_export(s);
        // Counted whether or not the database opened, so a system without one still moves the
        // progress on.
        count_system(progress);
        if (!conn) return std::nullopt;
        auto rows = db::get_game_list_rows(*conn, db::GameListFilter{});
        conn->close();
        // No sheet for a system without games; its figures were already passed in the summary.
        if (!rows || rows->empty()) return std::nullopt;
        return XlsxGameSheet{s.name, i, s.category.value_or(""), std::move(*rows)};
    }, [progress] { return stopped(progress); });
}

std::string export_collection_html(const ExportSource& source, std::span<const std::uint64_t> selection,
                                   std::chrono::system_clock::time_point now, ExportProgress* progress) {
    // A few systems at a time, each read and its section written on a
    // thread of its own; the part above the sections, which needs every
    // system's figures, is put in front at the end.
    const ui::UiTexts& texts = *source.texts;
    const auto& systems = source.systems;
    const auto order = sorted(systems, selection);
    // What one worker hands back for one position. An empty section with figures present means a
    // system that has no games to list.
    struct Piece {
        std::optional<SystemExportFigures> figures;  // nothing outside the system list
        std::string id, section;
    };
    // Runs on the worker threads, so it writes only to its own piece; the progress object is
    // shared and gets calls from several threads.
    auto read = [&](std::size_t p) -> Piece {
        const std::uint64_t i = order[p];
        if (i >= systems.size() || stopped(progress)) return {};
        // The id is built from the position in the sorted order, not the index in the system list.
        // The fallback further down must use the same position to give the same id.
        Piece piece{base_figures(systems[i]), html_anchor_id(p, systems[i].name), {}};
        SystemExportFigures& f = *piece.figures;
        if (auto conn = open_for_export(systems[i])) {
            add_stats(f, *conn);
            auto rows = db::get_game_list_rows(*conn, db::GameListFilter{});
            conn->close();
            // Replaces the count from the statistics with the number of rows listed, so the
            // summary and the section heading agree. Rows that can't be read count as 0, even if
            // the statistics said otherwise.
            f.game_count = rows ? rows->size() : 0;
            if (rows && !rows->empty()) append_html_section(piece.section, texts, piece.id, f, *rows);
        }
        count_system(progress);
        return piece;
    };
    std::vector<SystemExportFigures> figures;
    std::vector<std::string> ids, sections;
    {
        // A system that cannot be read for want of memory exports as zeros.
        OrderedWorkers<Piece> workers(order.size(), export_thread_count(), read, [](const char*) { return Piece{}; });
        for (std::size_t p = 0; p < order.size(); ++p) {
            Piece piece = workers.take(p);
            // No figures means one of two things. An index outside the list is dropped; a
            // cancelled or failed read gets its name, category and id but zero counts, so the
            // system still appears in the summary.
            if (!piece.figures) {
                if (order[p] >= systems.size()) continue;
                piece = Piece{base_figures(systems[order[p]]), html_anchor_id(p, systems[order[p]].name), {}};
            }
            // The three vectors grow together, so entry i of each belongs to the same system;
            // html_page_top pairs figures and ids by that index.
            figures.push_back(std::move(*piece.figures));
            ids.push_back(std::move(piece.id));
            sections.push_back(std::move(piece.section));
        }
    }
    // The page put together once, at its size: at most the sections and
    // the page are held, never a growing page's old and new copies.
    const std::string top =
        html_page_top(texts, export_subtitle(texts, export_date_text(now), selection.size()), figures, ids);
    std::size_t size = top.size() + kHtmlPageEnd.size();
    for (const auto& section : sections) size += section.size();
    std::string page;
    page.reserve(size);
    page += top;
    for (auto& section : sections) {
        page += section;
        // Swapping with an empty temporary gives the section's memory back at once, where clear()
        // would normally keep it until the function ends.
        std::string().swap(section);
    }
    page += kHtmlPageEnd;
    return page;
}

HyperspinExport export_hyperspin_xml(const DesktopApp& app, std::span<const std::uint64_t> selection,
                                     const std::filesystem::path& folder) {
    HyperspinExport out;
    // For display only: the files are written through the path itself, so a folder name that isn't
    // valid UTF-8 is not altered on disk.
    out.folder_text = vlm::utf8::lossy(folder.native());
    // Outside indices are dropped before the names are collected, so order, names and files share
    // the same positions.
    std::vector<std::uint64_t> order;
    for (std::uint64_t i : sorted(app, selection))
        if (i < app.systems.size()) order.push_back(i);
    std::vector<std::string> names;
    for (std::uint64_t i : order) names.push_back(app.systems[i].name);
    // All names go in together, because a name clash can only be numbered when the earlier file
    // names are known.
    const auto files = hyperspin_file_names(names);
    for (std::size_t p = 0; p < order.size(); ++p) {
        const auto& s = app.systems[order[p]];
        if (!files[p]) {
            vlm::log::error("vlm_desktop::app", fmt::format("[export-hs] Nombre no válido como archivo: {}", s.name));
            out.failures.emplace_back(s.name, "no usable file name");
            continue;
        }
        std::vector<db::ExportGameRow> rows;
        std::optional<db::SystemDb> conn = open_for_export(s);
        // The selected system may have no usable path of its own while the app has a database
        // open; that one is read instead. A system whose own path is usable never falls back to
        // it.
        if (!conn && !usable_path(s) && app.selected_system == order[p] && !app.current_db_path.empty()) {
            if (auto current = db::open_system_db_read_only(app.current_db_path)) conn = std::move(*current);
        }
        if (conn) {
            rows = db::get_export_rows(*conn);
            conn->close();
        }
        // Written even when no rows were read, which gives a valid file without games rather than
        // a failure.
        const std::filesystem::path file = folder / *files[p];
        // A failed write is logged and recorded under its file name, then the loop moves on, so
        // one bad file doesn't stop the others.
        if (auto written = vlm::write_file_atomic(file, hyperspin_game_xml(rows)); !written) {
            const std::string reason = written.error().to_string();
            vlm::log::error("vlm_desktop::app",
                            fmt::format("[export-hs] Error guardando {}: {}", vlm::text::debug_quote(file.string()), reason));
            out.failures.emplace_back(*files[p], reason);
            continue;
        }
        ++out.files_written;
    }
    return out;
}

}  // namespace vlm_desktop::app
