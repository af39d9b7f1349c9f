/*
 * Checks the file dialogs that run zenity as a child process, from both ends. The argument list
 * built from a request is compared directly, and whole dialogs are shown against a shell script in
 * tools/ of a temporary data folder. That script notes its arguments before it answers, so a test
 * writes the script, calls show() and then reads the record back. The parent window and PATH
 * belong to the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "common/fs.h"
#include "common/testing/wait.h"
#include "platform/file_dialog.h"

namespace fs = std::filesystem;
using namespace vlm::platform;

namespace {

// A file that cannot be opened reads as an empty string, so a script that did not run shows up as
// a failed comparison.
std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in zenity in the data folder's tools/: records its arguments
// one per line in brackets, then prints `answer` and exits with `code`.
struct StandInZenity {
    vlm::TempDir dir;
    fs::path record;

    // Members are set up in declaration order, so dir already holds the folder when record is
    // built from it; the parameter d has been moved from by then.
    explicit StandInZenity(vlm::TempDir d) : dir(std::move(d)), record(dir.path() / "args") {
        fs::create_directories(dir.path() / "tools");
    }
    void script(const std::string& answer, int code) {
        const fs::path tool = dir.path() / "tools" / "zenity";
        // The temporary stream closes at the end of this statement, so the script is whole on disk
        // before it is run. Printing through '%s' keeps a percent sign or backslash in the answer
        // as it is, but a single quote would end the shell's quoting.
        std::ofstream(tool) << "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '"
                            << record.string() << "'\nprintf '%s' '" << answer << "'\nexit " << code << "\n";
        fs::permissions(tool, fs::perms::owner_all);
    }
};

}  // namespace

TEST(ZenityFileDialogs, ArgumentsOfEachKindOfDialog) {
    struct Case {
        DialogRequest request;
        std::vector<std::string> args;
    };
    // A start folder gets one closing slash, added to "/roms" and not doubled on
    // "/data/Databases/", which tells a folder to open from a file name to offer.
    const Case cases[] = {
        {{DialogKind::Folder, "Seleccionar carpeta de ROMs", std::nullopt, fs::path("/roms")},
         {"--file-selection", "--title=Seleccionar carpeta de ROMs", "--directory", "--filename=/roms/"}},
        {{DialogKind::OneFile, "Choose database to repair", FileFilter{"SQLite database", {"sqlite", "db"}},
          fs::path("/data/Databases/")},
         {"--file-selection", "--title=Choose database to repair",
          "--file-filter=SQLite database | *.[sS][qQ][lL][iI][tT][eE] *.[dD][bB]", "--filename=/data/Databases/"}},
        {{DialogKind::SeveralFiles, "PinballX", FileFilter{"PinballX", {"xml"}}, std::nullopt},
         {"--file-selection", "--title=PinballX", "--multiple", "--separator=\n", "--file-filter=PinballX | *.[xX][mM][lL]"}},
        // A folder dialog takes no filter; an empty start folder is no start folder.
        {{DialogKind::Folder, "B2S", FileFilter{"x", {"y"}}, fs::path()}, {"--file-selection", "--title=B2S", "--directory"}},
    };
    for (const auto& c : cases) EXPECT_EQ(zenity_arguments(c.request), c.args) << c.request.title;
    // A letter becomes a bracket with both its cases, and a digit stays as it is. A star goes in
    // brackets too, so that it matches only a real star.
    EXPECT_EQ(case_free_glob("7z"), "*.7[zZ]");
    EXPECT_EQ(case_free_glob("a*b"), "*.[aA][*][bB]");
}

TEST(ZenityFileDialogs, RunsTheStandInAndReadsItsAnswerOrCancel) {
    auto dir = vlm::TempDir::create("zenity");
    ASSERT_TRUE(dir);
    StandInZenity zenity(std::move(*dir));
    ZenityFileDialogs dialogs(zenity.dir.path());

    zenity.script("/home/u/a b.xml\n/home/u/c.XML\n", 0);
    DialogRequest several{DialogKind::SeveralFiles, "Seleccionar XML(s) de lista PinballX",
                          FileFilter{"PinballX", {"xml"}}, fs::path("/home/u")};
    // The answer is split at newlines only: the space in "a b.xml" stays inside one path, and the
    // final newline adds no empty third one.
    EXPECT_EQ(dialogs.show(several), (std::vector<fs::path>{"/home/u/a b.xml", "/home/u/c.XML"}));
    // The separator argument is itself a newline, so its closing bracket lands on the next line of
    // the record.
    EXPECT_EQ(read_all(zenity.record),
              "[--file-selection]\n[--title=Seleccionar XML(s) de lista PinballX]\n[--multiple]\n[--separator=\n]\n"
              "[--file-filter=PinballX | *.[xX][mM][lL]]\n[--filename=/home/u/]\n");

    // One file asked for: one path, even if the tool printed more.
    zenity.script("/x/one.sqlite\n/x/two.sqlite\n", 0);
    EXPECT_EQ(dialogs.show({DialogKind::OneFile, "t", std::nullopt, std::nullopt}),
              std::vector<fs::path>{"/x/one.sqlite"});

    // Exit code 1 is a cancel; any other failure shows nothing either.
    for (int code : {1, 5}) {
        // The script prints a path even when it fails, so an empty result has to come from the
        // exit code.
        zenity.script("/ignored\n", code);
        EXPECT_TRUE(dialogs.show({DialogKind::Folder, "t", std::nullopt, std::nullopt}).empty()) << code;
    }
}

// A dialog is attached to the window it belongs to, and is listed as open
// while it waits for its answer (a click on that window raises it again).
TEST(ZenityFileDialogs, AttachedToTheParentWindowAndListedWhileOpen) {
    auto dir = vlm::TempDir::create("zenity-attach");
    ASSERT_TRUE(dir);
    const fs::path release = dir->path() / "release";
    fs::create_directories(dir->path() / "tools");
    const fs::path tool = dir->path() / "tools" / "zenity";
    // This script answers only once the release file exists, which holds the dialog open while the
    // test looks at the list of open ones.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << (dir->path() / "args").string()
                        << "'\nwhile [ ! -e '" << release.string() << "' ]; do sleep 0.02; done\necho /x/y.csv\n";
    fs::permissions(tool, fs::perms::owner_all);
    ZenityFileDialogs dialogs(dir->path());
    set_file_dialog_parent(0x2a00007);
    std::vector<fs::path> answer;
    // show() waits for the tool to end, so it runs on a thread of its own; answer is read only
    // after the join.
    std::thread shown([&] { answer = dialogs.show({DialogKind::SaveFile, "Save", std::nullopt, std::nullopt, "y.csv"}); });
    EXPECT_TRUE(vlm::testing::wait_until([] { return open_file_dialog_processes().size() == 1; }));
    // Opening the stream creates the file, and that alone ends the script's loop.
    std::ofstream(release) << "";
    shown.join();
    // Left set, the parent would still be there for the dialogs of later tests.
    set_file_dialog_parent(0);
    EXPECT_EQ(answer, std::vector<fs::path>{"/x/y.csv"});
    EXPECT_TRUE(open_file_dialog_processes().empty());
    // The window id is passed in decimal: 0x2a00007 is 42 * 1048576 + 7 = 44040199.
    EXPECT_NE(read_all(dir->path() / "args").find("[--attach=44040199]"), std::string::npos) << read_all(dir->path() / "args");
    EXPECT_EQ(zenity_arguments({DialogKind::OneFile, "t", std::nullopt, std::nullopt}, 7),
              (std::vector<std::string>{"--file-selection", "--title=t", "--attach=7"}));
}

TEST(ZenityFileDialogs, MissingToolIsACancel) {
    auto dir = vlm::TempDir::create("zenity-none");
    ASSERT_TRUE(dir);
    ZenityFileDialogs dialogs(dir->path());
    // PATH is searched too; only a data folder without tools and a PATH
    // without zenity gives "missing", so point PATH at nothing.
    const char* old = std::getenv("PATH");
    // Copied, because the text getenv points to may not outlive the setenv below.
    const std::string saved = old ? old : "";
    setenv("PATH", dir->path().c_str(), 1);
    const auto answer = dialogs.show({DialogKind::OneFile, "t", std::nullopt, std::nullopt});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(answer.empty());
}

TEST(SaveFileDialog, ArgumentsOfferTheNameInsideTheStartFolder) {
    struct Case {
        const char* what;
        DialogRequest request;
        std::vector<std::string> args;
    };
    const FileFilter csv{"CSV", {"csv"}};
    // Folder and name are joined with a slash, while a name without a folder gets none in front.
    // "../../etc/x.html" is cut to "x.html", so a suggested name cannot lead out of the start
    // folder.
    const Case cases[] = {
        {"no start folder: the name alone",
         {DialogKind::SaveFile, "Save CSV export", csv, std::nullopt, "systems.csv"},
         {"--file-selection", "--title=Save CSV export", "--save", "--confirm-overwrite",
          "--file-filter=CSV | *.[cC][sS][vV]", "--filename=systems.csv"}},
        {"start folder and name",
         {DialogKind::SaveFile, "Save", std::nullopt, fs::path("/home/u"), "sistemas.xlsx"},
         {"--file-selection", "--title=Save", "--save", "--confirm-overwrite", "--filename=/home/u/sistemas.xlsx"}},
        {"a name with folders keeps its last part only",
         {DialogKind::SaveFile, "Save", std::nullopt, std::nullopt, "../../etc/x.html"},
         {"--file-selection", "--title=Save", "--save", "--confirm-overwrite", "--filename=x.html"}},
        {"the other kinds ignore the name",
         {DialogKind::OneFile, "Open", std::nullopt, std::nullopt, "systems.csv"},
         {"--file-selection", "--title=Open"}},
    };
    for (const auto& c : cases) EXPECT_EQ(zenity_arguments(c.request), c.args) << c.what;
}

TEST(SaveFileDialog, StandInAnswersOnePathOrCancels) {
    auto dir = vlm::TempDir::create("zenity-save");
    ASSERT_TRUE(dir);
    StandInZenity zenity(std::move(*dir));
    ZenityFileDialogs dialogs(zenity.dir.path());
    const DialogRequest save{DialogKind::SaveFile, "Save HTML export", FileFilter{"HTML", {"html"}}, std::nullopt,
                             "systems.html"};
    zenity.script("/home/u/my list.html\n", 0);
    EXPECT_EQ(dialogs.show(save), std::vector<fs::path>{"/home/u/my list.html"});
    EXPECT_EQ(read_all(zenity.record),
              "[--file-selection]\n[--title=Save HTML export]\n[--save]\n[--confirm-overwrite]\n"
              "[--file-filter=HTML | *.[hH][tT][mM][lL]]\n[--filename=systems.html]\n");
    zenity.script("", 1);
    EXPECT_TRUE(dialogs.show(save).empty());
}
