/*
 * Holds the front end's on-screen wording as six constant records, one per language, and the
 * helpers that pick a record and complete its texts. A caller gets a record from texts_for by
 * language number, then runs a hint line through fill_key_placeholders, which makes two passes of
 * replace_all to put the current key names in. The records are filled by position, so an entry
 * must stand at the same place in all six. They are compile-time constants with static storage, so
 * nothing needs setting up first, and a reference to a record stays good for the whole run.
 */
#include "vizodu/src/main/shell/ui_texts.h"

namespace vlm_vizodu {

namespace {

using Row = std::array<std::string_view, 10>;
// Nine letters and one empty filler, since a Row has ten cells whatever the alphabet needs. The
// count list that follows the rows in a record says how many cells hold a letter, here 9. The
// English, Portuguese, French and Italian records share this row, so a change here changes the
// letters of all four.
constexpr Row kLatinRow0{"A", "B", "C", "D", "E", "F", "G", "H", "I", ""};
// J to R, again nine letters and a filler, shared by the same four records as the row above.
// Spanish can't use it, because its Ñ goes between N and O and fills the tenth cell.
constexpr Row kLatinRow1{"J", "K", "L", "M", "N", "O", "P", "Q", "R", ""};
// Eight letters, so the last two cells are fillers and the matching count is 8. With the two rows
// above this makes 9 + 9 + 8 = 26 letters, A to Z. The Spanish record uses this row too, so five
// records depend on it; German spells out its own.
constexpr Row kLatinRow2{"S", "T", "U", "V", "W", "X", "Y", "Z", "", ""};

// The entries in record order; the comments number the first of a line.
constexpr VizoduTexts kSpanish{
    "Es",
    /*1*/ "Buscar", "Escribe para buscar...", "Búsqueda global", "<-", "ESPACIO", "BUSCAR", "LIMPIAR", "BUSCAR",
    "BÚSQUEDA GLOBAL", "Buscar en este sistema...", "Buscar en todos los sistemas...", "Buscar", "Búsqueda global",
    /*14*/ "Favoritos", "Historial", "Recientes", "Salir", "Saltar a:", "Géneros", "Favoritos globales",
    "Agregar favorito", "Quitar favorito",
    /*23*/ "Vistas", "Normal", "Vertical", "Horizontal", "Attract Mode", "Activado", "Desactivado", "Espera:", "min",
    "seg", "Attract Mode — Tiempo de espera", "↑↓ minutos   ←→ segundos   {c} = aceptar   {x} = cancelar",
    /*35*/ "Personalizar", "Tiempo de espera", "Tiempo al azar", "Saltar a ítem", "Siguiente", "Aleatorio",
    "Siguiente", "Aleatorio", "↑↓ min   ←→ seg   {c} = aceptar   {x} = cancelar", "{c} = aceptar   {x} = cancelar",
    "↑↓ navegar   {c} = cambiar   {x} = cerrar",
    /*46*/ "Sonidos", "Transiciones", "Todo", "Desactivado", "Solo clic", "Solo rueda", "Filtro CRT", "Completo",
    "Solo barrido", "Modo", "Simple", "Múltiple", "Pinball Virtual", "Ajustes", "Ajustes", "Attract Mode", "Media",
    "General", "Información del título", "Cantidad de juegos del sistema", "Recordar sistema/juego",
    "Reemplazar temas por videos", "{n} juegos",
    /*69*/ "Acerca de", "Frontend para coleccionistas de video juegos", "↑↓ navegar   Enter = elegir   Esc = cancelar",
    "Basado en HyperSpin 1.5 y PinballX 6", "Sin bases de datos", "Crea o importa una base de datos con Velmora",
    "y colócala en la carpeta Databases/", "Sin resultados", "No se encontró ningún título en ningún sistema",
    "Cargando...", "Buscando...", "Ingresa al menos 3 letras", "Presione para jugar", "Juego en ejecución",
    "RocketLauncher no encontrado", "Error al lanzar RocketLauncher", "Historial", "No hay partidas registradas",
    "Error al abrir la base de datos", "Error", "{go}: Ir  |  {x}: Cancelar", "¿Salir de Velmora?",
    "¿Apagar el equipo?", "Sí", "No",
    {Row{"A", "B", "C", "D", "E", "F", "G", "H", "I", ""}, Row{"J", "K", "L", "M", "N", "Ñ", "O", "P", "Q", "R"},
     kLatinRow2},
    {9, 10, 8},
    "No se pudo guardar: el disco no acepta cambios",
    "MENÚ", "(solo en sistema)", {},
    "Solo favoritos (f)", "Sin clones (c)", "Sin adultos (a)",
    "sin efecto con «{label}» en {value}",
    "Este sistema no tiene juegos", "No se pudo leer la lista de juegos de este sistema",
    "No se pudo guardar: el disco está lleno",
    "No se pudo guardar: falta la base de datos del sistema",
    "No se pudo guardar: otro programa mantiene ocupada la base de datos",
    "No se pudo guardar: la base de datos está dañada",
    "No se pudo guardar: el juego ya no está en la base de datos",
    "No se pudo guardar el cambio"};

// Entries are told apart by position alone, and neighbours are mostly plain string literals, so a
// swapped pair or one inserted in a single record still compiles and shows the wrong words. Insert
// or remove an entry in all six records and in the struct together, then correct the numbers in
// the comments. Equal words are separate entries and must not be merged: "Next", "Random" stand at
// 39 and 40 and again at 41 and 42, and "Settings" at 59 and 60. After "No", entry 93, come the
// letter rows and their counts.
constexpr VizoduTexts kEnglish{
    "En",
    /*1*/ "Search", "Type to search...", "Global search", "<-", "SPACE", "SEARCH", "CLEAR", "SEARCH", "GLOBAL SEARCH",
    "Search in this system...", "Search all systems...", "Search", "Global search",
    /*14*/ "Favorites", "History", "Recent", "Exit", "Jump to:", "Genres", "Global favorites", "Add favorite",
    "Remove favorite",
    /*23*/ "Views", "Normal", "Vertical", "Horizontal", "Attract Mode", "On", "Off", "Idle:", "min", "sec",
    "Attract Mode — Idle timeout", "↑↓ minutes   ←→ seconds   {c} = accept   {x} = cancel",
    /*35*/ "Customize", "Idle timeout", "Random delay", "Skip to item", "Next", "Random", "Next", "Random",
    "↑↓ min   ←→ sec   {c} = accept   {x} = cancel", "{c} = accept   {x} = cancel",
    "↑↓ navigate   {c} = change   {x} = close",
    /*46*/ "Sounds", "Transitions", "All", "Off", "Click only", "Wheel only", "CRT Filter", "Full", "Scanline only",
    "Mode", "Single", "Multiple", "Pinball Virtual", "Settings", "Settings", "Attract Mode", "Media", "General",
    "Title information", "System game count", "Remember system/game", "Replace themes with videos", "{n} games",
    /*69*/ "About", "Frontend for video game collectors", "↑↓ navigate   Enter = choose   Esc = cancel",
    "Based on HyperSpin 1.5 and PinballX 6", "No databases found", "Create or import a database with Velmora",
    "and place it in the Databases/ folder", "No results", "No titles found in any system", "Loading...",
    "Searching...", "Enter at least 3 characters", "Press to play", "Game running", "RocketLauncher not found",
    "Error launching RocketLauncher", "History", "No games played yet", "Error opening database", "Error",
    "{go}: Go  |  {x}: Cancel", "Exit Velmora?", "Shut down the computer?", "Yes", "No",
    {kLatinRow0, kLatinRow1, kLatinRow2},
    {9, 9, 8},
    "Could not save: the disk accepts no changes",
    "MENU", "(in a system only)",
    {"System", "Game", "Item", "Filters", "GPU", "Sprites", "Assets", "Transition", "Wheel entrance", "F1 to hide",
     "[F] Favorites", "[C] No clones", "[A] No adult games", "{} loaded, {} pending", "(done)", "(running)"},
    "Favorites only (f)", "No clones (c)", "No adult games (a)",
    "no effect while “{label}” is {value}",
    "This system has no games", "The game list of this system cannot be read",
    "Could not save: the disk is full",
    "Could not save: the system's database is missing",
    "Could not save: another program keeps the database busy",
    "Could not save: the database is damaged",
    "Could not save: the game is no longer in the database",
    "Could not save the change"};

// The braced group after the "MENU" pair holds sixteen labels in a fixed order, from "Sistema" to
// "(em curso)"; the Spanish record gives {} there and so takes the group's defaults. In "{}
// carregados, {} pendentes" the slots have no names and can be told apart only by position, so a
// translation has to keep the loaded figure before the pending one. The letter rows are the plain
// A to Z ones, although the texts themselves use accented letters.
constexpr VizoduTexts kPortuguese{
    "Pt",
    /*1*/ "Buscar", "Digite para buscar...", "Busca global", "<-", "ESPAÇO", "BUSCAR", "LIMPAR", "BUSCAR",
    "BUSCA GLOBAL", "Buscar neste sistema...", "Buscar em todos os sistemas...", "Buscar", "Busca global",
    /*14*/ "Favoritos", "Histórico", "Recentes", "Sair", "Ir para:", "Gêneros", "Favoritos globais",
    "Adicionar favorito", "Remover favorito",
    /*23*/ "Vistas", "Normal", "Vertical", "Horizontal", "Attract Mode", "Ativado", "Desativado", "Espera:", "min",
    "seg", "Attract Mode — Tempo de espera", "↑↓ minutos   ←→ segundos   {c} = aceitar   {x} = cancelar",
    /*35*/ "Personalizar", "Tempo de espera", "Tempo aleatório", "Pular para item", "Seguinte", "Aleatório",
    "Seguinte", "Aleatório", "↑↓ min   ←→ seg   {c} = aceitar   {x} = cancelar", "{c} = aceitar   {x} = cancelar",
    "↑↓ navegar   {c} = mudar   {x} = fechar",
    /*46*/ "Sons", "Transições", "Tudo", "Desativado", "Só clique", "Só roda", "Filtro CRT", "Completo",
    "Só varredura", "Modo", "Simples", "Múltiplo", "Pinball Virtual", "Ajustes", "Ajustes", "Attract Mode", "Mídia",
    "Geral", "Informação do título", "Quantidade de jogos do sistema", "Lembrar sistema/jogo",
    "Substituir temas por vídeos", "{n} jogos",
    /*69*/ "Sobre", "Frontend para colecionadores de videogames", "↑↓ navegar   Enter = escolher   Esc = cancelar",
    "Baseado em HyperSpin 1.5 e PinballX 6", "Sem bases de dados", "Crie ou importe uma base de dados com Velmora",
    "e coloque-a na pasta Databases/", "Sem resultados", "Nenhum título encontrado em nenhum sistema",
    "Carregando...", "Buscando...", "Digite pelo menos 3 letras", "Pressione para jogar", "Jogo em execução",
    "RocketLauncher não encontrado", "Erro ao iniciar o RocketLauncher", "Histórico", "Nenhuma partida registrada",
    "Erro ao abrir a base de dados", "Erro", "{go}: Ir  |  {x}: Cancelar", "Sair do Velmora?", "Desligar o computador?",
    "Sim", "Não",
    {kLatinRow0, kLatinRow1, kLatinRow2},
    {9, 9, 8},
    "Não foi possível salvar: o disco não aceita alterações",
    "MENU", "(só dentro de um sistema)",
    {"Sistema", "Jogo", "Item", "Filtros", "GPU", "Sprites", "Recursos", "Transição", "Entrada da roda",
     "F1 para esconder", "[F] Favoritos", "[C] Sem clones", "[A] Sem adultos", "{} carregados, {} pendentes",
     "(concluída)", "(em curso)"},
    "Só favoritos (f)", "Sem clones (c)", "Sem adultos (a)",
    "sem efeito com «{label}» em {value}",
    "Este sistema não tem jogos", "Não foi possível ler a lista de jogos deste sistema",
    "Não foi possível salvar: o disco está cheio",
    "Não foi possível salvar: falta a base de dados do sistema",
    "Não foi possível salvar: outro programa mantém a base de dados ocupada",
    "Não foi possível salvar: a base de dados está danificada",
    "Não foi possível salvar: o jogo já não está na base de dados",
    "Não foi possível salvar a alteração"};

// This alphabet has thirty letters: Ä follows A, Ö follows O, ß follows S and Ü follows U. That
// fills all three rows, so the counts are 10, 10, 10 and there is no filler cell. Rows and counts
// have to be edited together, as a count that is too low leaves letters uncounted and one that is
// too high counts a filler. Ä, Ö, Ü and ß take two bytes each in UTF-8, which is why a cell is a
// string and not a single char.
constexpr VizoduTexts kGerman{
    "De",
    /*1*/ "Suchen", "Tippen zum Suchen...", "Globale Suche", "<-", "LEERZEICHEN", "SUCHEN", "LÖSCHEN", "SUCHEN",
    "GLOBALE SUCHE", "In diesem System suchen...", "In allen Systemen suchen...", "Suchen", "Globale Suche",
    /*14*/ "Favoriten", "Verlauf", "Zuletzt gespielt", "Beenden", "Springe zu:", "Genres", "Globale Favoriten",
    "Favorit hinzufügen", "Favorit entfernen",
    /*23*/ "Ansichten", "Normal", "Vertikal", "Horizontal", "Attract Mode", "Ein", "Aus", "Wartezeit:", "Min",
    "Sek", "Attract Mode — Wartezeit", "↑↓ Minuten   ←→ Sekunden   {c} = übernehmen   {x} = abbrechen",
    /*35*/ "Anpassen", "Wartezeit", "Zufällige Wartezeit", "Springe zu Eintrag", "Nächster", "Zufällig",
    "Nächster", "Zufällig", "↑↓ Min   ←→ Sek   {c} = übernehmen   {x} = abbrechen",
    "{c} = übernehmen   {x} = abbrechen", "↑↓ navigieren   {c} = ändern   {x} = schließen",
    /*46*/ "Klänge", "Übergänge", "Alle", "Aus", "Nur Klick", "Nur Rad", "CRT-Filter", "Voll", "Nur Scanlines",
    "Modus", "Einzeln", "Mehrfach", "Pinball Virtual", "Einstellungen", "Einstellungen", "Attract Mode", "Medien",
    "Allgemein", "Titelinformationen", "Spieleanzahl des Systems", "System/Spiel merken",
    "Themes durch Videos ersetzen", "{n} Spiele",
    /*69*/ "Über", "Frontend für Videospiel-Sammler", "↑↓ navigieren   Enter = wählen   Esc = abbrechen",
    "Basierend auf HyperSpin 1.5 und PinballX 6", "Keine Datenbanken gefunden",
    "Erstelle oder importiere eine Datenbank mit Velmora", "und lege sie in den Ordner Databases/",
    "Keine Ergebnisse", "In keinem System wurde ein Titel gefunden", "Laden...", "Suche läuft...",
    "Mindestens 3 Zeichen eingeben", "Zum Spielen drücken", "Spiel läuft", "RocketLauncher nicht gefunden",
    "Fehler beim Starten von RocketLauncher", "Verlauf", "Noch keine Spiele gespielt",
    "Fehler beim Öffnen der Datenbank", "Fehler", "{go}: Los  |  {x}: Abbrechen", "Velmora beenden?",
    "Computer herunterfahren?", "Ja", "Nein",
    {Row{"A", "Ä", "B", "C", "D", "E", "F", "G", "H", "I"}, Row{"J", "K", "L", "M", "N", "O", "Ö", "P", "Q", "R"},
     Row{"S", "ß", "T", "U", "Ü", "V", "W", "X", "Y", "Z"}},
    {10, 10, 10},
    "Speichern nicht möglich: Der Datenträger nimmt nichts an",
    "MENÜ", "(nur in einem System)",
    {"System", "Spiel", "Eintrag", "Filter", "GPU", "Sprites", "Dateien", "Übergang", "Rad-Einstieg",
     "F1 zum Ausblenden", "[F] Favoriten", "[C] Ohne Klone", "[A] Ohne Erwachsene", "{} geladen, {} ausstehend",
     "(fertig)", "(läuft)"},
    "Nur Favoriten (f)", "Ohne Klone (c)", "Ohne Erwachsene (a)",
    "ohne Wirkung bei „{label}“: {value}",
    "Dieses System hat keine Spiele", "Die Spieleliste dieses Systems kann nicht gelesen werden",
    "Speichern nicht möglich: Der Datenträger ist voll",
    "Speichern nicht möglich: Die Datenbank des Systems fehlt",
    "Speichern nicht möglich: Ein anderes Programm hält die Datenbank belegt",
    "Speichern nicht möglich: Die Datenbank ist beschädigt",
    "Speichern nicht möglich: Das Spiel ist nicht mehr in der Datenbank",
    "Die Änderung konnte nicht gespeichert werden"};

// Punctuation and spacing around a placeholder may follow the language, as in "{go} : Aller" or "«
// {label} »", but the token between the braces has to stay exactly as in the other records,
// because it is matched as text and not translated. Entry 71 names its keys outright, "Entrée" and
// "Échap", so filling placeholders does not change it, unlike entries 34 and 43 to 45. The short
// unit for seconds is written twice, alone at 32 and inside the hint at 43, and both should read
// the same.
constexpr VizoduTexts kFrench{
    "Fr",
    /*1*/ "Rechercher", "Tapez pour rechercher...", "Recherche globale", "<-", "ESPACE", "RECHERCHER", "EFFACER",
    "RECHERCHER", "RECHERCHE GLOBALE", "Rechercher dans ce système...", "Rechercher dans tous les systèmes...",
    "Rechercher", "Recherche globale",
    /*14*/ "Favoris", "Historique", "Récents", "Quitter", "Aller à :", "Genres", "Favoris globaux",
    "Ajouter aux favoris", "Retirer des favoris",
    /*23*/ "Vues", "Normale", "Verticale", "Horizontale", "Attract Mode", "Activé", "Désactivé", "Attente :", "min",
    "s", "Attract Mode — Délai d'attente", "↑↓ minutes   ←→ secondes   {c} = valider   {x} = annuler",
    /*35*/ "Personnaliser", "Délai d'attente", "Délai aléatoire", "Passer à l'élément", "Suivant", "Aléatoire",
    "Suivant", "Aléatoire", "↑↓ min   ←→ s   {c} = valider   {x} = annuler", "{c} = valider   {x} = annuler",
    "↑↓ naviguer   {c} = changer   {x} = fermer",
    /*46*/ "Sons", "Transitions", "Tout", "Désactivé", "Clic seulement", "Roue seulement", "Filtre CRT", "Complet",
    "Balayage seulement", "Mode", "Simple", "Multiple", "Pinball Virtual", "Réglages", "Réglages", "Attract Mode",
    "Médias", "Général", "Informations du titre", "Nombre de jeux du système", "Mémoriser système/jeu",
    "Remplacer les thèmes par des vidéos", "{n} jeux",
    /*69*/ "À propos", "Frontend pour collectionneurs de jeux vidéo",
    "↑↓ naviguer   Entrée = choisir   Échap = annuler", "Basé sur HyperSpin 1.5 et PinballX 6",
    "Aucune base de données", "Créez ou importez une base de données avec Velmora",
    "et placez-la dans le dossier Databases/", "Aucun résultat", "Aucun titre trouvé dans aucun système",
    "Chargement...", "Recherche...", "Saisissez au moins 3 lettres", "Appuyez pour jouer", "Jeu en cours",
    "RocketLauncher introuvable", "Erreur au lancement de RocketLauncher", "Historique",
    "Aucune partie enregistrée", "Erreur à l'ouverture de la base de données", "Erreur",
    "{go} : Aller  |  {x} : Annuler", "Quitter Velmora ?", "Éteindre l'ordinateur ?", "Oui", "Non",
    {kLatinRow0, kLatinRow1, kLatinRow2},
    {9, 9, 8},
    "Enregistrement impossible : le disque refuse les modifications",
    "MENU", "(dans un système seulement)",
    {"Système", "Jeu", "Élément", "Filtres", "GPU", "Sprites", "Ressources", "Transition", "Entrée de la roue",
     "F1 pour masquer", "[F] Favoris", "[C] Sans clones", "[A] Sans adultes", "{} chargés, {} en attente",
     "(terminée)", "(en cours)"},
    "Favoris seulement (f)", "Sans clones (c)", "Sans adultes (a)",
    "sans effet tant que « {label} » est sur {value}",
    "Ce système n'a aucun jeu", "Impossible de lire la liste des jeux de ce système",
    "Enregistrement impossible : le disque est plein",
    "Enregistrement impossible : la base de données du système est introuvable",
    "Enregistrement impossible : un autre programme occupe la base de données",
    "Enregistrement impossible : la base de données est endommagée",
    "Enregistrement impossible : le jeu n'est plus dans la base de données",
    "Impossible d'enregistrer la modification"};

// The messages for a failed save stand in two places in each record: the one for a disk that
// accepts no changes comes right after the letter counts, the others close the record. Those run
// in the order disk full, database missing, database busy, database damaged, game gone, and last
// the general one that gives no cause. Keep that order when rewording, since a misplaced line
// would name the wrong cause and nothing here would catch it.
constexpr VizoduTexts kItalian{
    "It",
    /*1*/ "Cerca", "Scrivi per cercare...", "Ricerca globale", "<-", "SPAZIO", "CERCA", "CANCELLA", "CERCA",
    "RICERCA GLOBALE", "Cerca in questo sistema...", "Cerca in tutti i sistemi...", "Cerca", "Ricerca globale",
    /*14*/ "Preferiti", "Cronologia", "Recenti", "Esci", "Vai a:", "Generi", "Preferiti globali",
    "Aggiungi ai preferiti", "Rimuovi dai preferiti",
    /*23*/ "Viste", "Normale", "Verticale", "Orizzontale", "Attract Mode", "Attivo", "Disattivo", "Attesa:", "min",
    "sec", "Attract Mode — Tempo di attesa", "↑↓ minuti   ←→ secondi   {c} = conferma   {x} = annulla",
    /*35*/ "Personalizza", "Tempo di attesa", "Attesa casuale", "Salta all'elemento", "Successivo", "Casuale",
    "Successivo", "Casuale", "↑↓ min   ←→ sec   {c} = conferma   {x} = annulla", "{c} = conferma   {x} = annulla",
    "↑↓ naviga   {c} = cambia   {x} = chiudi",
    /*46*/ "Suoni", "Transizioni", "Tutto", "Disattivo", "Solo clic", "Solo ruota", "Filtro CRT", "Completo",
    "Solo scanline", "Modalità", "Singola", "Multipla", "Pinball Virtual", "Impostazioni", "Impostazioni",
    "Attract Mode", "Media", "Generale", "Informazioni sul titolo", "Numero di giochi del sistema",
    "Ricorda sistema/gioco", "Sostituisci i temi con i video", "{n} giochi",
    /*69*/ "Informazioni", "Frontend per collezionisti di videogiochi", "↑↓ naviga   Invio = scegli   Esc = annulla",
    "Basato su HyperSpin 1.5 e PinballX 6", "Nessun database trovato", "Crea o importa un database con Velmora",
    "e mettilo nella cartella Databases/", "Nessun risultato", "Nessun titolo trovato in nessun sistema",
    "Caricamento...", "Ricerca in corso...", "Inserisci almeno 3 lettere", "Premi per giocare", "Gioco in corso",
    "RocketLauncher non trovato", "Errore nell'avvio di RocketLauncher", "Cronologia", "Nessuna partita registrata",
    "Errore nell'apertura del database", "Errore", "{go}: Vai  |  {x}: Annulla", "Uscire da Velmora?",
    "Spegnere il computer?", "Sì", "No",
    {kLatinRow0, kLatinRow1, kLatinRow2},
    {9, 9, 8},
    "Impossibile salvare: il disco non accetta modifiche",
    "MENU", "(solo dentro un sistema)",
    {"Sistema", "Gioco", "Voce", "Filtri", "GPU", "Sprites", "Risorse", "Transizione", "Entrata della ruota",
     "F1 per nascondere", "[F] Preferiti", "[C] Senza cloni", "[A] Senza adulti", "{} caricati, {} in attesa",
     "(completata)", "(in corso)"},
    "Solo preferiti (f)", "Senza cloni (c)", "Senza adulti (a)",
    "nessun effetto con «{label}» su {value}",
    "Questo sistema non ha giochi", "Impossibile leggere l'elenco dei giochi di questo sistema",
    "Impossibile salvare: il disco è pieno",
    "Impossibile salvare: manca il database del sistema",
    "Impossibile salvare: un altro programma tiene occupato il database",
    "Impossibile salvare: il database è danneggiato",
    "Impossibile salvare: il gioco non è più nel database",
    "Impossibile salvare la modifica"};

}  // namespace

// Maps a language number to its record and accepts every value of the byte, so the caller needs no
// range check and there is no failure result. It returns a reference to a constant, not a copy, so
// calling it again for each text costs only a table lookup.
const VizoduTexts& texts_for(std::uint8_t language) {
    // The position in this table is the language number: 0 Spanish, 1 English, 2 Portuguese, 3
    // German, 4 French, 5 Italian. Reordering it would give existing numbers another language. The
    // table can be constexpr because the records have static storage, which makes their addresses
    // constants.
    static constexpr const VizoduTexts* kRecords[6] = {&kSpanish, &kEnglish, &kPortuguese,
                                                       &kGerman,  &kFrench,  &kItalian};
    // Numbers past the table fall back to Spanish: 5 gives Italian, while 6 or 200 gives entry 0.
    // The limit repeats the table size, so a seventh record needs both raised; with only the table
    // enlarged, the new language would show as Spanish.
    return *kRecords[language < 6 ? language : 0];
}

// Builds a new string in one pass from left to right and leaves the input untouched. The search
// compares bytes, which suits UTF-8 text: a placeholder made of ASCII characters can't match
// inside a longer character such as "↑" or "ü".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty search text is found at every position and would move the loop on by zero
    // characters, so the loop would never end. The text comes back unchanged instead.
    if (from.empty()) return std::string(text);
    // Start of the part of the input not yet copied; everything before it is already in the
    // output, replaced where needed.
    std::size_t at = 0;
    // The next search starts behind the match in the input and never looks at the inserted text,
    // so replacing "a" with "aa" still ends. Matches don't overlap: with "aa" to "b", "aaa"
    // matches at 0, goes on at 2, finds nothing more and gives "ba".
    for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
        // Copies the stretch between the previous match and this one, which is empty when a match
        // opens the text or directly follows another.
        out.append(text.substr(at, hit - at));
        out.append(to);
    }
    // Adds what follows the last match, or the whole text if there was none. When a match ends the
    // text, the position equals the length, which substr accepts and answers with an empty view.
    out.append(text.substr(at));
    return out;
}

// Puts the name of the start key in place of {c} and that of the exit key in place of {x}. With
// "Enter" and "Esc", "{c} = accept   {x} = cancel" becomes "Enter = accept   Esc = cancel". Other
// tokens, such as {go}, {n} or {label}, pass through for the caller to fill, and a text with
// neither token comes back as a plain copy.
std::string fill_key_placeholders(std::string_view text, std::string_view start, std::string_view exit) {
    // The second pass runs over the result of the first, so a start name that itself contained {x}
    // would have that replaced as well; the exit name is not searched again. The inner string is a
    // temporary that lives until the whole expression is done, so the view the outer call takes of
    // it stays valid.
    return replace_all(replace_all(text, "{c}", start), "{x}", exit);
}

}  // namespace vlm_vizodu
