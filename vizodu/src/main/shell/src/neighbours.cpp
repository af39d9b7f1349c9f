/*
 * Creates a theme player through the SWF runtime and hands over ownership, or passes the runtime's
 * error on.
 */
#include "vizodu/src/main/shell/neighbours.h"


namespace vlm_vizodu {

vlm::Result<std::unique_ptr<SwfThemePlayer>> make_swf_player(const SwfPlayerParams& params) {
    auto player = vlm_swf_runtime::SwfPlayer::create(params);
    if (!player) return vlm::fail(player.error());
    return std::unique_ptr<SwfThemePlayer>(std::move(*player));
}

}  // namespace vlm_vizodu
