// A small stand-in for game launch, built elsewhere; it keeps the
// interface navigation calls, so the real one replaces it.
#include "common/log.h"
#include "vizodu/src/main/backglass.h"
#include "vizodu/src/main/navigation.h"

namespace vlm_vizodu {

void launch_wheel_game(App& app, const std::string& system, const std::string& game, const std::string& rom,
                       const WheelItem& item) {
    vlm::log::warn(kLogTarget, "launch_wheel_game: el lanzamiento de juegos aún no está disponible",
                   {{"system", system}, {"game", game}, {"rom", rom}, {"id", item.id}});
    app.launch_error = "No se puede lanzar el juego: lanzamiento aún no disponible";
}

}  // namespace vlm_vizodu
