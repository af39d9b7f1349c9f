#pragma once
// Writes small images of every decoded format for the tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm_renderer::testing {

// A w x h RGBA image whose pixel (x, y) is (x * 40, y * 40, 100, 255).
std::vector<uint8_t> gradient(uint32_t w, uint32_t h);

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int comp = 4);
void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::filesystem::path& p);

// Writes `stem`.{png,jpg,gif,bmp,webp,tif} of the gradient in `dir`.
void write_all_formats(const std::filesystem::path& dir, const std::string& stem, uint32_t w, uint32_t h);

// A temporary folder removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
};

}  // namespace vlm_renderer::testing
