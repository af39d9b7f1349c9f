#pragma once
// The collection exports over the application state: the systems the user
// ticked, in name order, each database opened read-only for the time its
// figures and games are read. A database that is missing or cannot be
// read exports as zeros; it is never created. The caller saves the bytes.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/error.h"
#include "desktop/src/app/desktop_app.h"

namespace vlm_desktop::app {

// The CSV table. Never fails.
std::string export_collection_text(const DesktopApp& app, std::span<const std::uint64_t> selection);

// The workbook, or the writer's error text.
vlm::Result<std::string> export_collection_xlsx(
    const DesktopApp& app, std::span<const std::uint64_t> selection,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The HTML page. Never fails.
std::string export_collection_html(const DesktopApp& app, std::span<const std::uint64_t> selection,
                                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace vlm_desktop::app
