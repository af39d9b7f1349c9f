/*
 * Formats a moment as a short date and a short time with ICU. The language number picks a locale,
 * each requested text gets a formatter of its own, and one helper applies the time zone and
 * converts the result to UTF-8.
 */
#include "desktop/src/ui/toolbar/kiosk_clock.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vlm_desktop::ui {

namespace {

const char* language_locale(std::int64_t language) {
    static constexpr const char* kLocales[] = {"es_ES", "en_US", "pt_PT", "de_DE", "fr_FR", "it_IT"};
    // The range is checked before indexing: -1 and 6 both give en_US.
    return language >= 0 && language < 6 ? kLocales[language] : "en_US";
}

// A null formatter gives an empty text. With an empty `zone` the formatter keeps ICU's default
// zone. `adoptTimeZone` takes ownership of the new zone, so it is not deleted here; ICU answers an
// unknown name with a GMT zone, not null.
std::string format_with(icu::DateFormat* format, UDate when, std::string_view zone) {
    if (!format) return {};
    if (!zone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    icu::UnicodeString text;
    format->format(when, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

ClockTexts kiosk_clock_texts(std::chrono::system_clock::time_point when, std::int64_t language, bool show_date,
                             bool show_time, std::string_view zone) {
    const icu::Locale locale(language_locale(language));
    // UDate counts milliseconds since the Unix epoch as a double; finer parts are cut off.
    const UDate at = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    ClockTexts texts;
    if (show_date) {
        // The factory hands over ownership and returns null when it fails, which `format_with`
        // accepts.
        std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
        texts.date = format_with(f.get(), at, zone);
    }
    if (show_time) {
        std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        texts.time = format_with(f.get(), at, zone);
    }
    return texts;
}

}  // namespace vlm_desktop::ui
