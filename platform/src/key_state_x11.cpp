/*
 * Tells whether keys, named by SDL scan code, are down by asking the X server directly. A query
 * opens the connection on first use, fetches the server's bitmap of all key codes, turns each scan
 * code into a key code through kPlaces and tests its bit. A mutex covers the whole query, since
 * the connection and the numbering found at opening are shared by all callers.
 */
#include "platform/key_state.h"
#include "platform/src/x11_connections.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <mutex>

namespace vlm::platform {

namespace {

// A key position: its SDL scan code, its Linux input code and the key
// symbol of its unshifted US layout.
struct KeyPlace {
    SDL_Scancode scan;
    // Used, plus 8, when the server follows the kernel's numbering.
    unsigned evdev;
    // Used to ask the server for the key code when it does not.
    KeySym sym;
};

// A scan code missing from this table has no key code: is_down then gives no answer and held_among
// leaves it out.
constexpr KeyPlace kPlaces[] = {
    {SDL_SCANCODE_RETURN, KEY_ENTER, XK_Return}, {SDL_SCANCODE_SPACE, KEY_SPACE, XK_space},
    {SDL_SCANCODE_UP, KEY_UP, XK_Up},            {SDL_SCANCODE_DOWN, KEY_DOWN, XK_Down},
    {SDL_SCANCODE_LEFT, KEY_LEFT, XK_Left},      {SDL_SCANCODE_RIGHT, KEY_RIGHT, XK_Right},
    {SDL_SCANCODE_F1, KEY_F1, XK_F1},            {SDL_SCANCODE_F2, KEY_F2, XK_F2},
    {SDL_SCANCODE_F3, KEY_F3, XK_F3},            {SDL_SCANCODE_F4, KEY_F4, XK_F4},
    {SDL_SCANCODE_F5, KEY_F5, XK_F5},            {SDL_SCANCODE_F6, KEY_F6, XK_F6},
    {SDL_SCANCODE_F7, KEY_F7, XK_F7},            {SDL_SCANCODE_F8, KEY_F8, XK_F8},
    {SDL_SCANCODE_F9, KEY_F9, XK_F9},            {SDL_SCANCODE_F10, KEY_F10, XK_F10},
    {SDL_SCANCODE_F11, KEY_F11, XK_F11},         {SDL_SCANCODE_F12, KEY_F12, XK_F12},
    {SDL_SCANCODE_A, KEY_A, XK_a},               {SDL_SCANCODE_B, KEY_B, XK_b},
    {SDL_SCANCODE_C, KEY_C, XK_c},               {SDL_SCANCODE_D, KEY_D, XK_d},
    {SDL_SCANCODE_E, KEY_E, XK_e},               {SDL_SCANCODE_F, KEY_F, XK_f},
    {SDL_SCANCODE_G, KEY_G, XK_g},               {SDL_SCANCODE_H, KEY_H, XK_h},
    {SDL_SCANCODE_I, KEY_I, XK_i},               {SDL_SCANCODE_J, KEY_J, XK_j},
    {SDL_SCANCODE_K, KEY_K, XK_k},               {SDL_SCANCODE_L, KEY_L, XK_l},
    {SDL_SCANCODE_M, KEY_M, XK_m},               {SDL_SCANCODE_N, KEY_N, XK_n},
    {SDL_SCANCODE_O, KEY_O, XK_o},               {SDL_SCANCODE_P, KEY_P, XK_p},
    {SDL_SCANCODE_Q, KEY_Q, XK_q},               {SDL_SCANCODE_R, KEY_R, XK_r},
    {SDL_SCANCODE_S, KEY_S, XK_s},               {SDL_SCANCODE_T, KEY_T, XK_t},
    {SDL_SCANCODE_U, KEY_U, XK_u},               {SDL_SCANCODE_V, KEY_V, XK_v},
    {SDL_SCANCODE_W, KEY_W, XK_w},               {SDL_SCANCODE_X, KEY_X, XK_x},
    {SDL_SCANCODE_Y, KEY_Y, XK_y},               {SDL_SCANCODE_Z, KEY_Z, XK_z},
    {SDL_SCANCODE_0, KEY_0, XK_0},               {SDL_SCANCODE_1, KEY_1, XK_1},
    {SDL_SCANCODE_2, KEY_2, XK_2},               {SDL_SCANCODE_3, KEY_3, XK_3},
    {SDL_SCANCODE_4, KEY_4, XK_4},               {SDL_SCANCODE_5, KEY_5, XK_5},
    {SDL_SCANCODE_6, KEY_6, XK_6},               {SDL_SCANCODE_7, KEY_7, XK_7},
    {SDL_SCANCODE_8, KEY_8, XK_8},               {SDL_SCANCODE_9, KEY_9, XK_9},
};

class X11KeyState : public KeyState {
public:
    ~X11KeyState() override {
        x11::close_own_display(display_);
    }

    // An empty result means the state is unknown, not that the key is up: there is no connection,
    // or the key has no usable code.
    std::optional<bool> is_down(SDL_Scancode scan) override {
        std::lock_guard lock(mu_);
        if (!open()) return std::nullopt;
        const auto code = keycode_of(scan);
        if (!code) return std::nullopt;
        // One bit for each of the 256 possible key codes.
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        return held_in(keys, *code);
    }

    // One request to the server for all of them.
    std::set<SDL_Scancode> held_among(std::span<const SDL_Scancode> scans) override {
        std::lock_guard lock(mu_);
        std::set<SDL_Scancode> held;
        // Without a connection the result is the same empty set as when no key is held.
        if (!open()) return held;
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        for (SDL_Scancode scan : scans)
            if (auto code = keycode_of(scan); code && held_in(keys, *code)) held.insert(scan);
        return held;
    }

private:
    // Needs a successful open() first, as it uses both the connection and the numbering determined
    // there.
    std::optional<unsigned> keycode_of(SDL_Scancode scan) const {
        const KeyPlace* place = nullptr;
        for (const auto& p : kPlaces)
            if (p.scan == scan) place = &p;
        if (!place) return std::nullopt;
        // Servers fed by the kernel's input layer number keys as its codes
        // plus 8 (what SDL's scan codes follow); others only by symbol.
        unsigned code = evdev_numbering_ ? place->evdev + 8 : XKeysymToKeycode(display_, place->sym);
        // X key codes run from 8 to 255. The lower bound also drops the 0 that XKeysymToKeycode
        // returns for a symbol no key carries; the upper one keeps held_in inside its 32 bytes.
        if (code < 8 || code > 255) return std::nullopt;
        return code;
    }
    // The A key has input code 30 and so key code 38: byte 38 / 8 = 4, bit 38 % 8 = 6.
    static bool held_in(const char (&keys)[32], unsigned code) { return (keys[code / 8] & (1 << (code % 8))) != 0; }

    // Tries to connect only once. After a failure tried_ makes later queries return at once
    // instead of contacting the server each time.
    bool open() {
        if (display_) return true;
        if (tried_) return false;
        tried_ = true;
        display_ = x11::open_own_display();
        if (!display_) return false;
        // Two known keys serve as the probe: Return must be at 28 + 8 = 36 and a at 30 + 8 = 38.
        // Any other answer, such as a layout with a on a different key, selects the lookup by
        // symbol. The choice is made once and not revised if the keyboard map changes later.
        evdev_numbering_ = XKeysymToKeycode(display_, XK_Return) == KEY_ENTER + 8 &&
                           XKeysymToKeycode(display_, XK_a) == KEY_A + 8;
        return true;
    }

    std::mutex mu_;
    Display* display_ = nullptr;
    bool tried_ = false;
    // Holds a meaningful value only once open() has succeeded.
    bool evdev_numbering_ = true;
};

}  // namespace

// Does not contact the server yet, so a missing display shows up in the queries and not here.
std::unique_ptr<KeyState> make_x11_key_state() { return std::make_unique<X11KeyState>(); }

}  // namespace vlm::platform
