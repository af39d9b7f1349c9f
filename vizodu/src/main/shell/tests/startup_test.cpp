// Start-up decisions: language, start script, RocketLauncher path and
// the user scripts' start.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/os_version.h"
#include "vizodu/src/main/shell/startup.h"

using namespace vlm_vizodu::startup;
using vlm::platform::LocaleLanguage;

TEST(Startup, LanguageFromConfigurationOrLocale) {
    const struct {
        // An absent value leaves the choice to the locale, while a present one decides alone, even
        // when it is empty. Case and region do not matter: "EN" gives 1 and "es-ES" gives 0.
        std::optional<std::string> configured;
        LocaleLanguage locale;
        // The numbers seen here are 0 for Spanish, 1 for English, 3 for German and 5 for Italian.
        std::uint8_t language;
        bool from_config;
    } cases[] = {
        {std::nullopt, LocaleLanguage::Polish, 1, false},  // Polish users get English
        {std::nullopt, LocaleLanguage::German, 3, false},
        {std::nullopt, LocaleLanguage::Spanish, 0, false},
        {std::nullopt, LocaleLanguage::Other, 1, false},
        {std::string(""), LocaleLanguage::German, 0, true},  // present but empty: Spanish
        {std::string("EN"), LocaleLanguage::Spanish, 1, true},
        {std::string("es-ES"), LocaleLanguage::English, 0, true},
        {std::string("it"), LocaleLanguage::English, 5, true},
    };
    for (const auto& c : cases) {
        auto got = choose_language(c.configured, c.locale);
        // A failure prints <absent> for a missing value, which keeps it apart from the empty
        // string in another row.
        EXPECT_EQ(got.language, c.language) << c.configured.value_or("<absent>");
        EXPECT_EQ(got.from_config, c.from_config);
    }
    EXPECT_EQ(language_name(0), "Es");
    EXPECT_EQ(language_name(5), "It");
}

TEST(Startup, StartScriptPrefersTheCabinetsOwn) {
    vlm_core::velmora::VelmoraConfig c;
    // With a default configuration neither script is switched on, so nothing is chosen.
    EXPECT_FALSE(choose_start_script(c));

    c.on_start_script_enabled = true;
    c.on_start_script = "/shared.sh";
    c.on_start_script_args = "-x";
    c.cabinet_on_start_script_enabled = true;  // enabled but empty: the shared one
    auto chosen = choose_start_script(c);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->script, "/shared.sh");
    EXPECT_EQ(chosen->args, "-x");

    c.cabinet_on_start_script = "/cabinet.sh";
    // Both scripts are now enabled and filled in, and the cabinet's wins.
    EXPECT_EQ(choose_start_script(c)->script, "/cabinet.sh");

    // Both paths are still filled in, so this shows that the switches decide and that a path alone
    // starts nothing.
    c.cabinet_on_start_script_enabled = false;
    c.on_start_script_enabled = false;
    EXPECT_FALSE(choose_start_script(c));
}

TEST(Startup, CloseScriptPrefersTheCabinetsOwnToo) {
    vlm_core::velmora::VelmoraConfig c;
    c.on_close_script_enabled = c.cabinet_on_close_script_enabled = true;
    c.on_close_script = "/shared.sh";
    // The cabinet has arguments but no script yet. Only the script's own text counts as filled in,
    // so these arguments do not stop the fall back to the shared script.
    c.cabinet_on_close_script_args = "-unused";
    EXPECT_EQ(choose_close_script(c)->script, "/shared.sh");  // the cabinet's is empty
    c.cabinet_on_close_script = "/cabinet.sh";
    EXPECT_EQ(choose_close_script(c)->script, "/cabinet.sh");
    // The arguments come from the same source as the chosen script, so the cabinet's are used once
    // its script is.
    EXPECT_EQ(choose_close_script(c)->args, "-unused");
    c.cabinet_on_close_script_enabled = c.on_close_script_enabled = false;
    EXPECT_FALSE(choose_close_script(c));
    c.on_start_script_enabled = true;  // the start keys play no part
    c.on_start_script = "/start.sh";
    EXPECT_FALSE(choose_close_script(c));
}

TEST(Startup, RocketLauncherDefaultsBesideTheExecutable) {
    // Without a configured path the default is built below the program's folder. A configured one,
    // as in the next check, is used as it stands and the folder plays no part.
    EXPECT_EQ(rocketlauncher_path(std::nullopt, "/opt/vlm"), "/opt/vlm/RocketLauncher/RocketLauncher.exe");
    EXPECT_EQ(rocketlauncher_path(std::filesystem::path("/rl/rl.sh"), "/opt/vlm"), "/rl/rl.sh");
}

TEST(Startup, ScriptArgumentsSplitOnBlanksAndQuotes) {
    EXPECT_EQ(split_arguments(""), std::vector<std::string>{});
    // Spaces, tabs, line ends, vertical tabs and form feeds all separate arguments. Runs of them,
    // and those at either end, add no empty arguments, so this text gives exactly four.
    EXPECT_EQ(split_arguments("  -a  b\tc\r\n\v\fd "), (std::vector<std::string>{"-a", "b", "c", "d"}));
    // Quotes keep the blank inside "My Games" and are then dropped. An empty pair still counts as
    // an argument, which is the one way here to pass an empty string.
    EXPECT_EQ(split_arguments(R"(--dir "My Games" "")"), (std::vector<std::string>{"--dir", "My Games", ""}));
}

TEST(Startup, ScriptThatCannotStartIsLoggedAndGivesNothing) {
    // A path that does not exist, a batch file and an upper-case script extension must all fail in
    // the same way.
    for (std::string script : {"/nonexistent/start.sh", "C:/scripts/start.bat", "start.AHK"}) {
        // A new capture for each script keeps the count below at one event per failed start.
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(launch_script(script, "a b", "/nonexistent")) << script;
        auto events = capture.sink().events();
        // This has to be an assertion that stops the test, because the next lines read the first
        // event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "launch_script falló");
        EXPECT_EQ(events[0].fields[0].value, script);
    }
}

TEST(Startup, ScriptStartsWithItsArguments) {
    // The quotes keep "exit 3" together as one argument. Split in two, the shell would run a bare
    // exit with 3 as its name and return 0, so the code 3 proves the grouping.
    auto process = launch_script("/bin/sh", "-c \"exit 3\"", "/nonexistent");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->wait().code, 3);
}

TEST(Startup, ScriptNamesAreTakenFromTheProgramsFolderNeverFromPath) {
    namespace fs = std::filesystem;
    auto dir = vlm::TempDir::create("scripts").value();
    const fs::path program = dir.path() / "program", on_path = dir.path() / "bin";
    // Each copy of the script writes where it lives into the file it is given.
    auto script = [](const fs::path& p, std::string_view who) {
        fs::create_directories(p.parent_path());
        // The mode makes the file executable, without which it could not be started directly.
        ASSERT_TRUE(vlm::write_file_atomic(p, fmt::format("#!/bin/sh\necho {} > \"$1\"\n", who), {.mode = 0755}));
    };
    script(program / "marker.sh", "beside");
    script(program / "sub" / "marker.sh", "sub");
    script(on_path / "marker.sh", "path");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once the variable is changed.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (on_path.string() + ":" + old_path).c_str(), 1);

    const fs::path out = dir.path() / "out.txt";
    // Starts the named script and returns what it wrote, or a marker text that tells a failed
    // start from a script that ran without output.
    auto ran = [&](const std::string& name) -> std::string {
        // The output of an earlier run is removed first, so it cannot be taken for this one's.
        // Removing a file that is not there is no error.
        fs::remove(out);
        // The path is quoted because the arguments are split on blanks, and a temporary folder may
        // have one in its name.
        auto p = launch_script(name, "\"" + out.string() + "\"", program);
        if (!p) return "<not started>";
        // The script runs in its own process, so the file is complete only after this wait.
        p->wait();
        return vlm::read_file(out).value_or("<no output>");
    };
    EXPECT_EQ(ran("marker.sh"), "beside\n");
    // A name with a folder in it is also looked up from the program's folder.
    EXPECT_EQ(ran("sub/marker.sh"), "sub\n");
    // With this copy gone, the only script of that plain name is the one in the folder on PATH.
    fs::remove(program / "marker.sh");
    {
        vlm::log::ScopedCapture capture;
        EXPECT_EQ(ran("marker.sh"), "<not started>");  // not the one on PATH
        EXPECT_TRUE(capture.sink().contains("launch_script falló"));
    }
    ::setenv("PATH", old_path.c_str(), 1);
}

TEST(Startup, DiagnosticsFileIsPrivateAndNeverFollowsALink) {
    namespace fs = std::filesystem;
    const fs::path diag = swf_diag_path();
    ASSERT_FALSE(diag.empty());
    EXPECT_EQ(diag.filename(), "vlm_swf_diag.txt");
    EXPECT_EQ(diag.parent_path(), vlm::process_temp_dir().value());
    // The mask keeps just the ordinary permission bits. They must be exactly read, write and enter
    // for the owner, with none for the group or others.
    EXPECT_EQ(fs::status(diag.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // This mode writes only to a file that is already there, so it must not create one.
    write_diag(diag, DiagWrite::AppendIfExists, {"nothing yet"});
    EXPECT_FALSE(fs::exists(diag));
    write_diag(diag, DiagWrite::Truncate, {"one"});
    // Truncate created the file with one line, and this adds two more, which gives the three line
    // ends counted below.
    write_diag(diag, DiagWrite::Append, {"two", "three"});
    const std::string text = vlm::read_file(diag).value();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("ms] three\n"), std::string::npos) << text;

    // A link planted in the file's place: its target is left untouched.
    auto elsewhere = vlm::TempDir::create("victim").value();
    const fs::path victim = elsewhere.path() / "victim.txt";
    ASSERT_TRUE(vlm::write_file_atomic(victim, "precious"));
    // The real file has to go first, because a link cannot be created where a file exists.
    fs::remove(diag);
    fs::create_symlink(victim, diag);
    // All three modes are tried, since each could open the file in its own way.
    for (auto mode : {DiagWrite::Truncate, DiagWrite::Append, DiagWrite::AppendIfExists})
        write_diag(diag, mode, {"overwrite"});
    EXPECT_EQ(vlm::read_file(victim).value(), "precious");
    // This removes the link itself and not the file it points to.
    fs::remove(diag);
}

TEST(Startup, LoopFailureTextEndsWithTheError) {
    auto text = loop_failure_text("no GL");
    // A search from the end that is limited to position 0 can match only at the start, so the
    // result 0 means that the text begins with these words.
    EXPECT_EQ(text.rfind("Velmora Vizodu no pudo inicializar la ventana.\n\nPosibles causas:\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("\n\nDetalle técnico: no GL"));
    // The opening words hold three line ends and the closing ones two, so the list of causes
    // between them has the other four.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

TEST(Startup, WindowsVersionMessageInSevenLanguages) {
    // Polish has its own text here, although choose_language gives Polish users the English
    // interface. Other stands for the remaining languages and reads English.
    const struct {
        LocaleLanguage language;
        std::string_view text, caption;
    } cases[] = {
        {LocaleLanguage::German,
         "Velmora Vizodu erfordert Windows 10 oder höher (64 Bit).\nDiese Version des Betriebssystems wird nicht "
         "unterstützt.",
         "Inkompatible Windows-Version"},
        {LocaleLanguage::Spanish,
         "Velmora Vizodu requiere Windows 10 o superior (64 bits).\nEsta versión del sistema operativo no está "
         "soportada.",
         "Versión de Windows no compatible"},
        {LocaleLanguage::French,
         "Velmora Vizodu nécessite Windows 10 ou supérieur (64 bits).\nCette version du système d'exploitation n'est "
         "pas prise en charge.",
         "Version de Windows incompatible"},
        {LocaleLanguage::Italian,
         "Velmora Vizodu richiede Windows 10 o superiore (64 bit).\nQuesta versione del sistema operativo non è "
         "supportata.",
         "Versione di Windows non compatibile"},
        {LocaleLanguage::Polish,
         "Velmora Vizodu wymaga systemu Windows 10 lub nowszego (64 bity).\nTa wersja systemu operacyjnego nie jest "
         "obsługiwana.",
         "Niezgodna wersja systemu Windows"},
        {LocaleLanguage::Portuguese,
         "Velmora Vizodu requer Windows 10 ou superior (64 bits).\nEsta versão do sistema operacional não é "
         "suportada.",
         "Versão do Windows incompatível"},
        {LocaleLanguage::Other,
         "Velmora Vizodu requires Windows 10 or later (64-bit).\nThis version of the operating system is not "
         "supported.",
         "Incompatible Windows version"},
    };
    for (const auto& c : cases) {
        auto message = vlm::platform::unsupported_os_message(kWindowTitle, c.language);
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.caption, c.caption);
    }
    // Windows 8.1 is refused, 10 passes; an unknown version (Linux) passes.
    EXPECT_FALSE(vlm::platform::os_check_passes(vlm::platform::OsVersion{6, 3, 9600}));
    EXPECT_TRUE(vlm::platform::os_check_passes(vlm::platform::OsVersion{10, 0, 19045}));
    // No version at all counts as a pass, so a system that reports none is not refused.
    EXPECT_TRUE(vlm::platform::os_check_passes(std::nullopt));
}
