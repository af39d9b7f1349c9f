// The configuration record, its reading and written form, and the life
// cycle of velmora.json.
#include "vizodu/core/velmora.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/json.h"
#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/executable.h"
#include "platform/locale.h"

namespace fs = std::filesystem;

namespace vlm_core::velmora {

namespace {

constexpr std::string_view kVelmoraTarget = "vlm_core::velmora";
constexpr std::string_view kFileName = "velmora.json";
constexpr std::string_view kBadFileName = "velmora.json.bad";
// Read and write for the owner alone; it applies to velmora.json and to the .bad copy.
constexpr mode_t kConfigMode = 0600;

// The position is the enum value: reading casts the index found here to DisplayRotation, and
// writing uses the enum as the index. Reordering the names would change the meaning of saved
// files.
constexpr std::array<std::string_view, 4> kRotationNames = {"Landscape", "Portrait", "LandscapeFlipped",
                                                            "PortraitFlipped"};
// Tied to the values of DisplayRole by position, in the same way as the rotation names.
constexpr std::array<std::string_view, 2> kRoleNames = {"BackglassMarquee", "DMD"};

using C = VelmoraConfig;
using Member = std::variant<std::string C::*, std::optional<std::string> C::*, bool C::*, std::uint32_t C::*,
                            std::uint8_t C::*, float C::*, DisplayRotation C::*, DisplayRole C::*>;

// Ties a JSON name to the record field it fills, so that reading, writing and merging all walk one
// table. If the table had fewer entries than kConfigKeyCount, the rest would be filled with an
// empty name and a null member pointer, so the count must change together with the entries.
struct Key {
    std::string_view name;
    Member member;
};

// The record's keys in their written order.
const std::array<Key, kConfigKeyCount> kKeys = {{
    {"media_path", &C::media_path},
    {"on_start_script", &C::on_start_script},
    {"on_start_script_args", &C::on_start_script_args},
    {"on_start_script_enabled", &C::on_start_script_enabled},
    {"on_close_script", &C::on_close_script},
    {"on_close_script_args", &C::on_close_script_args},
    {"on_close_script_enabled", &C::on_close_script_enabled},
    {"vlm_intro_video_enabled", &C::vlm_intro_video_enabled},
    {"vlm_stop_intro_on_keypress", &C::vlm_stop_intro_on_keypress},
    {"vlm_exit_action_shutdown", &C::vlm_exit_action_shutdown},
    {"cabinet_principal", &C::cabinet_principal},
    {"cabinet_monitor", &C::cabinet_monitor},
    {"cabinet_rotation", &C::cabinet_rotation},
    {"cabinet_display1_enabled", &C::cabinet_display1_enabled},
    {"cabinet_display1_role", &C::cabinet_display1_role},
    {"cabinet_monitor2", &C::cabinet_monitor2},
    {"cabinet_rotation2", &C::cabinet_rotation2},
    {"cabinet_display2_enabled", &C::cabinet_display2_enabled},
    {"cabinet_display2_role", &C::cabinet_display2_role},
    {"cabinet_monitor3", &C::cabinet_monitor3},
    {"cabinet_rotation3", &C::cabinet_rotation3},
    {"cabinet_display3_enabled", &C::cabinet_display3_enabled},
    {"cabinet_display3_role", &C::cabinet_display3_role},
    {"cabinet_confirm_exit", &C::cabinet_confirm_exit},
    {"cabinet_shutdown_on_exit", &C::cabinet_shutdown_on_exit},
    {"cabinet_virtual_pinball", &C::cabinet_virtual_pinball},
    {"cabinet_auto_dmd", &C::cabinet_auto_dmd},
    {"cabinet_on_start_script", &C::cabinet_on_start_script},
    {"cabinet_on_start_script_args", &C::cabinet_on_start_script_args},
    {"cabinet_on_start_script_enabled", &C::cabinet_on_start_script_enabled},
    {"cabinet_on_close_script", &C::cabinet_on_close_script},
    {"cabinet_on_close_script_args", &C::cabinet_on_close_script_args},
    {"cabinet_on_close_script_enabled", &C::cabinet_on_close_script_enabled},
    {"confirm_exit", &C::confirm_exit},
    {"rl_path", &C::rl_path},
    {"key_up", &C::key_up},
    {"key_down", &C::key_down},
    {"key_left", &C::key_left},
    {"key_right", &C::key_right},
    {"key_start", &C::key_start},
    {"key_exit", &C::key_exit},
    {"key_side_panel", &C::key_side_panel},
    {"key_select", &C::key_select},
    {"key_pinball_left", &C::key_pinball_left},
    {"key_pinball_right", &C::key_pinball_right},
    {"key_pinball_prev_letter", &C::key_pinball_prev_letter},
    {"key_pinball_next_letter", &C::key_pinball_next_letter},
    {"language", &C::language},
    {"vlm_attract_mode_enabled", &C::vlm_attract_mode_enabled},
    {"mode_single", &C::mode_single},
    {"mode_single_system", &C::mode_single_system},
    {"vlm_wheel_view", &C::vlm_wheel_view},
    {"vlm_attract_timeout_secs", &C::vlm_attract_timeout_secs},
    {"vlm_attract_random_time", &C::vlm_attract_random_time},
    {"vlm_attract_next_system", &C::vlm_attract_next_system},
    {"vlm_attract_random_system", &C::vlm_attract_random_system},
    {"vlm_sound_mode", &C::vlm_sound_mode},
    {"vlm_crt_enabled", &C::vlm_crt_enabled},
    {"vlm_crt_mode", &C::vlm_crt_mode},
    {"vlm_show_game_info", &C::vlm_show_game_info},
    {"vlm_show_game_count", &C::vlm_show_game_count},
    {"vlm_remember_position", &C::vlm_remember_position},
    {"vlm_transitions_enabled", &C::vlm_transitions_enabled},
    {"vlm_video_mode", &C::vlm_video_mode},
    {"vlm_width", &C::vlm_width},
    {"vlm_height", &C::vlm_height},
    {"vlm_fullscreen", &C::vlm_fullscreen},
    {"vlm_monitor", &C::vlm_monitor},
    {"vlm_sound_volume", &C::vlm_sound_volume},
    {"vlm_start_system", &C::vlm_start_system},
}};

// The match is exact, including case. A name that is not found marks a member of the file that
// belongs to someone else and is carried over untouched when the file is rewritten.
bool is_cabinet_key(std::string_view key) {
    for (const auto& k : kKeys)
        if (k.name == key) return true;
    return false;
}

// The type of the field that the member pointer refers to picks the reader at compile time. The
// final branch stands for DisplayRole without testing for it, so a type added to Member needs its
// own branch ahead of it. Errors go back to the caller, which drops the half-filled record.
vlm::json::Status read_member(vlm::json::Reader& r, VelmoraConfig& c, const Member& member) {
    return std::visit(
        [&](auto ptr) -> vlm::json::Status {
            using T = std::remove_reference_t<decltype(c.*ptr)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return r.read_string_into(c.*ptr);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                // null has to be tried before the string, because it is a legal value here and
                // clears the field instead of failing.
                auto is_null = r.read_if_null();
                if (!is_null) return std::unexpected(is_null.error());
                if (*is_null) {
                    c.*ptr = std::nullopt;
                    return {};
                }
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                c.*ptr = std::move(*s);
                return {};
            } else if constexpr (std::is_same_v<T, bool>) {
                return r.read_bool_into(c.*ptr);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                return r.read_u32_into(c.*ptr);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                return r.read_u8_into(c.*ptr);
            } else if constexpr (std::is_same_v<T, float>) {
                return r.read_f32_into(c.*ptr);
            } else if constexpr (std::is_same_v<T, DisplayRotation>) {
                // The result is the index of the name in the table: "Portrait" gives 1, which
                // becomes the enum value.
                auto i = r.read_unit_variant(kRotationNames);
                if (!i) return std::unexpected(i.error());
                c.*ptr = static_cast<DisplayRotation>(*i);
                return {};
            } else {
                auto i = r.read_unit_variant(kRoleNames);
                if (!i) return std::unexpected(i.error());
                c.*ptr = static_cast<DisplayRole>(*i);
                return {};
            }
        },
        member);
}

// The counterpart of read_member. An empty optional is written as null rather than left out, so
// the key still appears in the file. The const of the record is stripped from T, or none of the
// type tests would match.
void write_member(vlm::json::Writer& w, const VelmoraConfig& c, const Key& key) {
    w.key(key.name);
    std::visit(
        [&](auto ptr) {
            using T = std::remove_cvref_t<decltype(c.*ptr)>;
            if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if (c.*ptr) w.value(*(c.*ptr));
                else w.null();
            } else if constexpr (std::is_same_v<T, DisplayRotation>) {
                w.value(display_rotation_name(c.*ptr));
            } else if constexpr (std::is_same_v<T, DisplayRole>) {
                w.value(display_role_name(c.*ptr));
            } else {
                w.value(c.*ptr);
            }
        },
        key.member);
}

// Writes the record's own keys first, in table order, then the kept members in the order given.
// The raw values go in as they are, so they must already be JSON text, and the buffer they view
// must live until this returns.
std::string write_config(const VelmoraConfig& c, const std::vector<std::pair<std::string, std::string_view>>& kept) {
    vlm::json::Writer w;
    w.begin_object();
    for (const auto& k : kKeys) write_member(w, c, k);
    for (const auto& [key, raw] : kept) {
        w.key(key);
        w.raw(raw);
    }
    w.end_object();
    return w.take();
}

std::string os_message(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Writes the file's text; a failure is logged and otherwise ignored.
void write_default_file(const fs::path& path, const std::string& text) {
    vlm::AtomicWriteOptions opts;
    opts.mode = kConfigMode;
    if (auto st = vlm::write_file_atomic(path, text, opts); !st)
        vlm::log::warn(kVelmoraTarget, "No se pudo escribir velmora.json",
                       {{"path", vlm::text::debug_quote(path.string())}, {"error", st.error().chain()}});
}

// Logs a selection of the settings. For the start and close scripts it gives only whether they are
// enabled, not their paths or arguments.
void log_loaded(const VelmoraConfig& c) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    vlm::log::info(kVelmoraTarget, "velmora.json cargado",
                   {{"media_path", vlm::text::debug_quote(c.media_path)},
                    {"on_start_enabled", flag(c.on_start_script_enabled)},
                    {"on_close_enabled", flag(c.on_close_script_enabled)},
                    {"intro_enabled", flag(c.vlm_intro_video_enabled)},
                    {"shutdown_on_exit", flag(c.vlm_exit_action_shutdown)},
                    {"cabinet_principal", static_cast<unsigned>(c.cabinet_principal)},
                    {"cabinet_monitor", c.cabinet_monitor},
                    {"cabinet_rotation", display_rotation_name(c.cabinet_rotation)},
                    {"cabinet_monitor2", c.cabinet_monitor2},
                    {"cabinet_display2_enabled", flag(c.cabinet_display2_enabled)},
                    {"cabinet_monitor3", c.cabinet_monitor3},
                    {"cabinet_display3_enabled", flag(c.cabinet_display3_enabled)},
                    {"cabinet_shutdown_on_exit", flag(c.cabinet_shutdown_on_exit)},
                    {"cabinet_confirm_exit", flag(c.cabinet_confirm_exit)},
                    {"cabinet_on_start_enabled", flag(c.cabinet_on_start_script_enabled)},
                    {"cabinet_on_close_enabled", flag(c.cabinet_on_close_script_enabled)},
                    {"cabinet_auto_dmd", flag(c.cabinet_auto_dmd)},
                    {"rl_path", vlm::text::debug_quote(c.rl_path)},
                    {"key_up", c.key_up},
                    {"key_down", c.key_down},
                    {"key_left", c.key_left},
                    {"key_right", c.key_right},
                    {"key_start", c.key_start},
                    {"key_exit", c.key_exit},
                    {"key_side_panel", c.key_side_panel},
                    {"key_select", c.key_select},
                    {"key_pinball_left", c.key_pinball_left},
                    {"key_pinball_right", c.key_pinball_right},
                    {"key_pinball_prev_letter", c.key_pinball_prev_letter},
                    {"key_pinball_next_letter", c.key_pinball_next_letter},
                    {"attract_mode_enabled", flag(c.vlm_attract_mode_enabled)}});
}

bool is_sep(char c) { return c == '\\' || c == '/'; }
// Looks at the first two characters only, so "C:", "C:\x" and "C:x" all pass. Callers that need a
// rooted path must check the third character themselves.
bool is_drive(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

// The mask keeps the index inside the four names whatever the enum holds: 5 & 3 gives 1. It works
// only while the table has exactly four entries.
std::string_view display_rotation_name(DisplayRotation r) { return kRotationNames[static_cast<size_t>(r) & 3]; }
// Masked to the two role names; a third role would need a different bound.
std::string_view display_role_name(DisplayRole r) { return kRoleNames[static_cast<size_t>(r) & 1]; }


std::string language_code_of_locale(std::string_view locale_name) {
    return std::string(vlm::platform::interface_language_code(vlm::platform::language_of_locale(locale_name)));
}

// Gathers the two defaults that depend on the machine: the interface language and the place of
// RocketLauncher. Callers can pass their own ConfigEnvironment instead, which makes the result
// independent of the host.
ConfigEnvironment ConfigEnvironment::current() {
    ConfigEnvironment env;
    env.language = language_code_of_locale(vlm::platform::system_locale().locale_name());
    auto exe = vlm::platform::executable_path();
    // A bare file name has no parent, and a root path is its own parent. In both cases, as when
    // the executable's path is unknown, the default stays relative.
    if (exe && exe->has_parent_path() && exe->parent_path() != *exe)
        env.rl_path = vlm::utf8::lossy((exe->parent_path() / "RocketLauncher" / "RocketLauncher.exe").string());
    else
        env.rl_path = (fs::path("RocketLauncher") / "RocketLauncher.exe").string();
    return env;
}

// The other fields keep the initial values that VelmoraConfig gives them.
VelmoraConfig default_config(const ConfigEnvironment& env) {
    VelmoraConfig c;
    c.rl_path = env.rl_path;
    c.language = env.language;
    return c;
}

vlm::Result<VelmoraConfig> parse_velmora_config(std::string_view text) {
    return parse_velmora_config(text, ConfigEnvironment::current());
}

// The record starts out as the defaults and the field readers write straight into it, so a key
// that is not read keeps its default. The lambdas hold references to c and to the table entries,
// both of which outlive the read. Any error discards the whole record, including fields already
// filled.
vlm::Result<VelmoraConfig> parse_velmora_config(std::string_view text, const ConfigEnvironment& env) {
    VelmoraConfig c = default_config(env);
    std::vector<vlm::json::Field> fields;
    fields.reserve(kConfigKeyCount);
    for (const auto& k : kKeys)
        fields.push_back({k.name, [&c, &k](vlm::json::Reader& r) { return read_member(r, c, k.member); }});
    vlm::json::Reader r(text);
    auto st = vlm::json::read_record(r, "VelmoraConfig", fields);
    if (st) st = r.finish();
    if (!st) return vlm::fail(st.error().to_error());
    return c;
}

std::string serialize_velmora_config(const VelmoraConfig& config) { return write_config(config, {}); }

// Rewrites the file's text with this record's keys while keeping foreign members. With
// {"media_path":"a","theme":"x"} as the existing text, media_path comes from config and
// "theme":"x" is appended after the known keys. If the existing text is no JSON object, nothing is
// kept and the result equals the plain serialization.
std::string serialize_velmora_config_over(const VelmoraConfig& config, std::string_view existing_text) {
    std::vector<std::pair<std::string, std::string_view>> kept;
    if (auto members = vlm::json::object_members(existing_text))
        for (auto& [key, raw] : *members)
            if (!is_cabinet_key(key)) kept.emplace_back(std::move(key), raw);
    return write_config(config, kept);
}

VelmoraConfig VelmoraConfig::load_or_create(const fs::path& folder) {
    return load_or_create(folder, ConfigEnvironment::current());
}

// Returns a usable record in all cases and reports problems only in the log. A missing file is
// created with the defaults, an unreadable one is left alone, and one that does not parse is
// copied aside and then rewritten. The values from a file that failed to parse are not used, even
// if some were good.
VelmoraConfig VelmoraConfig::load_or_create(const fs::path& folder, const ConfigEnvironment& env) {
    const fs::path path = folder / std::string(kFileName);

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, because logging could change errno before it is tested or reported.
        const int err = errno;
        if (err == ENOENT) {
            vlm::log::info(kVelmoraTarget, "velmora.json no encontrado — creando con defaults");
            // The file receives the form made by config_as_stored, while the caller gets the
            // defaults unconverted.
            VelmoraConfig def = default_config(env);
            write_default_file(path, serialize_velmora_config(config_as_stored(def, folder)));
            return def;
        }
        // Present but out of reach: use the defaults and leave the file be.
        vlm::log::warn(kVelmoraTarget, "velmora.json no pudo leerse — usando defaults sin reescribirlo",
                       {{"error", os_message(err)}});
        return default_config(env);
    }

    auto content = vlm::read_file(path);
    if (!content) {
        vlm::log::warn(kVelmoraTarget, "velmora.json no pudo leerse — usando defaults sin reescribirlo",
                       {{"error", content.error().chain()}});
        return default_config(env);
    }

    // Bytes that are not UTF-8 never reach the parser; they take the same route as a parse
    // failure, with the copy to velmora.json.bad.
    vlm::Result<VelmoraConfig> parsed =
        vlm::utf8::valid(*content) ? parse_velmora_config(*content, env)
                                        : vlm::Result<VelmoraConfig>(vlm::fail("stream did not contain valid UTF-8"));
    if (parsed) {
        log_loaded(*parsed);
        return *parsed;
    }

    vlm::log::warn(kVelmoraTarget, "velmora.json no pudo parsearse — reescribiendo con defaults",
                   {{"error", parsed.error().to_string()}});
    VelmoraConfig def = default_config(env);
    // Keep what could not be read before it is replaced.
    vlm::AtomicWriteOptions opts;
    opts.mode = kConfigMode;
    // The rewrite depends on this copy. If it fails, returning here leaves velmora.json as the
    // only place that still holds the user's text.
    if (auto kept = vlm::write_file_atomic(folder / std::string(kBadFileName), *content, opts); !kept) {
        vlm::log::warn(kVelmoraTarget, "No se pudo guardar velmora.json.bad — velmora.json se deja como está",
                       {{"error", kept.error().chain()}});
        return def;
    }
    // A well-formed object keeps every member the cabinet does not own (the
    // desktop's settings); only text that is no JSON object is replaced whole.
    const VelmoraConfig stored = config_as_stored(def, folder);
    write_default_file(path, vlm::utf8::valid(*content) ? serialize_velmora_config_over(stored, *content)
                                                        : serialize_velmora_config(stored));
    return def;
}

// A three-way merge, key by key. The value of current wins if it differs from read or if the file
// does not hold the key; otherwise the disk value stays. With vlm_width at 800 in read and 1024 on
// disk, a current of 800 leaves 1024, and a current of 1280 writes 1280. If the file lacks the
// key, on_disk has only a default for it, so the current 800 is written.
VelmoraConfig with_changes_over(const VelmoraConfig& on_disk, const VelmoraConfig& read, const VelmoraConfig& current,
                                std::span<const std::string> held_keys) {
    VelmoraConfig out = on_disk;
    for (const auto& k : kKeys) {
        const bool held = std::ranges::find(held_keys, k.name) != held_keys.end();
        std::visit(
            [&](auto ptr) {
                if (!held || !(current.*ptr == read.*ptr)) out.*ptr = current.*ptr;
            },
            k.member);
    }
    return out;
}

// Builds the new text in one of three ways, then replaces the file atomically. Without a file, the
// record is written plainly. With a file that parses and a `read` snapshot, only the changes since
// that snapshot are merged in. Otherwise all the record's keys are laid over the existing text,
// after a copy to velmora.json.bad if that text is no JSON object. An error carries the stage at
// which the save stopped.
SaveStatus save_velmora_config(const fs::path& folder, const VelmoraConfig& config, const VelmoraConfig* read) {
    const fs::path path = folder / std::string(kFileName);
    vlm::AtomicWriteOptions opts;
    opts.mode = kConfigMode;
    auto failed = [](SaveStage stage, vlm::Error e) { return std::unexpected(SaveError(stage, std::move(e))); };

    const VelmoraConfig stored = config_as_stored(config, folder);
    std::string text;
    struct stat st {};
    // Only ENOENT counts as a new file. Other stat failures go on to the read, whose error ends
    // the save before an existing file could be replaced.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        text = serialize_velmora_config(stored);
    } else {
        auto existing = vlm::read_file(path);
        if (!existing) return failed(SaveStage::build_text, existing.error().context("velmora.json no pudo leerse"));
        auto members = vlm::json::object_members(*existing);
        if (!members) {
            if (auto kept = vlm::write_file_atomic(folder / std::string(kBadFileName), *existing, opts); !kept)
                return failed(SaveStage::build_text, kept.error().context("No se pudo guardar velmora.json.bad"));
        }
        // on_disk can hold a value only if members and read are both set, so the branch below may
        // dereference both. A null read, invalid UTF-8 or a value that does not parse leads to the
        // full overlay instead.
        auto on_disk = members && read && vlm::utf8::valid(*existing) ? parse_velmora_config(*existing)
                                                                      : vlm::Result<VelmoraConfig>(vlm::fail(""));
        if (on_disk) {
            // Only what changed here since `read` is written; every other
            // value stays as the file holds it now (the desktop may have
            // saved it meanwhile).
            if (config == *read) return {};
            // The names actually present in the file, which the parsed record cannot tell apart
            // from defaults. They are moved out of members, so members must not be used for its
            // keys after this.
            std::vector<std::string> held;
            for (auto& m : *members) held.push_back(std::move(m.first));
            // The snapshot goes through the same conversion as `stored`. Comparing a converted
            // path with an unconverted one would make an untouched path look changed and overwrite
            // the value on disk.
            const VelmoraConfig stored_read = config_as_stored(*read, folder);
            text = serialize_velmora_config_over(with_changes_over(*on_disk, stored_read, stored, held), *existing);
        } else {
            text = serialize_velmora_config_over(stored, *existing);
        }
    }
    if (auto w = vlm::write_file_atomic(path, text, opts); !w) {
        // Anything that fails before the rename is reported as write_temp.
        const auto stage = w.error().step == vlm::WriteStep::rename ? SaveStage::rename : SaveStage::write_temp;
        return failed(stage, w.error().context("No se pudo escribir velmora.json"));
    }
    return {};
}

// Works on its own copy, so the caller's record keeps its paths. A path for which
// relative_to_folder gives no result stays as it is.
VelmoraConfig config_as_stored(VelmoraConfig config, const fs::path& folder) {
    if (auto media = vlm::relative_to_folder(config.media_path, folder)) config.media_path = std::move(*media);
    // An empty rl_path means none: the folder itself keeps its full path.
    if (auto rl = vlm::relative_to_folder(config.rl_path, folder); rl && !rl->empty()) config.rl_path = std::move(*rl);
    return config;
}

// Resolves rl against the folder of the executable, working on plain text so that drive and share
// forms are understood on any platform. For example, "RL\a.exe" with "/opt/v/app" gives
// "/opt/v/RL/a.exe". The result is none if rl is empty, or if it is not absolute and the
// executable is unknown or a bare root.
std::optional<std::string> resolve_rl_path_text(std::string_view rl, std::optional<std::string_view> exe_path) {
    if (rl.empty()) return std::nullopt;
    // Absolute: a drive with a separator, or two leading separators (UNC,
    // \\?\ and \\.\ forms).
    if ((is_drive(rl) && rl.size() >= 3 && is_sep(rl[2])) || (rl.size() >= 2 && is_sep(rl[0]) && is_sep(rl[1])))
        return std::string(rl);
    // Tested after the absolute forms, which need no executable path.
    if (!exe_path) return std::nullopt;

    const std::string_view exe = *exe_path;
    const size_t last = exe.find_last_of("\\/");
    std::string_view parent = last == std::string_view::npos ? std::string_view() : exe.substr(0, last);
    // The root alone ("/", "C:\") has no parent folder.
    if (last != std::string_view::npos && exe.substr(last + 1).empty()) return std::nullopt;
    // A folder that is a root keeps its separator: "/app" gives "/", and "C:\app.exe" has its last
    // separator at 2 and gives "C:\". Cut without it, the first would be empty and the second
    // would be "C:", which does not name the root.
    if (last == 0 || (is_drive(exe) && last == 2)) parent = exe.substr(0, last + 1);

    // The shape of the folder, not the platform, decides which separator is used for joining and
    // whether the backslashes in rl are turned into slashes.
    const bool windows_style = is_drive(parent) || parent.find('\\') != std::string_view::npos ||
                               (parent.size() >= 2 && is_sep(parent[0]) && is_sep(parent[1]));
    std::string value(rl);
    if (!windows_style)
        for (char& ch : value)
            if (ch == '\\') ch = '/';

    if (is_drive(rl)) return std::string(rl);  // a drive without separator replaces the folder
    if (is_sep(rl[0])) {
        // Rooted without a drive: at the root of the folder's drive (or share).
        std::string prefix;
        // With the folder "D:\v", "\RL\a.exe" becomes "D:" + "\RL\a.exe".
        if (is_drive(parent)) {
            prefix = std::string(parent.substr(0, 2));
        } else if (parent.size() >= 2 && is_sep(parent[0]) && is_sep(parent[1])) {
            // \\server\share
            size_t server_end = parent.find_first_of("\\/", 2);
            // For "\\srv\games\v" the server ends at 5 and the share at 11, so the prefix is
            // "\\srv\games". Without a further separator share_end is npos and the whole folder is
            // the prefix.
            size_t share_end =
                server_end == std::string_view::npos ? std::string_view::npos : parent.find_first_of("\\/", server_end + 1);
            prefix = std::string(parent.substr(0, share_end));
        }
        // For a folder such as "/opt/v" the prefix is empty, so a rooted path stands by itself.
        return prefix + value;
    }
    // The executable was given as a bare file name, so there is no folder to join and the path
    // stays relative.
    if (parent.empty()) return value;
    std::string out(parent);
    // A root folder already ends in a separator, and a second one would turn "/" + "RL" into
    // "//RL".
    if (!is_sep(out.back()) && !(is_drive(out) && out.size() == 2)) out += windows_style ? '\\' : '/';
    return out + value;
}

std::optional<fs::path> resolve_rl_path(const VelmoraConfig& config) {
    auto exe = vlm::platform::executable_path();
    std::optional<std::string> exe_text;
    if (exe) exe_text = exe->string();
    // The view points into exe_text, which therefore has to stay alive during the call. An
    // absolute rl_path still resolves when the executable's path could not be found.
    auto text = resolve_rl_path_text(config.rl_path, exe_text ? std::optional<std::string_view>(*exe_text) : std::nullopt);
    if (!text) return std::nullopt;
    return fs::path(*text);
}

// Case does not matter, so "DE" gives 3. Only bare two-letter codes are matched: "pt-BR" has five
// characters and gives 0, the same as an unlisted or empty code.
std::uint8_t parse_language_code(std::string_view code) {
    const std::string lower = vlm::text::ascii_lower(code);
    if (lower.size() != 2) return 0;
    if (lower == "en") return 1;
    if (lower == "pt") return 2;
    if (lower == "de") return 3;
    if (lower == "fr") return 4;
    if (lower == "it") return 5;
    return 0;
}

std::string default_key_name_escape() { return "Escape"; }
std::string default_key_name_enter() { return "Enter"; }
std::string default_key_name_num5() { return "Num5"; }
std::string default_key_name_num1() { return "Num1"; }
std::string default_key_name_lshift() { return "LShift"; }
std::string default_key_name_rshift() { return "RShift"; }
std::string default_key_name_rcontrol() { return "RControl"; }
std::string default_key_name_lcontrol() { return "LControl"; }

}  // namespace vlm_core::velmora
