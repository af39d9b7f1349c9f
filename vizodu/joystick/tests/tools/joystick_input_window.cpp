// A window that takes the keyboard focus, puts the pointer in its middle,
// creates the file named by its first argument once it is ready, and then
// prints every key, mouse button and motion event it receives, one per
// line, until F12 is pressed or ten seconds pass.
#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 3;
    SDL_Window* window = SDL_CreateWindow("joystick input window", 50, 50, 300, 300, SDL_WINDOW_SHOWN);
    if (!window) return 4;
    bool ready = false;
    Uint32 start = SDL_GetTicks();
    Uint32 last_focus_try = 0;
    while (SDL_GetTicks() - start < 10000) {
        if (!ready && SDL_GetTicks() - last_focus_try > 50) {
            last_focus_try = SDL_GetTicks();
            SDL_RaiseWindow(window);
            SDL_SetWindowInputFocus(window);
            if (SDL_GetKeyboardFocus() == window) {
                SDL_WarpMouseInWindow(window, 150, 150);
                if (FILE* f = std::fopen(argv[1], "w")) std::fclose(f);
                ready = true;
            }
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (!ready) continue;
            switch (e.type) {
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (e.key.repeat) break;
                    if (e.key.keysym.sym == SDLK_F12) {
                        SDL_Quit();
                        return 0;
                    }
                    std::printf("%s %s\n", e.type == SDL_KEYDOWN ? "keydown" : "keyup", SDL_GetKeyName(e.key.keysym.sym));
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    std::printf("%s %d\n", e.type == SDL_MOUSEBUTTONDOWN ? "buttondown" : "buttonup", e.button.button);
                    break;
                case SDL_MOUSEMOTION:
                    std::printf("motion %d %d\n", e.motion.xrel, e.motion.yrel);
                    break;
                default: break;
            }
            std::fflush(stdout);
        }
        SDL_Delay(2);
    }
    SDL_Quit();
    return 1;
}
