// The systems browser's action menus as effects on the application state,
// with the native dialogs replaced by a fake: the requests each row
// leaves, the exports (cancelled, written, failed), the HyperSpin folder
// export and the multi-selection menu.
#include "desktop/src/app/preview_panel/system_actions.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_export_job.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "platform/file_dialog.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using app::testing::ProgramFolder;
using vlm::platform::DialogKind;
using vlm::platform::FakeFileDialogs;

// Reads in binary so that a byte order mark or a zip signature compares byte for byte. A file that
// cannot be opened gives an empty string, so a content check on it fails instead of throwing.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every captured line that starts with the tag.
std::vector<std::string> lines_with(const vlm::log::CaptureSink& sink, std::string_view tag) {
    // The tag must stand at the start of the message. Tests that count failures pass the whole
    // phrase up to its colon, which keeps "Error CSV: " apart from "Error guardando CSV: ".
    std::vector<std::string> out;
    for (const auto& e : sink.events())
        if (e.message.starts_with(tag)) out.push_back(e.message);
    return out;
}

// Three systems in a scratch program folder with the first one open. The tests address systems by
// their position after the scan, which is by name and not the order they were added in: 0 Arcade
// (two games), 1 Consoles, 2 Pinball (one game each).
class SystemMenus : public ::testing::Test {
protected:
    SystemMenus() {
        folder.add_system("Arcade", {"pacman", "galaga"});
        folder.add_system("Pinball", {"Addams"});
        folder.add_system("Consoles", {"Sonic"});
        folder.scan();  // Arcade, Consoles, Pinball
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(app::open_system(folder.app, 0));
        dialog_frame.dialogs = &dialogs;
        out = folder.dir.path() / "out";
        // Made empty here, so that fs::is_empty(out) can later prove that an action wrote no file.
        fs::create_directories(out);
    }
    app::DesktopApp& app() { return folder.app; }
    // Waits for the list export an action started and saves it as the
    // frame does.
    void finish_export() {
        // Each round polls the job: while it runs list_export stays set, and the round that takes
        // its result also asks for the file and saves it. With no export started the wait ends at
        // once, so a test has to check an effect of the export as well. A failed ASSERT leaves
        // only this helper, not the test.
        ASSERT_TRUE(vlm::testing::wait_until([&] {
            finish_list_export(app(), dialog_frame);
            return !app().list_export;
        }));
    }
    // Selects by database path, not by position. It appends without clearing, so a second call in
    // one test relies on the action before it having emptied the selection; otherwise the systems
    // would be in it twice.
    void pick_all() {
        for (const auto& s : app().systems) app().selected_systems.push_back(s.db_path.string());
        app().system_multi_menu = Point{10, 10};
    }

    // The application state lives inside the folder, and dialog_frame points at dialogs. Members
    // are destroyed in reverse order, so the pointer goes before what it points to.
    ProgramFolder folder;
    FakeFileDialogs dialogs;
    DialogFrame dialog_frame;
    fs::path out;
};

using SystemActions = SystemMenus;
using SystemsMultiMenu = SystemMenus;

// The action is run directly on row 1 while system 0 is open, which shows both the request it
// leaves and whether it switches the open system.
TEST_F(SystemActions, EachRowLeavesItsRequestAndClosesTheMenu) {
    struct Case {
        SystemAction action;
        // True when the action also opens the row's system. Configure, genres and rename move the
        // selection from 0 to 1; delete leaves it at 0, so asking for a deletion does not change
        // what is shown.
        bool makes_current;
        std::function<bool(const app::DesktopApp&)> requested;
    };
    // A copy of the path, taken once. The lambdas below capture it by reference and compare the
    // requests with it, as targets are stored as database paths.
    const std::string consoles = app().systems[1].db_path.string();
    const Case cases[] = {
        {SystemAction::configure, true,
         [&](const app::DesktopApp& a) { return a.show_system_config && a.system_config_target == consoles; }},
        {SystemAction::genres, true, [](const app::DesktopApp& a) { return a.show_genres; }},
        {SystemAction::rename, true,
         [&](const app::DesktopApp& a) {
             // Rename also fills the edit buffer with the present name, so the user edits it
             // instead of typing it anew.
             return a.rename_system_target == consoles && a.rename_system_buffer == "Consoles";
         }},
        {SystemAction::delete_database, false,
         [&](const app::DesktopApp& a) { return a.delete_system_target == consoles; }},
    };
    for (const auto& c : cases) {
        // Back to system 0 before every case: the case before may have moved the selection to 1,
        // and a switch could then not be told from no switch.
        ASSERT_TRUE(app::open_system(app(), 0));
        app().system_menu = std::make_pair(std::size_t{1}, Point{5, 5});
        run_system_action(app(), 1, c.action, dialog_frame);
        EXPECT_TRUE(c.requested(app())) << static_cast<int>(c.action);
        EXPECT_FALSE(app().system_menu) << static_cast<int>(c.action);
        EXPECT_EQ(app().selected_system, std::optional<std::size_t>(c.makes_current ? 1 : 0))
            << static_cast<int>(c.action);
    }
    // These four rows only set state for the application's own windows; none of them opens a
    // native dialog.
    EXPECT_TRUE(dialogs.taken().empty());
}

TEST_F(SystemActions, ScrapeRowNeedsACredential) {
    // The fixture sets no scraper credential, so the row starts out disabled, while delete needs
    // none.
    EXPECT_FALSE(system_action_enabled(app(), SystemAction::scrape));
    EXPECT_TRUE(system_action_enabled(app(), SystemAction::delete_database));
    // Run in spite of the disabled row: the action checks the credential itself and does not rely
    // on the menu to hold the click back.
    run_system_action(app(), 2, SystemAction::scrape, dialog_frame);
    EXPECT_FALSE(app().scrape_target);
    // The plus turns each captureless lambda into a plain function pointer. Without it the two
    // have different types and the braced list has no common one.
    for (auto set : {+[](config::ScraperConfig& s) { s.igdb_client_id = "id"; },
                     +[](config::ScraperConfig& s) { s.tgdb_api_key = "key"; }}) {
        // Cleared on each round so that one credential stands alone: either the client id or the
        // key is enough to enable the row.
        app().config.scraper = {};
        set(app().config.scraper);
        EXPECT_TRUE(system_action_enabled(app(), SystemAction::scrape));
        run_system_action(app(), 2, SystemAction::scrape, dialog_frame);
        EXPECT_EQ(app().scrape_target, app().systems[2].db_path.string());
        // Emptied so that the second round's target can only come from its own run.
        app().scrape_target.reset();
    }
}

// No answer is queued, so the fake dialog returns as cancelled. The list itself is still made
// first, and only then is the user asked for a file.
TEST_F(SystemActions, CancelledExportWritesAndLogsNothing) {
    app().config.language = config::UiLanguage::Spanish;
    app().status_message = "before";
    app().system_menu = std::make_pair(std::size_t{0}, Point{5, 5});
    vlm::log::ScopedCapture log;
    run_system_action(app(), 0, SystemAction::export_csv, dialog_frame);
    finish_export();
    EXPECT_FALSE(app().system_menu);
    EXPECT_EQ(app().status_message, "before");
    EXPECT_TRUE(lines_with(log.sink(), "[export]").empty());
    const auto asked = dialogs.taken();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, DialogKind::SaveFile);
    // The title and the proposed name follow the interface language. The name is the plural
    // "sistemas.csv" even for a single system.
    EXPECT_EQ(asked[0].title, "Guardar exportación CSV");
    EXPECT_EQ(asked[0].default_name, "sistemas.csv");
    EXPECT_EQ(asked[0].filter, (vlm::platform::FileFilter{"CSV", {"csv"}}));
    EXPECT_EQ(asked[0].start_folder, std::nullopt);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SystemActions, ExportWritesTheChosenFileAndNamesItAlone) {
    struct Case {
        SystemAction action;
        const char* file;
        const char* status;
        // The start of the log line, in Spanish although the interface is in English here: the log
        // does not follow the interface language.
        const char* log;
        // A CSV starts with the UTF-8 byte order mark, a workbook with the "PK" of a zip archive.
        // In the literal below the mark's last escape ends at the S of System because S is no hex
        // digit; a header starting with A to F would be read as part of the escape.
        const char* starts;  // the file's first bytes
    };
    const Case cases[] = {
        {SystemAction::export_csv, "a.csv", "CSV exported successfully: a.csv", "[export] CSV guardado en \"",
         "\xEF\xBB\xBFSystem,Category"},
        {SystemAction::export_excel, "b.xlsx", "Excel exported successfully: b.xlsx", "[export] Excel guardado en",
         "PK"},
        {SystemAction::export_html, "c.html", "HTML exported successfully: c.html", "[export] HTML guardado en",
         "<!DOCTYPE html>"},
    };
    for (const auto& c : cases) {
        // Queued before the action runs; finish_export uses it up when the save dialog opens. Each
        // answer serves one dialog.
        dialogs.answer({out / c.file});
        vlm::log::ScopedCapture log;
        run_system_action(app(), 0, c.action, dialog_frame);
        finish_export();
        EXPECT_EQ(app().success_message, c.status);
        EXPECT_EQ(app().status_message, "") << "the success box, not the problem line";
        EXPECT_TRUE(log.sink().contains(c.log)) << c.file;
        EXPECT_TRUE(read_all(out / c.file).starts_with(c.starts)) << c.file;
    }
    EXPECT_NE(read_all(out / "a.csv").find("Arcade"), std::string::npos);
    EXPECT_EQ(read_all(out / "a.csv").find("Pinball"), std::string::npos) << "only the menu's system";
}

TEST_F(SystemActions, AFailedWorkbookIsNamedInTheStatusLineAndAsksForNoFile) {
    // A game name past a spreadsheet cell's 32,767 characters.
    folder.add_system("Huge", {std::string(40000, 'x')});
    folder.scan();  // Arcade, Consoles, Huge, Pinball
    vlm::log::ScopedCapture log;
    // After the new scan position 2 is Huge and Pinball has moved to 3. The failure comes while
    // the workbook is made, before the save dialog, which is why no dialog is recorded.
    run_system_action(app(), 2, SystemAction::export_excel, dialog_frame);
    finish_export();
    EXPECT_TRUE(app().status_message.starts_with("Could not make the Excel export: ")) << app().status_message;
    // Longer than the fixed prefix, so a reason follows it.
    EXPECT_GT(app().status_message.size(), std::string_view("Could not make the Excel export: ").size());
    EXPECT_FALSE(app().success_message);
    EXPECT_TRUE(dialogs.taken().empty());
    EXPECT_EQ(lines_with(log.sink(), "[export] Error generando Excel: ").size(), 1u);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(SystemActions, FailedWriteKeepsTheOldFileAndSaysSo) {
    const fs::path target = out / "list.csv";
    ASSERT_TRUE(vlm::write_file_atomic(target, "old contents"));
    // A folder where the temporary file must go: the write cannot start.
    fs::create_directories(out / "list.csv.tmp" / "busy");
    dialogs.answer({target});
    // Emptied so that the text checked below comes from this run.
    app().status_message.clear();
    vlm::log::ScopedCapture log;
    run_system_action(app(), 0, SystemAction::export_csv, dialog_frame);
    finish_export();
    EXPECT_EQ(read_all(target), "old contents");
    EXPECT_TRUE(app().status_message.starts_with("Could not save list.csv: ")) << app().status_message;
    EXPECT_EQ(lines_with(log.sink(), "[export] Error CSV: ").size(), 1u);

    // The same in the multi-selection menu, with its own log line.
    pick_all();
    // The first answer was used up by the first dialog, so the same target has to be queued again.
    dialogs.answer({target});
    run_selected_systems_action(app(), SelectedSystemsAction::export_csv, dialog_frame);
    finish_export();
    EXPECT_EQ(read_all(target), "old contents");
    EXPECT_TRUE(app().status_message.starts_with("Could not save list.csv: "));
    // The capture has been open since the first export, yet the count is one: the two menus word
    // their failure lines differently.
    EXPECT_EQ(lines_with(log.sink(), "[export] Error guardando CSV: ").size(), 1u);
    // The selection ends once the action is through, even when the write failed.
    EXPECT_TRUE(app().selected_systems.empty());
}

// The export runs on the starter's thread; here the test holds it to see
// what the frame does meanwhile and when it ends.
TEST_F(SystemActions, AListExportIsMadeOffTheFrameOneAtATime) {
    // Stands in for the worker thread: the starter reports success but keeps the job here, so the
    // export stays pending until the test runs it.
    std::function<void()> held;
    auto hold = [&](std::function<void()> run) -> vlm::Status {
        held = std::move(run);
        return {};
    };
    // Positions in the list: Arcade and Pinball, without Consoles between them.
    const std::vector<std::uint64_t> both{0, 2};
    ASSERT_EQ(app::start_list_export(app(), app::ListExportFormat::xlsx, both, true, hold),
              app::ListExportStart::started);
    ASSERT_TRUE(app().list_export && held);
    EXPECT_EQ(app::list_export_progress_text(app::texts_of(app()), *app().list_export),
              "Exporting the Excel list: 0 of 2 systems read…");
    EXPECT_TRUE(app::any_job_pending(app())) << "the frame keeps drawing while it runs";

    // Meanwhile nothing is asked, and a second export is refused.
    finish_list_export(app(), dialog_frame);
    app().system_menu = std::make_pair(std::size_t{0}, Point{5, 5});
    run_system_action(app(), 0, SystemAction::export_csv, dialog_frame);
    EXPECT_EQ(app().status_message, "An export is already running; wait for it to finish.");
    EXPECT_FALSE(app().system_menu);
    EXPECT_TRUE(dialogs.taken().empty());
    // The refused CSV export has not replaced the running one, which is still the workbook.
    EXPECT_EQ(app().list_export->format, app::ListExportFormat::xlsx);

    // What the frame changes now does not reach the export: it made copies.
    app().systems.clear();
    // The join comes before any result is read, so the counter and the finished list are complete
    // when the frame picks them up.
    std::thread worker(held);
    worker.join();
    EXPECT_EQ(app().list_export->progress->systems_done.load(), 2u);
    dialogs.answer({out / "two.xlsx"});
    finish_list_export(app(), dialog_frame);
    EXPECT_FALSE(app().list_export);
    EXPECT_EQ(dialogs.taken().at(0).default_name, "systems.xlsx");
    EXPECT_EQ(app().success_message, "Excel exported successfully: two.xlsx");
    EXPECT_TRUE(read_all(out / "two.xlsx").starts_with("PK"));
}

TEST_F(SystemActions, AnExportWithoutAWorkerStillEndsInTheStatusLine) {
    const std::vector<std::uint64_t> one{0};
    // No thread to be had: the export is made at once, and saved.
    auto refuse = [](std::function<void()>) -> vlm::Status { return vlm::fail("no threads left"); };
    // The start still counts as started when the starter fails: the job has then run on the
    // calling thread, and a single finish_list_export is enough to save it.
    ASSERT_EQ(app::start_list_export(app(), app::ListExportFormat::csv, one, false, refuse),
              app::ListExportStart::started);
    dialogs.answer({out / "now.csv"});
    finish_list_export(app(), dialog_frame);
    EXPECT_EQ(app().success_message, "CSV exported successfully: now.csv");

    // A worker that goes without answering is named as a failed export.
    auto drop = [](std::function<void()>) -> vlm::Status { return {}; };
    vlm::log::ScopedCapture log;
    app::start_list_export(app(), app::ListExportFormat::html, one, false, drop);
    finish_list_export(app(), dialog_frame);
    EXPECT_EQ(app().status_message, "Could not make the HTML export: the export ended without an answer");
    EXPECT_EQ(lines_with(log.sink(), "[export] Error generando HTML: ").size(), 1u);
    EXPECT_FALSE(app().list_export);
    // The one dialog is that of the CSV export above; the failed HTML export asked for nothing.
    EXPECT_EQ(dialogs.taken().size(), 1u);
}

TEST_F(SystemActions, LeavingStopsTheExportAndSavesNothing) {
    std::function<void()> held;
    auto hold = [&](std::function<void()> run) -> vlm::Status {
        held = std::move(run);
        return {};
    };
    const std::vector<std::uint64_t> all{0, 1, 2};
    app::start_list_export(app(), app::ListExportFormat::html, all, true, hold);
    // Keeps the shared progress alive, because stopping clears list_export and the cancel flag and
    // the counter are read after that.
    const auto progress = app().list_export->progress;
    // The held job cannot finish while the test sits in this call, so the stop has to give up at
    // the bound and drop the export.
    app::stop_list_export(app(), std::chrono::milliseconds(100));
    EXPECT_FALSE(app().list_export);
    EXPECT_TRUE(progress->cancelled());
    held();  // the worker's late run reads nothing and answers nobody
    EXPECT_EQ(progress->systems_done.load(), 0u);
    finish_list_export(app(), dialog_frame);
    EXPECT_TRUE(dialogs.taken().empty());

    // A real worker is waited for within the bound.
    app::start_list_export(app(), app::ListExportFormat::xlsx, all, true);
    // No starter is passed here, so this job runs on a real worker. The bound is only an upper
    // limit.
    app::stop_list_export(app(), std::chrono::milliseconds(30000));
    EXPECT_FALSE(app().list_export);
    EXPECT_TRUE(fs::is_empty(out));
}

// Unlike the list exports, this one is finished when the action returns: it asks for a folder and
// writes one file per system, so no finish_export follows.
TEST_F(SystemActions, HyperSpinExportIntoAFolder) {
    // Cancelled: nothing.
    run_system_action(app(), 0, SystemAction::export_xml, dialog_frame);
    ASSERT_EQ(dialogs.taken().size(), 1u);
    EXPECT_EQ(dialogs.taken()[0].kind, DialogKind::Folder);
    EXPECT_EQ(dialogs.taken()[0].title, "Select destination folder");
    EXPECT_TRUE(fs::is_empty(out));

    dialogs.answer({out});
    vlm::log::ScopedCapture log;
    run_system_action(app(), 0, SystemAction::export_xml, dialog_frame);
    // The message uses the plural even for one file.
    EXPECT_EQ(app().success_message, "1 XML files saved in " + out.string());
    EXPECT_TRUE(log.sink().contains("[export] HyperSpin XML: 1 archivos en " + out.string()));
    const std::string xml = read_all(out / "Arcade.xml");
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\"?>\n<menu>\n"));
    EXPECT_NE(xml.find("<description>galaga</description>"), std::string::npos);

    // Nothing picked: no file, and the message says 0.
    app().system_multi_menu = Point{1, 1};
    dialogs.answer({out / "none"});
    fs::create_directories(out / "none");
    run_selected_systems_action(app(), SelectedSystemsAction::export_xml, dialog_frame);
    EXPECT_EQ(app().success_message, "0 XML files saved in " + (out / "none").string());
    EXPECT_TRUE(fs::is_empty(out / "none"));

    // Every picked system gets its file.
    pick_all();
    dialogs.answer({out / "none"});
    run_selected_systems_action(app(), SelectedSystemsAction::export_xml, dialog_frame);
    EXPECT_EQ(app().success_message, "3 XML files saved in " + (out / "none").string());
    EXPECT_TRUE(fs::exists(out / "none" / "Pinball.xml"));
    EXPECT_TRUE(app().selected_systems.empty());
}

// Only a count of 1 takes the singular, as both languages need.
TEST_F(SystemsMultiMenu, HeaderCountsTheSystems) {
    const UiTexts& en = ui_texts(kUiLanguageEnglish);
    EXPECT_EQ(selected_systems_header(en, 1), "1 system selected");
    EXPECT_EQ(selected_systems_header(en, 3), "3 systems selected");
    EXPECT_EQ(selected_systems_header(ui_texts(kUiLanguageSpanish), 2), "2 sistemas seleccionados");
}

// A successful export from this menu writes no log line, whereas the single system's menu logs the
// saved file.
TEST_F(SystemsMultiMenu, ExcelOverThreeSystemsNamesTheFileAndLogsNothing) {
    pick_all();
    dialogs.answer({out / "all.xlsx"});
    vlm::log::ScopedCapture log;
    run_selected_systems_action(app(), SelectedSystemsAction::export_excel, dialog_frame);
    finish_export();
    EXPECT_EQ(app().success_message, "Excel exported successfully: all.xlsx");
    EXPECT_TRUE(lines_with(log.sink(), "[export]").empty());
    EXPECT_TRUE(read_all(out / "all.xlsx").starts_with("PK"));
    EXPECT_TRUE(app().selected_systems.empty());
    EXPECT_FALSE(app().system_multi_menu);
    EXPECT_EQ(dialogs.taken().back().default_name, "systems.xlsx");

    // A cancelled dialog ends the selection too, silently.
    pick_all();
    app().status_message = "kept";
    run_selected_systems_action(app(), SelectedSystemsAction::export_html, dialog_frame);
    finish_export();
    EXPECT_EQ(app().status_message, "kept");
    EXPECT_TRUE(app().selected_systems.empty());
}

TEST_F(SystemsMultiMenu, MergeAndDeleteKeepTheSelectionAuditEndsIt) {
    // The only category among the three picked systems, so merge has just this one to propose.
    app().systems[2].category = "Pinballs";
    pick_all();
    run_selected_systems_action(app(), SelectedSystemsAction::merge, dialog_frame);
    EXPECT_TRUE(app().show_merge_databases);
    EXPECT_EQ(app().merge_category, "Pinballs");
    // Merge and delete only open their windows here, which still need the picked systems, so the
    // selection stays while the menu closes.
    EXPECT_EQ(app().selected_systems.size(), 3u);
    EXPECT_FALSE(app().system_multi_menu);

    app().system_multi_menu = Point{1, 1};
    run_selected_systems_action(app(), SelectedSystemsAction::delete_selected, dialog_frame);
    EXPECT_TRUE(app().show_delete_all_systems);
    EXPECT_EQ(app().selected_systems.size(), 3u);

    run_selected_systems_action(app(), SelectedSystemsAction::audit, dialog_frame);
    EXPECT_TRUE(app().show_audit_progress);
    // The total counts games, not systems: 2 in Arcade, 1 in Consoles and 1 in Pinball make 4.
    EXPECT_EQ(app().audit_total, 4u);
    EXPECT_TRUE(app().selected_systems.empty());
    // Ends the audit started above before the fixture and its databases are destroyed.
    app::cancel_audit(app());
}

}  // namespace
}  // namespace vlm_desktop::ui
