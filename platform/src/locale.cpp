/*
 * Works out the interface language from the POSIX locale variables. The first non-empty one of
 * LC_ALL, LC_MESSAGES and LANG is cut down to its language code and matched against a table. That
 * language then becomes an interface number, and the number an index to a two-letter code, with
 * English standing in where a language has no number.
 */
#include "platform/locale.h"

#include <cstdlib>

namespace vlm::platform {

std::string effective_locale_name(std::optional<std::string_view> lc_all,
                                  std::optional<std::string_view> lc_messages,
                                  std::optional<std::string_view> lang) {
    // An empty variable counts as unset: LC_ALL="" with LANG="fr_FR.UTF-8" gives "fr_FR.UTF-8".
    for (const auto& value : {lc_all, lc_messages, lang})
        if (value && !value->empty()) return std::string(*value);
    return {};
}

LocaleLanguage language_of_locale(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    auto end = name.find_first_of("_.@-");
    std::string code;
    // Without a separator, end is npos and the whole name is taken. "ES_mx.UTF-8" gives "es"; "C"
    // gives "c", which the table lacks, so it ends as Other.
    for (char c : name.substr(0, end)) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        code += c;
    }
    struct Entry {
        std::string_view code;
        LocaleLanguage language;
    };
    static constexpr Entry table[] = {
        {"es", LocaleLanguage::Spanish}, {"en", LocaleLanguage::English},
        {"pt", LocaleLanguage::Portuguese}, {"de", LocaleLanguage::German},
        {"fr", LocaleLanguage::French}, {"it", LocaleLanguage::Italian},
        {"pl", LocaleLanguage::Polish},
    };
    for (const auto& e : table)
        if (code == e.code) return e.language;
    return LocaleLanguage::Other;
}

std::uint8_t interface_language_number(LocaleLanguage language) {
    switch (language) {
        case LocaleLanguage::Spanish: return 0;
        case LocaleLanguage::Portuguese: return 2;
        case LocaleLanguage::German: return 3;
        case LocaleLanguage::French: return 4;
        case LocaleLanguage::Italian: return 5;
        case LocaleLanguage::English:
        case LocaleLanguage::Polish:
        case LocaleLanguage::Other: break;
    }
    // Polish is recognised but has no number here, so it shares English's 1.
    return 1;
}

std::string_view interface_language_code(LocaleLanguage language) {
    // Indexed by interface_language_number, which returns 0 to 5, so the order must follow that
    // switch: German gives 3, hence "de".
    static constexpr std::string_view codes[] = {"es", "en", "pt", "de", "fr", "it"};
    return codes[interface_language_number(language)];
}

namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    // A string_view must not be built from a null pointer.
    if (!value) return std::nullopt;
    return std::string_view(value);
}

class EnvironmentLocale : public LocaleSource {
public:
    std::string locale_name() const override {
        return effective_locale_name(env("LC_ALL"), env("LC_MESSAGES"), env("LANG"));
    }
};

}  // namespace

const LocaleSource& system_locale() {
    static const EnvironmentLocale locale;
    return locale;
}

}  // namespace vlm::platform
