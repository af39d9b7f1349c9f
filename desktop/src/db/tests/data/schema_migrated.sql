CREATE TABLE genres (
    id        INTEGER PRIMARY KEY,
    name      TEXT NOT NULL,
    parent_id INTEGER REFERENCES genres(id)
, sort_order INTEGER NOT NULL DEFAULT 0);
CREATE TABLE years       (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE publishers  (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE developers  (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE programmers (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE artists     (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE musicians   (id INTEGER PRIMARY KEY, name TEXT NOT NULL, grp TEXT, nick TEXT, photo TEXT);
CREATE TABLE languages   (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE rarities    (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE difficulty  (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE crackers    (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE licenses    (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE pgenres     (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE games (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, filename TEXT, file_to_run TEXT,
    sid_filename TEXT, version TEXT,
    genre_id INTEGER REFERENCES genres(id), year_id INTEGER REFERENCES years(id),
    publisher_id INTEGER REFERENCES publishers(id), developer_id INTEGER REFERENCES developers(id),
    programmer_id INTEGER REFERENCES programmers(id), artist_id INTEGER REFERENCES artists(id),
    musician_id INTEGER REFERENCES musicians(id), language_id INTEGER REFERENCES languages(id),
    rarity_id INTEGER REFERENCES rarities(id), difficulty_id INTEGER REFERENCES difficulty(id),
    cracker_id INTEGER REFERENCES crackers(id), license_id INTEGER REFERENCES licenses(id),
    pgenre_id INTEGER REFERENCES pgenres(id),
    players_from INTEGER, players_to INTEGER, players_sim INTEGER DEFAULT 0, control INTEGER,
    is_adult INTEGER DEFAULT 0, is_fav INTEGER DEFAULT 0, is_classic INTEGER DEFAULT 0,
    rating INTEGER, review_rating INTEGER, high_score TEXT, times_played INTEGER DEFAULT 0,
    date_last_played TEXT, clone_of TEXT, comment TEXT, memo_text TEXT, weblink_url TEXT,
    weblink_name TEXT, prequel TEXT, sequel TEXT, related TEXT, gemus TEXT,
    v_playable INTEGER, v_original INTEGER, v_title_screen INTEGER, v_loading_screen INTEGER,
    v_hss INTEGER, v_docs INTEGER, v_pal_ntsc INTEGER, v_tde INTEGER, v_trainers INTEGER,
    v_length INTEGER, v_length_type INTEGER, v_comment TEXT
, play_minutes_total INTEGER NOT NULL DEFAULT 0, rl_name TEXT);
CREATE TABLE extras (
    id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL REFERENCES games(id),
    name TEXT, filename TEXT, filetype TEXT, filesize INTEGER
);
CREATE TABLE app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');
CREATE INDEX idx_games_name      ON games(name COLLATE NOCASE);
CREATE INDEX idx_games_genre     ON games(genre_id);
CREATE INDEX idx_games_year      ON games(year_id);
CREATE INDEX idx_games_publisher ON games(publisher_id);
CREATE INDEX idx_games_fav       ON games(is_fav);
CREATE INDEX idx_extras_game_id  ON extras(game_id);
CREATE TABLE play_history (
    id        INTEGER PRIMARY KEY,
    game_id   INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,
    game_name TEXT NOT NULL,
    played_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_play_history_game   ON play_history(game_id);
CREATE INDEX idx_play_history_played ON play_history(played_at DESC);
