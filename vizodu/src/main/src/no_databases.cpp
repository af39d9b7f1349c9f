// The no-databases screen's textures, made once the renderer exists: the
// product name as the logo (until the built-in pictures come) and its three
// lines in the interface language with the start and exit keys.
#include <fmt/format.h>

#include "vizodu/renderer/text.h"
#include "vizodu/src/main/src/shell_internal.h"

namespace vlm_vizodu::shell_detail {

namespace {

// Builds the words and textures shown while no_systems is set. no_databases_lines picks a language
// row and adds the key names; make_no_databases_screen draws those lines and the logo into images
// and uploads them into slots kept in App. It can be called again, because a slot frees its old
// texture before it takes a new one.
struct NoDatabasesTexts {
    std::string_view title, hint, exit;
};

// Spanish, English, Portuguese, German, French, Italian.
constexpr NoDatabasesTexts kTexts[6] = {
    {"Sin bases de datos", "Crea o importa una base de datos con Velmora", "Salir"},
    {"No databases found", "Create or import a database with Velmora", "Exit"},
    {"Sem bases de dados", "Crie ou importe uma base de dados com Velmora", "Sair"},
    {"Keine Datenbanken gefunden", "Erstelle oder importiere eine Datenbank mit Velmora", "Beenden"},
    {"Aucune base de données", "Créez ou importez une base de données avec Velmora", "Quitter"},
    {"Nessun database trovato", "Crea o importa un database con Velmora", "Esci"},
};

}  // namespace

std::array<std::string, 3> no_databases_lines(std::uint8_t language, const std::string& key_start,
                                              const std::string& key_exit) {
    // A number above 5 reads as English here, while texts_for takes it as Spanish. With language 1
    // and key_exit "Escape" the third line is "Exit [Escape]".
    const auto& t = kTexts[language < 6 ? language : 1];
    return {std::string(t.title), fmt::format("{} [{}]", t.hint, key_start), fmt::format("{} [{}]", t.exit, key_exit)};
}

void make_no_databases_screen(App& app) {
    // Both are needed: the screen has no use while there are systems, and textures cannot be made
    // without the renderer.
    if (!app.no_systems || !app.renderer) return;
    auto& r = *app.renderer;
    auto upload = [&](std::optional<TextureId>& slot, const vlm_renderer::RgbaImage& image) {
        if (slot) r.free_texture(*slot);
        slot.reset();
        // An image with no width or no height leaves the slot empty, so a set slot means there is
        // a picture.
        if (image.width && image.height) slot = r.upload_rgba(image.pixels, image.width, image.height);
    };
    const auto logo = vlm_renderer::render_text_gradient("Velmora", 160.0f, 6, text_colour(0xFFDC78),
                                                         text_colour(0xFFFFFF));
    upload(app.logo_texture, logo);
    info(kLogTarget, "no-databases logo cargado", {{"w", logo.width}, {"h", logo.height}});
    const auto lines = no_databases_lines(app.language, app.profile_keys.key_start, app.profile_keys.key_exit);
    const float sizes[3] = {46.0f, 30.0f, 24.0f};
    for (std::size_t i = 0; i < 3; ++i) upload(app.no_databases_texts[i], vlm_renderer::render_text(lines[i], sizes[i]));
    debug(kLogTarget, "no-databases text textures pre-rasterized");
}

}  // namespace vlm_vizodu::shell_detail
