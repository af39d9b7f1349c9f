// Starts vlm_vizodu and vlm_desktop as child processes under the test display
// and checks what they leave behind.
#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <elf.h>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/process.h"
#include "platform/display.h"
#include "platform/single_instance.h"
#include "tests/programs/quick_png.h"

namespace fs = std::filesystem;

namespace {

struct Program {
    const char* name;
    const char* instance_name;
    int width;
    int height;
};

const Program kPrograms[] = {
    {"vlm_vizodu", "VLMVizodu_SingleInstance_Mutex", 1024, 768},
    {"vlm_desktop", "Velmora_SingleInstance_Mutex", 0, 0},  // maximised: the whole screen here
};

fs::path program_path(const Program& p) { return fs::path(VLM_BINARY_DIR) / "bin" / p.name; }

// The program to start. A program's data folder is its own folder, so it
// runs as a copy inside `dir` (never in the build's folder, where what it
// writes would be there for the next test); the cabinet with a windowed
// configuration of its size.
fs::path launch_path(const Program& p, const fs::path& dir) {
    auto exe = dir / p.name;
    fs::copy_file(program_path(p), exe, fs::copy_options::overwrite_existing);
    if (std::string(p.name) != "vlm_vizodu") return exe;
    std::ofstream(dir / "velmora.json") << "{\"vlm_fullscreen\": false, \"vlm_width\": " << p.width
                                        << ", \"vlm_height\": " << p.height << "}";
    return exe;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-programs-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Outcome {
    int exit_code = -1;  // -1: killed, or did not start or end
    std::string err;
};

// Runs a program with extra environment variables (an empty value removes
// one) and a bounded wait.
Outcome run_program(const fs::path& exe, const std::map<std::string, std::string>& vars, const fs::path& work) {
    vlm::ProcessOptions options;
    options.argv = {exe.string()};
    options.cwd = work;
    options.out = vlm::Stdio::discard;
    // Sanitizer builds run without leak checks in the programs unless the
    // caller gives LeakSanitizer its options (scripts/test.sh names the
    // suppressions for the system libraries); memory errors are still caught.
    if (!std::getenv("LSAN_OPTIONS")) options.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    for (const auto& [k, v] : vars) {
        if (v.empty()) options.env_remove.push_back(k);
        else options.env.emplace_back(k, v);
    }
    Outcome out;
    auto ran = vlm::run_capture(options, std::chrono::seconds(60));
    if (!ran) {
        out.err = ran.error().chain();
        return out;
    }
    out.exit_code = ran->status.code;
    out.err = ran->err;
    return out;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

bool load_png(const fs::path& path, Image& image) {
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &n, 4);
    if (!data) return false;
    image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return true;
}

std::set<std::uint32_t> colours(const Image& image) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        seen.insert(std::uint32_t{image.rgba[i]} << 24 | std::uint32_t{image.rgba[i + 1]} << 16 |
                    std::uint32_t{image.rgba[i + 2]} << 8 | image.rgba[i + 3]);
    return seen;
}

// The libraries an executable is linked with (its DT_NEEDED entries), read
// from its dynamic section; empty when the file is no 64-bit ELF.
std::vector<std::string> needed_libraries(const fs::path& exe) {
    std::ifstream in(exe, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset ? bytes.data() + offset : nullptr;
    };
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(at(0, sizeof(Elf64_Ehdr)));
    if (!eh || std::string_view(bytes.data(), 4) != ELFMAG || eh->e_ident[EI_CLASS] != ELFCLASS64) return {};
    const auto* sections =
        reinterpret_cast<const Elf64_Shdr*>(at(eh->e_shoff, std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr)));
    if (!sections) return {};
    std::vector<std::string> names;
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr& dyn = sections[i];
        if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= eh->e_shnum) continue;
        const Elf64_Shdr& str = sections[dyn.sh_link];
        const auto* entries = reinterpret_cast<const Elf64_Dyn*>(at(dyn.sh_offset, dyn.sh_size));
        const char* strings = at(str.sh_offset, str.sh_size);
        if (!entries || !strings) return {};
        for (std::uint64_t e = 0; e < dyn.sh_size / sizeof(Elf64_Dyn) && entries[e].d_tag != DT_NULL; ++e)
            if (entries[e].d_tag == DT_NEEDED && entries[e].d_un.d_val < str.sh_size)
                names.emplace_back(strings + entries[e].d_un.d_val);
    }
    return names;
}

}  // namespace

// The pictures the tests keep of the screen read back as they were
// grabbed, the last row and column too.
TEST(Programs, AKeptScreenPictureReadsBackPixelForPixel) {
    const TempDir dir;
    constexpr int w = 5, h = 3;
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {std::uint8_t(i * 17), std::uint8_t(255 - i), std::uint8_t(i * 3), 255});
    const fs::path png = dir.path() / "grab.png";
    ASSERT_TRUE(vlm_programs_test::write_quick_png(png, w, h, rgba));
    int rw = 0, rh = 0, n = 0;
    unsigned char* back = stbi_load(png.c_str(), &rw, &rh, &n, 4);
    ASSERT_NE(back, nullptr) << stbi_failure_reason();
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + rgba.size()), rgba);
    stbi_image_free(back);
    EXPECT_FALSE(vlm_programs_test::write_quick_png(png, w, h + 1, rgba)) << "a picture shorter than its size";
}

TEST(Programs, DrawFramesAndLeaveWithScreenshot) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        auto shot = dir.path() / "shot.png";
        auto outcome = run_program(launch_path(program, dir.path()),
                                   {{"VLM_EXIT_AFTER_FRAMES", "5"},
                                    {"VLM_SCREENSHOT", shot.string()},
                                    {"XDG_RUNTIME_DIR", dir.path().string()},
                                    {"SDL_AUDIODRIVER", "dummy"}},
                                   dir.path());
        ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
        Image image;
        ASSERT_TRUE(load_png(shot, image)) << "no readable " << shot;
        if (program.width > 0) {
            EXPECT_EQ(image.width, program.width);
            EXPECT_EQ(image.height, program.height);
        } else {
            // No window manager runs here: the maximised window took the
            // screen's size itself.
            auto displays = vlm::platform::make_x11_display_control();
            auto monitors = displays->monitor_records();
            ASSERT_TRUE(monitors && !monitors->empty());
            EXPECT_EQ(image.width, monitors->front().width);
            EXPECT_EQ(image.height, monitors->front().height);
        }
        auto seen = colours(image);
        if (std::string(program.name) == "vlm_vizodu") {
            // An empty folder has no databases: the no-databases screen,
            // black with the logo and its lines over it.
            EXPECT_GT(seen.size(), 1u);
            EXPECT_TRUE(seen.contains(0x000000ffu));
            EXPECT_EQ(std::uint32_t{image.rgba[0]} << 16 | std::uint32_t{image.rgba[1]} << 8 | image.rgba[2], 0u);
        } else {
            // The main panels were drawn in the dark theme, the toolbar
            // strip at the bottom in another colour than the middle.
            EXPECT_GE(seen.size(), 3u);
            auto pixel = [&](int x, int y) {
                const unsigned char* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
                return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            };
            const int mid = image.width / 2;
            EXPECT_NE(pixel(mid, image.height - 8), pixel(mid, image.height / 2));
            // The central panel's left edge below the search row, and the
            // detail strip's right end above the toolbar (whose right end
            // holds the menu button).
            for (auto corner : {pixel(4, 40), pixel(image.width - 8, image.height - 60)})
                EXPECT_LT(std::max({corner >> 16, (corner >> 8) & 0xFF, corner & 0xFF}), 50u) << std::hex << corner;
        }
    }
}

TEST(Programs, SecondCopyRaisesTheFirstAndLeaves) {
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        vlm::platform::LocalInstanceGuard first(program.instance_name, dir.path());
        ASSERT_EQ(first.claim().value(), vlm::platform::InstanceClaim::First);
        auto shot = dir.path() / "shot.png";
        auto outcome = run_program(launch_path(program, dir.path()),
                                   {{"VLM_EXIT_AFTER_FRAMES", "5"},
                                    {"VLM_SCREENSHOT", shot.string()},
                                    {"XDG_RUNTIME_DIR", dir.path().string()}},
                                   dir.path());
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_FALSE(fs::exists(shot)) << "the second copy opened its window";
        EXPECT_TRUE(first.take_raise_request());
    }
}

TEST(Programs, BadAutomationValueFailsBeforeAnyWindow) {
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        auto outcome = run_program(launch_path(program, dir.path()),
                                   {{"VLM_EXIT_AFTER_FRAMES", "soon"},
                                    {"XDG_RUNTIME_DIR", dir.path().string()},
                                    {"DISPLAY", ""}},
                                   dir.path());
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err.rfind("Error: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find("VLM_EXIT_AFTER_FRAMES"), std::string::npos) << outcome.err;
    }
}

TEST(Programs, NoDisplayIsAnErrorNotACrash) {
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        auto outcome = run_program(launch_path(program, dir.path()),
                                   {{"VLM_EXIT_AFTER_FRAMES", "1"},
                                    {"XDG_RUNTIME_DIR", dir.path().string()},
                                    {"DISPLAY", ""},
                                    {"WAYLAND_DISPLAY", ""},
                                    {"SDL_VIDEODRIVER", "x11"}},
                                   dir.path());
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err.rfind("Error: ", 0), 0u) << outcome.err;
    }
}

// An update stopped half way (the real apply program, killed before its
// last rename, or after its commit) is rolled back, or finished, by the
// next start of either program, before anything else happens: even a
// start without a display leaves the old or the new files whole, and no
// journal, staged file or kept old file. The same start removes what a
// killed download or self-update left in its private folders.
TEST(Programs, AStartFinishesOrRollsBackAnInterruptedUpdate) {
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        int stop_at;  // the change the apply program is killed at
        bool finished;
    } stops[] = {{8, false}, {12, true}};
    const std::string dead = std::to_string([] {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }());
    for (const auto& program : kPrograms) {
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(program.name) + " after a kill at change " + std::to_string(stop.stop_at));
            TempDir dir, temp;
            const fs::path exe = launch_path(program, dir.path());
            std::ofstream(dir.path() / "helper") << "old helper";
            const fs::path staging = temp.path() / "velmora-1-update-test00";
            fs::create_directories(staging / "share");
            std::ofstream(staging / "helper") << "new helper";
            std::ofstream(staging / "share" / "notes.txt") << "notes";
            vlm::ProcessOptions apply;
            apply.argv = {VLM_TOOL_vlm_apply_update, "999999999", staging.string(), dir.path().string(),
                          (dir.path() / "helper").string()};
            apply.env = {{"VLM_APPLY_STOP_AT", std::to_string(stop.stop_at)}, {"TMPDIR", temp.path().string()}};
            auto killed = vlm::run_capture(apply, std::chrono::seconds(30));
            ASSERT_TRUE(killed);
            ASSERT_EQ(killed->status.signal, SIGKILL) << killed->err;
            ASSERT_TRUE(fs::exists(dir.path() / "vlm_update.journal"));

            // What a killed download and a killed self-update left.
            const fs::path killed_download = dir.path() / "Emulators" / (".vlm_extract_" + dead + "_AbC123");
            const fs::path killed_update = temp.path() / ("velmora-" + dead + "-dl-AbC123");
            for (const auto& f : {killed_download, killed_update}) {
                fs::create_directories(f);
                std::ofstream(f / "body") << "partial";
            }

            run_program(exe, {{"XDG_RUNTIME_DIR", dir.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                              {"SDL_VIDEODRIVER", "x11"}, {"VLM_EXIT_AFTER_FRAMES", "1"},
                              {"TMPDIR", temp.path().string()}},
                        dir.path());
            EXPECT_FALSE(fs::exists(killed_update));
            // The desktop is the one that downloads.
            EXPECT_EQ(fs::exists(killed_download), std::string(program.name) != "vlm_desktop");
            EXPECT_FALSE(fs::exists(dir.path() / "vlm_update.journal"));
            EXPECT_EQ(read(dir.path() / "helper"), stop.finished ? "new helper" : "old helper");
            EXPECT_EQ(fs::exists(dir.path() / "share" / "notes.txt"), stop.finished);
            EXPECT_EQ(fs::exists(dir.path() / "share"), stop.finished);
            EXPECT_EQ(fs::exists(dir.path() / "vlm_installed_files.txt"), stop.finished);
            for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(name.ends_with(".vlm_new") || name.ends_with(".vlm_old")) << e.path();
            }
            EXPECT_FALSE(fs::exists(staging)) << "the package's folder goes with the journal";
        }
    }
}

// Each shared library the cabinet is linked with is loaded and bound before
// its first frame and searched by every symbol lookup of the GL driver. The
// ones built into it, and the ones it opens only when a feature needs them
// (text, sound, theme archives, TIFF pictures, SWF movies), stay out of that
// list.
TEST(Programs, CabinetIsLinkedWithoutTheLibrariesItBuildsInOrOpensLater) {
    const auto needed = needed_libraries(program_path(kPrograms[0]));
    ASSERT_FALSE(needed.empty());
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libSDL2-2.0.so.0"), needed.end());
    for (const char* kept_out : {"libsqlite3.", "libpugixml.", "libstb.", "libwebp.", "libjpeg.", "libfribidi.",
                                 "libXtst.", "libfmt.", "libspdlog.", "libfreetype.", "libharfbuzz.",
                                 "libSDL2_mixer", "libarchive.", "libtiff.", "libcairo."})
        for (const auto& name : needed) EXPECT_FALSE(name.starts_with(kept_out)) << name;
}
