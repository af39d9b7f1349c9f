/*
 * Provides a maker of SWF theme players that ignores its three arguments and returns the same
 * error each time.
 */
#include "vizodu/src/main/neighbours.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace vlm_vizodu {

vlm::Result<std::unique_ptr<SwfThemePlayer>> make_swf_player_unavailable(std::uint8_t, std::uint32_t,
                                                                          std::uint32_t) {
    return vlm::fail("reproductor SWF no disponible en esta compilación");
}

}  // namespace vlm_vizodu
