// The browser's start-up floor: an empty SDL page. It initialises video, opens the canvas at the
// size the address asks for (?size=WxH, as the game's page does), presents one cleared frame with
// the software renderer and notes the page's clock of that present in Module.zorvikFirstComplete,
// where the game notes its first complete picture. Built by the browser build with the game's
// own link options (target bench_web_floor).
#include <SDL.h>
#include <emscripten.h>

#include <cstdio>

namespace {
void Idle() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}
}  // namespace

int main() {
  // The size the address asks for, else 1280x800.
  const int w = EM_ASM_INT({
    var size = (new URLSearchParams(location.search).get("size") || "").split("x");
    return Number(size[0]) || 1280;
  });
  const int h = EM_ASM_INT({
    var size = (new URLSearchParams(location.search).get("size") || "").split("x");
    return Number(size[1]) || 800;
  });
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "web_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "web_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(renderer, 140, 204, 242, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  EM_ASM({ Module.zorvikFirstComplete = performance.now(); });
  emscripten_set_main_loop(&Idle, 0, 1);
  return 0;
}
