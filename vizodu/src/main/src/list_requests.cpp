// The favourites and recent-games lists are built with the cabinet's
// search: until it exists, asking for them leaves the wheel as it is.
#include "vizodu/src/main/menus.h"

namespace vlm_vizodu {

void request_favorites_wheel(App&, bool) {}
void build_recent_wheel(App&) {}

}  // namespace vlm_vizodu
