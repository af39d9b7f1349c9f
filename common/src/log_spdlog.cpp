#include "common/log_spdlog.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "common/log.h"

namespace vlm::log {

namespace {

// emit() is safe from any thread, so the sink needs no lock of its own.
class ForwardSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        Level level;
        switch (msg.level) {
            case spdlog::level::trace: level = Level::Trace; break;
            case spdlog::level::debug: level = Level::Debug; break;
            case spdlog::level::info: level = Level::Info; break;
            case spdlog::level::warn: level = Level::Warn; break;
            case spdlog::level::err:
            case spdlog::level::critical: level = Level::Error; break;
            default: return;
        }
        emit(level, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
             std::string_view(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

}  // namespace

std::shared_ptr<spdlog::logger> spdlog_logger(std::string target) {
    auto logger = std::make_shared<spdlog::logger>(std::move(target), std::make_shared<ForwardSink>());
    // Every record reaches the structured log, whose sink decides.
    logger->set_level(spdlog::level::trace);
    return logger;
}

void route_spdlog() { spdlog::set_default_logger(spdlog_logger("spdlog")); }

}  // namespace vlm::log
