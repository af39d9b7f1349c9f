#pragma once
// The pad workers as the main window sees them (desktop/src/joystick).
#include "desktop/src/joystick/pad_bindings.h"
#include "desktop/src/joystick/worker.h"
