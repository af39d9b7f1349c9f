// HyperSpin and PinballX lists: one system XML per system, read line by
// line, each system written into its own database.
#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/reader_text.h"
#include "desktop/src/import/src/import_common.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

namespace {

// A line with its surrounding white space and leading byte-order marks
// removed.
std::string_view reader_line(std::string_view line) {
    line = trim(line);
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return line;
}

// The shared line reader: `Game` is the record, `fill` sets the first
// child element a line holds and `keep` decides on a closed game; each
// kept game goes to `emit` as soon as its closing line is read.
template <class GameT, class Fill, class Keep>
class GameLines {
public:
    using Game = GameT;
    GameLines(Fill fill, Keep keep) : fill_(std::move(fill)), keep_(std::move(keep)) {}

    template <class Emit>
    void feed(std::string_view raw, Emit&& emit) {
        std::string_view line = reader_line(raw);
        if (line.size() >= 6 && line.starts_with("<game ")) {
            current_ = Game{};
            if (auto name = xml_attr_value(line, "name")) current_.name = decode_html_entities(trim(*name));
            in_game_ = true;
            if (line.ends_with("/>")) {
                if (!current_.name.empty()) {
                    current_.description = current_.name;
                    emit(std::move(current_));
                }
                current_ = Game{};
                in_game_ = false;
                return;
            }
        } else if (in_game_ && line == "</game>") {
            if (current_.description.empty()) current_.description = current_.name;
            if (keep_(current_)) emit(std::move(current_));
            current_ = Game{};
            in_game_ = false;
            return;
        }
        if (in_game_) fill_(current_, line);
    }

private:
    Fill fill_;
    Keep keep_;
    Game current_{};
    bool in_game_ = false;
};

std::optional<int> control_code(std::string_view text, bool spaced_double_joy) {
    std::string lower = vlm::text::unicode_lower(text);
    if (lower == "joystick" || lower == "joy") return 0;
    if (lower == "keyboard" || lower == "keys") return 1;
    if (lower == "mouse") return 2;
    if (lower == "trackball") return 3;
    if (lower == "doublejoy" || (spaced_double_joy && lower == "double joy")) return 4;
    if (lower == "paddle") return 5;
    if (lower == "lightgun" || lower == "light gun") return 6;
    return std::nullopt;
}

}  // namespace

std::optional<int> hyperspin_control_code(std::string_view ctrltype) {
    if (vlm::text::unicode_lower(ctrltype) == "buttons") return 0;
    return control_code(ctrltype, false);
}

std::optional<int> attract_mode_control_code(std::string_view control) { return control_code(control, true); }

namespace {

auto hyperspin_lines() {
    auto fill = [](HyperSpinGame& g, std::string_view line) {
        if (auto v = xml_child_text(line, "description")) {
            g.description = clean(*v);
        } else if (auto c = xml_child_text(line, "cloneof")) {
            std::string value = clean(*c);
            if (!value.empty()) g.clone_of = std::move(value);
        } else if (auto m = xml_child_text(line, "manufacturer")) {
            g.manufacturer = clean(*m);
        } else if (auto y = xml_child_text(line, "year")) {
            g.year = first_chars(clean(*y), 4);
        } else if (auto ge = xml_child_text(line, "genre")) {
            g.genre = clean(*ge);
        } else if (auto p = xml_child_text(line, "players")) {
            g.players = parse_i32(trim(*p));
        } else if (auto ct = xml_child_text(line, "ctrltype")) {
            g.ctrltype = clean(*ct);
        } else if (auto s = xml_child_text(line, "score")) {
            g.score = parse_decimal_f32(trim(*s)).value_or(0.0f);
        } else if (auto e = xml_child_text(line, "enabled")) {
            g.enabled = vlm::text::ascii_lower(trim(*e)) != "no";
        }
    };
    auto keep = [](const HyperSpinGame& g) { return !g.description.empty() && g.enabled; };
    return GameLines<HyperSpinGame, decltype(fill), decltype(keep)>(fill, keep);
}

auto pinballx_lines() {
    auto fill = [](PinballXGame& g, std::string_view line) {
        if (auto v = xml_child_text(line, "description")) {
            g.description = clean(*v);
        } else if (auto m = xml_child_text(line, "manufacturer")) {
            g.manufacturer = clean(*m);
        } else if (auto y = xml_child_text(line, "year")) {
            g.year = first_chars(clean(*y), 4);
        } else if (auto t = xml_child_text(line, "type")) {
            g.type = clean(*t);
        } else if (auto e = xml_child_text(line, "enabled")) {
            g.enabled = vlm::text::ascii_lower(trim(*e)) != "false";
        }
    };
    auto keep = [](const PinballXGame& g) { return !g.description.empty() && g.enabled; };
    return GameLines<PinballXGame, decltype(fill), decltype(keep)>(fill, keep);
}

template <class Lines>
std::vector<typename Lines::Game> read_all(Lines lines, std::string_view text) {
    std::vector<typename Lines::Game> games;
    for (std::string_view raw : split_lines(text))
        lines.feed(raw, [&](typename Lines::Game&& g) { games.push_back(std::move(g)); });
    return games;
}

}  // namespace

std::vector<HyperSpinGame> read_system_xml_lines(std::string_view text) { return read_all(hyperspin_lines(), text); }

std::vector<PinballXGame> read_pinballx_xml_lines(std::string_view text) { return read_all(pinballx_lines(), text); }

namespace {

struct ListSystem {
    std::string name;
    std::string xml_path;
};

// What differs between the HyperSpin and the PinballX systems.
struct ListFlavour {
    std::string_view label;     // "HyperSpin", "PinballX"
    std::string_view progress;  // "hyperspin:", "pinballx:"
};

// Steps common to both list importers for one system: path, open, one
// transaction, the games inserted while the list is read (those in
// `pending` first), cancel and progress every few thousand lines, commit,
// analysis, logs and the category key.
template <class Lines, class Bind>
vlm::Result<std::string> write_list_system(const ListFlavour& flavour, const std::string& system_name,
                                           LineReader& in, Lines lines, std::vector<typename Lines::Game> pending,
                                           std::string_view insert_sql, Bind bind, const std::string& category,
                                           ImportState& state, const fs::path& data_folder, std::size_t k,
                                           std::size_t systems) {
    std::string trimmed(trim(sanitize_system_name(system_name)));
    auto path = new_system_db_path(data_folder, trimmed);
    if (!path) return vlm::fail(path.error());
    auto writer = SystemWriter::open(*path);
    if (!writer) return vlm::fail(writer.error());
    LookupCache years, publishers, genres;
    if (auto st = writer->begin(); !st) return vlm::fail(st.error());
    auto stmt = writer->conn().cached(std::string(insert_sql));
    if (!stmt) return vlm::fail(stmt.error());
    std::size_t n = 0;
    vlm::Status failed;
    auto insert = [&](const typename Lines::Game& game) {
        if (!failed) return;
        failed = bind(*stmt, game, writer->conn(), years, publishers, genres);
        if (failed) failed = stmt->run();
        stmt->reset();
        if (failed) ++n;
    };
    for (const auto& game : pending) insert(game);
    pending = {};
    const std::string message = std::string(flavour.progress) + system_name;
    auto read = read_pieces(
        in, "\n", state,
        [&](std::string_view line) {
            lines.feed(line, insert);
            return failed;
        },
        [&](float share) {
            set_import_running(state, message, (static_cast<float>(k) + 0.9f * share) / static_cast<float>(systems));
        });
    if (!read) return vlm::fail(read.error());
    if (auto st = writer->finish(); !st) return vlm::fail(st.error());
    const std::string db_path = path->string();
    vlm::log::info(kLogTarget,
                   fmt::format("[import] {}: system={} games={} db={}", flavour.label, system_name, n, db_path));
    writer->close();
    if (!category.empty()) {
        if (auto db = open_system_db(db_path)) (void)set_app_state(*db, "category", category);
    }
    return db_path;
}

bool is_main_menu(const std::vector<std::string>& paths) {
    return paths.size() == 1 && vlm::text::unicode_lower(fs::path(paths[0]).filename().string()) == "main menu.xml";
}

vlm::Result<std::vector<ListSystem>> main_menu_systems(const std::string& path) {
    fs::path p(path);
    if (!p.has_parent_path()) return vlm::fail(fmt::format("No se pudo obtener el directorio padre de: {}", path));
    fs::path parent = p.parent_path();
    if (!parent.has_parent_path())
        return vlm::fail(fmt::format("No se pudo obtener el directorio de Databases de: {}", path));
    fs::path databases = parent.parent_path();
    auto text = read_text_file(path);
    if (!text) return vlm::fail(text.error());
    std::vector<ListSystem> systems;
    for (std::string_view raw : split_lines(*text)) {
        std::string_view line = trim(raw);
        if (line.size() < 6 || !line.starts_with("<game ")) continue;
        auto attr = xml_attr_value(line, "name");
        if (!attr || attr->empty()) continue;
        std::string name = decode_html_entities(*attr);
        // The name becomes two path components: one that would leave the
        // HyperSpin Databases folder is skipped like a missing XML.
        std::optional<fs::path> xml;
        if (vlm::is_safe_component(name) && name.find("..") == std::string::npos)
            xml = databases / name / (name + ".xml");
        std::error_code ec;
        if (!xml || !fs::exists(*xml, ec)) {
            vlm::log::warn(kLogTarget, fmt::format("[import] HyperSpin: no encontré XML para sistema '{}' en {}", name,
                                                   (databases / name / (name + ".xml")).string()));
            continue;
        }
        systems.push_back({name, xml->string()});
    }
    return systems;
}

}  // namespace

ImportResult import_hyperspin(const std::vector<std::string>& xml_paths, const std::string& category,
                              const SharedImportState& state, const fs::path& data_folder) {
    std::vector<ListSystem> systems;
    if (is_main_menu(xml_paths)) {
        auto found = main_menu_systems(xml_paths[0]);
        if (!found) return vlm::fail(found.error());
        systems = std::move(*found);
    } else {
        for (const auto& path : xml_paths) systems.push_back({file_stem_text(path), path});
    }
    if (systems.empty()) return vlm::fail("No se encontraron archivos XML de sistemas para importar.");

    static constexpr std::string_view kInsert =
        "INSERT OR IGNORE INTO games (name, filename, clone_of, year_id, publisher_id, genre_id, players_from, "
        "control, rating, is_fav, times_played) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, 0)";
    auto bind = [](Statement& stmt, const HyperSpinGame& g, Connection& conn, LookupCache& years,
                   LookupCache& publishers, LookupCache& genres) -> vlm::Status {
        std::string_view genre = g.genre;
        genre = trim(genre.substr(0, genre.find(';')));
        std::optional<int> control = hyperspin_control_code(g.ctrltype);
        std::optional<int> rating = doubled_rating(g.score);
        for (auto st : {stmt.bind(1, g.description), stmt.bind(2, g.name), stmt.bind(3, g.clone_of),
                        stmt.bind(4, get_or_create_lookup_id(conn, "years", years, g.year)),
                        stmt.bind(5, get_or_create_lookup_id(conn, "publishers", publishers, g.manufacturer)),
                        stmt.bind(6, get_or_create_lookup_id(conn, "genres", genres, genre)),
                        stmt.bind(7, g.players), stmt.bind(8, control), stmt.bind(9, rating)}) {
            if (!st) return st;
        }
        return {};
    };

    const ListFlavour flavour{"HyperSpin", "hyperspin:"};
    std::vector<std::string> filled;
    const std::size_t total = systems.size();
    for (std::size_t k = 0; k < total; ++k) {
        const ListSystem& system = systems[k];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        set_import_running(*state, std::string(flavour.progress) + system.name,
                           static_cast<float>(k) / static_cast<float>(total));
        auto result = [&]() -> vlm::Result<std::string> {
            auto in = LineReader::open(system.xml_path);
            if (!in) return vlm::fail(in.error());
            return write_list_system(flavour, system.name, *in, hyperspin_lines(), {}, kInsert, bind, category,
                                     *state, data_folder, k, total);
        }();
        if (!result) {
            if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
            vlm::log::error(kLogTarget, fmt::format("[import] HyperSpin: system={} error={}", system.name,
                                                    result.error().to_string()));
            continue;
        }
        filled.push_back(std::move(*result));
    }
    if (filled.empty()) return vlm::fail("No se pudo importar ningún sistema de HyperSpin.");
    return filled;
}

ImportResult import_pinballx(const std::vector<std::string>& xml_paths, const std::string& category,
                             const SharedImportState& state, const fs::path& data_folder) {
    if (xml_paths.empty()) return vlm::fail("No se proporcionaron archivos XML de PinballX.");

    static constexpr std::string_view kInsert =
        "INSERT OR IGNORE INTO games (name, filename, year_id, publisher_id, genre_id, is_fav, times_played) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)";
    auto bind = [](Statement& stmt, const PinballXGame& g, Connection& conn, LookupCache& years,
                   LookupCache& publishers, LookupCache& genres) -> vlm::Status {
        for (auto st : {stmt.bind(1, g.description), stmt.bind(2, g.name),
                        stmt.bind(3, get_or_create_lookup_id(conn, "years", years, g.year)),
                        stmt.bind(4, get_or_create_lookup_id(conn, "publishers", publishers, g.manufacturer)),
                        stmt.bind(5, get_or_create_lookup_id(conn, "genres", genres, g.type))}) {
            if (!st) return st;
        }
        return {};
    };

    const ListFlavour flavour{"PinballX", "pinballx:"};
    std::vector<std::string> filled;
    const std::size_t total = xml_paths.size();
    for (std::size_t k = 0; k < total; ++k) {
        const std::string& path = xml_paths[k];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        auto in = LineReader::open(path);
        if (!in) return vlm::fail(in.error());
        // The list is read once: the games before the "listname" line wait
        // in memory until the system, and with it the database, is named.
        auto lines = pinballx_lines();
        std::vector<PinballXGame> pending;
        std::string system_name;
        while (system_name.empty()) {
            auto line = in->next();
            if (!line) break;
            lines.feed(*line, [&](PinballXGame&& g) { pending.push_back(std::move(g)); });
            if (auto list_name = xml_child_text(trim(*line), "listname"))
                system_name = decode_html_entities(trim(*list_name));
            if (in->lines() % kLinesPerCheck == 0 && import_cancel_requested(*state))
                return vlm::fail(cancelled_error());
        }
        if (auto st = in->status(); !st) return vlm::fail(st.error());
        if (system_name.empty()) system_name = file_stem_text(path);
        set_import_running(*state, std::string(flavour.progress) + system_name,
                           static_cast<float>(k) / static_cast<float>(total));
        auto result = write_list_system(flavour, system_name, *in, std::move(lines), std::move(pending), kInsert, bind,
                                        category, *state, data_folder, k, total);
        if (!result) {
            if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
            vlm::log::error(kLogTarget, fmt::format("[import] PinballX: system={} error={}", system_name,
                                                    result.error().to_string()));
            continue;
        }
        filled.push_back(std::move(*result));
    }
    if (filled.empty()) return vlm::fail("No se pudo importar ningún archivo de PinballX.");
    return filled;
}

}  // namespace vlm_desktop::db
