// Writes the seed inputs of the DirectB2S fuzz target into a folder: small
// backglass documents (selector byte 0), embedded pictures (1) and PNG
// bytes for the chunk filter (2).
#include <cstdio>
#include <fstream>
#include <string>

#include "vizodu/directb2s/testing/b2s_writer.h"

using namespace vlm_directb2s::testing;

namespace {

void put(const std::string& path, char selector, const std::string& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(selector);
    out << body;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    put(dir + "/doc_plain", 0, directb2s_document("Seed", png_base64(8, 4, {200, 30, 30, 255}), {}));
    put(dir + "/doc_lamps", 0, showcase_directb2s("Lamps", 32, 16, {10, 10, 60, 255}, {60, 10, 10, 255}, 4));
    const auto png = encode_png(solid(3, 2, {1, 2, 3, 128}), 3, 2);
    const std::string png_text(png.begin(), png.end());
    put(dir + "/png_image", 1, png_text);
    put(dir + "/png_chunks", 2, png_text);
    return 0;
}
