// The default genres in the six interface languages. A genre's position
// is its identity across languages, and the texts are stored in users'
// databases, so they stay exactly as written here.
#include "desktop/src/config/genre_taxonomy.h"

#include <array>
#include <string_view>

namespace vlm_desktop::config {
namespace {

using Row = std::array<std::string_view, 6>;

// Spanish, English, Portuguese, German, French, Italian.
constexpr std::array<Row, kGenreCount> kGenres = {{
    /*  0 */ {"Acción", "Action", "Ação", "Action", "Action", "Azione"},
    /*  1 */ {"Beat 'em Up", "Beat 'em Up", "Beat 'em Up", "Beat 'em Up", "Beat 'em Up", "Beat 'em Up"},
    /*  2 */ {"Combate", "Fighting", "Combate", "Kampf", "Combat", "Combattimento"},
    /*  3 */ {"Disparos", "Gun / Shooter", "Tiro", "Shooter", "Tir", "Sparatutto"},
    /*  4 */ {"Hack and Slash", "Hack and Slash", "Hack and Slash", "Hack and Slash", "Hack and Slash", "Hack and Slash"},
    /*  5 */ {"Run and Gun", "Run and Gun", "Run and Gun", "Run and Gun", "Run and Gun", "Run and Gun"},
    /*  6 */ {"Shoot 'em Up", "Shoot 'em Up", "Shoot 'em Up", "Shoot 'em Up", "Shoot 'em Up", "Shoot 'em Up"},
    /*  7 */ {"Sigilo", "Stealth", "Furtividade", "Stealth", "Infiltration", "Stealth"},
    /*  8 */ {"Aventura", "Adventure", "Aventura", "Abenteuer", "Aventure", "Avventura"},
    /*  9 */ {"Aventura Gráfica", "Graphic Adventure", "Aventura Gráfica", "Grafisches Abenteuer", "Aventure Graphique", "Avventura Grafica"},
    /* 10 */ {"Aventura de Texto", "Text Adventure", "Aventura de Texto", "Textabenteuer", "Aventure Textuelle", "Avventura Testuale"},
    /* 11 */ {"Horror de Supervivencia", "Survival Horror", "Horror de Sobrevivência", "Survival Horror", "Survival Horror", "Survival Horror"},
    /* 12 */ {"Novela Visual", "Visual Novel", "Romance Visual", "Visual Novel", "Roman Visuel", "Romanzo Visivo"},
    /* 13 */ {"Point & Click", "Point & Click", "Point & Click", "Point & Click", "Point & Click", "Point & Click"},
    /* 14 */ {"Plataformas", "Platform", "Plataforma", "Plattformer", "Plateforme", "Piattaforme"},
    /* 15 */ {"Vizodu", "Vizodu", "Vizodu", "Vizodu", "Vizodu", "Vizodu"},
    /* 16 */ {"Breakout", "Breakout", "Breakout", "Breakout", "Breakout", "Breakout"},
    /* 17 */ {"Escalada", "Climbing", "Escalada", "Klettern", "Escalade", "Arrampicata"},
    /* 18 */ {"Laberinto", "Maze", "Labirinto", "Labyrinth", "Labyrinthe", "Labirinto"},
    /* 19 */ {"Minijuegos", "Mini-Games", "Minijogos", "Minispiele", "Mini-Jeux", "Minigiochi"},
    /* 20 */ {"Pinball", "Pinball", "Pinball", "Flipper", "Flipper", "Flipper"},
    /* 21 */ {"Puzzle", "Puzzle", "Puzzle", "Puzzle", "Puzzle", "Puzzle"},
    /* 22 */ {"Trivia / Quiz", "Quiz / Trivia", "Quiz / Trivia", "Quiz / Trivia", "Quiz / Trivia", "Quiz / Trivia"},
    /* 23 */ {"Juego de Cartas", "Card Game", "Jogo de Cartas", "Kartenspiel", "Jeu de Cartes", "Gioco di Carte"},
    /* 24 */ {"Juego de Mesa", "Board Game", "Jogo de Tabuleiro", "Brettspiel", "Jeu de Plateau", "Gioco da Tavolo"},
    /* 25 */ {"Mahjong", "Mahjong", "Mahjong", "Mahjong", "Mahjong", "Mahjong"},
    /* 26 */ {"Palabras", "Word Game", "Palavras", "Wortspiel", "Jeu de Mots", "Gioco di Parole"},
    /* 27 */ {"Carreras", "Racing / Driving", "Corrida", "Rennspiel", "Course / Conduite", "Gara / Guida"},
    /* 28 */ {"Simulador de Vuelo", "Flight Simulator", "Simulador de Voo", "Flugsimulator", "Simulateur de Vol", "Simulatore di Volo"},
    /* 29 */ {"Motocicleta", "Motorcycle", "Motocicleta", "Motorrad", "Moto", "Moto"},
    /* 30 */ {"Simulación Naval", "Naval Simulation", "Simulação Naval", "Marinesimulatoin", "Simulation Navale", "Simulazione Navale"},
    /* 31 */ {"Shooter en Primera Persona", "First-Person Shooter", "Tiro em Primeira Pessoa", "Ego-Shooter", "Tir à la Première Personne", "Sparatutto in Prima Persona"},
    /* 32 */ {"Shooter en Tercera Persona", "Third-Person Shooter", "Tiro em Terceira Pessoa", "Third-Person-Shooter", "Tir à la Troisième Personne", "Sparatutto in Terza Persona"},
    /* 33 */ {"Shooter Espacial", "Space Shooter", "Shooter Espacial", "Weltraum-Shooter", "Shooter Spatial", "Sparatutto Spaziale"},
    /* 34 */ {"Shooter Táctico", "Tactical Shooter", "Tiro Tático", "Taktik-Shooter", "Tir Tactique", "Sparatutto Tattico"},
    /* 35 */ {"Estrategia en Tiempo Real", "Real-Time Strategy", "Estratégia em Tempo Real", "Echtzeit-Strategie", "Stratégie en Temps Réel", "Strategia in Tempo Reale"},
    /* 36 */ {"Estrategia por Turnos", "Turn-Based Strategy", "Estratégia por Turnos", "Rundenbasierte Strategie", "Stratégie au Tour par Tour", "Strategia a Turni"},
    /* 37 */ {"Gestión", "Management", "Gestão", "Management", "Gestion", "Gestione"},
    /* 38 */ {"Torre de Defensa", "Tower Defense", "Tower Defense", "Tower Defense", "Tower Defense", "Tower Defense"},
    /* 39 */ {"Wargame", "Wargame", "Wargame", "Kriegsspiel", "Wargame", "Wargame"},
    /* 40 */ {"4X", "4X", "4X", "4X", "4X", "4X"},
    /* 41 */ {"RPG", "RPG", "RPG", "Rollenspiel", "JDR", "GDR"},
    /* 42 */ {"RPG de Acción", "Action RPG", "RPG de Ação", "Action-Rollenspiel", "JDR d'Action", "GDR d'Azione"},
    /* 43 */ {"RPG por Turnos", "Turn-Based RPG", "RPG por Turnos", "Rundenbasiertes Rollenspiel", "JDR au Tour par Tour", "GDR a Turni"},
    /* 44 */ {"Metroidvania", "Metroidvania", "Metroidvania", "Metroidvania", "Metroidvania", "Metroidvania"},
    /* 45 */ {"Roguelike", "Roguelike", "Roguelike", "Roguelike", "Roguelike", "Roguelike"},
    /* 46 */ {"Mundo Abierto", "Open World", "Mundo Aberto", "Offene Welt", "Monde Ouvert", "Mondo Aperto"},
    /* 47 */ {"Sandbox", "Sandbox", "Sandbox", "Sandbox", "Bac à Sable", "Sandbox"},
    /* 48 */ {"Supervivencia", "Survival", "Sobrevivência", "Überleben", "Survie", "Sopravvivenza"},
    /* 49 */ {"Simulación", "Simulation", "Simulação", "Simulation", "Simulation", "Simulazione"},
    /* 50 */ {"Simulación de Vida", "Life Simulation", "Simulação de Vida", "Lebenssimulation", "Simulation de Vie", "Simulazione di Vita"},
    /* 51 */ {"Simulación de Ciudad", "City Builder", "Construção de Cidades", "Städtebau", "Construction de Ville", "Costruzione di Città"},
    /* 52 */ {"Simulación de Conducción", "Driving Simulation", "Simulação de Condução", "Fahrsimulation", "Simulation de Conduite", "Simulazione di Guida"},
    /* 53 */ {"Ritmo / Música", "Rhythm / Music", "Ritmo / Música", "Rhythmus / Musik", "Rythme / Musique", "Ritmo / Musica"},
    /* 54 */ {"Juego de Lucha", "Fighting Game", "Jogo de Luta", "Kampfspiel", "Jeu de Combat", "Picchiaduro"},
    /* 55 */ {"Battle Royale", "Battle Royale", "Battle Royale", "Battle Royale", "Battle Royale", "Battle Royale"},
    /* 56 */ {"MOBA", "MOBA", "MOBA", "MOBA", "MOBA", "MOBA"},
    /* 57 */ {"MMORPG", "MMORPG", "MMORPG", "MMORPG", "MMORPG", "MMORPG"},
    /* 58 */ {"Juego de Fiesta", "Party Game", "Party Game", "Partyspiel", "Jeu de Fête", "Party Game"},
    /* 59 */ {"Idle / Clicker", "Idle / Clicker", "Idle / Clicker", "Idle / Clicker", "Idle / Clicker", "Idle / Clicker"},
    /* 60 */ {"Juego de Citas", "Dating Sim", "Simulador de Namoro", "Dating-Sim", "Simulation de Rencontre", "Dating Sim"},
    /* 61 */ {"Compilación", "Compilation", "Compilação", "Compilation", "Compilation", "Compilazione"},
    /* 62 */ {"Demo / Intro", "Demo / Intro", "Demo / Intro", "Demo / Intro", "Démo / Intro", "Demo / Intro"},
    /* 63 */ {"Educativo", "Educational", "Educativo", "Lehrreich", "Éducatif", "Educativo"},
    /* 64 */ {"Erótico", "Erotic", "Erótico", "Erotik", "Érotique", "Erotico"},
    /* 65 */ {"Horror", "Horror", "Horror", "Horror", "Horreur", "Horror"},
    /* 66 */ {"Utilidad", "Utility", "Utilitário", "Hilfsprogramm", "Utilitaire", "Utilità"},
    /* 67 */ {"Western", "Western", "Western", "Western", "Western", "Western"},
    /* 68 */ {"Misceláneos", "Miscellaneous", "Miscelânea", "Verschiedenes", "Divers", "Varie"},
    /* 69 */ {"Casino", "Casino", "Cassino", "Kasino", "Casino", "Casinò"},
    /* 70 */ {"Apuestas", "Gambling", "Apostas", "Glücksspiel", "Jeux d'Argent", "Gioco d'Azzardo"},
    /* 71 */ {"Deportes", "Sports", "Esportes", "Sport", "Sports", "Sport"},
    /* 72 */ {"Fútbol", "Football", "Futebol", "Fußball", "Football", "Calcio"},
    /* 73 */ {"Baloncesto", "Basketball", "Basquete", "Basketball", "Basketball", "Basket"},
    /* 74 */ {"Béisbol", "Baseball", "Beisebol", "Baseball", "Baseball", "Baseball"},
    /* 75 */ {"Boxeo", "Boxing", "Boxe", "Boxen", "Boxe", "Boxe"},
    /* 76 */ {"Ciclismo", "Cycling", "Ciclismo", "Radsport", "Cyclisme", "Ciclismo"},
    /* 77 */ {"Dardos", "Darts", "Dardos", "Dart", "Fléchettes", "Freccette"},
    /* 78 */ {"Fútbol Americano", "American Football", "Futebol Americano", "American Football", "Football Américain", "Football Americano"},
    /* 79 */ {"Golf", "Golf", "Golfe", "Golf", "Golf", "Golf"},
    /* 80 */ {"Hockey", "Hockey", "Hóquei", "Hockey", "Hockey", "Hockey"},
    /* 81 */ {"Hockey sobre Hielo", "Ice Hockey", "Hóquei no Gelo", "Eishockey", "Hockey sur Glace", "Hockey su Ghiaccio"},
    /* 82 */ {"Lucha Libre", "Wrestling", "Luta Livre", "Ringen", "Lutte", "Lotta"},
    /* 83 */ {"Monopatín", "Skateboarding", "Skate", "Skateboarding", "Skateboard", "Skateboard"},
    /* 84 */ {"Motociclismo", "Motorcycle Racing", "Motociclismo", "Motorradrennen", "Course Moto", "Motociclismo"},
    /* 85 */ {"Natación", "Swimming", "Natação", "Schwimmen", "Natation", "Nuoto"},
    /* 86 */ {"Pesca", "Fishing", "Pesca", "Angeln", "Pêche", "Pesca"},
    /* 87 */ {"Rugby", "Rugby", "Rugby", "Rugby", "Rugby", "Rugby"},
    /* 88 */ {"Artes Marciales", "Martial Arts", "Artes Marciais", "Kampfsport", "Arts Martiaux", "Arti Marziali"},
    /* 89 */ {"Esquí / Snowboard", "Skiing / Snowboarding", "Esqui / Snowboard", "Ski / Snowboard", "Ski / Snowboard", "Sci / Snowboard"},
    /* 90 */ {"Atletismo", "Athletics / Track & Field", "Atletismo", "Leichtathletik", "Athlétisme", "Atletica"},
    /* 91 */ {"Tenis", "Tennis", "Tênis", "Tennis", "Tennis", "Tennis"},
    /* 92 */ {"Voleibol", "Volleyball", "Vôlei", "Volleyball", "Volleyball", "Pallavolo"},
    /* 93 */ {"Balonmano", "Handball", "Handebol", "Handball", "Handball", "Pallamano"},
    /* 94 */ {"Bolos", "Bowling", "Boliche", "Bowling", "Bowling", "Bowling"},
    /* 95 */ {"Carreras de Caballos", "Horse Racing", "Corrida de Cavalos", "Pferderennen", "Course de Chevaux", "Ippica"},
    /* 96 */ {"Snooker / Billar", "Snooker / Billiards", "Sinuca / Bilhar", "Snooker / Billard", "Snooker / Billard", "Snooker / Biliardo"},
    /* 97 */ {"Surf", "Surfing", "Surfe", "Surfen", "Surf", "Surf"},
}};

}  // namespace

// Builds the genre list for one interface language by copying a single column of the table, top to
// bottom. Element i of the result is genre i whatever the language, so a caller can translate a
// genre by index: element 27 is "Racing / Driving" for language 1 and "Rennspiel" for language 3.
// Inserting, removing or reordering a row shifts the ones after it and breaks that link; a new
// genre belongs after the last row, with kGenreCount raised to match. A row too many fails to
// compile, but a row too few leaves empty names at the end of the list.
std::vector<std::string> genre_taxonomy(std::uint8_t language) {
    // The strings are copies owned by the caller, so changing the returned list leaves the table
    // and later calls as they were. Nothing is cached: each call builds the list again.
    std::vector<std::string> out;
    // The final size is known, so the vector allocates its storage once and no string is moved
    // while the list grows.
    out.reserve(kGenreCount);
    // The language number is the column index in the order given above the table: 0 is Spanish, 1
    // English, 5 Italian. A number outside 0 to 5 falls back to Spanish instead of failing, so 6
    // and 255 both give column 0. The 6 has to stay equal to the width of Row: with a larger bound
    // here, row[col] would read past the end of the row, since operator[] does not check, and with
    // a wider Row alone the new column could not be reached.
    const std::size_t col = language < 6 ? language : 0;
    // Rows are visited in table order, which is what keeps position and genre number equal. The
    // cells are string views, and the conversion from a view to std::string is explicit, so
    // emplace_back constructs the string in place where push_back would not compile. Many rows
    // hold the same text in several languages, such as "Puzzle" in row 21, so a text alone does
    // not tell which column it came from.
    for (const Row& row : kGenres) out.emplace_back(row[col]);
    // The list has kGenreCount elements for any language number, including one that fell back to
    // Spanish, so an index valid for one language is valid for the others.
    return out;
}

}  // namespace vlm_desktop::config
