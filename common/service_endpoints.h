#pragma once
// Addresses of every outside service the programs talk to. They are
// settings of the build (CMake cache variables VLM_SERVICE_*), not of
// velmora.json; tests point them at loopback servers.
#include <string>

namespace vlm {

struct ServiceEndpoints {
    // Scheme and host (and port) of each service, without a trailing "/".
    std::string igdb_api;          // IGDB API ("/v4/games", "/v4/game_logos")
    std::string igdb_images;       // IGDB image store ("/igdb/image/upload/…")
    std::string twitch_token;      // Twitch client-credentials endpoint ("/oauth2/token")
    std::string tgdb_api;          // TheGamesDB API ("/v1/Games/…")
    std::string video_thumbnails;  // the video site's thumbnail store ("/vi/{id}/maxresdefault.jpg")
    // The file-hosting service of the local media mirror: its web address
    // (file pages "/file/{key}", Referer of downloads), its domain and the
    // domain of its download network.
    std::string mirror_web;
    std::string mirror_domain;
    std::string mirror_cdn_domain;
    // The code-hosting service: raw files, API and web pages; the release
    // account; an optional access token for its releases API.
    std::string code_raw;
    std::string code_api;
    std::string code_web;
    std::string release_account;
    std::string releases_token;
    // The fallback server of update packages.
    std::string update_fallback;
    // The text whose SHA-256 is the local mirror index key (64 hexadecimal
    // characters); empty: the mirror is off.
    std::string mirror_index_key;
    // PEM file of trusted certificate authorities; empty: the system's.
    std::string ca_file;

    // The values this program was built with.
    static const ServiceEndpoints& built_in();
};

}  // namespace vlm
