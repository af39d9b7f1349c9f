/*
 * Decides whether a Windows version is recent enough and builds the message shown when it is not.
 * The version query here has no answer to give, so a caller must handle an empty result. The
 * message is put together from a table of translated pieces chosen by language.
 */
#include "platform/os_version.h"

#include <fmt/format.h>

namespace vlm::platform {

bool windows_version_supported(const OsVersion& version) { return version.major >= 10; }

// Empty means that no Windows version is known, which is different from an unsupported one.
std::optional<OsVersion> windows_version() { return std::nullopt; }

UnsupportedOsMessage unsupported_os_message(std::string_view product, LocaleLanguage language) {
    struct Texts {
        const char* first;  // follows the product name
        const char* second;
        const char* caption;
    };
    // The switch has no default, so a new language must get a case of its own; otherwise these
    // pointers stay null and reach the formatting below.
    Texts t{};
    switch (language) {
        case LocaleLanguage::German:
            t = {"erfordert Windows 10 oder höher (64 Bit).",
                 "Diese Version des Betriebssystems wird nicht unterstützt.",
                 "Inkompatible Windows-Version"};
            break;
        case LocaleLanguage::Spanish:
            t = {"requiere Windows 10 o superior (64 bits).",
                 "Esta versión del sistema operativo no está soportada.",
                 "Versión de Windows no compatible"};
            break;
        case LocaleLanguage::French:
            t = {"nécessite Windows 10 ou supérieur (64 bits).",
                 "Cette version du système d'exploitation n'est pas prise en charge.",
                 "Version de Windows incompatible"};
            break;
        case LocaleLanguage::Italian:
            t = {"richiede Windows 10 o superiore (64 bit).",
                 "Questa versione del sistema operativo non è supportata.",
                 "Versione di Windows non compatibile"};
            break;
        case LocaleLanguage::Polish:
            t = {"wymaga systemu Windows 10 lub nowszego (64 bity).",
                 "Ta wersja systemu operacyjnego nie jest obsługiwana.",
                 "Niezgodna wersja systemu Windows"};
            break;
        case LocaleLanguage::Portuguese:
            t = {"requer Windows 10 ou superior (64 bits).",
                 "Esta versão do sistema operacional não é suportada.",
                 "Versão do Windows incompatível"};
            break;
        case LocaleLanguage::English:
        // Languages without a translation get the English text.
        case LocaleLanguage::Other:
            t = {"requires Windows 10 or later (64-bit).",
                 "This version of the operating system is not supported.",
                 "Incompatible Windows version"};
            break;
    }
    // The product name starts the first sentence and the second goes on its own line: "X requires
    // Windows 10 or later (64-bit).", then "This version of the operating system is not
    // supported."
    return {fmt::format("{} {}\n{}", product, t.first, t.second), t.caption};
}

}  // namespace vlm::platform
