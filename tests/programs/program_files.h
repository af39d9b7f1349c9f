#pragma once
// Helpers of the program tests that watch the files a started program
// writes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace vlm_programs_test {

// Where the build puts the programs; tests run copies of them.
inline const std::filesystem::path kBin = std::filesystem::path(VLM_BINARY_DIR) / "bin";

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True once the file holds the text; false when the timeout passes first.
inline bool wait_for_text(const std::filesystem::path& file, std::string_view text, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_all(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline bool have_display() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

}  // namespace vlm_programs_test
