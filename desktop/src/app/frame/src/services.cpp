#include "desktop/src/app/frame/services.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/config/hook_scripts.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::app {
namespace {

class SqliteStateKeys : public StateKeys {
public:
    explicit SqliteStateKeys(db::Connection conn) : conn_(std::move(conn)) {}
    std::optional<std::string> get(std::string_view key) override {
        auto stmt = conn_.prepare("SELECT value FROM app_state WHERE key = ?1");
        // A failed query, an absent key and a stored NULL all come back as nullopt, so the caller
        // cannot tell them apart.
        if (!stmt || !stmt->bind(1, key)) return std::nullopt;
        auto row = stmt->step();
        if (!row || !*row || stmt->is_null(0)) return std::nullopt;
        auto value = stmt->text(0);
        return value ? std::optional(std::move(*value)) : std::nullopt;
    }

private:
    db::Connection conn_;
};

class NoStateKeys : public StateKeys {
public:
    std::optional<std::string> get(std::string_view) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<StateKeys> open_state_keys(const std::filesystem::path& state_db) {
    std::error_code ec;
    if (!std::filesystem::exists(state_db, ec)) return std::make_unique<NoStateKeys>();
    auto conn = db::Connection::open(state_db.string(), db::OpenFlags::read_only);
    if (!conn) return std::make_unique<NoStateKeys>();
    return std::make_unique<SqliteStateKeys>(std::move(*conn));
}

std::function<std::optional<vlm::Process>(const std::string& script)> hook_script_runner(
    std::optional<std::filesystem::path> program_dir) {
    // The folder is moved into the lambda, so the runner does not depend on the caller's variable
    // staying alive.
    return [dir = std::move(program_dir)](const std::string& script) { return config::launch_script(script, dir); };
}

}  // namespace vlm_desktop::app
