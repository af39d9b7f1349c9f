#pragma once
// What the cabinet's program tests share: starting a copy of the cabinet,
// pressing its keys as a person does, reading its screenshots and the X
// server's screen, and waiting until the screen shows what the last key
// led to. Header only.
#include <sys/types.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/program_files.h"
#include "tests/support/child_processes.h"
// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vlm_programs_test {

// The environment every started cabinet gets: its own runtime folder, no
// sound device, the test's X server, and no leak report at its exit
// unless the run asks for one.
inline std::vector<std::pair<std::string, std::string>> cabinet_environment(const std::filesystem::path& runtime,
                                                                            const std::string& display) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_RUNTIME_DIR", runtime.string()}, {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", display}};
    if (!std::getenv("LSAN_OPTIONS")) env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    return env;
}

// A cabinet copied into `folder`, started there with the environment
// above: its standard output dropped, its standard error kept.
inline vlm::ProcessOptions cabinet_options(const std::filesystem::path& folder, const std::filesystem::path& runtime,
                                           const std::string& display) {
    vlm::ProcessOptions o;
    o.argv = {(folder / "vlm_vizodu").string()};
    o.cwd = folder;
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::capture;
    o.env = cabinet_environment(runtime, display);
    return o;
}

// The demo's stand-in for RocketLauncher in a cabinet's folder, as
// scripts/demo.sh puts it there.
inline void install_launcher(const std::filesystem::path& folder) {
    const std::filesystem::path launcher = folder / "RocketLauncher" / "RocketLauncher.exe";
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(std::filesystem::path(VLM_SOURCE_DIR) / "scripts/demo/rocketlauncher-standin.sh", launcher);
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// A polite stop: the orderly exit, code 0.
inline void stop_cabinet(vlm::Process& process) {
    process.signal(SIGTERM);
    auto ended = process.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << process.stderr_text();
}

// When the test last started a cabinet or let a key go: the screen the
// cabinet reports at rest after that moment is the one the input led to.
inline std::chrono::system_clock::time_point& last_input_at() {
    static std::chrono::system_clock::time_point at{};
    return at;
}
inline void note_input() { last_input_at() = std::chrono::system_clock::now(); }

// A press held like a person's press.
inline void press(vlm::platform::InputInjector& keys, std::uint32_t keysym,
                  std::chrono::milliseconds held = std::chrono::milliseconds(250)) {
    ASSERT_TRUE(keys.key(keysym, true).ok());
    std::this_thread::sleep_for(held);
    note_input();
    ASSERT_TRUE(keys.key(keysym, false).ok());
}

// A moment as the cabinet's log stamps its lines ("2026-01-02T03:04:05.678901Z"),
// so that stamps compare as text.
inline std::string log_stamp(std::chrono::system_clock::time_point at) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%06lldZ", static_cast<long long>(micros % 1'000'000));
    return text;
}

// Whether the cabinet's log says its screen came to rest (its menus slid
// and faded, its wheel still, nothing on its way) at or after `since`.
inline bool rest_reported_since(const std::filesystem::path& log, std::chrono::system_clock::time_point since) {
    static constexpr std::string_view kRest = "[frame] en reposo";
    const std::string stamp = log_stamp(since);
    const std::string text = vlm_programs_test::read_all(log);
    // Lines come in time order: the last such line tells.
    const auto at = text.rfind(kRest);
    if (at == std::string::npos) return false;
    const auto newline = text.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return text.compare(begin, stamp.size(), stamp) >= 0;
}

// A picture as 0xRRGGBB pixels, row after row.
struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned> rgb;
    unsigned at(double fx, double fy) const {
        return rgb[std::size_t(int(h * fy)) * std::size_t(w) + std::size_t(int(w * fx))];
    }
    std::size_t count(const std::function<bool(unsigned)>& want) const {
        return std::size_t(std::count_if(rgb.begin(), rgb.end(), want));
    }
    bool operator==(const Shot&) const = default;
};

// A PNG the cabinet wrote; kept in $VLM_TEST_SHOT_DIR when it is set, as
// `keep_as`.png (by default named after the folder it was written in).
inline std::optional<Shot> load_shot(const std::filesystem::path& path, std::string keep_as = {}) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return std::nullopt;
    Shot s{w, h, {}};
    for (int i = 0; i < w * h; ++i)
        s.rgb.push_back(unsigned(data[i * 3]) << 16 | unsigned(data[i * 3 + 1]) << 8 | data[i * 3 + 2]);
    stbi_image_free(data);
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) {
        if (keep_as.empty()) keep_as = path.parent_path().filename().string();
        std::filesystem::copy_file(path, std::filesystem::path(keep) / (keep_as + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return s;
}

// What the X server shows on its screen (the root window's pixels).
inline std::optional<Shot> grab_screen(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, root, &attributes);
    XImage* image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    std::optional<Shot> shot;
    if (image) {
        shot = Shot{attributes.width, attributes.height, {}};
        shot->rgb.reserve(std::size_t(attributes.width) * std::size_t(attributes.height));
        for (int y = 0; y < attributes.height; ++y)
            for (int px = 0; px < attributes.width; ++px)
                shot->rgb.push_back(unsigned(XGetPixel(image, px, y)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return shot;
}

// The processor time a process and all its threads have used, in clock
// ticks; -1 once it has gone.
inline long processor_ticks(pid_t pid) {
    const auto stat = vlm_testing::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return -1;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state, then ten fields, then user and system time.
    std::istringstream rest(stat->substr(close + 1));
    std::string field;
    long user = 0, system = 0;
    for (int i = 0; i < 11 && rest >> field; ++i) {
    }
    if (!(rest >> user >> system)) return -1;
    return user + system;
}

// When a picture counts as settled. The cabinet draws frames all the time
// it runs, and some of what it shows moves on its own (the side menu's
// lit edges run round it): the picture has settled once no pixel changed
// over the last `window` that had not changed earlier as well (in the
// `history` before it, at least a window of it), while the cabinet worked
// all along (so a pause of a busy machine, which draws nothing, is not
// taken for the end of what its last input led to). A change that lasts
// less than a window is over by then.
struct Stillness {
    std::chrono::milliseconds window{400};
    std::chrono::milliseconds history{4000};
    // Clock ticks (hundredths of a second) of work in the last window: a
    // frame takes about one, and a loaded machine leaves the cabinet a few.
    long ticks = 2;
    // Pixels that may change anew all the same: figures that the screen
    // keeps updating (the debug overlay's frame times).
    std::size_t tolerance = 0;
    // The cabinet's log: when given, the screen is looked at only once the
    // cabinet has said that what the last input led to is at rest (a
    // machine too busy to draw can leave a half-open menu still for long).
    std::filesystem::path log;
};

// Grabs the screen until it has settled while the cabinet `pid` worked
// (and, with `unlike`, differs from that picture apart from what moves on
// its own); the settled picture, or nothing when `limit` passes first.
inline std::optional<Shot> wait_for_still_screen(const std::string& display, pid_t pid, const Shot* unlike = nullptr,
                                                 Stillness rule = {},
                                                 std::chrono::milliseconds limit = vlm::testing::kEventLimit) {
    using Clock = std::chrono::steady_clock;
    struct Step {
        Clock::time_point at;
        long ticks;
        std::vector<std::uint32_t> changed;  // pixels unlike the grab before
    };
    std::vector<Step> steps;
    const auto asked = Clock::now();
    if (!rule.log.empty() &&
        !vlm::testing::wait_until(
            [&] { return processor_ticks(pid) < 0 || rest_reported_since(rule.log, last_input_at()); }, limit,
            std::chrono::milliseconds(20)))
        return std::nullopt;
    limit -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::optional<Shot> last = grab_screen(display), settled;
    const auto began = Clock::now();
    steps.push_back({began, processor_ticks(pid), {}});
    std::vector<bool> moving;
    vlm::testing::wait_until(
        [&] {
            std::optional<Shot> now = grab_screen(display);
            const long ticks = processor_ticks(pid);
            if (ticks < 0) return true;  // the cabinet has gone: nothing more will be drawn
            if (!now || !last || now->rgb.size() != last->rgb.size()) {
                last = std::move(now);
                steps.clear();
                steps.push_back({Clock::now(), ticks, {}});
                return false;
            }
            Step step{Clock::now(), ticks, {}};
            for (std::size_t i = 0; i < now->rgb.size(); ++i)
                if (now->rgb[i] != last->rgb[i]) step.changed.push_back(std::uint32_t(i));
            steps.push_back(std::move(step));
            last = now;
            const auto at = steps.back().at;
            while (steps.size() > 1 && at - steps[1].at >= rule.history + rule.window) steps.erase(steps.begin());
            if (at - steps.front().at < 2 * rule.window) return false;
            // The pixels that changed before the last window, then whether
            // that window changed any other.
            moving.assign(now->rgb.size(), false);
            std::size_t later = 0;
            for (std::size_t s = 1; s < steps.size(); ++s) {
                if (at - steps[s].at < rule.window) {
                    if (!later) later = s;
                    continue;
                }
                for (auto i : steps[s].changed) moving[i] = true;
            }
            if (!later || steps.back().ticks - steps[later - 1].ticks < rule.ticks) return false;
            std::size_t anew = 0;
            for (std::size_t s = later; s < steps.size(); ++s)
                for (auto i : steps[s].changed)
                    if (!moving[i]) {
                        moving[i] = true;
                        if (++anew > rule.tolerance) return false;
                    }
            if (unlike) {
                if (unlike->rgb.size() != now->rgb.size()) return true;
                for (std::size_t s = later; s < steps.size(); ++s)
                    for (auto i : steps[s].changed) moving[i] = true;
                std::size_t differing = 0;
                for (std::size_t i = 0; i < now->rgb.size() && differing <= rule.tolerance; ++i)
                    differing += !moving[i] && now->rgb[i] != unlike->rgb[i];
                if (differing <= rule.tolerance) return false;
            }
            settled = std::move(now);
            return true;
        },
        limit, std::chrono::milliseconds(40));
    if (!settled && processor_ticks(pid) < 0) settled = last;
    return settled;
}

}  // namespace vlm_programs_test
