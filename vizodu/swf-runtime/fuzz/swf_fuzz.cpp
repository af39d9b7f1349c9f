// libFuzzer entry point for the SWF runtime (built by scripts/fuzz-swf.sh).
#include "vizodu/swf-runtime/fuzz/swf_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm_swf_runtime::fuzz::one_input(std::span<const uint8_t>(data, size));
    return 0;
}
