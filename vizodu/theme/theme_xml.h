#pragma once
// Theme.xml to ThemeLayout.
#include <string_view>

#include "common/error.h"
#include "vizodu/theme/layout.h"

namespace vlm_theme {

// Reads the whole document (UTF-8). Fails with "XML error: …" when the text
// is not well-formed, and with "Error parseando <name>" (the reader's
// attribute error as cause) when a layer element's attributes are
// malformed. Everything else unreadable falls back to defaults.
vlm::Result<ThemeLayout> parse_theme_xml(std::string_view text);

}  // namespace vlm_theme
