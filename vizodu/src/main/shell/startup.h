#pragma once
// Pieces of the cabinet's start-up that decide something without touching
// the window: the interface language, the start script, the RocketLauncher
// path, the session date and the texts of the start-up error boxes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "platform/locale.h"
#include "vizodu/core/velmora.h"

namespace vlm_vizodu::startup {

inline constexpr std::string_view kWindowTitle = "Velmora Vizodu";
inline constexpr std::string_view kInstanceName = "VLMVizodu_SingleInstance_Mutex";
inline constexpr std::string_view kVersion = "1.0.16";

// Interface language numbers: 0 Es, 1 En, 2 Pt, 3 De, 4 Fr, 5 It.
std::string_view language_name(std::uint8_t language);

struct LanguageChoice {
    std::uint8_t language = 0;
    bool from_config = false;  // the log's source: "velmora.json" or "system"
};

// The configured `language` when present (even empty), else the user's
// locale (languages without an interface of their own give English).
LanguageChoice choose_language(const std::optional<std::string>& configured, vlm::platform::LocaleLanguage locale);

struct StartScript {
    std::string script;
    std::string args;
};

// The cabinet's own start script when enabled and set, else the shared one
// when enabled and set, else none.
std::optional<StartScript> choose_start_script(const vlm_core::velmora::VelmoraConfig& config);
// The same choice between the two close scripts.
std::optional<StartScript> choose_close_script(const vlm_core::velmora::VelmoraConfig& config);

// The RocketLauncher program: the configured one, else
// <exe folder>/RocketLauncher/RocketLauncher.exe.
std::filesystem::path rocketlauncher_path(const std::optional<std::filesystem::path>& resolved,
                                          const std::filesystem::path& exe_dir);

// Splits a script's argument text into arguments: white space separates,
// double quotes group (and are removed), so a quoted path keeps its spaces.
std::vector<std::string> split_arguments(std::string_view text);

// Starts a user script without waiting for it, by the rules both programs
// share (common/hook_script.h; the extension is compared exactly, so only
// the lower-case forms name a Windows script): executables and shell
// scripts run directly with the split arguments and the standard streams
// shared. A relative name is taken from `folder` (the program's folder),
// never looked up on PATH. Failures are logged ("launch_script falló") and
// give none.
std::optional<vlm::Process> launch_script(const std::string& script, const std::string& args,
                                          const std::filesystem::path& folder);

// Whole seconds since 1970 as a UTC calendar time "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_date_text(std::uint64_t unix_secs);

// The box shown when the window loop fails, and its caption.
std::string loop_failure_text(std::string_view error);
inline constexpr std::string_view kLoopFailureCaption = "Error al iniciar — OpenGL no compatible";

// The start-up diagnostic lines written right after the panic hook (build,
// diagnostics file, hook, banner, session time, environment, OS, memory).
void log_startup_diagnostics(const std::filesystem::path& swf_diag_path);

// The diagnostics file of the SWF player: vlm_swf_diag.txt in this
// process's private temporary folder (mode 0700); empty when that folder
// cannot be made.
std::filesystem::path swf_diag_path();

enum class DiagWrite {
    Truncate,        // a new session: the file starts empty
    Append,          // added to the file, made when missing
    AppendIfExists,  // added only to a file that is already there
};
// Writes lines to the diagnostics file, each stamped with one wall-clock
// reading in milliseconds. A link in the file's place is never followed;
// errors are ignored.
void write_diag(const std::filesystem::path& path, DiagWrite mode, const std::vector<std::string>& lines);

}  // namespace vlm_vizodu::startup
