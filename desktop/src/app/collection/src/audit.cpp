/*
 * Looks on disk for the ROM file of games from one or several systems, passes the answers to the
 * application and writes a text report at the end. The start functions pack all that the work
 * needs into a job and hand it to a worker thread, which reports over a channel and shares just a
 * cancel flag with the application. The frame has to keep calling `run_audit`, since that is where
 * messages become stored answers, system verdicts and finally the report. Starting an audit
 * cancels the one before it, so one channel is listened to at a time.
 */
#include "desktop/src/app/collection/audit.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditTarget = "vlm_desktop::audit";

std::string_view trim_in_audit(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The ROM file's name without its extension: the row's file name where it has one, else the game's
// name. The view borrows from `g`, so the row must outlive it.
std::string_view base_name(const db::GameListRow& g) { return g.filename ? *g.filename : std::string_view(g.name); }

AuditGameResult check_game(const db::GameListRow& g, const fs::path& rom_dir, std::span<const std::string> ext,
                           bool show_rl_names) {
    return {audit_display_name(g, show_rl_names), audit_rom_found(g, rom_dir, ext)};
}

// Checks one system's games, sending an answer for each. False when the
// audit ends early (cancelled, or nobody listens any more).
bool check_system(const vlm::Sender<AuditMessage>& sender, const AuditCancel& cancel, std::string_view log_prefix,
                  const std::vector<db::GameListRow>& games, const fs::path& rom_dir,
                  std::span<const std::string> extensions, const fs::path& db_path, bool show_rl_names,
                  std::vector<AuditGameResult>& results) {
    for (const auto& g : games) {
        // The flag is read before each game, so a cancel takes effect after at most one more
        // game's file lookups. A job without a flag runs to its end.
        if (cancel && cancel->load()) {
            vlm::log::info(kAuditTarget, fmt::format("[{}] cancelado", log_prefix));
            return false;
        }
        results.push_back(check_game(g, rom_dir, extensions, show_rl_names));
        // A failed send means the receiver was dropped, which `cancel_audit` does as well; the
        // worker then stops even if it has not yet seen the flag.
        if (sender.send(AuditMessage{AuditGameChecked{db_path, g.id, results.back().found}}) != vlm::SendStatus::sent)
            return false;
    }
    return true;
}

std::string padded(std::string_view label, std::size_t width) {
    // Padding counts characters, as the report's readers see them.
    const std::size_t chars = vlm::utf8::to_u32(label).size();
    std::string out(label);
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

std::string share(std::size_t count, std::size_t total) {
    // With no games there is nothing to divide by, so an em dash (written as its UTF-8 bytes)
    // stands in for the percentage. Otherwise 1 of 3 gives "33.3%".
    if (total == 0) return "\xE2\x80\x94";
    return fmt::format("{:.1f}%", static_cast<double>(count) * 100.0 / static_cast<double>(total));
}

std::string utc_stamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Times before 1970 are shown as the epoch itself. The time is then split into a calendar day
    // and the seconds since that midnight, with fractions of a second cut off.
    if (t < system_clock::time_point{}) t = system_clock::time_point{};
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}  {:02}:{:02}:{:02} UTC", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

// (total, found) of the answers held for one system.
std::pair<std::size_t, std::size_t> system_counts(const DesktopApp& app, const fs::path& db_path) {
    std::size_t total = 0, found = 0;
    // The map is keyed by database path and game id and holds the answers of several systems, so
    // it is walked whole and filtered by path. A game checked again overwrites its own entry and
    // is counted once.
    for (const auto& [key, ok] : app.audit_game_status) {
        if (key.first != db_path) continue;
        ++total;
        if (ok) ++found;
    }
    return {total, found};
}

void store_system_status(DesktopApp& app, const fs::path& db_path, std::string_view log_prefix) {
    const auto [total, found] = system_counts(app, db_path);
    // A system with no answers is not OK: without the `total > 0` test, 0 of 0 would count as
    // complete.
    const bool ok = total > 0 && found == total;
    app.audit_system_status[db_path] = ok;
    vlm::log::info(kAuditTarget, fmt::format("[{}] sistema {} → {} ({}/{})", log_prefix, db_path.string(),
                                        ok ? "OK (verde)" : "FALLO (rojo)", found, total));
}

void drop_audit(DesktopApp& app) {
    app.audit_rx.reset();
    app.audit_cancel.reset();
}

void finish_audit(DesktopApp& app, const AuditAllDone& done) {
    const fs::path current(app.current_db_path);
    // A single-system job sends no `AuditSystemDone`, so its verdict is worked out here from the
    // answers gathered so far. `start` erased the previous verdict, which is why a missing entry
    // means it still has to be stored.
    if (!app.audit_system_status.contains(current)) store_system_status(app, current, "audit");
    // Closing the channel here does not touch `done`: it lives in the message `run_audit` took out
    // of the channel and holds until this call returns.
    drop_audit(app);
    app.audit_running = false;
    app.show_audit_progress = false;

    const std::string name = audit_report_file_name(done.systems);
    // Without a known program folder the bare name is used, so the report lands in the process's
    // working directory.
    const fs::path file = app.program_dir.empty() ? fs::path(name) : app.program_dir / name;
    const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
    if (auto written = vlm::write_file_atomic(file, audit_report_text(texts, done.systems, done.started_at));
        !written) {
        vlm::log::warn(kAuditTarget,
                       fmt::format("[audit] no se pudo escribir {}: {}", file.string(), written.error().to_string()));
        return;
    }
    vlm::log::info(kAuditTarget, fmt::format("[audit] reporte generado → {}", file.string()));
    // The report opens in the user's own text viewer; a failure to start it
    // is left alone (the file is written and named in the log).
    if (app.services.opener) (void)app.services.opener->open(file.string());
}

template <class Job>
bool start(DesktopApp& app, Job job, std::uint64_t total, std::vector<fs::path> audited, void (*body)(Job),
           const AuditThreadStarter& starter) {
    // The previous run must be let go before the new channel and flag are stored, because
    // `cancel_audit` acts on whatever `app` holds at that moment.
    cancel_audit(app);
    // Old verdicts go at the start, so an audit that is cancelled midway leaves no verdict from an
    // earlier run on a system it had not finished.
    for (const auto& p : audited) app.audit_system_status.erase(p);
    auto [tx, rx] = vlm::unbounded_channel<AuditMessage>();
    job.sender = std::move(tx);
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    // The application and the job share ownership of the flag, so either side may let go first.
    // Each run gets a new flag; reusing the old one would revive a cancelled worker.
    app.audit_cancel = job.cancel;
    app.audit_rx = std::move(rx);
    app.audit_running = true;
    app.show_audit_progress = true;
    app.audit_checked = 0;
    app.audit_total = total;
    // `std::function` needs a copyable callable, so the job types must stay copyable. The lambda
    // moves the job out when it runs, which makes it good for one call.
    std::function<void()> run = [body, job = std::move(job)]() mutable { body(std::move(job)); };
    // A fresh status means success; it is replaced only by the starter's answer or by a failed
    // spawn.
    vlm::Status started;
    if (starter) {
        started = starter(std::move(run));
    } else {
        auto thread = vlm::Thread::spawn("audit", std::move(run));
        if (thread)
            thread->detach();
        else
            started = std::unexpected(thread.error());
    }
    if (started) return true;
    // No worker: nothing will ever answer, so the progress window goes
    // again and the user is told why.
    drop_audit(app);
    app.audit_running = false;
    app.show_audit_progress = false;
    vlm::log::warn(kAuditTarget, fmt::format("[audit] no se pudo iniciar el hilo: {}", started.error().to_string()));
    app.set_status(ui::fill_placeholders(texts_of(app).audit_start_failed, {{"err", started.error().to_string()}}));
    return false;
}

}  // namespace

std::vector<std::string> rom_extensions_from_ini(std::string_view text, std::string_view emulator) {
    std::vector<std::string> out;
    if (emulator.empty()) return out;
    bool inside = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = trim_in_audit(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            // The sizes are compared first, the 2 being the brackets: for the emulator "MAME" a
            // header must be six characters long, as "[MAME]" is. Letter case is ignored for
            // ASCII. Any other header ends the section.
            inside = line.size() == emulator.size() + 2 &&
                     vlm::text::ascii_iequals(line.substr(1, line.size() - 2), emulator);
            continue;
        }
        constexpr std::string_view key = "Rom_Extension=";
        // The key has to match exactly, with its letter case and no space before the equals sign;
        // lines outside the emulator's section are passed over.
        if (!inside || !line.starts_with(key)) continue;
        std::string_view rest = line.substr(key.size());
        while (true) {
            const auto cut = rest.find_first_of("|, ");
            std::string_view piece = trim_in_audit(rest.substr(0, cut));
            while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
            if (!piece.empty()) out.push_back(vlm::text::unicode_lower(piece));
            if (cut == std::string_view::npos) break;
            rest = rest.substr(cut + 1);
        }
        // The first matching key settles the answer, even when its value is empty; later ones are
        // not read.
        return out;
    }
    return out;
}

std::vector<std::string> read_rom_extensions(std::string_view rl_path, std::string_view emulator,
                                             const std::optional<fs::path>& exe_folder) {
    if (emulator.empty()) return {};
    std::string path(rl_path);
    // Backslashes become slashes so that a path written the Windows way is split into folders on
    // other platforms too.
    std::replace(path.begin(), path.end(), '\\', '/');
    const fs::path program = config::exe_dir(path, exe_folder);
    const fs::path root = program.has_parent_path() ? program.parent_path() : program;
    const fs::path ini = root / "Settings" / "Global Emulators.ini";
    auto text = vlm::read_file(ini);
    // Text that is not valid UTF-8 is turned into a read failure, so it takes the same way out as
    // a missing file: a warning and no extensions.
    if (text && !vlm::utf8::valid(*text)) text = vlm::fail("the file is not UTF-8 text");
    if (!text) {
        vlm::log::warn(kAuditTarget,
                       fmt::format("[audit] no se pudo leer Global Emulators.ini: {}", text.error().to_string()));
        return {};
    }
    return rom_extensions_from_ini(*text, emulator);
}

bool audit_rom_found(const db::GameListRow& game, const fs::path& rom_dir, std::span<const std::string> extensions) {
    // An empty folder would make the joined paths relative and test the working directory, so
    // every game counts as missing instead.
    if (rom_dir.empty()) return false;
    const std::string base(base_name(game));
    for (std::string_view ext : extensions) {
        while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
        const std::string file = base + "." + std::string(ext);
        std::error_code ec;
        // `symlink_status` does not follow links, so a link counts as found even when its target
        // is gone. With the error code passed, a path that cannot be examined counts as missing
        // rather than throwing.
        if (fs::exists(fs::symlink_status(rom_dir / file, ec))) return true;
    }
    return false;
}

// Affects just the name shown in the report; the file on disk is looked up through `base_name`
// whatever this returns.
std::string audit_display_name(const db::GameListRow& g, bool show_rl_names) {
    if (!show_rl_names) return g.name;
    if (g.rl_name) return *g.rl_name;
    if (g.filename) return *g.filename;
    return g.name;
}

void audit_job(AuditJob job) {
    vlm::log::info(kAuditTarget, fmt::format("[audit] thread iniciado, {} juegos", job.games.size()));
    const auto started = std::chrono::system_clock::now();
    AuditSystemResult result{job.system_name, job.rom_dir, {}};
    // On an early end the job returns without a last message. Its sender is destroyed with it, and
    // `run_audit` takes the closed channel as the end, so no report is written from partial
    // results.
    if (!check_system(job.sender, job.cancel, "audit", job.games, job.rom_dir, job.extensions, job.db_path,
                      job.show_rl_names, result.results))
        return;
    AuditAllDone done{{std::move(result)}, started};
    if (job.sender.send(AuditMessage{std::move(done)}) == vlm::SendStatus::sent)
        vlm::log::info(kAuditTarget, "[audit] thread terminado");
}

void audit_multi_job(AuditMultiJob job) {
    vlm::log::info(kAuditTarget, fmt::format("[audit_multi] thread iniciado, {} sistemas, {} juegos totales",
                                        job.systems.size(), job.total_games));
    const auto started = std::chrono::system_clock::now();
    std::vector<AuditSystemResult> results;
    for (const auto& s : job.systems) {
        AuditSystemResult r{s.system_name, s.rom_dir, {}};
        if (!check_system(job.sender, job.cancel, "audit_multi", s.games, s.rom_dir, s.extensions, s.db_path,
                          job.show_rl_names, r.results))
            return;
        results.push_back(std::move(r));
        // This has to follow the system's last game message: the channel keeps the order, so
        // `run_audit` has stored those answers by the time it counts them for the verdict.
        if (job.sender.send(AuditMessage{AuditSystemDone{s.db_path}}) != vlm::SendStatus::sent) return;
    }
    if (job.sender.send(AuditMessage{AuditAllDone{std::move(results), started}}) == vlm::SendStatus::sent)
        vlm::log::info(kAuditTarget, "[audit_multi] thread terminado");
}

std::string audit_report_file_name(std::span<const AuditSystemResult> systems) {
    // Just a report on exactly one system carries its name; several, or none, share "audit.txt",
    // which the next such report replaces.
    if (systems.size() != 1) return "audit.txt";
    std::string name = systems.front().system_name;
    for (char& c : name) {
        // Characters that Windows forbids in file names, path separators among them, become
        // underscores: "A/B: C" gives "audit_A_B_ C.txt".
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    }
    return "audit_" + name + ".txt";
}

std::string audit_report_text(const ui::UiTexts& t, std::span<const AuditSystemResult> systems,
                              std::chrono::system_clock::time_point started_at) {
    const std::string eq(80, '='), dash(80, '-');
    std::string out;
    out.reserve(64 * 1024);
    auto line = [&](std::string_view s) {
        out += s;
        out += '\n';
    };
    line(eq);
    line("  Velmora / Audit");
    line(eq);
    std::string names;
    for (const auto& s : systems) {
        if (!names.empty()) names += ", ";
        names += s.system_name;
    }
    line(fmt::format("  {}: {}", padded(t.audit_system_label, 16), names));
    line(fmt::format("  {}: {}", padded(t.audit_date_label, 16), utc_stamp(started_at)));
    line("");
    for (const auto& s : systems) {
        if (systems.size() > 1) {
            line("");
            line(dash);
            line("  " + s.system_name);
            line(dash);
        }
        line(fmt::format("  {}: {}", padded(t.audit_rom_directory, 16), s.rom_dir.string()));
        line("");
        const std::size_t total = s.results.size();
        const auto found = static_cast<std::size_t>(
            std::count_if(s.results.begin(), s.results.end(), [](const auto& r) { return r.found; }));
        const std::size_t missing = total - found;
        line("  " + std::string(t.audit_summary));
        line("  " + std::string(60, '-'));
        line(fmt::format("  {}: {:>6}", padded(t.audit_total_games, 30), total));
        line(fmt::format("  {}: {:>6}  ({})", padded(t.audit_found, 30), found, share(found, total)));
        line(fmt::format("  {}: {:>6}  ({})", padded(t.audit_not_found, 30), missing, share(missing, total)));
        // Runs once for the found games and once for the missing ones. The numbering restarts at 1
        // in each list, while the games keep the order in which they were checked.
        auto block = [&](std::string_view heading, bool want, std::size_t count) {
            line("");
            line(eq);
            line(fmt::format("  {}  ({})", heading, count));
            line(eq);
            line("");
            std::size_t n = 0;
            for (const auto& r : s.results) {
                if (r.found == want) line(fmt::format("  [{:>4}] {}", ++n, r.display_name));
            }
        };
        block(t.audit_found_heading, true, found);
        line("");
        block(t.audit_not_found_heading, false, missing);
        line("");
    }
    line(eq);
    line(fmt::format("  {}{}", t.audit_generated_by, kProductAddress));
    line(eq);
    return out;
}

bool start_audit(DesktopApp& app, AuditJob job, const AuditThreadStarter& starter) {
    // The total and the path are taken before the job is moved; reading them inside the call would
    // depend on the order in which arguments are evaluated.
    const std::uint64_t total = job.games.size();
    std::vector<fs::path> audited{job.db_path};
    return start(app, std::move(job), total, std::move(audited), &audit_job, starter);
}

bool start_audit(DesktopApp& app, AuditMultiJob job, const AuditThreadStarter& starter) {
    std::vector<fs::path> audited;
    std::uint64_t total = 0;
    for (const auto& s : job.systems) {
        audited.push_back(s.db_path);
        total += s.games.size();
    }
    job.total_games = total;
    return start(app, std::move(job), total, std::move(audited), &audit_multi_job, starter);
}

void cancel_audit(DesktopApp& app) {
    // The worker is told to stop but not waited for. Messages still in the channel are discarded
    // with the receiver, while answers already stored in `audit_game_status` stay.
    if (app.audit_cancel) app.audit_cancel->store(true);
    drop_audit(app);
    app.audit_running = false;
    app.show_audit_progress = false;
}

void run_audit(DesktopApp& app, ui::FrameGui& gui) {
    while (app.audit_rx) {
        auto msg = app.audit_rx->try_recv();
        if (msg.status() == vlm::RecvStatus::empty) {
            // More messages may come without any user input, so another frame is asked for at
            // once; otherwise the progress could stand still until something else caused a
            // repaint.
            gui.request_repaint(ui::Millis(0));
            return;
        }
        if (!msg) {
            // The worker ended without its last message: cancelled or
            // failed. Nothing is waiting any more, so the progress window
            // and the input guard go too.
            drop_audit(app);
            app.audit_running = false;
            app.show_audit_progress = false;
            return;
        }
        if (auto* checked = std::get_if<AuditGameChecked>(&*msg)) {
            app.audit_game_status[{checked->db_path, checked->game_id}] = checked->found;
            if (app.audit_checked < std::numeric_limits<std::uint64_t>::max()) ++app.audit_checked;
        } else if (auto* system = std::get_if<AuditSystemDone>(&*msg)) {
            store_system_status(app, system->db_path, "audit_multi");
        } else {
            // Takes whatever the branches above did not. A new message type needs its own branch
            // before this one, as `std::get` throws when the variant holds something else.
            finish_audit(app, std::get<AuditAllDone>(*msg));
            return;
        }
    }
}

}  // namespace vlm_desktop::app
