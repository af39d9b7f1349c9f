#include "desktop/src/config/scraper_texts.h"

#include <string_view>

namespace vlm_desktop::config {
namespace {

using Row = std::array<std::string_view, 21>;

// One row per interface language, in UiLanguage order; the blank between
// a megabyte count and its unit is a non-breaking space.
constexpr Row texts_by_language[] = {
    // Spanish
    {"No encontrado, probando siguiente fuente\u2026",
     "{name}: Error \u2014 probando siguiente fuente\u2026",
     "{name}: Consultando TheGamesDB\u2026",
     "{name}: Consultando IGDB\u2026",
     "Descargando {kind}\u2026",
     "Scrapeando: {name}",
     "No encontrado: {name}",
     "Error: {msg}",
     "Scraping completo: {found}/{total} encontrados, {errors} errores",
     "Espacio en disco insuficiente: {free}\u00a0MB libres, se requieren como m\u00ednimo {min}\u00a0MB",
     "No hay juegos en la lista activa.",
     "Iniciando scraping de {n} juegos\u2026",
     "Error al crear la carpeta Media: {err}",
     "Arte {n}",
     "Wheel",
     "Imagen",
     "V\u00eddeo",
     "Imagen de backglass",
     "V\u00eddeo de backglass",
     "Puntero",
     "Tema"},
    // English
    {"Not found, trying next source\u2026",
     "{name}: Error \u2014 trying next source\u2026",
     "{name}: Querying TheGamesDB\u2026",
     "{name}: Querying IGDB\u2026",
     "Downloading {kind}\u2026",
     "Scraping: {name}",
     "Not found: {name}",
     "Error: {msg}",
     "Scraping complete: {found}/{total} found, {errors} errors",
     "Insufficient disk space: {free}\u00a0MB free, minimum {min}\u00a0MB required",
     "No games in the active list.",
     "Starting scraping of {n} games\u2026",
     "Error creating Media folder: {err}",
     "Artwork {n}",
     "Wheel",
     "Image",
     "Video",
     "Backglass Image",
     "Backglass Video",
     "Pointer",
     "Theme"},
    // Portuguese
    {"N\u00e3o encontrado, tentando a pr\u00f3xima fonte\u2026",
     "{name}: Erro \u2014 tentando a pr\u00f3xima fonte\u2026",
     "{name}: Consultando TheGamesDB\u2026",
     "{name}: Consultando IGDB\u2026",
     "Baixando {kind}\u2026",
     "Coletando: {name}",
     "N\u00e3o encontrado: {name}",
     "Erro: {msg}",
     "Coleta conclu\u00edda: {found}/{total} encontrados, {errors} erros",
     "Espa\u00e7o em disco insuficiente: {free}\u00a0MB livres, m\u00ednimo de {min}\u00a0MB necess\u00e1rio",
     "Nenhum jogo na lista ativa.",
     "Iniciando a coleta de {n} jogos\u2026",
     "Erro ao criar a pasta Media: {err}",
     "Arte {n}",
     "Wheel",
     "Imagem",
     "V\u00eddeo",
     "Imagem do backglass",
     "V\u00eddeo do backglass",
     "Ponteiro",
     "Tema"},
    // German
    {"Nicht gefunden, n\u00e4chste Quelle wird versucht\u2026",
     "{name}: Fehler \u2014 n\u00e4chste Quelle wird versucht\u2026",
     "{name}: TheGamesDB wird abgefragt\u2026",
     "{name}: IGDB wird abgefragt\u2026",
     "{kind} wird heruntergeladen\u2026",
     "Scraping: {name}",
     "Nicht gefunden: {name}",
     "Fehler: {msg}",
     "Scraping abgeschlossen: {found}/{total} gefunden, {errors} Fehler",
     "Nicht gen\u00fcgend Speicherplatz: {free}\u00a0MB frei, mindestens {min}\u00a0MB erforderlich",
     "Keine Spiele in der aktiven Liste.",
     "Scraping von {n} Spielen wird gestartet\u2026",
     "Fehler beim Anlegen des Media-Ordners: {err}",
     "Artwork {n}",
     "Wheel",
     "Bild",
     "Video",
     "Backglass-Bild",
     "Backglass-Video",
     "Zeiger",
     "Theme"},
    // French
    {"Introuvable, essai de la source suivante\u2026",
     "{name}\u00a0: Erreur \u2014 essai de la source suivante\u2026",
     "{name}\u00a0: Interrogation de TheGamesDB\u2026",
     "{name}\u00a0: Interrogation d\u2019IGDB\u2026",
     "T\u00e9l\u00e9chargement de {kind}\u2026",
     "R\u00e9cup\u00e9ration\u00a0: {name}",
     "Introuvable\u00a0: {name}",
     "Erreur\u00a0: {msg}",
     "R\u00e9cup\u00e9ration termin\u00e9e\u00a0: {found}/{total} trouv\u00e9s, {errors} erreurs",
     "Espace disque insuffisant\u00a0: {free}\u00a0Mo libres, {min}\u00a0Mo minimum requis",
     "Aucun jeu dans la liste active.",
     "D\u00e9marrage de la r\u00e9cup\u00e9ration de {n} jeux\u2026",
     "Erreur lors de la cr\u00e9ation du dossier Media\u00a0: {err}",
     "Illustration {n}",
     "Wheel",
     "Image",
     "Vid\u00e9o",
     "Image de backglass",
     "Vid\u00e9o de backglass",
     "Pointeur",
     "Th\u00e8me"},
    // Italian
    {"Non trovato, provo la fonte successiva\u2026",
     "{name}: Errore \u2014 provo la fonte successiva\u2026",
     "{name}: Interrogazione di TheGamesDB\u2026",
     "{name}: Interrogazione di IGDB\u2026",
     "Download di {kind}\u2026",
     "Scraping: {name}",
     "Non trovato: {name}",
     "Errore: {msg}",
     "Scraping completato: {found}/{total} trovati, {errors} errori",
     "Spazio su disco insufficiente: {free}\u00a0MB liberi, minimo {min}\u00a0MB richiesti",
     "Nessun gioco nell\u2019elenco attivo.",
     "Avvio dello scraping di {n} giochi\u2026",
     "Errore nella creazione della cartella Media: {err}",
     "Artwork {n}",
     "Wheel",
     "Immagine",
     "Video",
     "Immagine backglass",
     "Video backglass",
     "Puntatore",
     "Tema"},
};
static_assert(std::size(texts_by_language) == std::size(ui_language_codes));

}  // namespace

ScraperTexts scraper_texts_for_language(UiLanguage language) {
    auto index = static_cast<std::size_t>(language);
    if (index >= std::size(texts_by_language)) index = static_cast<std::size_t>(UiLanguage::English);
    const Row& row = texts_by_language[index];
    ScraperTexts out;
    for (std::size_t i = 0; i < row.size(); ++i) out.*scraper_text_fields[i] = std::string(row[i]);
    return out;
}

}  // namespace vlm_desktop::config
