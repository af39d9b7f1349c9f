// A stand-in for a package's programs in the self-update's tests: a real
// executable of this machine, larger than the least size a program of the
// package may have. What it says is read from a line appended to a copy of
// it ("\n#vlm-test-program version=V say=TEXT\n"): `--version` prints its
// own file name and V, `--help` a usage line, and without arguments it
// prints TEXT.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Bytes that make the file as large as a real program (kept: it is read).
volatile const char kBulk[3u << 20] = {1};

std::string tail_value(const std::string& tail, const std::string& key) {
    const auto at = tail.rfind(key + "=");
    if (at == std::string::npos) return {};
    const auto begin = at + key.size() + 1;
    return tail.substr(begin, tail.find_first_of(" \n", begin) - begin);
}

}  // namespace

int main(int argc, char** argv) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    self.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(self.tellg());
    self.seekg(size > 512 ? size - 512 : 0);
    const std::string tail((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    const auto marker = tail.rfind("#vlm-test-program ");
    const std::string line = marker == std::string::npos ? std::string() : tail.substr(marker);
    const char* slash = std::strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::printf("%s %s\n", name.c_str(), tail_value(line, "version").c_str());
    } else if (argc > 1 && std::string(argv[1]) == "--help") {
        std::printf("usage: %s\n", name.c_str());
    } else {
        std::printf("%s\n", tail_value(line, "say").c_str());
    }
    return kBulk[0] == 1 ? 0 : 1;
}
