/*
 * Checks the import window's logic without drawing it. Keys, chooser rows and page buttons change
 * an ImportWindowModel, and what has to happen outside the model comes back as an
 * ImportWindowAction with a kind and a close flag. Dropped and picked files change the model's
 * lists, one per page; while the model has no page, the chooser has the keys. The last test hands
 * such actions to a DesktopApp, where a fake dialog's answer arrives over a channel.
 */
#include "desktop/src/app/windows/import_window.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

#include <SDL.h>
#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using Kind = ImportWindowAction::Kind;
using vlm::platform::DialogKind;
using vlm::platform::FakeFileDialogs;

// An aggregate, so a case can write {"Tab"} or {"Tab", KMOD_LSHIFT}. The key is a bare pointer,
// meant for string literals.
struct ImportWindowPress {
    const char* key;
    std::uint16_t modifiers = 0;
};

// Puts the keys into one frame's input in the order given, a press followed by its release. Two
// Tabs therefore count as two steps within a single frame, and the modifiers travel with the key's
// own events.
ui::FrameInput presses(std::initializer_list<ImportWindowPress> keys) {
    ui::FrameInput input;
    for (const auto& p : keys) {
        push_key(input, p.key, true, false, {}, p.modifiers);
        push_key(input, p.key, false, false, {}, p.modifiers);
    }
    return input;
}

TEST(ImportWindowKeys, ChooserRowsShortcutsAndEnter) {
    struct Case {
        const char* what;
        int index;
        bool importing;
        std::initializer_list<ImportWindowPress> keys;
        int index_after;
        std::optional<ImportPage> page;
        Kind kind;
        bool close;
    };
    // The chooser has seven rows, 0 to 6, and moving past either end wraps: up from 0 gives 6,
    // down from 6 gives 0. Ctrl with a number n runs row n - 1 but leaves the selection alone, so
    // Ctrl 4 from row 0 opens HyperSpin, which is row 3, and the index stays 0. During an import
    // the page shortcuts still work, while the two picker shortcuts (rows 1 and 2) and Enter do
    // nothing.
    const Case cases[] = {
        {"up from the first row", 0, false, {{"ArrowUp"}}, 6, {}, Kind::None, false},
        {"down wraps", 6, false, {{"ArrowDown"}}, 0, {}, Kind::None, false},
        {"tab", 2, false, {{"Tab"}, {"Tab"}}, 4, {}, Kind::None, false},
        {"shift tab", 0, false, {{"Tab", KMOD_LSHIFT}}, 6, {}, Kind::None, false},
        {"ctrl 4", 0, false, {{"Num4", KMOD_LCTRL}}, 0, ImportPage::HyperSpin, Kind::None, false},
        {"ctrl 6 while importing", 0, true, {{"Num6", KMOD_LCTRL}}, 0, ImportPage::PinballX, Kind::None, false},
        {"ctrl 2", 5, false, {{"Num2", KMOD_RCTRL}}, 5, {}, Kind::StartGamelistPicker, true},
        {"ctrl 3 while importing", 0, true, {{"Num3", KMOD_LCTRL}}, 0, {}, Kind::None, false},
        {"ctrl 2 while importing", 0, true, {{"Num2", KMOD_LCTRL}}, 0, {}, Kind::None, false},
        {"4 without ctrl", 0, false, {{"Num4"}}, 0, {}, Kind::None, false},
        {"enter on row 0", 0, false, {{"Enter"}}, 0, ImportPage::AttractMode, Kind::None, false},
        {"enter on row 2", 2, false, {{"Enter"}}, 2, {}, Kind::StartMdbPicker, true},
        {"enter on close", 6, false, {{"Enter"}}, 0, {}, Kind::None, true},
        {"enter while importing", 3, true, {{"Enter"}}, 3, {}, Kind::None, false},
        {"down then enter", 3, false, {{"ArrowDown"}, {"Enter"}}, 4, ImportPage::LaunchBox, Kind::None, false},
        // Keys after a page opened are the page's, not the chooser's.
        {"page then down", 0, false, {{"Num5", KMOD_LCTRL}, {"ArrowDown"}}, 0, ImportPage::LaunchBox, Kind::None,
         false},
    };
    for (const auto& c : cases) {
        ImportWindowModel model;
        model.chooser_index = c.index;
        auto input = presses(c.keys);
        const auto action = import_window_keys(model, input, c.importing);
        EXPECT_EQ(model.chooser_index, c.index_after) << c.what;
        // A picker row sets no page: it reports its kind and closes the window instead.
        EXPECT_EQ(model.page, c.page) << c.what;
        EXPECT_EQ(action.kind, c.kind) << c.what;
        EXPECT_EQ(action.close, c.close) << c.what;
    }
}

TEST(ImportWindowKeys, EscapeEmptiesAllButPinballXAndKeysOnAPageStay) {
    // Lists are filled on pages other than the open one as well, to show that Escape reaches
    // beyond the current page.
    ImportWindowModel model;
    model.chooser_index = 4;
    model.page = ImportPage::LaunchBox;
    model.list(ImportPage::PinballX) = {"/a.xml"};
    model.list(ImportPage::AttractMode) = {"/b.txt"};
    model.list(ImportPage::LaunchBox) = {"/c.xml"};
    model.list(ImportPage::HyperSpin) = {"/d.xml"};

    // On a page the same keys that drive the chooser must change nothing and stay in the input.
    auto arrows = presses({{"ArrowDown"}, {"Enter"}});
    EXPECT_EQ(import_window_keys(model, arrows, false).kind, Kind::None);
    EXPECT_TRUE(arrows.has_key_press("Enter"));  // the page's widgets still get them
    EXPECT_EQ(model.chooser_index, 4);

    auto escape = presses({{"Escape"}});
    const auto action = import_window_keys(model, escape, false);
    EXPECT_TRUE(action.close);
    // Escape is taken out of the input, so whatever reads the same input later in the frame does
    // not answer it a second time.
    EXPECT_FALSE(escape.has_key_press("Escape"));
    EXPECT_EQ(model.page, std::nullopt);
    EXPECT_EQ(model.chooser_index, 0);
    EXPECT_TRUE(model.list(ImportPage::AttractMode).empty());
    EXPECT_TRUE(model.list(ImportPage::LaunchBox).empty());
    EXPECT_TRUE(model.list(ImportPage::HyperSpin).empty());
    EXPECT_EQ(model.list(ImportPage::PinballX), std::vector<std::string>{"/a.xml"}) << "kept for the next opening";

    // Left on the PinballX page, the window opens on it again.
    model.page = ImportPage::PinballX;
    auto again = presses({{"Escape"}});
    EXPECT_TRUE(import_window_keys(model, again, false).close);
    EXPECT_EQ(model.page, ImportPage::PinballX);
    EXPECT_EQ(model.list(ImportPage::PinballX), std::vector<std::string>{"/a.xml"});
}

TEST(ImportWindowDrops, PageExtensionOnceEachNothingWhileImporting) {
    struct Case {
        const char* what;
        ImportPage page;
        bool importing;
        std::vector<std::string> dropped;
        std::vector<std::string> listed;
    };
    // The extension is compared without regard to case, but the path is listed as it was dropped.
    // Repeats keep the place of the first: a, b, a gives a, b. A name such as ".xml" is refused
    // because nothing stands before its dot.
    const Case cases[] = {
        {"capital XML on PinballX", ImportPage::PinballX, false, {"/t/Visual Pinball.XML"}, {"/t/Visual Pinball.XML"}},
        {"text file on an XML page", ImportPage::PinballX, false, {"/t/list.txt"}, {}},
        {"the same file twice", ImportPage::LaunchBox, false, {"/t/a.xml", "/t/b.xml", "/t/a.xml"},
         {"/t/a.xml", "/t/b.xml"}},
        {"while importing", ImportPage::HyperSpin, true, {"/t/a.xml"}, {}},
        {"txt on Attract Mode", ImportPage::AttractMode, false, {"/t/MAME.TXT", "/t/x.xml"}, {"/t/MAME.TXT"}},
        {"no name before the dot, no dot, ..", ImportPage::LaunchBox, false, {"/t/.xml", "/t/xml", "/t/..", ""}, {}},
    };
    for (const auto& c : cases) {
        ImportWindowModel model;
        model.page = c.page;
        ui::FrameInput input;
        for (const auto& d : c.dropped) push_drop(input, d);
        // The drops are taken out of the input even when they are refused, as with a wrong
        // extension or a running import.
        take_dropped_files(model, input, c.importing);
        EXPECT_EQ(model.list(c.page), c.listed) << c.what;
        EXPECT_TRUE(input.empty()) << c.what;  // drops never go further
    }
    // On the chooser a drop lists nothing.
    ImportWindowModel chooser;
    ui::FrameInput input;
    push_drop(input, "/t/a.xml");
    take_dropped_files(chooser, input, false);
    // With no page open there is no list to add to, so each page's list has to stay empty.
    for (const auto& list : chooser.files) EXPECT_TRUE(list.empty());
}

TEST(ImportWindowPage, ImportTextsAndMainMenuCount) {
    const ui::UiTexts& es = ui::ui_texts(0);
    const ui::UiTexts& en = ui::ui_texts(1);
    ImportWindowModel model;
    // The button has its singular text for an empty list and for one file, and the text for
    // several from two files on. An empty list or a running import disables it.
    EXPECT_EQ(import_button_text(model, ImportPage::PinballX, es), "Importar");
    EXPECT_FALSE(import_button_enabled(model, ImportPage::PinballX, false));
    model.list(ImportPage::PinballX) = {"/a.xml"};
    EXPECT_EQ(import_button_text(model, ImportPage::PinballX, en), "Import");
    EXPECT_TRUE(import_button_enabled(model, ImportPage::PinballX, false));
    EXPECT_FALSE(import_button_enabled(model, ImportPage::PinballX, true));
    model.list(ImportPage::PinballX).push_back("/b.xml");
    EXPECT_EQ(import_button_text(model, ImportPage::PinballX, es), "Importar todos");

    db::testing::TempDir dir;
    const fs::path main_menu = dir.path() / "MAIN MENU.xml";
    // Three systems count here: MAME, SNES and NES. <gamer/> only begins like a game element, and
    // the <game inside the XML comment is not an element. The line endings are mixed and the last
    // entry shares its line with the closing tag.
    std::ofstream(main_menu) << "<menu>\n  <game name=\"MAME\"/>\r\n\t<game name=\"SNES\"/>\n<gamer/>\n<!-- <game -->\n"
                                "<game name=\"NES\"/></menu>";
    model.list(ImportPage::HyperSpin) = {main_menu.string()};
    // The main menu is recognised by its file name whatever the case of its letters, and only
    // while it is the single file listed. It stands for several systems, so one file already gives
    // the text for several; a lone SNES.xml below gives the singular.
    EXPECT_EQ(hyperspin_main_menu(model), main_menu.string());
    EXPECT_EQ(import_button_text(model, ImportPage::HyperSpin, es), "Importar todos");
    // None of the three has a list file beside it.
    auto summary = main_menu_summary(main_menu);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->systems, 3u);
    EXPECT_EQ(summary->without_list, (std::vector<std::string>{"MAME", "SNES", "NES"}));
    // A file that cannot be read gives no summary, which differs from a summary of zero systems.
    EXPECT_EQ(main_menu_summary(dir.path() / "gone.xml"), std::nullopt);
    // A Main Menu.xml among others is just one more file.
    model.list(ImportPage::HyperSpin).push_back("/x/SNES.xml");
    EXPECT_EQ(hyperspin_main_menu(model), std::nullopt);
    model.list(ImportPage::HyperSpin) = {"/x/SNES.xml"};
    EXPECT_EQ(import_button_text(model, ImportPage::HyperSpin, es), "Importar");
}

TEST(ImportWindowPage, BackCloseAndImport) {
    ImportWindowModel model;
    model.chooser_index = 3;
    model.page = ImportPage::HyperSpin;
    model.list(ImportPage::HyperSpin) = {"/a.xml", "/b.xml"};
    model.list(ImportPage::PinballX) = {"/p.xml"};

    // Going back empties the list of the page being left, not the others.
    page_back(model, ImportPage::HyperSpin);
    EXPECT_EQ(model.page, std::nullopt);
    EXPECT_TRUE(model.list(ImportPage::HyperSpin).empty());
    EXPECT_EQ(model.list(ImportPage::PinballX).size(), 1u);  // other pages keep theirs

    model.page = ImportPage::PinballX;
    // The disabled button is refused here too, not just in the drawing: the page stays open and
    // its file stays listed for the import below.
    EXPECT_EQ(page_import(model, ImportPage::PinballX, true).kind, Kind::None);  // disabled while importing
    EXPECT_EQ(model.page, ImportPage::PinballX);
    const auto action = page_import(model, ImportPage::PinballX, false);
    EXPECT_EQ(action.kind, Kind::StartImport);
    EXPECT_EQ(action.page, ImportPage::PinballX);
    // The action carries the files itself, because the model's list is already empty when the
    // caller gets it.
    EXPECT_EQ(action.files, std::vector<std::string>{"/p.xml"});
    EXPECT_TRUE(action.close);
    EXPECT_EQ(model.page, std::nullopt);
    EXPECT_TRUE(model.list(ImportPage::PinballX).empty());
    EXPECT_EQ(model.chooser_index, 3);  // the chooser's row is kept for the next opening

    model.page = ImportPage::LaunchBox;
    model.list(ImportPage::LaunchBox) = {"/l.xml"};
    EXPECT_TRUE(page_close(model, ImportPage::LaunchBox).close);
    EXPECT_EQ(model.page, std::nullopt);
    EXPECT_TRUE(model.list(ImportPage::LaunchBox).empty());

    // The chooser's Close keeps the lists.
    model.list(ImportPage::AttractMode) = {"/m.txt"};
    // Unlike Escape, which empties three of the lists, this row leaves them filled and only moves
    // the selection back to row 0.
    EXPECT_TRUE(run_chooser_row(model, kImportChooserClose, false).close);
    EXPECT_EQ(model.chooser_index, 0);
    EXPECT_EQ(model.list(ImportPage::AttractMode).size(), 1u);
}

TEST(ImportWindowPick, RequestsStartFoldersAndListEffects) {
    ImportWindowModel model;
    const std::optional<fs::path> exe = fs::path("/opt/vlm");
    // The start folder is the folder of the first listed file, else the program's folder, else
    // ".".
    EXPECT_EQ(hyperspin_dialog_start(model, exe), fs::path("/opt/vlm"));
    EXPECT_EQ(hyperspin_dialog_start(model, std::nullopt), fs::path("."));
    model.list(ImportPage::HyperSpin) = {"/hs/Databases/Main Menu/Main Menu.xml", "/other/x.xml"};
    EXPECT_EQ(hyperspin_dialog_start(model, exe), fs::path("/hs/Databases/Main Menu"));
    // A bare name has no folder part, so it falls back to the program's folder and not to an empty
    // path.
    model.list(ImportPage::HyperSpin) = {"bare.xml"};
    EXPECT_EQ(hyperspin_dialog_start(model, exe), fs::path("/opt/vlm"));

    const ui::UiTexts& english = ui::ui_texts(ui::kUiLanguageEnglish);
    // The main menu pick asks for one file and the Attract Mode pick for several. The Attract Mode
    // request leaves the start folder unset.
    const auto main_menu = pick_request(model, ImportPick::HyperSpinMainMenu, exe, english);
    EXPECT_EQ(main_menu.kind, DialogKind::OneFile);
    EXPECT_EQ(main_menu.title, "Select Main Menu.xml");
    EXPECT_EQ(main_menu.filter, (vlm::platform::FileFilter{"HyperSpin Main Menu", {"xml"}}));
    const auto attract = pick_request(model, ImportPick::AttractMode, exe, english);
    EXPECT_EQ(attract.title, "Select Attract Mode files (.txt)");
    EXPECT_EQ(pick_request(model, ImportPick::PinballX, exe, english).title, "Select PinballX list XML files");
    EXPECT_EQ(pick_request(model, ImportPick::HyperSpinSystems, exe, ui::ui_texts(ui::kUiLanguageSpanish)).title,
              "Seleccionar XML(s) de sistema HyperSpin");
    EXPECT_EQ(attract.kind, DialogKind::SeveralFiles);
    EXPECT_EQ(attract.filter, (vlm::platform::FileFilter{"Attract Mode", {"txt"}}));
    EXPECT_EQ(attract.start_folder, std::nullopt);

    // An Attract Mode pick replaces the list, so /old.txt goes. An empty answer is a cancelled
    // dialog and must leave the list as it was.
    model.list(ImportPage::AttractMode) = {"/old.txt"};
    apply_pick(model, ImportPick::AttractMode, {"/a.txt", "/b.txt"});
    EXPECT_EQ(model.list(ImportPage::AttractMode), (std::vector<std::string>{"/a.txt", "/b.txt"}));
    apply_pick(model, ImportPick::AttractMode, {});  // cancelled
    EXPECT_EQ(model.list(ImportPage::AttractMode).size(), 2u);
    // A PinballX pick adds to the list and skips what is already there: /p1 with /p2 and /p1
    // picked gives /p1, /p2.
    model.list(ImportPage::PinballX) = {"/p1.xml"};
    apply_pick(model, ImportPick::PinballX, {"/p2.xml", "/p1.xml"});
    EXPECT_EQ(model.list(ImportPage::PinballX), (std::vector<std::string>{"/p1.xml", "/p2.xml"}));
    // The main menu pick replaces the list, which still held bare.xml from above.
    apply_pick(model, ImportPick::HyperSpinMainMenu, {"/hs/Main Menu.xml"});
    EXPECT_EQ(model.list(ImportPage::HyperSpin), std::vector<std::string>{"/hs/Main Menu.xml"});
}

TEST(ImportWindowPick, TheConfirmingEnterNeverReachesTheWindow) {
    ImportWindowModel model;
    model.page = ImportPage::LaunchBox;
    FakeFileDialogs dialogs;
    dialogs.answer({"/lb/Arcade.xml"});
    ui::FrameInput input;
    // These events stand for input left over from the dialog. If the Enter or the button press
    // stayed in the input, the page could take it as a press of one of its own buttons.
    push_pointer_button(input, 1, true, 10, 10);
    push_key(input, "Enter", true, false, "\n");
    push_pointer_move(input, 5, 5);
    // The frame holds plain pointers to the dialogs and the input, so both must outlive the call.
    // The answer has to be queued before it.
    ui::DialogFrame frame{&dialogs, &input, nullptr, fs::path("/opt/vlm")};
    run_pick(model, ImportPick::LaunchBox, frame, ui::ui_texts(ui::kUiLanguageEnglish));
    EXPECT_EQ(model.list(ImportPage::LaunchBox), std::vector<std::string>{"/lb/Arcade.xml"});
    ASSERT_EQ(input.events().size(), 1u);  // only the pointer's move is left
    EXPECT_EQ(input.events()[0].kind, ui::InputEvent::Kind::PointerMove);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Select LaunchBox files (.xml)");
}

TEST(ImportWindowApp, PickersAnswerOverTheirChannelsAndTheWindowCloses) {
    DesktopApp app;
    // The dialogs and the counter are declared after app and so go out of scope before it; shared
    // ownership keeps them alive for as long as app's services refer to them.
    auto dialogs = std::make_shared<FakeFileDialogs>();
    app.services.file_dialogs = dialogs;
    auto wakes = std::make_shared<std::atomic<int>>(0);
    app.services.wake_frame = [wakes] { ++*wakes; };
    dialogs->answer({"/es/gamelist.xml"});
    app.show_import_databases = true;
    // Row 1 is the gamelist picker. Its action has close set, and applying the action is what
    // hides the window and creates the channel checked below.
    apply_import_window_action(app, run_chooser_row(app.import_window, 1, false));
    EXPECT_FALSE(app.show_import_databases);
    ASSERT_TRUE(app.gamelist_pick_rx);
    // The answer may come later than the call, so it is waited for, with a limit so that a lost
    // answer fails the test and does not hang it.
    auto answer = app.gamelist_pick_rx->recv_for(vlm::testing::kEventLimit);
    ASSERT_EQ(answer.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*answer.value, std::optional<std::string>("/es/gamelist.xml"));

    // Cancelled: one empty answer.
    apply_import_window_action(app, run_chooser_row(app.import_window, 2, false));
    ASSERT_TRUE(app.mdb_pick_rx);
    answer = app.mdb_pick_rx->recv_for(vlm::testing::kEventLimit);
    // Cancelling still sends a value, an empty optional. The receiver can tell it from a channel
    // that closed without an answer.
    ASSERT_EQ(answer.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*answer.value, std::nullopt);
    // Receiving an answer does not prove that its wake has been counted, so the test waits for two
    // wakes first. The exact comparison after it then catches an extra one counted by that time.
    vlm::testing::wait_until([&] { return *wakes >= 2; });
    EXPECT_EQ(*wakes, 2);  // each picker woke the frame once
    const auto requests = dialogs->taken();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, texts_of(app).dialog_select_gamelist);
    EXPECT_EQ(requests[0].filter, (vlm::platform::FileFilter{"EmulationStation gamelist", {"xml"}}));
    EXPECT_EQ(requests[1].title, "Velmora .mdb");
    EXPECT_EQ(requests[1].filter, (vlm::platform::FileFilter{"Velmora Database", {"mdb", "accdb"}}));
}

}  // namespace
}  // namespace vlm_desktop::app
