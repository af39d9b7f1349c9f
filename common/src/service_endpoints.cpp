/*
 * Gathers the service settings fixed at build time into one constant object that callers share by
 * reference.
 */
#include "common/service_endpoints.h"

// Each value comes from the build (see common/CMakeLists.txt).
#ifndef VLM_SERVICE_IGDB_API
#error "the service addresses are set by the build"
#endif

namespace vlm {

const ServiceEndpoints& ServiceEndpoints::built_in() {
    // Built on the first call, once even if threads race for it, and kept until exit, so the
    // reference may be held. The initialisers must follow the order in which the struct declares
    // its fields.
    static const ServiceEndpoints endpoints{
        .igdb_api = VLM_SERVICE_IGDB_API,
        .igdb_images = VLM_SERVICE_IGDB_IMAGES,
        .twitch_token = VLM_SERVICE_TWITCH_TOKEN,
        .tgdb_api = VLM_SERVICE_TGDB_API,
        .video_thumbnails = VLM_SERVICE_VIDEO_THUMBNAILS,
        .mirror_web = VLM_SERVICE_MIRROR_WEB,
        .mirror_domain = VLM_SERVICE_MIRROR_DOMAIN,
        .mirror_cdn_domain = VLM_SERVICE_MIRROR_CDN_DOMAIN,
        .code_raw = VLM_SERVICE_CODE_RAW,
        .code_api = VLM_SERVICE_CODE_API,
        .code_web = VLM_SERVICE_CODE_WEB,
        .release_account = VLM_SERVICE_RELEASE_ACCOUNT,
        .releases_token = VLM_SERVICE_RELEASES_TOKEN,
        .update_fallback = VLM_SERVICE_UPDATE_FALLBACK,
        .mirror_index_key = VLM_SERVICE_MIRROR_INDEX_KEY,
        .ca_file = VLM_SERVICE_CA_FILE,
    };
    return endpoints;
}

}  // namespace vlm
