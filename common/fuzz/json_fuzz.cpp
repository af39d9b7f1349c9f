// libFuzzer entry point for the JSON reader (built by scripts/fuzz-json.sh).
#include "common/fuzz/json_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::json::fuzz::one_input(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
