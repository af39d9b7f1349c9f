#pragma once
// The user's language, read from the locale environment. Start-up texts
// exist in seven languages (the six interface languages and Polish); the
// interface itself has six, and every other language falls back to English.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::platform {

enum class LocaleLanguage { Spanish, English, Portuguese, German, French, Italian, Polish, Other };

// The locale name that decides the messages' language: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty; "" when none is.
std::string effective_locale_name(std::optional<std::string_view> lc_all,
                                  std::optional<std::string_view> lc_messages,
                                  std::optional<std::string_view> lang);

// The language of a locale name such as "pt_BR.UTF-8", "de", "fr_CA@euro".
// "C", "POSIX", "" and unknown languages give Other.
LocaleLanguage language_of_locale(std::string_view locale_name);

// Interface language number: 0 Spanish, 1 English, 2 Portuguese, 3 German,
// 4 French, 5 Italian. Polish and Other give 1 (English).
std::uint8_t interface_language_number(LocaleLanguage language);

// Two-letter interface language code: "es", "en", "pt", "de", "fr", "it".
// Polish and Other give "en".
std::string_view interface_language_code(LocaleLanguage language);

class LocaleSource {
public:
    virtual ~LocaleSource() = default;
    // The effective locale name of the user (see effective_locale_name).
    virtual std::string locale_name() const = 0;
    LocaleLanguage language() const { return language_of_locale(locale_name()); }
};

// The process environment.
const LocaleSource& system_locale();

inline LocaleLanguage user_locale_language() { return system_locale().language(); }

}  // namespace vlm::platform
