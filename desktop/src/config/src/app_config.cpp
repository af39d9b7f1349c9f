/*
 * Reads, merges and writes the desktop's settings record, velmora.json. One function,
 * visit_written, walks the owned members in a fixed order, and small visitors turn that walk into
 * JSON reading, JSON writing, a set of keys or a list of comparable references. Loading starts
 * from defaults, lets the file's values replace them, keeps what the desktop does not write as raw
 * text, and then fills empty pad slots from the keyboard keys. Saving reads the file again, lays
 * only this program's changes over it when given the record read earlier, and replaces the file
 * through a temporary one. Credentials pass through a protector on both ways, and pad 1 exists
 * twice, as joy1 and as joy_pads[0], which the code here keeps equal.
 */
#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/path.h"
#include "common/utf8.h"
#include "common/text.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/config/src/config_file.h"
#include "desktop/src/config/src/json_map.h"
#include "platform/credentials.h"
#include "platform/executable.h"
#include "platform/locale.h"

namespace vlm_desktop::config {

namespace json = vlm::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target_in_app_config = "vlm_desktop::app";

// Wraps a parse error so that a function returning either a Status or a Result can hand it on with
// the same call.
std::unexpected<json::Error> fail(json::Error e) { return std::unexpected(std::move(e)); }

// Every member the desktop writes, in its written order. `v` gets one call
// per member with the key and the member (const or not).
template <class C, class V>
void visit_written(C& c, V& v) {
    // This walk is the single source for reading, writing, comparing and merging: a member added
    // here takes part in all four and joins written_keys(). The order is also the position of each
    // member in a file of array form, so moving a line changes how such a file is read.
    v.text("rl_path", c.rl_path);
    v.text("db_browser_path", c.db_browser_path);
    v.text("mame_exe_path", c.mame_exe_path);
    v.boolean("show_preview", c.show_preview);
    v.boolean("preview_audio", c.preview_audio);
    v.boolean("mute_on_minimize", c.mute_on_minimize);
    v.language("language", c.language);
    v.boolean("confirm_exit", c.confirm_exit);
    v.boolean("vlm_exit_action_shutdown", c.vlm_exit_action_shutdown);
    v.boolean("vlm_attract_mode_enabled", c.vlm_attract_mode_enabled);
    v.boolean("mode_single", c.mode_single);
    v.text("mode_single_system", c.mode_single_system);
    v.text("vlm_wheel_view", c.vlm_wheel_view);
    v.u32("vlm_attract_timeout_secs", c.vlm_attract_timeout_secs);
    v.boolean("vlm_attract_random_time", c.vlm_attract_random_time);
    v.boolean("vlm_attract_next_system", c.vlm_attract_next_system);
    v.boolean("vlm_attract_random_system", c.vlm_attract_random_system);
    v.text("vlm_sound_mode", c.vlm_sound_mode);
    v.boolean("vlm_crt_enabled", c.vlm_crt_enabled);
    v.text("vlm_crt_mode", c.vlm_crt_mode);
    v.boolean("vlm_show_game_info", c.vlm_show_game_info);
    v.boolean("vlm_show_game_count", c.vlm_show_game_count);
    v.boolean("vlm_remember_position", c.vlm_remember_position);
    v.boolean("vlm_video_mode", c.vlm_video_mode);
    v.u32("vlm_width", c.vlm_width);
    v.u32("vlm_height", c.vlm_height);
    v.boolean("vlm_fullscreen", c.vlm_fullscreen);
    v.u32("vlm_monitor", c.vlm_monitor);
    v.f32("vlm_sound_volume", c.vlm_sound_volume);
    v.text("vlm_start_system", c.vlm_start_system);
    v.boolean("vlm_intro_video_enabled", c.vlm_intro_video_enabled);
    v.boolean("vlm_stop_intro_on_keypress", c.vlm_stop_intro_on_keypress);
    v.boolean("vlm_transitions_enabled", c.vlm_transitions_enabled);
    v.text("on_start_script", c.on_start_script);
    v.text("on_start_script_args", c.on_start_script_args);
    v.boolean("on_start_script_enabled", c.on_start_script_enabled);
    v.text("on_close_script", c.on_close_script);
    v.text("on_close_script_args", c.on_close_script_args);
    v.boolean("on_close_script_enabled", c.on_close_script_enabled);
    v.boolean("show_categories", c.show_categories);
    v.boolean("show_rl_names", c.show_rl_names);
    // A list counts as one member: comparing and merging take it whole, never element by element.
    v.text_list("custom_categories", c.custom_categories);
    v.enumeration("theme", c.theme);
    v.boolean("kiosk_mode", c.kiosk_mode);
    v.boolean("kiosk_show_date", c.kiosk_show_date);
    v.boolean("kiosk_show_time", c.kiosk_show_time);
    v.boolean("check_for_updates", c.check_for_updates);
    v.boolean("check_updates_on_startup", c.check_updates_on_startup);
    v.boolean("side_art_left", c.side_art_left);
    v.boolean("side_art_right", c.side_art_right);
    v.boolean("side_art_swapped", c.side_art_swapped);
    v.text("side_art_left_folder", c.side_art_left_folder);
    v.text("side_art_right_folder", c.side_art_right_folder);
    // The nested scraper record is one member too. If a single value inside it changed here, a
    // merge keeps this program's whole scraper record and not a mix with the one on disk.
    v.scraper("scraper", c.scraper);
    v.text("cabinet_on_start_script", c.cabinet_on_start_script);
    v.text("cabinet_on_start_script_args", c.cabinet_on_start_script_args);
    v.boolean("cabinet_on_start_script_enabled", c.cabinet_on_start_script_enabled);
    v.text("cabinet_on_close_script", c.cabinet_on_close_script);
    v.text("cabinet_on_close_script_args", c.cabinet_on_close_script_args);
    v.boolean("cabinet_on_close_script_enabled", c.cabinet_on_close_script_enabled);
    v.boolean("cabinet_confirm_exit", c.cabinet_confirm_exit);
    v.boolean("cabinet_shutdown_on_exit", c.cabinet_shutdown_on_exit);
    // Indexed by program (0 desktop, 1 cabinet), then slot, then member. The first slot's monitor
    // and rotation keys carry no digit while its other two say display1, so the keys cannot be
    // built from a number: [1][1][0] is "cabinet_monitor2", but [1][0][0] is "cabinet_monitor".
    static constexpr std::string_view display_keys[2][3][4] = {
        {{"desktop_monitor", "desktop_rotation", "desktop_display1_enabled", "desktop_display1_role"},
         {"desktop_monitor2", "desktop_rotation2", "desktop_display2_enabled", "desktop_display2_role"},
         {"desktop_monitor3", "desktop_rotation3", "desktop_display3_enabled", "desktop_display3_role"}},
        {{"cabinet_monitor", "cabinet_rotation", "cabinet_display1_enabled", "cabinet_display1_role"},
         {"cabinet_monitor2", "cabinet_rotation2", "cabinet_display2_enabled", "cabinet_display2_role"},
         {"cabinet_monitor3", "cabinet_rotation3", "cabinet_display3_enabled", "cabinet_display3_role"}}};
    // Visits the principal display and then four members for each of three slots, 1 + 3 × 4 = 13
    // members per program. The parameters are generic so that the same lambda serves const and
    // non-const records.
    auto displays = [&](int program, std::string_view principal_key, auto& principal, auto& slots) {
        v.u8(principal_key, principal);
        for (int i = 0; i < 3; ++i) {
            v.u32(display_keys[program][i][0], slots[i].monitor);
            v.enumeration(display_keys[program][i][1], slots[i].rotation);
            v.boolean(display_keys[program][i][2], slots[i].enabled);
            v.enumeration(display_keys[program][i][3], slots[i].role);
        }
    };
    displays(0, "desktop_principal", c.desktop_principal, c.desktop_displays);
    displays(1, "cabinet_principal", c.cabinet_principal, c.cabinet_displays);
    v.boolean("cabinet_virtual_pinball", c.cabinet_virtual_pinball);
    v.boolean("cabinet_auto_dmd", c.cabinet_auto_dmd);
}

// The pay-per-play members, in their order (read only).
template <class V>
void visit_payment(PaymentSettings& p, V& v) {
    // None of these keys is in written_keys(), so a save does not build them from PaymentSettings:
    // their raw text is carried over from the file or from other_members. A change made to the
    // record in memory alone therefore does not reach the file.
    v.boolean("qr_payment_enabled", p.qr_payment_enabled);
    v.boolean("qr_disable_side_panel", p.qr_disable_side_panel);
    v.boolean("mercadopago_enabled", p.mercadopago_enabled);
    v.text("mercadopago_access_token", p.mercadopago_access_token);
    v.text("mercadopago_public_key", p.mercadopago_public_key);
    v.text("mercadopago_item_description", p.mercadopago_item_description);
    v.f64("mercadopago_amount", p.mercadopago_amount);
    v.text("mercadopago_currency", p.mercadopago_currency);
    v.u32("mercadopago_qr_timeout_secs", p.mercadopago_qr_timeout_secs);
    v.text("mercadopago_webhook_url", p.mercadopago_webhook_url);
    v.boolean("paypal_enabled", p.paypal_enabled);
    v.text("paypal_client_id", p.paypal_client_id);
    v.text("paypal_client_secret", p.paypal_client_secret);
    v.text("paypal_item_description", p.paypal_item_description);
    v.text("paypal_item_description2", p.paypal_item_description2);
    v.f64("paypal_amount", p.paypal_amount);
    v.text("paypal_currency", p.paypal_currency);
    v.u32("paypal_qr_timeout_secs", p.paypal_qr_timeout_secs);
    v.boolean("paypal_sandbox", p.paypal_sandbox);
    // The first plan has no enabled key; its empty entry only keeps the columns aligned and is
    // never handed to the visitor.
    static constexpr std::string_view plan_keys[3][7] = {
        {"", "pay1_item_description", "pay1_item_description2", "pay1_amount", "pay1_currency",
         "pay1_qr_timeout_secs", "pay1_game_duration_secs"},
        {"pay2_enabled", "pay2_item_description", "pay2_item_description2", "pay2_amount", "pay2_currency",
         "pay2_qr_timeout_secs", "pay2_game_duration_secs"},
        {"pay3_enabled", "pay3_item_description", "pay3_item_description2", "pay3_amount", "pay3_currency",
         "pay3_qr_timeout_secs", "pay3_game_duration_secs"}};
    // Plan 1 gives six members and plans 2 and 3 seven each, 20 in all. Skipping the first column
    // at i = 0 keeps the empty key out of the field list.
    for (int i = 0; i < 3; ++i) {
        auto& plan = p.plans[i];
        if (i > 0) v.boolean(plan_keys[i][0], plan.enabled);
        v.text(plan_keys[i][1], plan.item_description);
        v.text(plan_keys[i][2], plan.item_description2);
        v.f64(plan_keys[i][3], plan.amount);
        v.text(plan_keys[i][4], plan.currency);
        v.u32(plan_keys[i][5], plan.qr_timeout_secs);
        v.u32(plan_keys[i][6], plan.game_duration_secs);
    }
}

// ---------------------------------------------------------------------------
// Scraper settings

json::Status read_credential(json::Reader& r, ScraperConfig& s, std::string& out, std::string_view key,
                             const vlm::platform::CredentialProtector* creds) {
    // Reads the stored form first, since only its content tells whether it is protected. Three
    // outcomes follow: clear text is taken as it is, protected text is decrypted, and text that
    // cannot be decrypted leaves the value empty with the stored form put aside for
    // write_credential.
    std::string stored;
    if (auto st = r.read_string_into(stored); !st) return st;
    // Any earlier mark for this key goes first, so that the map describes only the value read
    // last.
    if (const auto old = s.undecrypted_credentials.find(key); old != s.undecrypted_credentials.end())
        s.undecrypted_credentials.erase(old);
    // Clear text is accepted, as in a file edited by hand; the next save that can protect it
    // writes it in protected form.
    if (!vlm::platform::CredentialProtector::is_protected(stored)) {
        out = std::move(stored);
        return {};
    }
    // A value this user cannot decrypt costs only that value, never the file.
    vlm::Result<std::string> plain = creds ? creds->unprotect(stored)
                                           : vlm::Result<std::string>(vlm::fail("no credential key available"));
    if (!plain) {
        vlm::log::warn(log_target_in_app_config, "[config] credencial protegida ilegible — se deja vacía",
                       {{"member", key}, {"error", plain.error().to_string()}});
        // Empty plain text together with an entry in undecrypted_credentials is the state
        // write_credential recognises. Both must be set, or the next save would wipe the stored
        // credential.
        out.clear();
        s.undecrypted_credentials.insert_or_assign(std::string(key), std::move(stored));
        return {};
    }
    out = std::move(*plain);
    return {};
}

// Reads a pair of optional numbers written as an array of exactly two elements, where null means
// no value: [12, null] gives 12 and nothing. A missing element is refused with the count read so
// far.
json::Status read_override(json::Reader& r, PlatformOverride& out) {
    static constexpr std::string_view expected = "a tuple of size 2";
    if (auto st = r.begin_array(expected); !st) return st;
    std::optional<std::uint32_t> v[2];
    for (std::size_t i = 0; i < 2; ++i) {
        auto more = r.next_element();
        if (!more) return fail(more.error());
        // Here i is the number of elements found: for [12] the loop fails at i = 1 and the message
        // reports a length of 1.
        if (!*more) return fail(r.error(json::invalid_length_message(i, expected)));
        auto is_null = r.read_if_null();
        if (!is_null) return fail(is_null.error());
        if (!*is_null) {
            std::uint32_t n = 0;
            if (auto st = r.read_u32_into(n); !st) return st;
            v[i] = n;
        }
    }
    if (auto st = r.end_array(); !st) return st;
    // Assigned only after the array has closed properly, so a failed read leaves the caller's pair
    // untouched.
    out = {v[0], v[1]};
    return {};
}

// Fills a fresh local record and hands it over at the end, so a failure half way leaves `out` as
// it was. It also means that members absent from the file get the defaults of ScraperConfig and
// not whatever `out` held before.
json::Status read_scraper(json::Reader& r, ScraperConfig& out, const vlm::platform::CredentialProtector* creds) {
    ScraperConfig s;
    // Collects into a separate list and swaps it in at the end: the file's sources replace the
    // default ones, they are not appended. An empty array gives an empty list, and the order in
    // the file is kept.
    auto sources = [&s](json::Reader& r) -> json::Status {
        if (auto st = r.begin_array("a sequence"); !st) return st;
        std::vector<ScraperSource> list;
        while (true) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            if (!*more) break;
            ScraperSource src{};
            if (auto st = read_enum(r, src); !st) return st;
            list.push_back(src);
        }
        s.sources = std::move(list);
        return {};
    };
    auto overrides = [&s](json::Reader& r) { return detail::read_name_map(r, s.platform_overrides, read_override); };
    // Every member is optional: an absent one takes its fresh value.
    const json::Field fields[] = {
        {"tgdb_api_key", [&](json::Reader& r) { return read_credential(r, s, s.tgdb_api_key, "tgdb_api_key", creds); }},
        {"igdb_client_id", [&](json::Reader& r) { return r.read_string_into(s.igdb_client_id); }},
        {"igdb_client_secret",
         [&](json::Reader& r) { return read_credential(r, s, s.igdb_client_secret, "igdb_client_secret", creds); }},
        {"igdb_access_token",
         [&](json::Reader& r) { return read_credential(r, s, s.igdb_access_token, "igdb_access_token", creds); }},
        {"igdb_token_expiry", [&](json::Reader& r) { return r.read_u64_into(s.igdb_token_expiry); }},
        {"sources", sources},
        {"igdb_enabled", [&](json::Reader& r) { return r.read_bool_into(s.igdb_enabled); }},
        {"tgdb_enabled", [&](json::Reader& r) { return r.read_bool_into(s.tgdb_enabled); }},
        {"artwork1_kind", [&](json::Reader& r) { return read_enum(r, s.artwork_kind[0]); }},
        {"artwork2_kind", [&](json::Reader& r) { return read_enum(r, s.artwork_kind[1]); }},
        {"artwork3_kind", [&](json::Reader& r) { return read_enum(r, s.artwork_kind[2]); }},
        {"artwork4_kind", [&](json::Reader& r) { return read_enum(r, s.artwork_kind[3]); }},
        {"wheel_kind", [&](json::Reader& r) { return read_enum(r, s.wheel_kind); }},
        {"video_kind", [&](json::Reader& r) { return read_enum(r, s.video_kind); }},
        {"overwrite_existing", [&](json::Reader& r) { return r.read_bool_into(s.overwrite_existing); }},
        {"overwrite_existing_media", [&](json::Reader& r) { return r.read_bool_into(s.overwrite_existing_media); }},
        {"fuzzy_threshold", [&](json::Reader& r) { return r.read_u8_into(s.fuzzy_threshold); }},
        {"min_free_mb", [&](json::Reader& r) { return r.read_u64_into(s.min_free_mb); }},
        {"local_db_path", [&](json::Reader& r) { return r.read_string_into(s.local_db_path); }},
        {"local_db_enabled", [&](json::Reader& r) { return r.read_bool_into(s.local_db_enabled); }},
        {"platform_overrides", overrides},
    };
    if (auto st = json::read_record(r, "ScraperConfig", fields); !st) return st;
    // The move takes undecrypted_credentials along with the settings; without it the stored forms
    // would be lost at the next save.
    out = std::move(s);
    return {};
}

// Writes one credential in protected form. The member is written in every case, if need be as an
// empty string, and the plain text itself is never put out.
void write_credential(json::Writer& w, const ScraperConfig& s, std::string_view key, const std::string& plain,
                      const vlm::platform::CredentialProtector* creds) {
    // The stored form matters only while the plain value is empty. Once the user enters a new
    // credential, the new one is protected and written and the old stored form is ignored.
    const auto undecrypted = s.undecrypted_credentials.find(key);
    if (plain.empty()) {
        // A value read but not decrypted goes back as it came.
        w.member(key, undecrypted == s.undecrypted_credentials.end() ? std::string_view() : undecrypted->second);
        return;
    }
    auto stored = creds ? creds->protect(plain) : vlm::Result<std::string>(vlm::fail("no credential key available"));
    if (!stored) {
        // Never in clear: the member is written empty and the user told.
        vlm::log::error(log_target_in_app_config, "[config] no se pudo proteger una credencial — no se guarda",
                        {{"member", key}, {"error", stored.error().to_string()}});
        w.member(key, "");
        return;
    }
    w.member(key, *stored);
}

// The counterpart of read_scraper: the keys here and in its field table must stay the same, or a
// value would be written under a name that is not read back.
void write_scraper(json::Writer& w, const ScraperConfig& s, const vlm::platform::CredentialProtector* creds) {
    w.begin_object();
    write_credential(w, s, "tgdb_api_key", s.tgdb_api_key, creds);
    w.member("igdb_client_id", s.igdb_client_id);
    write_credential(w, s, "igdb_client_secret", s.igdb_client_secret, creds);
    write_credential(w, s, "igdb_access_token", s.igdb_access_token, creds);
    w.member("igdb_token_expiry", s.igdb_token_expiry);
    w.key("sources");
    w.begin_array();
    // The sources go out in list order, which read_scraper restores.
    for (const auto src : s.sources) w.value(enum_name(src));
    w.end_array();
    w.member("igdb_enabled", s.igdb_enabled);
    w.member("tgdb_enabled", s.tgdb_enabled);
    // Entry i belongs to artwork_kind[i], so "artwork3_kind" is index 2, as in read_scraper.
    static constexpr std::string_view art_keys[] = {"artwork1_kind", "artwork2_kind", "artwork3_kind", "artwork4_kind"};
    for (int i = 0; i < 4; ++i) w.member(art_keys[i], enum_name(s.artwork_kind[i]));
    w.member("wheel_kind", enum_name(s.wheel_kind));
    w.member("video_kind", enum_name(s.video_kind));
    w.member("overwrite_existing", s.overwrite_existing);
    w.member("overwrite_existing_media", s.overwrite_existing_media);
    w.member("fuzzy_threshold", s.fuzzy_threshold);
    w.member("min_free_mb", s.min_free_mb);
    w.member("local_db_path", s.local_db_path);
    w.member("local_db_enabled", s.local_db_enabled);
    w.key("platform_overrides");
    w.begin_object();
    // Each override becomes a name with an array of two, null standing for an absent number. Both
    // places are always written because read_override refuses a shorter array.
    for (const auto& [name, pair] : s.platform_overrides) {
        w.key(name);
        w.begin_array();
        for (const auto& v : {pair.first, pair.second}) {
            if (v) {
                w.value(*v);
            } else {
                w.null();
            }
        }
        w.end_array();
    }
    w.end_object();
    w.end_object();
}

// ---------------------------------------------------------------------------
// Visitors

struct FieldCollector {
    // Collects one reading function per visited member; nothing is read until json::read_record
    // runs the list. The functions hold references into the visited record, so that record has to
    // outlive the list and must not move in between.
    std::vector<json::Field>& fields;
    const vlm::platform::CredentialProtector* creds;
    // May stay null when the caller does not need to know whether the file held null for the
    // language.
    bool* language_was_null = nullptr;

    void text(std::string_view k, std::string& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_string_into(x); }});
    }
    void boolean(std::string_view k, bool& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_bool_into(x); }});
    }
    void u8(std::string_view k, std::uint8_t& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_u8_into(x); }});
    }
    void u32(std::string_view k, std::uint32_t& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_u32_into(x); }});
    }
    void f32(std::string_view k, float& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_f32_into(x); }});
    }
    void f64(std::string_view k, double& x) {
        fields.push_back({k, [&x](json::Reader& r) { return r.read_f64_into(x); }});
    }
    void language(std::string_view k, UiLanguage& x) {
        // The cabinet writes null for "no language": the fresh value stays.
        fields.push_back({k, [&x, was_null = language_was_null](json::Reader& r) -> json::Status {
                              auto is_null = r.read_if_null();
                              if (!is_null) return fail(is_null.error());
                              // Set on both outcomes, so the flag tells about the language value
                              // read last.
                              if (was_null) *was_null = *is_null;
                              // Leaving x alone keeps what the record held before reading, which
                              // for parse_app_config is the language of the environment.
                              if (*is_null) return {};
                              auto s = r.read_string();
                              if (!s) return fail(s.error());
                              x = parse_ui_language(*s);
                              return {};
                          }});
    }
    template <class E>
    void enumeration(std::string_view k, E& x) {
        fields.push_back({k, [&x](json::Reader& r) { return read_enum(r, x); }});
    }
    // As with the scraper's sources, the member is replaced only after the whole array was read;
    // on an error it keeps its former content.
    void text_list(std::string_view k, std::vector<std::string>& x) {
        fields.push_back({k, [&x](json::Reader& r) -> json::Status {
                              if (auto st = r.begin_array("a sequence"); !st) return st;
                              std::vector<std::string> list;
                              while (true) {
                                  auto more = r.next_element();
                                  if (!more) return fail(more.error());
                                  if (!*more) break;
                                  auto s = r.read_string();
                                  if (!s) return fail(s.error());
                                  list.push_back(std::move(*s));
                              }
                              x = std::move(list);
                              return {};
                          }});
    }
    void scraper(std::string_view k, ScraperConfig& x) {
        // A copy of the pointer, so that the stored function captures the protector and not this
        // collector.
        auto* c = creds;
        fields.push_back({k, [&x, c](json::Reader& r) { return read_scraper(r, x, c); }});
    }
};

// The writing side of the same walk. Since FieldCollector gets its keys from visit_written as
// well, the two cannot drift apart.
struct MemberWriter {
    json::Writer& w;
    const vlm::platform::CredentialProtector* creds;
    bool language_null = false;  // write "language": null (kept from the file)

    void text(std::string_view k, const std::string& x) { w.member(k, x); }
    void boolean(std::string_view k, bool x) { w.member(k, x); }
    void u8(std::string_view k, std::uint8_t x) { w.member(k, x); }
    void u32(std::string_view k, std::uint32_t x) { w.member(k, x); }
    void f32(std::string_view k, float x) { w.member(k, x); }
    void language(std::string_view k, UiLanguage x) {
        // Null has to be put back as raw text, because writing the language's code would turn "no
        // language" into a fixed choice.
        if (language_null) {
            w.key(k);
            w.raw("null");
        } else {
            w.member(k, ui_language_code(x));
        }
    }
    template <class E>
    void enumeration(std::string_view k, E x) {
        w.member(k, enum_name(x));
    }
    void text_list(std::string_view k, const std::vector<std::string>& x) {
        w.key(k);
        w.begin_array();
        for (const auto& s : x) w.value(s);
        w.end_array();
    }
    void scraper(std::string_view k, const ScraperConfig& x) {
        w.key(k);
        write_scraper(w, x, creds);
    }
};

// A visitor that treats every kind of member alike: each goes to the
// derived visitor's add(key, member).
template <class Derived>
struct EveryKind {
    // T is deduced with its const, so the same method takes members of a const record and of a
    // changeable one.
    template <class T>
    void text(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void boolean(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void u8(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void u32(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void f32(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void enumeration(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void language(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void text_list(std::string_view k, T& x) { self().add(k, x); }
    template <class T>
    void scraper(std::string_view k, T& x) { self().add(k, x); }

private:
    // The derived type names itself as the template argument, which makes this cast valid and lets
    // add() be found without virtual calls.
    Derived& self() { return static_cast<Derived&>(*this); }
};

// Needs only the keys, so the member values are ignored. The transparent std::less<> lets the set
// be searched with a string_view without building a string.
struct KeyCollector : EveryKind<KeyCollector> {
    std::set<std::string, std::less<>> keys;
    template <class T>
    void add(std::string_view k, const T&) {
        keys.emplace(k);
    }
};

// Every written member of one record, type-erased and in written order, so
// that the same member of several records can be compared and copied.
struct MemberRefs : EveryKind<MemberRefs> {
    // Points into the visited record, so a Ref is valid only while that record lives and stays in
    // place. The two functions know the real type behind the void pointers; both of their
    // arguments must be the same member of two AppConfig records.
    struct Ref {
        std::string_view key;
        void* member;
        bool (*same)(const void*, const void*);
        void (*copy)(void*, const void*);
    };
    std::vector<Ref> refs;

    template <class T>
    void add(std::string_view k, T& x) {
        using V = std::remove_const_t<T>;
        // The const is cast away so that const and changeable records give the same Ref type.
        // `copy` may therefore only write through a Ref taken from a record that is not const; the
        // callers below use const records solely as the source.
        refs.push_back({k, const_cast<V*>(&x),
                        [](const void* a, const void* b) { return *static_cast<const V*>(a) == *static_cast<const V*>(b); },
                        [](void* to, const void* from) { *static_cast<V*>(to) = *static_cast<const V*>(from); }});
    }
};

// Lists made from different records line up: the walk does not depend on the values, so index i is
// the same member in each of them. The comparing and merging functions below rest on this.
template <class C>
std::vector<MemberRefs::Ref> member_refs(C& c) {
    MemberRefs refs;
    visit_written(c, refs);
    // The explicit move is needed because a member of a local object is not moved by itself on
    // return.
    return std::move(refs.refs);
}

// media_path is written only once changed since loading (see
// serialize_app_config); here: changed since `read` too.
bool media_changed_here(const AppConfig& read, const AppConfig& current) {
    // A record without a loaded path is measured against the text "Media" instead. Both tests must
    // hold: with "A" at load and in `read`, a current "B" counts as changed, but once `read` holds
    // "B" as well it no longer does.
    const bool since_load = current.media_path_at_load ? current.media_path != *current.media_path_at_load
                                                       : current.media_path != "Media";
    return since_load && current.media_path != read.media_path;
}

// The language member with its "null in the file" mark: one value.
bool same_language(const AppConfig& a, const AppConfig& b) {
    return a.language == b.language && a.language_null_at_load == b.language_null_at_load;
}

// Built once, on the first call, from a default record, since the keys do not depend on values.
// media_path and the payment, key and pad members are not in it, which is what makes parsing and
// saving treat them as text to keep.
const std::set<std::string, std::less<>>& written_keys() {
    static const auto keys = [] {
        KeyCollector k;
        const AppConfig c;
        visit_written(c, k);
        return k.keys;
    }();
    return keys;
}

}  // namespace

// ---------------------------------------------------------------------------

UiLanguage parse_ui_language(std::string_view text) {
    // Lower-cased first, so "Deutsch" and "DE" both match. The whole text has to equal an entry:
    // anything else, an empty text or a regional code such as "es-MX" included, gives English.
    const std::string lower = vlm::text::unicode_lower(text);
    static constexpr std::pair<std::string_view, UiLanguage> names[] = {
        {"es", UiLanguage::Spanish},     {"español", UiLanguage::Spanish},   {"en", UiLanguage::English},
        {"english", UiLanguage::English}, {"pt", UiLanguage::Portuguese},    {"português", UiLanguage::Portuguese},
        {"de", UiLanguage::German},      {"deutsch", UiLanguage::German},    {"fr", UiLanguage::French},
        {"français", UiLanguage::French}, {"it", UiLanguage::Italian},       {"italiano", UiLanguage::Italian},
    };
    for (const auto& [name, lang] : names)
        if (name == lower) return lang;
    return UiLanguage::English;
}

// Gathers what the defaults depend on. Passing it around as a value lets default_app_config and
// parse_app_config work without asking the system themselves.
AppEnvironment AppEnvironment::current() {
    AppEnvironment env;
    if (auto exe = vlm::platform::system_executable_locator().executable_path(); exe && exe->has_parent_path())
        env.exe_folder = exe->parent_path();
    // A variable that is set but empty counts as not set; otherwise the browser path would start
    // from an empty folder.
    if (const char* pf = std::getenv("PROGRAMFILES"); pf && *pf) env.program_files = pf;
    const auto lang = vlm::platform::system_locale().language();
    // The cast relies on the numbers of interface_language_number matching the values of
    // UiLanguage.
    env.locale_language = static_cast<UiLanguage>(vlm::platform::interface_language_number(lang));
    return env;
}

// Builds the record of a first start. With an executable folder /opt/v the launcher becomes
// /opt/v/RocketLauncher/RocketLauncher.exe; without one the same path stays relative.
AppConfig default_app_config(const AppEnvironment& env) {
    AppConfig c;
    c.rl_path = env.exe_folder ? (*env.exe_folder / "RocketLauncher" / "RocketLauncher.exe").string()
                               : (fs::path("RocketLauncher") / "RocketLauncher.exe").string();
    // Without a Windows program folder the SQLite browser is the one on PATH.
    c.db_browser_path = env.program_files
                            ? (fs::path(*env.program_files) / "DB Browser for SQLite" / "DB Browser for SQLite.exe").string()
                            : std::string("sqlitebrowser");
    c.mame_exe_path = ((env.exe_folder ? *env.exe_folder : fs::path()) / "Emulators" / "MAME" / "mame.exe").string();
    c.language = env.locale_language;
    // Index 2 is the third display. parse_app_config sets these two roles back, so this value
    // reaches only a record made fresh.
    c.desktop_displays[2].role = DisplayRole::DMD;
    c.cabinet_displays[2].role = DisplayRole::DMD;
    c.payment.mercadopago_qr_timeout_secs = 300;
    // Has to come while the keys hold their defaults, since the pad slots are filled from them.
    build_legacy_keymap(c);
    // The guide button leaves, whatever the exit key is.
    seed_assignment(c.joy1.slot(Slot::mode), "Escape");
    // build_legacy_keymap has already copied joy1 to the first pad, but before the guide button
    // was set; the second copy brings that slot over.
    c.joy_pads[0] = c.joy1;
    return c;
}

json::Result<AppConfig> parse_app_config(std::string_view text, const AppEnvironment& env,
                                         const vlm::platform::CredentialProtector* creds) {
    // The defaults are the starting point, so a member missing from the file keeps its fresh
    // value, apart from those reset below.
    AppConfig c = default_app_config(env);
    // Absent display-3 roles read as the first role, unlike a fresh file.
    c.desktop_displays[2].role = DisplayRole::BackglassMarquee;
    c.cabinet_displays[2].role = DisplayRole::BackglassMarquee;
    // The seeded pad slots are cleared because build_legacy_keymap fills only empty ones. If the
    // file sets the up key to "W" and holds no pad members, load_config can then give dpad_up "W";
    // with the seeds left in, the slot would keep the default key.
    c.joy1 = {};
    c.joy_pads = {};
    c.payment.mercadopago_qr_timeout_secs = 0;  // absent from a stored file: 0

    std::vector<json::Field> fields;
    bool language_was_null = false;
    FieldCollector collect{fields, creds, &language_was_null};
    visit_written(c, collect);
    // media_path is not part of visit_written, as it is written only when changed, so its reader
    // is added by hand. Its place, second after rl_path, matters for the array form, where
    // elements are matched by position.
    fields.insert(fields.begin() + 1, json::Field{"media_path", [&c](json::Reader& r) { return r.read_string_into(c.media_path); }});
    visit_payment(c.payment, collect);
    // The names and the member pointers are parallel tables of 12; each key is read straight into
    // its member of c.keys.
    for (std::size_t i = 0; i < 12; ++i) {
        std::string& target = c.keys.*control_key_members[i];
        fields.push_back({control_key_names[i], [&target](json::Reader& r) { return r.read_string_into(target); }});
    }
    add_pad_fields(fields, c.joy1, "joy1_", true);
    fields.push_back({"joy_pads", [&c](json::Reader& r) { return read_joy_pads(r, c.joy_pads); }});

    json::Reader r(text);
    // One member of the wrong type refuses the whole text, unlike a credential that cannot be
    // decrypted. No partly filled record is returned.
    if (auto st = json::read_record(r, "AppConfig", fields); !st) return fail(st.error());
    // Refuses text that goes on after the record.
    if (auto st = r.finish(); !st) return fail(st.error());
    // The reference for telling later whether the user chose another media folder. load_config
    // sets it again after its own replacement.
    c.media_path_at_load = c.media_path;
    // After a null, c.language is still the environment's language. Storing that value, and not
    // just a flag, lets the save see whether the user has picked another one since.
    if (language_was_null) c.language_null_at_load = c.language;
    // Everything the desktop does not write is kept for the next save.
    if (auto members = json::object_members(text)) {
        // Payment, key, pad and unknown members land here, and media_path too, because none of
        // them is in written_keys().
        for (auto& m : *members)
            if (!written_keys().contains(m.first)) c.other_members.emplace_back(std::move(m.first), m.second);
    } else {
        // Array form: the elements the desktop reads but does not write are
        // kept under their keys, so a save (always in object form) keeps them.
        json::Reader elements(text);
        // A second reader goes over the same text from its start, this time for the raw values.
        // Element i belongs to fields[i], which is why the order of the field list must not
        // change.
        if (elements.begin_array("an array")) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto more = elements.next_element();
                // A shorter array is no error: the members after its end were absent and nothing
                // has to be kept for them.
                if (!more || !*more) break;
                auto raw = elements.skip_value();
                if (!raw) break;
                if (!written_keys().contains(fields[i].key)) c.other_members.emplace_back(std::string(fields[i].key), *raw);
            }
        }
    }
    return c;
}

// Writes the owned members first, in their fixed order, then the kept ones in the order of their
// source. A fixed order makes the output comparable, and save_config uses that to skip a write
// that would change nothing.
std::string serialize_app_config(const AppConfig& c, const vlm::platform::CredentialProtector* creds,
                                 std::string_view existing_text) {
    json::Writer w;
    w.begin_object();
    // Null is written again only while the language equals the one noted at load. With null in the
    // file and Spanish from the system, an untouched record writes null; after a switch to French
    // the code of French is written.
    MemberWriter mw{w, creds, c.language_null_at_load && *c.language_null_at_load == c.language};
    visit_written(c, mw);

    // The text on disk is preferred over c.other_members because another program may have changed
    // those members since loading. Text that is empty or no JSON object falls back to what was
    // kept at load.
    auto kept = existing_text.empty() ? std::nullopt : json::object_members(existing_text);
    std::vector<std::pair<std::string_view, std::string_view>> others;
    if (kept) {
        for (const auto& [key, raw] : *kept) others.emplace_back(key, raw);
    } else {
        for (const auto& [key, raw] : c.other_members) others.emplace_back(key, raw);
    }
    // media_path is the file's, unless it was changed since loading.
    const bool media_changed =
        c.media_path_at_load ? c.media_path != *c.media_path_at_load : c.media_path != "Media";
    bool media_written = false;
    for (const auto& [key, raw] : others) {
        // Owned members were already written from the record; copying them again would give the
        // object the same key twice.
        if (written_keys().contains(key)) continue;
        // A changed media_path is written at the place where the file had it, and a repeated entry
        // is dropped. Unchanged, it falls through and its raw text is copied.
        if (key == "media_path" && media_changed) {
            if (!media_written) w.member("media_path", c.media_path);
            media_written = true;
            continue;
        }
        w.key(key);
        w.raw(raw);
    }
    // The source held no media_path to replace, so the changed one is added at the end.
    if (!media_written && media_changed) w.member("media_path", c.media_path);
    w.end_object();
    return w.take();
}

namespace {
// Declared ahead because take_changes_from needs it, while its body stands with the file
// functions.
void keep_absent_members(std::string_view file_text, const AppConfig& current, AppConfig& on_disk);
}  // namespace

// Gives the keys of owned members that differ between two records, plus media_path under its own
// rule. Payment, key, pad and unknown members are not compared, so a change to one of them alone
// gives an empty list.
std::vector<std::string> changed_members(const AppConfig& read, const AppConfig& current) {
    std::vector<std::string> out;
    const auto before = member_refs(read);
    const auto now = member_refs(current);
    for (std::size_t i = 0; i < now.size(); ++i) {
        // The language is compared with its null mark: the same language once from null and once
        // chosen outright counts as a change.
        const bool same = now[i].key == "language" ? same_language(read, current)
                                                   : now[i].same(before[i].member, now[i].member);
        if (!same) out.emplace_back(now[i].key);
    }
    if (media_changed_here(read, current)) out.emplace_back("media_path");
    return out;
}

// A three-way merge into a running record. A member is taken from disk only if this program left
// it as in `before` and the disk differs: with vlm_monitor 0 in `before` and 1 on disk, a target
// still at 0 becomes 1, while a target at 2 stays 2. Returns the keys taken.
std::vector<std::string> take_changes_from(std::string_view file_text, const AppConfig& on_disk_read,
                                           const AppConfig& before, AppConfig& target) {
    std::vector<std::string> taken;
    // Works on a copy, since keep_absent_members changes the record it is given.
    AppConfig on_disk = on_disk_read;
    // Must run before the comparison: a member the file lacks would otherwise show its parsing
    // default as if someone had changed it on disk.
    keep_absent_members(file_text, before, on_disk);
    const auto was = member_refs(before);
    const auto disk = member_refs(on_disk);
    const auto into = member_refs(target);
    for (std::size_t i = 0; i < into.size(); ++i) {
        if (into[i].key == "language") {
            if (same_language(before, target) && !same_language(before, on_disk)) {
                // Language and null mark move together. With the language alone, the next save
                // could write null for a chosen language or the other way round.
                target.language = on_disk.language;
                target.language_null_at_load = on_disk.language_null_at_load;
                taken.emplace_back(into[i].key);
            }
            continue;
        }
        if (into[i].same(was[i].member, into[i].member) && !into[i].same(was[i].member, disk[i].member)) {
            into[i].copy(into[i].member, disk[i].member);
            taken.emplace_back(into[i].key);
        }
    }
    return taken;
}

// The saving side of the merge: what changed here since `read` wins, everything else comes from
// disk. With vlm_width 1280 in `read` and 1920 on disk, a current 1280 gives 1920 and a current
// 1600 stays 1600.
AppConfig with_changes_over(const AppConfig& on_disk, const AppConfig& read, const AppConfig& current) {
    // Starting from `current` means that members outside the walk, such as keys, pads and payment,
    // keep this program's values in the result.
    AppConfig out = current;
    const auto before = member_refs(read);
    const auto now = member_refs(current);
    const auto disk = member_refs(on_disk);
    const auto merged = member_refs(out);
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (merged[i].key == "language") {
            if (same_language(read, current)) {
                out.language = on_disk.language;
                out.language_null_at_load = on_disk.language_null_at_load;
            }
            continue;
        }
        if (now[i].same(before[i].member, now[i].member)) merged[i].copy(merged[i].member, disk[i].member);
    }
    // media_path is written only when changed here; otherwise the file keeps its own.
    if (!media_changed_here(read, current)) {
        // The path and its loaded value are taken as a pair, so that the serializer finds them
        // equal and leaves the file's own text alone.
        out.media_path = on_disk.media_path;
        out.media_path_at_load = on_disk.media_path_at_load;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Pad 1

Joy1ButtonAssignment rebuild_assignment(const Joy1ButtonAssignment& existing, std::string_view key) {
    // A slot the user switched off keeps its state.
    if (existing.disabled) return existing;
    // Only an empty slot takes the keyboard key. This makes it harmless to run build_legacy_keymap
    // over a loaded record, where the user's own assignments must survive.
    if (!existing.is_empty()) return existing;
    return Joy1ButtonAssignment::single_key(std::string(key));
}

// Fills the empty slots of pad 1 from the keyboard keys. The key members must hold their final
// values before the call, because a slot once filled no longer follows a later change of its key.
void build_legacy_keymap(AppConfig& c) {
    // One key may serve several slots: the left stick repeats the directions of the d-pad, and
    // both south and start take the start key.
    const std::pair<Slot, const std::string*> rows[] = {
        {Slot::dpad_up, &c.keys.up},       {Slot::dpad_down, &c.keys.down},      {Slot::dpad_left, &c.keys.left},
        {Slot::dpad_right, &c.keys.right}, {Slot::axis_lx_pos, &c.keys.right},   {Slot::axis_lx_neg, &c.keys.left},
        {Slot::axis_ly_pos, &c.keys.down}, {Slot::axis_ly_neg, &c.keys.up},      {Slot::south, &c.keys.start},
        {Slot::east, &c.keys.exit},        {Slot::select, &c.keys.select},       {Slot::start, &c.keys.start},
        {Slot::lb, &c.keys.pinball_left},  {Slot::rb, &c.keys.pinball_right},
    };
    for (const auto& [slot, key] : rows) c.joy1.slot(slot) = rebuild_assignment(c.joy1.slot(slot), *key);
    const std::pair<std::string_view, const std::string*> dirs[] = {
        {"up", &c.keys.up}, {"down", &c.keys.down}, {"left", &c.keys.left}, {"right", &c.keys.right}};
    // try_emplace leaves directions that are already in the map as they are, the same rule the
    // slots follow.
    for (const auto& [name, key] : dirs) c.joy1.di_map.try_emplace(std::string(name), Joy1ButtonAssignment::single_key(*key));
    auto first = [&](Slot s) -> const std::string& { return c.joy1.slot(s).keys[0]; };
    vlm::log::debug(log_target_in_app_config,
                    fmt::format("[joy1/seed] direcciones={}/{}/{}/{} south={} east={} select={} start={} lb={} rb={}",
                                first(Slot::dpad_up), first(Slot::dpad_down), first(Slot::dpad_left),
                                first(Slot::dpad_right), first(Slot::south), first(Slot::east), first(Slot::select),
                                first(Slot::start), first(Slot::lb), first(Slot::rb)));
    // Keeps the first pad equal to joy1; whoever changes joy1 after this call has to copy it
    // again, as default_app_config does.
    c.joy_pads[0] = c.joy1;
}

namespace {

// The settings' working controls as a controls document or a profile:
// keys and pads, the first pad made from the pad-1 members.
template <class Record>
Record controls_record_from(const AppConfig& c) {
    // Here joy1 is the leading copy: it overwrites whatever joy_pads[0] held, so both places of
    // the result agree.
    Record out;
    out.keys = c.keys;
    out.joy1 = c.joy1;
    out.joy_pads = c.joy_pads;
    out.joy_pads[0] = c.joy1;
    return out;
}

// The reverse: keys and pads, then the pad-1 members from the first pad.
template <class Record>
void apply_controls_record(const Record& r, AppConfig& c) {
    // Here joy_pads[0] leads and the record's own joy1 is not looked at. All other settings in c
    // stay untouched.
    c.keys = r.keys;
    c.joy_pads = r.joy_pads;
    c.joy1 = c.joy_pads[0];
}

}  // namespace

ControlsConfig controls_from_app_config(const AppConfig& c) { return controls_record_from<ControlsConfig>(c); }

void apply_controls_to_config(const ControlsConfig& controls, AppConfig& c) { apply_controls_record(controls, c); }

ControlProfile profile_from_config(const AppConfig& c) { return controls_record_from<ControlProfile>(c); }

void apply_profile_to_config(const ControlProfile& p, AppConfig& c) { apply_controls_record(p, c); }

// Follows the same rule as applying a record: the first pad decides, and the profile's joy1 is
// left aside.
ControlsConfig controls_from_profile(const ControlProfile& global) {
    ControlsConfig out;
    out.keys = global.keys;
    out.joy_pads = global.joy_pads;
    out.joy1 = out.joy_pads[0];
    return out;
}

// ---------------------------------------------------------------------------
// The file

namespace {

vlm::AtomicWriteOptions config_write_options() {
    vlm::AtomicWriteOptions o;
    // The failure message in save_config spells this name out again, so the two have to be changed
    // together.
    o.temp_name = "velmora.json.tmp";
    // Read and write for the owner alone, as the file can hold credentials and payment keys.
    o.mode = 0600;
    return o;
}

constexpr std::string_view bad_copy_failed = "[config] no se pudo guardar velmora.json.bad";

// A written member the file's object does not hold takes this program's
// value in `on_disk`: what is not on disk cannot have been changed there.
void keep_absent_members(std::string_view file_text, const AppConfig& current, AppConfig& on_disk) {
    // If the text is no JSON object the set stays empty, and every owned member then takes the
    // value of `current`.
    std::set<std::string, std::less<>> held;
    if (auto members = json::object_members(file_text))
        for (auto& m : *members) held.insert(std::move(m.first));
    const auto now = member_refs(current);
    const auto disk = member_refs(on_disk);
    for (std::size_t i = 0; i < disk.size(); ++i)
        if (!held.contains(disk[i].key)) disk[i].copy(disk[i].member, now[i].member);
    // The reference for the language covers only the language itself, so its null mark has to be
    // brought over separately.
    if (!held.contains("language")) on_disk.language_null_at_load = current.language_null_at_load;
}

// The fresh record written to the file. Over a refused file that is still
// a JSON object (`existing`), every member the desktop does not own stays.
// The record as the folder's velmora.json keeps it: the programs' paths
// inside the folder relative to it, so that a copied or moved installation
// uses its own launcher and emulators. Memory keeps the full paths.
AppConfig stored_in(const AppConfig& c, const fs::path& folder) {
    // Changes a copy, because the running program goes on using the full paths. In a folder
    // /opt/v, /opt/v/Emulators/MAME/mame.exe is stored as Emulators/MAME/mame.exe; a path outside
    // the folder stays as it is.
    AppConfig out = c;
    for (std::string* path : {&out.rl_path, &out.mame_exe_path})
        if (auto inside = vlm::relative_to_folder(*path, folder); inside && !inside->empty()) *path = std::move(*inside);
    if (auto media = vlm::relative_to_folder(out.media_path, folder)) out.media_path = std::move(*media);
    return out;
}

// Returns the defaults with their full paths even when the write fails: the failure is logged, and
// the program can run without the file.
AppConfig write_defaults(const fs::path& path, const AppEnvironment& env,
                         const vlm::platform::CredentialProtector* creds, std::string_view existing = {}) {
    AppConfig c = default_app_config(env);
    // Bytes that are not valid UTF-8 cannot be carried into the new file, so the old text is then
    // left out and only the defaults are written.
    if (!vlm::utf8::valid(existing)) existing = {};
    const std::string text = serialize_app_config(stored_in(c, path.parent_path()), creds, existing);
    if (auto st = vlm::write_file_atomic(path, text, config_write_options()); !st) {
        vlm::log::error(log_target_in_app_config, "[config] no se pudo escribir velmora.json con defaults",
                        {{"error", st.error().to_string()}});
    }
    return c;
}

}  // namespace

// Always gives a usable record. A missing file is created with defaults, an unreadable one is left
// alone, a file that does not parse is copied aside and rewritten, and a good one is completed in
// memory without being written.
AppConfig load_config(const std::optional<fs::path>& folder, const AppEnvironment& env,
                      const vlm::platform::CredentialProtector* creds) {
    // Without a folder there is nothing to read or write; the defaults live in memory only.
    if (!folder) return default_app_config(env);
    const fs::path path = *folder / config_file_name;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        vlm::log::info(log_target_in_app_config, "[config] velmora.json no encontrado — creando con defaults");
        return write_defaults(path, env, creds);
    }
    auto text = vlm::read_file(path);
    if (!text) {
        // Present but unreadable: nothing may overwrite what we cannot copy.
        vlm::log::warn(log_target_in_app_config, "[config] velmora.json no se puede leer — usando defaults sin reescribir",
                       {{"error", text.error().to_string()}});
        return default_app_config(env);
    }
    auto parsed = parse_app_config(*text, env, creds);
    if (!parsed) {
        vlm::log::warn(log_target_in_app_config, "[config] velmora.json no pudo parsearse — reescribiendo con defaults",
                       {{"error", parsed.error().to_string()}});
        // Without a copy, the refused file is the only place that still holds the user's settings,
        // so it is not overwritten.
        if (!detail::keep_bad_copy(path, bad_copy_failed, vlm::log::Level::Error)) return default_app_config(env);
        // The refused text goes along, so that members the desktop does not own survive if it is
        // still a JSON object.
        return write_defaults(path, env, creds, *text);
    }
    AppConfig c = std::move(*parsed);
    const fs::path media(c.media_path);
    // A media folder that is gone is replaced in memory only: the file
    // keeps the user's value until a new one is saved.
    if (media.is_absolute() && !fs::exists(media, ec)) c.media_path = "Media";
    c.media_path_at_load = c.media_path;
    // Last, because the slots are to be filled from the keys the file gave.
    build_legacy_keymap(c);
    return c;
}

// Saves `c`, or with `read` given only what differs from it. Success is also returned when nothing
// had to be written: no folder, no changed member, or a file that already holds the same text.
vlm::Status save_config(const std::optional<fs::path>& folder, const AppConfig& c,
                        const vlm::platform::CredentialProtector* creds, const AppConfig* read) {
    if (!folder) return {};
    const fs::path path = *folder / config_file_name;
    // Comes before the read, so that a file that cannot be read is out of the way and the code
    // below finds none.
    detail::move_unreadable_aside(path, "[config] no se pudo apartar velmora.json ilegible");
    std::string existing;
    const AppConfig* record = &c;
    // Declared out here because `record` may point to it until the text has been made.
    std::optional<AppConfig> merged;
    if (auto text = vlm::read_file(path)) {
        existing = std::move(*text);
        // Only a JSON object is accepted as the current file. For array form, the members not
        // owned then come from c.other_members. The empty environment is enough, since its
        // defaults for absent members are replaced before merging.
        auto on_disk = json::object_members(existing) ? parse_app_config(existing, AppEnvironment{}, creds)
                                                      : json::Result<AppConfig>(std::unexpected(json::Error{}));
        if (!on_disk) {
            // A file this program cannot read is kept before it is replaced; the
            // members of a JSON object it does not own stay in the new file.
            detail::keep_bad_copy(path, bad_copy_failed, vlm::log::Level::Error);
        } else if (read) {
            // Only what changed here since `read` is written; every other
            // value stays as the file holds it now (the other program may
            // have saved it meanwhile).
            if (changed_members(*read, c).empty()) return {};
            // Has to come before the merge. If the file lacks db_browser_path, parsing gave
            // "sqlitebrowser" from the empty environment, and an unchanged member would take that
            // instead of this program's path.
            keep_absent_members(existing, c, *on_disk);
            merged = with_changes_over(*on_disk, *read, c);
            record = &*merged;
        }
    }
    // A record the file already holds is not written again: the file keeps
    // its time, and a reader watching it sees no change.
    const std::string text = serialize_app_config(stored_in(*record, *folder), creds, existing);
    // A missing or empty file is always written, whatever the text.
    if (!existing.empty() && text == existing) return {};
    auto st = vlm::write_file_atomic(path, text, config_write_options());
    if (!st) {
        // The step tells the two failures apart: either the temporary file could not take the old
        // one's place, or it could not be written at all.
        if (st.error().step == vlm::WriteStep::rename) {
            vlm::log::error(log_target_in_app_config, fmt::format("save_config: no se pudo renombrar {}: {}", path.string(),
                                                    st.error().to_string()));
        } else {
            vlm::log::error(log_target_in_app_config, fmt::format("save_config: no se pudo escribir tmp {}: {}",
                                                    (*folder / "velmora.json.tmp").string(), st.error().to_string()));
        }
    }
    return st;
}

// Turns a stored path back into a usable one, the reverse of what stored_in does:
// Emulators/MAME/mame.exe with the folder /opt/v gives /opt/v/Emulators/MAME/mame.exe. The result
// is the whole path, not its parent folder. An absolute path, or any path when no folder is known,
// comes back unchanged, and an empty one gives the folder itself.
fs::path exe_dir(std::string_view path, const std::optional<fs::path>& exe_folder) {
    const fs::path p(path);
    if (p.is_absolute() || !exe_folder) return p;
    return *exe_folder / p;
}

}  // namespace vlm_desktop::config
