// The database repair window.
#include "desktop/src/app/windows/repair_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

#include "common/log.h"
#include "common/process.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/windows/pickers.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/windows/file_pickers.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRepairWindowTarget = "vlm_desktop::ui::windows";
constexpr std::string_view kDownloadPage = "https://www.sqlite.org/download.html";

// Takes channels from 0 to 255 and scales them to the 0 to 1 range of ImVec4, so 51 becomes 0.2.
// Alpha defaults to opaque.
ImVec4 rgba(int r, int g, int b, int a = 255) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, a / 255.f); }

// Frames that grow with their text: a child sized to a measured height.
void framed_lines(const char* id, ImVec4 fill, const std::vector<std::pair<ImVec4, std::string>>& lines) {
    // Text is measured at the width it will wrap to: 20 less than the frame, for the 10 pixels of
    // padding on each side. The starting height of 12 covers the 6 pixels above and below. If the
    // padding pushed further down changes, both numbers must change with it, or lines are cut off.
    const float width = ImGui::GetContentRegionAvail().x;
    float height = 12;
    for (const auto& line : lines)
        height += ImGui::CalcTextSize(line.second.c_str(), nullptr, false, width - 20).y + ImGui::GetStyle().ItemSpacing.y;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 6));
    ImGui::BeginChild(id, ImVec2(width, height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    // A wrap position of 0 means the right edge of the content area, here that of the child, so it
    // has to be pushed after BeginChild.
    ImGui::PushTextWrapPos(0);
    for (const auto& [colour, text] : lines) ImGui::TextColored(colour, "%s", text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Puts the separator before every item except the first: "a" and "b" with ", " give "a, b". An
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(separator) : std::string()) + items[i];
    return out;
}

}  // namespace

// Returns the tool that find_tool locates, or else a fixed path below the program folder. That
// fallback is not checked for existence; repair_shell_present answers that question.
fs::path repair_shell_path(const DesktopApp& app) {
    if (auto found = vlm::find_tool(app.program_dir, "sqlite3")) return *found;
    return app.program_dir / "tools" / "sqlite3";
}

bool repair_shell_present(const DesktopApp& app) { return bool(vlm::find_tool(app.program_dir, "sqlite3")); }

// Shows the window and opens the file picker at once. The result of a finished or failed repair is
// wiped, while a running one keeps its status, so its progress shows again.
void open_repair_window(DesktopApp& app, std::chrono::steady_clock::time_point now) {
    if (!app.repair_status->running()) app.repair_status->set(db::RepairIdle{});
    app.repair_db_path.clear();
    app.show_repair_database = true;
    spawn_repair_db_picker(app, now);
}

// Polls for the picker's answer without blocking. While it is pending the receiver stays in place
// for the next call; after any other outcome it is dropped, so one answer is handled once.
void take_repair_pick(DesktopApp& app) {
    if (!app.repair_db_pick_rx) return;
    auto answer = app.repair_db_pick_rx->try_recv();
    if (answer.status == vlm::OneshotStatus::pending) return;
    app.repair_db_pick_rx.reset();
    const bool idle = std::holds_alternative<db::RepairIdle>(app.repair_status->get());
    // Covers a picker that ended without a value as well as one that was cancelled. The tests run
    // from the outside in, so the nested value is looked at only once the outer one is known to
    // exist.
    if (answer.status != vlm::OneshotStatus::value || !answer.value || !*answer.value) {
        // Without a file and without a repair to report on, the window has nothing to show and
        // closes. A running, finished or failed repair keeps it open.
        if (idle) app.show_repair_database = false;
        return;
    }
    // One job per status record: a file chosen while a repair runs is
    // refused, and the window keeps showing the running one's file.
    const std::string chosen = **answer.value;
    // The second test starts the job, and it is reached only when no repair is running. A start
    // that is refused takes the same path as a running repair.
    if (app.repair_status->running() ||
        !db::start_db_repair(repair_shell_path(app), fs::path(chosen), app.repair_status)) {
        vlm::log::warn(kRepairWindowTarget, "[repair] ya hay una reparación en curso; la nueva no se inicia");
        app.set_status(std::string(ui::ui_texts(static_cast<std::int64_t>(app.config.language)).repair_already_running));
        return;
    }
    // Set only after the job was accepted, so a refused file never replaces the path held here.
    app.repair_db_path = chosen;
}

// Turns a phase name into its progress text. An unknown phase comes back as it is, and that view
// points into the caller's string, which must outlive the result.
std::string_view repair_step_text(std::string_view phase) {
    if (phase == "repair:checkpoint") return "[1/5] Fusionando WAL...";
    if (phase == "repair:recover") return "[2/5] Ejecutando .recover...";
    if (phase == "repair:rebuild") return "[3/5] Reconstruyendo BD...";
    if (phase == "repair:integrity") return "[4/5] Verificando integridad...";
    if (phase == "repair:count") return "[5/5] Contando filas...";
    return phase;
}

// Switches the program to the rebuilt database and selects its system in the list. An error is
// returned if the file does not open or does not become the current database.
vlm::Status load_repaired_database(DesktopApp& app, const fs::path& rebuilt) {
    // Tried first, so a file that cannot be opened leaves the current one.
    if (auto probe = db::open_existing_system_db(rebuilt.string()); !probe)
        return vlm::fail(fmt::format("No se pudo abrir la BD reconstruida: {}", probe.error().to_string()));
    load_database(app, rebuilt);
    // load_database is called without a result here, so success is judged by whether the current
    // path is now the rebuilt one. If it is not, the status message supplies the reason.
    if (!same_db_path(app.current_db_path, rebuilt.string()))
        return vlm::fail(fmt::format("No se pudo abrir la BD reconstruida: {}", app.status_message));
    // The rescan comes before the search so that a newly rebuilt file can be in the list. If no
    // entry matches, the loop leaves the selection as it is.
    rescan_systems(app);
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (same_db_path(app.systems[i].db_path.string(), rebuilt.string())) {
            app.selected_system = i;
            app.scroll_to_system = true;
            break;
        }
    const std::string name = rebuilt.has_stem() ? rebuilt.stem().string() : std::string("recovered");
    vlm::log::info(kRepairWindowTarget, fmt::format("[repair] BD reparada cargada: {} ({})", name, rebuilt.string()));
    return {};
}

// Hides the window. A finished or failed result is cleared, but the status of a running repair is
// left alone, since the job still reports through it.
void close_repair_window(DesktopApp& app) {
    app.show_repair_database = false;
    if (!app.repair_status->running()) app.repair_status->set(db::RepairIdle{});
}

// Draws the window from the repair status: progress, result, error or the prompt for a file, with
// the buttons below. Loading the repaired database and choosing another file also start here.
void repair_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    // One copy serves the whole frame, so the text and the buttons agree even if the job changes
    // the status meanwhile. The pointers taken below point into this copy and stay valid when a
    // button sets a new status.
    const db::RepairStatus status = app.repair_status->get();
    const bool running = std::holds_alternative<db::RepairRunning>(status);
    const ImVec4 secondary = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const ImVec4 primary = ImGui::GetStyleColorVec4(ImGuiCol_Text);

    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(secondary, "%s", std::string(texts.repair_description).c_str());
    ImGui::PopTextWrapPos();
    ImGui::Separator();

    const bool shell_present = repair_shell_present(app);
    if (!shell_present) {
        framed_lines("##tool", rgba(60, 30, 0, 200),
                     {{rgba(255, 200, 80), fmt::format("[!] {}{}{}", texts.sqlite_tool_missing_start, kDownloadPage,
                                                       texts.sqlite_tool_missing_end)}});
        ImGui::Dummy(ImVec2(0, 4));
    }

    if (const auto* run = std::get_if<db::RepairRunning>(&status)) {
        static constexpr const char* kSpinner[] = {"|", "/", "-", "\\"};
        // Eight steps a second over four signs make two turns a second. At 1.3 seconds, 10.4
        // modulo 4 is 2.4, which picks index 2, the dash.
        const int tick = static_cast<int>(std::fmod(ImGui::GetTime() * 8.0, 4.0));
        ImGui::TextColored(primary, "%s %s  %s", std::string(texts.repairing).c_str(),
                           std::string(repair_step_text(run->phase)).c_str(), kSpinner[tick & 3]);
    } else if (const auto* done = std::get_if<db::RepairDone>(&status)) {
        std::vector<std::pair<ImVec4, std::string>> lines = {
            {rgba(100, 230, 130), fmt::format("[ok] {}", texts.repair_completed)},
            {rgba(255, 255, 255), ui::fill_placeholders(texts.rows_recovered, {{"rows_ok", std::to_string(done->rows_ok)},
                                                                               {"rows_lost", std::to_string(done->rows_lost)}})},
        };
        // The integrity result is shown only when it differs from "ok".
        if (done->integrity != "ok") lines.push_back({rgba(255, 200, 100), "integrity_check: " + done->integrity});
        framed_lines("##done", rgba(18, 80, 35), lines);
        ImGui::Dummy(ImVec2(0, 2));
        ImGui::TextColored(secondary, "%s", std::string(texts.output_file).c_str());
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_CheckMark), "%s", done->output_path.c_str());
        ImGui::PopTextWrapPos();
        // The hover test refers to the last item drawn, the path, so no other item may come
        // between the two.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", done->output_path.c_str());
        ImGui::Dummy(ImVec2(0, 2));
        if (!done->tables_ok.empty()) {
            ImGui::TextColored(secondary, "%s", std::string(texts.tables_without_loss).c_str());
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(primary, "%s", join(done->tables_ok, ", ").c_str());
            ImGui::PopTextWrapPos();
        }
        if (!done->tables_partial.empty()) {
            ImGui::TextColored(rgba(255, 180, 60), "%s", std::string(texts.tables_with_losses).c_str());
            for (const auto& table : done->tables_partial) {
                const std::string entry = ui::fill_placeholders(
                    texts.table_rows_lost, {{"table", table.name}, {"count", std::to_string(table.lost)}});
                ImGui::TextColored(rgba(255, 200, 100), "  - %s", entry.c_str());
            }
        }
        ImGui::Dummy(ImVec2(0, 4));
        if (ui::primary_button(std::string(texts.load_repaired_db).c_str(), 180).clicked) {
            if (auto loaded = load_repaired_database(app, done->output_path); !loaded) {
                // The failure replaces the finished result, so the next frame shows the error
                // message in place of this page.
                app.repair_status->set(db::RepairFailed{loaded.error().to_string()});
            } else {
                app.repair_status->set(db::RepairIdle{});
                open = false;
                app.show_repair_database = false;
                // Returning here leaves out the button bar, as the window is closing and the
                // status has already been reset.
                return;
            }
        }
    } else if (const auto* failed = std::get_if<db::RepairFailed>(&status)) {
        framed_lines("##failed", rgba(60, 0, 0, 200), {{rgba(255, 100, 100), fmt::format("[!] {}", texts.error_word)}, {rgba(255, 255, 255), failed->message}});
    } else {
        if (!app.repair_db_path.empty()) ImGui::TextColored(secondary, "%s", app.repair_db_path.c_str());
        else ImGui::TextColored(secondary, "%s", std::string(texts.choose_sqlite_file).c_str());
    }

    // The button bar at the bottom, right-aligned.
    const float bar_y = ImGui::GetWindowContentRegionMax().y - ui::kPushButtonHeight;
    // Moves the cursor down to the bar but never up, so content taller than the window pushes the
    // buttons down and is not drawn over.
    if (ImGui::GetCursorPosY() < bar_y) ImGui::SetCursorPosY(bar_y);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Reserves 80 pixels for Close alone, or 268 for both buttons and their gap. With the edge at
    // 500, the file button runs from 232 to 412 and Close from 420 to 500.
    ImGui::SetCursorPosX(right - (running ? 80.f : 80.f + 8.f + 180.f));
    if (!running) {
        // The button is drawn even without the repair tool, but a click then does nothing.
        if (ui::primary_button(std::string(texts.choose_sqlite_file).c_str(), 180).clicked && shell_present) {
            // With the status idle again, cancelling the picker makes take_repair_pick close the
            // window.
            app.repair_status->set(db::RepairIdle{});
            spawn_repair_db_picker(app, std::chrono::steady_clock::now());
        }
        ImGui::SameLine(0, 8);
    }
    if (ui::primary_button(std::string(texts.close).c_str(), 80, !running).clicked) {
        close_repair_window(app);
        open = false;
    }
}

}  // namespace vlm_desktop::app
