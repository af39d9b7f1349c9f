// Replays the JSON fuzz corpus (tricky inputs kept with the fuzz target)
// through the same checks the fuzzer runs.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/fuzz/json_fuzz_body.h"

TEST(JsonFuzzCorpus, EveryInputKeepsTheReaderInvariants) {
    const std::filesystem::path dir = std::filesystem::path(VLM_SOURCE_DIR) / "common/fuzz/json_corpus";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        vlm::json::fuzz::one_input(ss.str());
        ++count;
    }
    EXPECT_GE(count, 20);
}
