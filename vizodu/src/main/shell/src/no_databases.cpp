// The no-databases screen's three lines in the interface language with the
// start and exit keys.
#include <fmt/format.h>

#include "vizodu/src/main/shell/src/shell_internal.h"

namespace vlm_vizodu::shell_detail {

std::array<std::string, 3> no_databases_lines(std::uint8_t language, const std::string& key_start,
                                              const std::string& key_exit) {
    const auto& t = texts_for(language);
    return {std::string(t.no_databases_title), fmt::format("{} [{}]", t.create_or_import, key_start),
            fmt::format("{} [{}]", t.exit, key_exit)};
}

}  // namespace vlm_vizodu::shell_detail
