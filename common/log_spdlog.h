#pragma once
// Records written through spdlog, by a library or by code that prefers its
// interface, join the structured log: the logger's name becomes the
// target, so the installed sink filters and formats them like every other
// event.
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace vlm::log {

// A logger named `target` whose records become events of that target.
std::shared_ptr<spdlog::logger> spdlog_logger(std::string target);

// Makes spdlog's default logger (the one behind spdlog::info() and the
// like) forward into the structured log under the target "spdlog".
void route_spdlog();

}  // namespace vlm::log
