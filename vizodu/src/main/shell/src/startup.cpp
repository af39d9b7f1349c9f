/*
 * Settles start-up choices from the configuration (language, start and close scripts, launcher
 * path), launches those scripts, and writes the diagnostics for the log and for a small side file.
 * The functions keep no state between calls: each works from its arguments and what it asks the
 * system. A script choice yields a path with its argument text, which launch_script splits into
 * words and hands to the hook script runner. The side file's path may be empty, and write_diag
 * then does nothing, so callers need no check of their own.
 */
#include "vizodu/src/main/shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/hook_script.h"
#include "common/log.h"
#include "platform/executable.h"
#include "platform/os_version.h"

namespace vlm_vizodu::startup {

namespace {
constexpr std::string_view kStartupTarget = "vlm_vizodu";

// A fixed ASCII set, independent of the locale; unlike std::isspace it is also well defined for
// the negative char values that UTF-8 bytes can have.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The cabinet pair wins only when it is both enabled and filled in. An enabled cabinet entry with
// an empty script falls through to the plain pair, and the arguments always come from the same
// pair as the script.
std::optional<StartScript> choose_script(bool cabinet_enabled, const std::string& cabinet_script,
                                         const std::string& cabinet_args, bool plain_enabled,
                                         const std::string& plain_script, const std::string& plain_args) {
    if (cabinet_enabled && !cabinet_script.empty()) return StartScript{cabinet_script, cabinet_args};
    if (plain_enabled && !plain_script.empty()) return StartScript{plain_script, plain_args};
    return std::nullopt;
}

}  // namespace

// Numbers past the table fall back to "Es", so 5 gives "It" and 6 gives "Es".
std::string_view language_name(std::uint8_t language) {
    static constexpr std::string_view names[] = {"Es", "En", "Pt", "De", "Fr", "It"};
    return language < 6 ? names[language] : "Es";
}

// The flag in the result tells a configured language (true) from one derived from the locale
// (false).
LanguageChoice choose_language(const std::optional<std::string>& configured, vlm::platform::LocaleLanguage locale) {
    if (configured) return {vlm_core::velmora::parse_language_code(*configured), true};
    return {vlm::platform::interface_language_number(locale), false};
}

std::optional<StartScript> choose_start_script(const vlm_core::velmora::VelmoraConfig& c) {
    return choose_script(c.cabinet_on_start_script_enabled, c.cabinet_on_start_script, c.cabinet_on_start_script_args,
                         c.on_start_script_enabled, c.on_start_script, c.on_start_script_args);
}

std::optional<StartScript> choose_close_script(const vlm_core::velmora::VelmoraConfig& c) {
    return choose_script(c.cabinet_on_close_script_enabled, c.cabinet_on_close_script, c.cabinet_on_close_script_args,
                         c.on_close_script_enabled, c.on_close_script, c.on_close_script_args);
}

// The fallback is only composed, not looked up on disk: the returned path may not exist.
std::filesystem::path rocketlauncher_path(const std::optional<std::filesystem::path>& resolved,
                                          const std::filesystem::path& exe_dir) {
    if (resolved) return *resolved;
    return exe_dir / "RocketLauncher" / "RocketLauncher.exe";
}

// Splits on blanks outside double quotes. Quotes are dropped and may sit inside a word, so a"b c"d
// gives the single argument ab cd. There is no escape for a quote, and an unclosed one runs to the
// end of the text.
std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool in_arg = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone opens an argument, so "" yields an empty one instead of vanishing.
            in_arg = true;
        } else if (!quoted && is_blank(c)) {
            if (in_arg) out.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (in_arg) out.push_back(std::move(current));
    return out;
}

// A failed launch is logged and comes back as nullopt, so the caller can carry on without the
// script.
std::optional<vlm::Process> launch_script(const std::string& script, const std::string& args,
                                          const std::filesystem::path& folder) {
    using namespace vlm::hook_script;
    // An empty folder is passed on as no folder at all, not as an empty path.
    const std::optional<std::filesystem::path> known = folder.empty() ? std::nullopt : std::optional(folder);
    auto process = start(plan(script, ExtensionCase::Exact, known, split_arguments(args)));
    if (process) return std::move(*process);
    vlm::log::warn(kStartupTarget, "launch_script falló", {{"script", script}, {"args", args}, {"error", process.error().chain()}});
    return std::nullopt;
}

// Integer arithmetic only, with no time zone or C library calendar state. For 951782400 the day
// count is 11016 and the result 2000-02-29T00:00:00Z.
std::string utc_date_text(std::uint64_t unix_secs) {
    // Civil date of a day count since 1970-01-01 (proleptic Gregorian).
    std::int64_t days = static_cast<std::int64_t>(unix_secs / 86400);
    std::uint64_t rest = unix_secs % 86400;
    // Moves day zero to 0000-03-01. With years starting in March the leap day comes last, so it
    // shifts no month's start; 11016 becomes 730484, which is era 4, day 146096 of its 400 years.
    days += 719468;
    std::int64_t era = days / 146097;
    std::int64_t doe = days - era * 146097;
    // The divisions take out the leap days before dividing by 365: here 145999 / 365 gives year
    // 399 of the era, and day 365 of that year.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a March-based year, so they belong to the next civil year: 1999
    // becomes 2000 in the example.
    if (month <= 2) ++year;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rest / 3600, rest / 60 % 60,
                       rest % 60);
}

std::string loop_failure_text(std::string_view error) {
    return fmt::format(
        "Velmora Vizodu no pudo inicializar la ventana.\n"
        "\n"
        "Posibles causas:\n"
        "• El hardware de video no soporta OpenGL 3.3\n"
        "(Intel HD 2000/3000 y anteriores no son compatibles;\n"
        "se requiere Intel HD 2500/4000 o superior, aprox. 2012+)\n"
        "• Driver de video desactualizado — actualizá los drivers\n"
        "• Pantalla no disponible o entorno sin aceleración gráfica\n"
        "\n"
        "Detalle técnico: {}",
        error);
}

std::filesystem::path swf_diag_path() {
    auto dir = vlm::process_temp_dir();
    if (!dir) return {};
    return *dir / "vlm_swf_diag.txt";
}

// Best effort: failures to open or write are dropped silently. The lines of one call share one
// timestamp.
void write_diag(const std::filesystem::path& path, DiagWrite mode, const std::vector<std::string>& lines) {
    if (path.empty()) return;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO without a reader.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode == DiagWrite::Truncate) flags |= O_CREAT | O_TRUNC;
    if (mode == DiagWrite::Append) flags |= O_CREAT | O_APPEND;
    // Without O_CREAT a missing file makes the open fail, so this mode adds to an existing file
    // but never starts one.
    if (mode == DiagWrite::AppendIfExists) flags |= O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        std::string text;
        for (const auto& line : lines) text += fmt::format("[{}ms] {}\n", stamp, line);
        const char* p = text.data();
        std::size_t left = text.size();
        // write may take only part of the text or be interrupted by a signal; the loop resumes
        // from the first unwritten byte.
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

void log_startup_diagnostics(const std::filesystem::path& diag_path) {
    using vlm::log::warn;
    warn(kStartupTarget,
         "=== VLM BUILD v210 — FIX pool bugs: OOM string específica, white tex protegida de pool, overlay "
         "bind_group_cache limpiado en remove ===");
    warn(kStartupTarget, "[diag] archivo de diagnóstico SWF: se escribe y se vuelca a disco antes y después de crear el "
                  "reproductor SWF offscreen",
         {{"path", diag_path.string()}});
    warn(kStartupTarget, "[diag] panic hook activo — vlm_theme y vlm_swf_runtime incluidos en el filtro del centinela");
    warn("vlm_user", fmt::format("=== Velmora Vizodu iniciando (v{}) ===", kVersion));

    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    std::uint64_t unix_secs = secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    warn(kStartupTarget, "[sesion] timestamp UTC de inicio (aproximado)",
         {{"utc", utc_date_text(unix_secs)}, {"unix_secs", unix_secs}});

    auto exe = vlm::platform::executable_path();
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    warn(kStartupTarget, "[sesion] entorno",
         {{"exe", exe ? exe->string() : std::string("<unknown>")}, {"cpu_count", cpus > 0 ? cpus : 0}});

    if (auto version = vlm::platform::windows_version()) {
        warn(kStartupTarget, "[sesion] OS Windows",
             {{"windows", fmt::format("{}.{}.{}", version->major, version->minor, version->build)}});
    } else {
        struct utsname u {};
        if (::uname(&u) == 0)
            warn(kStartupTarget, "[sesion] OS", {{"os", fmt::format("{} {} {}", u.sysname, u.release, u.machine)}});
    }

    struct sysinfo si {};
    if (::sysinfo(&si) == 0) {
        // sysinfo counts in blocks of mem_unit bytes; a zero unit is read as bytes.
        const std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        const std::uint64_t mb = 1048576;
        std::uint64_t total = si.totalram * unit;
        std::uint64_t avail = (si.freeram + si.bufferram) * unit;
        // MemAvailable is the better figure when the kernel reports it.
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        std::uint64_t kb = 0;
        std::string unit_text;
        // Reads triples of name, number and unit, and stops at the first that does not parse; the
        // sysinfo estimate then stands.
        while (meminfo >> key >> kb >> unit_text)
            if (key == "MemAvailable:") {
                avail = kb * 1024;
                break;
            }
        // The min keeps the unsigned subtraction from wrapping, and a zero total gives 0 instead
        // of a division by zero. A total of 16000 with 4000 available gives 75.
        std::uint64_t used_pct = total ? (total - std::min(avail, total)) * 100 / total : 0;
        warn(kStartupTarget, "[sesion] memoria del sistema",
             {{"ram_total_mb", total / mb},
              {"ram_avail_mb", avail / mb},
              {"ram_used_pct", used_pct},
              {"page_total_mb", si.totalswap * unit / mb},
              {"page_avail_mb", si.freeswap * unit / mb}});
    }
}

}  // namespace vlm_vizodu::startup
