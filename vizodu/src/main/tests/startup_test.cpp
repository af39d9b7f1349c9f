// Start-up decisions: language, start script, RocketLauncher path and
// the user scripts' start.
#include <gtest/gtest.h>

#include "common/log.h"
#include "vizodu/src/main/startup.h"

using namespace vlm_vizodu::startup;
using vlm::platform::LocaleLanguage;

// Checks the decisions taken at start-up by calling the startup functions directly, with no App or
// window. Most tests compare returned values; the script tests go through launch_script, one
// reading the log of a failed start and one running a real shell. No state passes between the
// tests, so they can run in any order.
TEST(Startup, LanguageFromConfigurationOrLocale) {
    const struct {
        std::optional<std::string> configured;
        LocaleLanguage locale;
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
        EXPECT_EQ(got.language, c.language) << c.configured.value_or("<absent>");
        EXPECT_EQ(got.from_config, c.from_config);
    }
    // The names go the other way, from the language number back to its short form.
    EXPECT_EQ(language_name(0), "Es");
    EXPECT_EQ(language_name(5), "It");
}

TEST(Startup, StartScriptPrefersTheCabinetsOwn) {
    vlm_core::velmora::VelmoraConfig c;
    EXPECT_FALSE(choose_start_script(c));

    c.on_start_script_enabled = true;
    c.on_start_script = "/shared.sh";
    c.on_start_script_args = "-x";
    c.cabinet_on_start_script_enabled = true;  // enabled but empty: the shared one
    auto chosen = choose_start_script(c);
    // Stops the test here when nothing was chosen, as the next lines dereference the result.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->script, "/shared.sh");
    EXPECT_EQ(chosen->args, "-x");

    c.cabinet_on_start_script = "/cabinet.sh";
    EXPECT_EQ(choose_start_script(c)->script, "/cabinet.sh");

    // Both paths are still set, so the flags alone must turn the scripts off.
    c.cabinet_on_start_script_enabled = false;
    c.on_start_script_enabled = false;
    EXPECT_FALSE(choose_start_script(c));
}

TEST(Startup, RocketLauncherDefaultsBesideTheExecutable) {
    EXPECT_EQ(rocketlauncher_path(std::nullopt, "/opt/vlm"), "/opt/vlm/RocketLauncher/RocketLauncher.exe");
    EXPECT_EQ(rocketlauncher_path(std::filesystem::path("/rl/rl.sh"), "/opt/vlm"), "/rl/rl.sh");
}

TEST(Startup, ScriptArgumentsSplitOnBlanksAndQuotes) {
    EXPECT_EQ(split_arguments(""), std::vector<std::string>{});
    // A run of blanks, or one at either end, gives no empty arguments.
    EXPECT_EQ(split_arguments("  -a  b\tc "), (std::vector<std::string>{"-a", "b", "c"}));
    // Quotes keep the blank inside "My Games", and an empty pair still counts as an argument.
    EXPECT_EQ(split_arguments(R"(--dir "My Games" "")"), (std::vector<std::string>{"--dir", "My Games", ""}));
}

TEST(Startup, ScriptThatCannotStartIsLoggedAndGivesNothing) {
    // A missing file, a Windows path and an upper-case extension must all end the same way: no
    // process and one log line whose first field is the script.
    for (std::string script : {"/nonexistent/start.sh", "C:/scripts/start.bat", "start.AHK"}) {
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(launch_script(script, "a b")) << script;
        auto events = capture.sink().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "launch_script falló");
        EXPECT_EQ(events[0].fields[0].value, script);
    }
}

TEST(Startup, ScriptStartsWithItsArguments) {
    // The quotes make "exit 3" one argument. Split in two, sh would run a bare "exit" with 3 as
    // its $0 and end with code 0.
    auto process = launch_script("/bin/sh", "-c \"exit 3\"");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->wait().code, 3);
}

TEST(Startup, LoopFailureTextEndsWithTheError) {
    auto text = loop_failure_text("no GL");
    // rfind with position 0 can match at the start alone, so this tests the opening words.
    EXPECT_EQ(text.rfind("Velmora Vizodu no pudo inicializar la ventana.\n\nPosibles causas:\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("\n\nDetalle técnico: no GL"));
    // The opening holds three line breaks and the ending two, which leaves four for the causes
    // between them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}
