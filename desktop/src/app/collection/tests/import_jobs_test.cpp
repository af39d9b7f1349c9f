/*
 * Follows an import from its start to the main window's reaction, along with the lines shown to
 * the user on the way. A start function checks free space and that no import is running, marks the
 * shared record as running and gives the job to the context's spawn. The job stores its end in
 * app.import_state under a lock, and import_frame_step reads it there, rescans the systems and, on
 * success, returns the record to idle. The ImportJobFrame tests replace spawn to run the job on
 * the test's thread; the last test uses a real one.
 */
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/windows/import_file_windows.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/db/tests/test_util.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

// Returns a copy made under the lock, so the caller compares a snapshot and holds no lock while a
// job or a frame step needs it.
db::ImportStatus status_of(DesktopApp& app) {
    db::ImportLock lock(*app.import_state);
    return lock.status();
}

// Puts the record in a given state without any start, so a running or failed import can be staged
// with no job behind it.
void set_status(DesktopApp& app, db::ImportStatus s) {
    db::ImportLock lock(*app.import_state);
    lock.status() = std::move(s);
}

// The importers' own errors, as they make them, in the user's language.
TEST(ImportErrorLine, ImporterErrorsShowInTheUsersLanguageWithWhatTheyName) {
    TempDir dir;
    auto state = db::make_import_state();
    // Generic, because the importers return different result types. An import that succeeds
    // unexpectedly yields "no error", which then fails the comparison instead of reading a missing
    // error.
    auto error_of = [](const auto& result) { return result ? std::string("no error") : result.error().to_string(); };
    const std::string missing = (dir.path() / "gone.xml").string();
    const fs::path empty = dir.path() / "gamelist.xml";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before an importer opens it.
    std::ofstream(empty) << "<gameList/>";
    const fs::path broken = dir.path() / "Broken.xml";
    std::ofstream(broken) << "<menu>\n<game name=\"a\">\n</menu>\n";
    // A program picked as MAME that prints something other than a list.
    const fs::path not_mame = dir.path() / "not-mame";
    // The bare echo prints an empty line first; the expected message quotes the Usage line, so
    // blank lines are passed over when the first line is looked for.
    std::ofstream(not_mame) << "#!/bin/sh\necho\necho 'Usage: tool [options]'\n";
    // The importer runs this file as a program, so it needs the execute permission.
    fs::permissions(not_mame, fs::perms::owner_all);
    db::MameImportOptions mame_options;
    mame_options.system_name = "Arcade";
    struct Case {
        std::string error, english;
    };
    // The error_of entries run real importers, so a change in their wording shows up here; the
    // others give the text directly. Paths, names and tool output are carried over unchanged. "No
    // se pudo leer" without a colon and a path matches no known message and stays in Spanish,
    // while the same words followed by a path are translated.
    const Case cases[] = {
        {error_of(db::import_hyperspin({}, "", state, dir.path())), "No system XML files were found to import."},
        {error_of(db::import_hyperspin({missing}, "", state, dir.path())), "Could not read: " + missing},
        {error_of(db::run_emulationstation_import({empty.string(), "S", "", state, dir.path()})),
         "No game was found in: " + empty.string()},
        {error_of(db::import_hyperspin({broken.string()}, "", state, dir.path())),
         "Not valid XML in " + broken.string() + ", line 3: mismatched tag"},
        {error_of(db::import_pinballx({}, "", state, dir.path())), "No PinballX XML files were given."},
        {error_of(db::new_system_db_path(dir.path(), "_x")),
         "Invalid system name: it cannot start with _ or . or with \" * / : < > ? \\ |"},
        {"Nombre de sistema no válido: a\x01", "Invalid system name: a\x01"},
        {error_of(db::import_mame_listxml(not_mame.string(), mame_options, state, dir.path())),
         "The output of " + not_mame.string() + " holds no machine list. Its first line is: Usage: tool [options]"},
        {"No se pudo importar ningún sistema de HyperSpin.", "No HyperSpin system could be imported."},
        {"Ya existe una base de datos con ese nombre:\n  /d/X.sqlite\n\nElegí otro nombre.",
         "A database with that name already exists:\n  /d/X.sqlite\nChoose another name."},
        {"mdb-export falló en tabla 'Games': Couldn't read", "mdb-export failed on table 'Games': Couldn't read"},
        {"Codificación de texto no admitida (Shift_JIS): /l.xml", "Text encoding not supported (Shift_JIS): /l.xml"},
        // Messages of the database or the system stand as they are.
        {"disk is full", "disk is full"},
        {"No se pudo leer", "No se pudo leer"},
    };
    const ui::UiTexts& english = ui::ui_texts(ui::kUiLanguageEnglish);
    for (const Case& c : cases) EXPECT_EQ(import_error_line(c.error, english), c.english) << c.error;
    EXPECT_EQ(import_error_line("No se pudo leer: /x.xml", ui::ui_texts(3)), "Konnte nicht gelesen werden: /x.xml");
    // The importers write their messages in Spanish, so for that language the text comes back
    // unchanged.
    EXPECT_EQ(import_error_line("No se pudo leer: /x.xml", ui::ui_texts(ui::kUiLanguageSpanish)),
              "No se pudo leer: /x.xml");
}

TEST(ImportDoneLine, GamesAddedAndAlreadyThereThenTheSystemsLeftOut) {
    const ui::UiTexts& english = ui::ui_texts(ui::kUiLanguageEnglish);
    // The braces hold the games added, the games already there and the names of the systems left
    // out.
    EXPECT_EQ(import_done_line({72, 0, {}}, english), "Import finished: 72 games added, 0 already in the system.");
    // With nothing left out there is no line at all, rather than an empty one.
    EXPECT_EQ(import_left_out_line({72, 0, {}}, english), std::nullopt);
    EXPECT_EQ(import_done_line({1, 8323, {"Daphne", "PC Games"}}, english),
              "Import finished: 1 games added, 8323 already in the system.");
    EXPECT_EQ(import_left_out_line({1, 8323, {"Daphne", "PC Games"}}, english), "Not imported: Daphne, PC Games.");
}

TEST(ImportProgressLine, VocabularyInOrderWithOtherMessagesAsTheyStand) {
    const ui::UiTexts& es = ui::ui_texts(0);
    const ui::UiTexts& en = ui::ui_texts(1);
    struct Case {
        std::string_view message, spanish, english;
    };
    // A known prefix alone is not enough for the fixed phrases: "mame:" and "folder:x" match no
    // full word and stand as they are. For the prefixes that carry a name, whatever follows the
    // colon is copied as it is, so a slash or the text {name} comes through untouched.
    const Case cases[] = {
        {"", "", ""},
        {"step:done", "Finalizando...", "Finalizing..."},
        {"step:games", "Importando games...", "Importing games..."},
        {"count:42", "Insertando 42 juegos...", "Inserting 42 games..."},
        {"mame:running", "Ejecutando mame -listxml...", "Running mame -listxml..."},
        {"mame:parsing", "Procesando XML de MAME...", "Processing MAME XML..."},
        {"mame:", "mame:", "mame:"},
        {"mame:other", "mame:other", "mame:other"},
        {"folder:scanning", "Escaneando carpeta...", "Scanning folder..."},
        {"folder:x", "folder:x", "folder:x"},
        {"launchbox:Sega Genesis/Mega Drive", "LaunchBox: Sega Genesis/Mega Drive", "LaunchBox: Sega Genesis/Mega Drive"},
        {"attract:MAME", "Attract Mode: MAME", "Attract Mode: MAME"},
        {"hyperspin:{name}", "HyperSpin: {name}", "HyperSpin: {name}"},
        {"pinballx:VP", "PinballX: VP", "PinballX: VP"},
        {"es:Mega Drive", "EmulationStation: Mega Drive", "EmulationStation: Mega Drive"},
        {"Iniciando importación...", "Iniciando importación...", "Iniciando importación..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import_progress_line(c.message, es), c.spanish) << c.message;
        EXPECT_EQ(import_progress_line(c.message, en), c.english) << c.message;
    }
}

TEST(ImportJobResult, JoinsPathsAndShowsOnlyTheOutermostMessage) {
    // An empty list is a success with an empty text, not a failure. The "c" is the text for a
    // cancelled job, so it must not appear while the flag is false.
    EXPECT_EQ(import_job_result(std::vector<std::string>{}, false, "c"), db::ImportStatus{db::ImportDone{""}});
    EXPECT_EQ(import_job_result(std::vector<std::string>{"/d/A.sqlite", "/d/B.sqlite"}, false, "c"),
              db::ImportStatus{db::ImportDone{"/d/A.sqlite\n/d/B.sqlite"}});
    // The inner error is the cause; only the outer message may reach the record.
    db::ImportResult failed = vlm::fail(vlm::Error("No se pudo leer: x", vlm::Error("No such file")));
    EXPECT_EQ(import_job_result(failed, false, "c"), db::ImportStatus{db::ImportFailed{"No se pudo leer: x"}});
    // For a cancelled job the importer's own marker is replaced by the text passed in, and the
    // second field marks the failure as a cancellation.
    db::ImportResult cancelled = vlm::fail(std::string(db::kImportCancelled));
    EXPECT_EQ(import_job_result(cancelled, true, "Import cancelled."),
              (db::ImportStatus{db::ImportFailed{"Import cancelled.", true}}));
    // The way back from the joined text: paths are split at line breaks, trimmed, and blank lines
    // skipped.
    EXPECT_EQ(done_paths(" /a/A.sqlite \n\n/b/B.sqlite\n"),
              (std::vector<fs::path>{"/a/A.sqlite", "/b/B.sqlite"}));
}

// Gives each test an app whose program folder is a fresh temporary one, a fake disk with 10 GiB
// free and a spawn that finishes the job before the start function returns. Tests swap
// context_.spawn or the disk's figure to reach the other outcomes.
class ImportJobFrame : public ::testing::Test {
protected:
    void SetUp() override {
        app_.program_dir = dir_.path();
        app_.config.language = config::UiLanguage::English;
        disks_.set("/", std::uint64_t{10} << 30);
        context_.disks = &disks_;
        // The job runs at once on this thread, so each step can be seen.
        context_.spawn = [this](std::function<void()> body, std::string&) {
            // Read before the body runs, so it proves that the record is already marked as running
            // when the job is spawned.
            seen_running_ = status_of(app_);
            body();
            return true;
        };
    }
    // The file's base name becomes the system's name, and the games are g0, g1 and so on, so the
    // number asked for is the number of games added.
    void write_hyperspin(const std::string& system, int games) {
        std::ofstream out(dir_.path() / (system + ".xml"));
        out << "<menu>\n";
        for (int i = 0; i < games; ++i)
            out << "<game name=\"g" << i << "\">\n<description>G" << i << "</description>\n</game>\n";
        out << "</menu>\n";
    }
    std::string xml(const std::string& system) const { return (dir_.path() / (system + ".xml")).string(); }
    // Databases are created in the Databases folder under program_dir, which SetUp points at dir_.
    fs::path db(const std::string& system) const { return dir_.path() / "Databases" / (system + ".sqlite"); }

    // Declared first and therefore destroyed last, so the folder outlives the app that works in
    // it.
    TempDir dir_;
    DesktopApp app_;
    vlm::platform::FakeDiskSpace disks_;
    ImportStartContext context_;
    db::ImportStatus seen_running_;
};

TEST_F(ImportJobFrame, IdleRunningDoneThenTheMainWindowConsumesIt) {
    write_hyperspin("Alpha", 2);
    write_hyperspin("Beta", 1);
    app_.scrape_after_import = true;
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportIdle{}});
    // Beta goes in before Alpha, against the alphabet, so the checks below can tell the order
    // given from a sorted one.
    ASSERT_TRUE(start_list_import(app_, ListImportSource::HyperSpin, {xml("Beta"), xml("Alpha")}, "", context_));
    EXPECT_EQ(seen_running_, db::ImportStatus{(db::ImportRunning{"Starting import...", 0.0f})});
    // The paths are joined in the order of the input files, and the report adds up both systems: 2
    // + 1 = 3 games.
    EXPECT_EQ(status_of(app_), (db::ImportStatus{db::ImportDone{db(("Beta")).string() + "\n" + db("Alpha").string(),
                                                                db::ImportReport{3, 0, {}}}}));

    std::vector<fs::path> scraped;
    int loads = 0;
    ImportFrameServices services;
    // Scraping and loading are replaced by recorders, while rescan keeps its default, which is
    // what fills app_.systems.
    services.start_scrape = [&](DesktopApp&, std::vector<fs::path> paths) { scraped = std::move(paths); };
    services.load_database = [&](DesktopApp& app, const fs::path& path) {
        ++loads;
        EXPECT_EQ(path, db("Beta"));
        // The system has to be selected before its database is loaded; without a selection this
        // dereference would be invalid.
        EXPECT_EQ(app.systems[*app.selected_system].db_path, path);
    };
    EXPECT_EQ(import_frame_step(app_, services), ImportFrameEvent::Done);
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportIdle{}});
    EXPECT_EQ(app_.success_message, "Import finished: 3 games added, 0 already in the system.");
    ASSERT_EQ(app_.systems.size(), 2u);
    ASSERT_TRUE(app_.selected_system);
    EXPECT_EQ(app_.systems[*app_.selected_system].name, "Beta");
    EXPECT_EQ(app_.system_game_counts[db("Alpha").string()], 2u);
    // Two systems were imported, but only the first path is opened; the scrape gets both.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(scraped, (std::vector<fs::path>{db("Beta"), db("Alpha")}));
    // The first step consumed the end, so later frames neither load nor scrape again.
    EXPECT_EQ(import_frame_step(app_, services), ImportFrameEvent::None);
}

TEST_F(ImportJobFrame, DefaultLoadOpensTheFirstSystem) {
    write_hyperspin("Alpha", 3);
    ASSERT_TRUE(start_list_import(app_, ListImportSource::HyperSpin, {xml("Alpha")}, "", context_));
    // Without services the real load runs, so the list holds the games just imported.
    EXPECT_EQ(import_frame_step(app_), ImportFrameEvent::Done);
    EXPECT_EQ(app_.current_db_path, db("Alpha").string());
    EXPECT_EQ(app_.game_list.size(), 3u);
}

TEST_F(ImportJobFrame, FailureRescansOnceWithoutSelectingAndCloseReturnsToIdle) {
    write_hyperspin("Alpha", 1);
    // Alpha is written, then the missing second file stops the run.
    ASSERT_TRUE(start_list_import(app_, ListImportSource::PinballX, {xml("Alpha"), xml("Gone")}, "", context_));
    // The record keeps the importer's Spanish text even though the app is in English;
    // import_error_line is the function that translates it.
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportFailed{"No se pudo leer: " + xml("Gone")}});
    int rescans = 0;
    ImportFrameServices services;
    // Counts the call and still does the real rescan, since the check on app_.systems below needs
    // its result.
    services.rescan = [&](DesktopApp& app) {
        ++rescans;
        rescan_systems(app);
    };
    EXPECT_EQ(import_frame_step(app_, services), ImportFrameEvent::Failed);
    // A failure stays in the record until it is closed, so every frame reports it again, but the
    // rescan belongs to the first frame only.
    EXPECT_EQ(import_frame_step(app_, services), ImportFrameEvent::Failed);
    EXPECT_EQ(rescans, 1);
    // Alpha was finished before the run stopped, so it is listed, though a failed import selects
    // nothing.
    ASSERT_EQ(app_.systems.size(), 1u);
    EXPECT_FALSE(app_.selected_system);
    close_import_error(app_);
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportIdle{}});
}

TEST_F(ImportJobFrame, TooLittleSpaceRefusesAndLeavesTheRecordAsItWas) {
    // 199 MiB, just under the 200 MB that a start requires.
    disks_.set("/", std::uint64_t{199} << 20);
    // An earlier failure makes the check sharper than an idle record would: a refused start must
    // not overwrite it.
    set_status(app_, db::ImportFailed{"earlier"});
    EXPECT_FALSE(start_list_import(app_, ListImportSource::LaunchBox, {xml("x")}, "", context_));
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportFailed{"earlier"}});
    EXPECT_EQ(app_.status_message, "Insufficient disk space — at least 200 MB free required on /.");
}

TEST_F(ImportJobFrame, AStartWhileAnImportRunsIsRefused) {
    const db::ImportStatus running = db::ImportRunning{"step:Alpha", 0.5f};
    set_status(app_, running);
    int spawned = 0;
    // Replaces the fixture's spawn with one that only counts, to show that a refusal comes before
    // any job is spawned.
    context_.spawn = [&](std::function<void()>, std::string&) {
        ++spawned;
        return true;
    };
    EXPECT_FALSE(start_list_import(app_, ListImportSource::LaunchBox, {xml("x")}, "", context_));
    // The form is filled in so that a missing file or name cannot be the reason for the refusal.
    app_.mdb_import_file = "x.mdb";
    app_.mdb_import_name = "Access";
    EXPECT_FALSE(start_import_file(app_, ImportFileKind::Access, context_));
    EXPECT_EQ(spawned, 0);
    EXPECT_EQ(status_of(app_), running);
    EXPECT_EQ(app_.status_message, "An import is already running; wait for it to finish.");
}

TEST_F(ImportJobFrame, AThreadThatCannotStartEndsFailedNotRunning) {
    context_.spawn = [](std::function<void()>, std::string& error) {
        error = "Resource temporarily unavailable";
        return false;
    };
    // Has to exist before the start, as it catches only what is logged during its lifetime.
    vlm::log::ScopedCapture capture;
    EXPECT_FALSE(start_list_import(app_, ListImportSource::AttractMode, {xml("x")}, "", context_));
    // The record was marked as running before the spawn, so a failed spawn has to replace that
    // state; otherwise each later start would be refused as a second import.
    EXPECT_EQ(status_of(app_),
              db::ImportStatus{db::ImportFailed{"Could not start the import: Resource temporarily unavailable"}});
    EXPECT_TRUE(capture.sink().contains("Resource temporarily unavailable"));
}

TEST_F(ImportJobFrame, CancelEndsTheJobWithTheLanguagesText) {
    write_hyperspin("Alpha", 1);
    write_hyperspin("Beta", 1);
    context_.spawn = [this](std::function<void()> body, std::string&) {
        // The request is made inside spawn because a start clears the flag: made earlier it would
        // be lost, and made after the start it would come too late, with the job already finished.
        request_import_cancel(app_);
        body();
        return true;
    };
    ASSERT_TRUE(start_list_import(app_, ListImportSource::HyperSpin, {xml("Alpha"), xml("Beta")}, "", context_));
    EXPECT_EQ(status_of(app_), (db::ImportStatus{db::ImportFailed{"Import cancelled.", true}}));
    // The job sees the request before it writes the first system, so no database is left behind.
    EXPECT_FALSE(fs::exists(db("Alpha")));
    // The next start clears the flag.
    context_.spawn = [](std::function<void()> body, std::string&) {
        body();
        return true;
    };
    // A failed or cancelled record does not block a new start; only a running one does.
    ASSERT_TRUE(start_list_import(app_, ListImportSource::HyperSpin, {xml("Alpha")}, "", context_));
    EXPECT_TRUE(std::holds_alternative<db::ImportDone>(status_of(app_)));
}

TEST_F(ImportJobFrame, EmulationStationStartStoresItsOwnEnd) {
    std::ofstream(dir_.path() / "gamelist.xml") << "<gameList><game><name>A</name></game></gameList>";
    ASSERT_TRUE(start_import_emulationstation(app_, (dir_.path() / "gamelist.xml").string(), "Mega Drive", "",
                                              context_));
    EXPECT_EQ(status_of(app_), (db::ImportStatus{db::ImportDone{db("Mega Drive").string(), db::ImportReport{1, 0, {}}}}));
}

TEST_F(ImportJobFrame, MameStartStoresItsEnd) {
    const std::string missing = (dir_.path() / "no-mame").string();
    db::MameImportOptions options;
    options.system_name = "MAME";
    // The start itself succeeds, because the missing program is noticed only inside the job and
    // ends up in the record.
    ASSERT_TRUE(start_import_mame(app_, missing, options, context_));
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportFailed{
                                   "No se encontró mame.exe en:\n  " + missing +
                                   "\n\nConfigurá la ruta en Preferencias → MAME."}});
}

TEST_F(ImportJobFrame, FileWindowsStartTrimmedAndEmptiedMameAndFolderAsTyped) {
    std::ofstream(dir_.path() / "gamelist.xml") << "<gameList><game><name>A</name></game></gameList>";
    app_.show_es_import = true;
    app_.es_import_file = (dir_.path() / "gamelist.xml").string();
    // Spaces and a tab around the name are trimmed, as the database path Mega Drive.sqlite below
    // shows.
    app_.es_import_name = "  Mega Drive \t";
    app_.es_import_category = "Consoles";
    ASSERT_TRUE(start_import_file(app_, ImportFileKind::EmulationStation, context_));
    EXPECT_EQ(status_of(app_), (db::ImportStatus{db::ImportDone{db("Mega Drive").string(), db::ImportReport{1, 0, {}}}}));
    EXPECT_FALSE(app_.show_es_import);
    EXPECT_TRUE(app_.es_import_file.empty() && app_.es_import_name.empty() && app_.es_import_category.empty());

    // The Access start trims too: a name of spaces is empty for the job.
    app_.show_mdb_import = true;
    app_.mdb_import_file = "x.mdb";
    app_.mdb_import_name = "   ";
    app_.mdb_import_error = "earlier";
    // The finished import before this one was never consumed by a frame step, and the new start is
    // accepted all the same.
    ASSERT_TRUE(start_import_file(app_, ImportFileKind::Access, context_));
    // The empty name is refused by the job and not by the start, which is why the start returns
    // true and the window closes.
    EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportFailed{"El nombre del sistema no puede estar vacío."}});
    EXPECT_FALSE(app_.show_mdb_import);
    EXPECT_TRUE(app_.mdb_import_file.empty() && !app_.mdb_import_error);

    // MAME: the configured program, relative to the program's folder (here
    // a file that cannot run, so the job fails at once).
    close_import_error(app_);
    app_.show_mame_import = true;
    std::ofstream(dir_.path() / "not-mame") << "text";
    app_.config.mame_exe_path = "not-mame";
    app_.mame_import.system_name = " MAME ";
    ASSERT_TRUE(start_mame_generate(app_, context_));
    EXPECT_FALSE(app_.show_mame_import);
    ASSERT_TRUE(std::holds_alternative<db::ImportFailed>(status_of(app_)));
    // The message has to hold the full path, which shows that the relative setting was joined to
    // program_dir.
    EXPECT_NE(std::get<db::ImportFailed>(status_of(app_)).text.find((dir_.path() / "not-mame").string()),
              std::string::npos);

    // Closing without importing empties a file window's form.
    app_.show_es_import = true;
    app_.es_import_file = "g.xml";
    app_.es_import_name = "N";
    app_.es_import_error = "bad";
    // Nothing is started here, yet the form and its earlier error are cleared just as after a
    // start.
    close_import_file_window(app_, ImportFileKind::EmulationStation);
    EXPECT_FALSE(app_.show_es_import);
    EXPECT_TRUE(app_.es_import_file.empty() && app_.es_import_name.empty() && !app_.es_import_error);
}

TEST_F(ImportJobFrame, EveryStartButtonMeetsTheFreeSpaceCheck) {
    // 150 MiB is below the limit, so each of the starts has to stop at the disk check, even with
    // its form left empty.
    disks_.set("/", std::uint64_t{150} << 20);
    const std::string notice = "Insufficient disk space — at least 200 MB free required on /.";
    struct Case {
        const char* name;
        std::function<bool()> start;
        // Points at the app's own flag for the window, so the loop can open it and see whether the
        // start closed it.
        bool* shown;
    };
    const Case cases[] = {
        {"EmulationStation", [&] { return start_import_file(app_, ImportFileKind::EmulationStation, context_); }, &app_.show_es_import},
        {"Access", [&] { return start_import_file(app_, ImportFileKind::Access, context_); }, &app_.show_mdb_import},
        {"MAME", [&] { return start_mame_generate(app_, context_); }, &app_.show_mame_import},
    };
    for (const auto& c : cases) {
        *c.shown = true;
        // Cleared each round, so the notice found afterwards comes from this start and not from
        // the one before.
        app_.status_message.clear();
        EXPECT_FALSE(c.start()) << c.name;
        EXPECT_FALSE(*c.shown) << c.name << ": the window closes all the same";
        EXPECT_EQ(app_.status_message, notice) << c.name;
        EXPECT_EQ(status_of(app_), db::ImportStatus{db::ImportIdle{}}) << c.name << ": nothing started";
    }
}

TEST(ImportJobThread, RealThreadReachesDone) {
    TempDir dir;
    DesktopApp app;
    app.program_dir = dir.path();
    vlm::platform::FakeDiskSpace disks;
    disks.set("/", std::uint64_t{1} << 30);
    // The empty second member leaves spawn unset, so the start uses a thread of its own. An empty
    // LaunchBox list ends as Done with no paths, while an empty HyperSpin list is an error.
    ASSERT_TRUE(start_list_import(app, ListImportSource::LaunchBox, {}, "", {&disks, {}}));
    // The job ends at its own time on the other thread, so the record is polled until it says Done
    // before anything is compared.
    vlm::testing::wait_until([&] { return std::holds_alternative<db::ImportDone>(status_of(app)); });
    EXPECT_EQ(status_of(app), db::ImportStatus{db::ImportDone{""}});
    EXPECT_EQ(import_frame_step(app), ImportFrameEvent::Done);
    // With no path in the result there is no system to select, although the step still reports
    // Done.
    EXPECT_FALSE(app.selected_system);
}

}  // namespace
}  // namespace vlm_desktop::app
