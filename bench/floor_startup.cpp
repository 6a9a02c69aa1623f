// The start-up floor: a bare SDL program. It initialises video, opens a window with the software
// renderer, presents one cleared frame and prints the monotonic time of that present, as the
// game does under ZORVIK_BENCH_FIRST_FRAME. No other library is started.
//     bench_floor_startup [WxH] [idle]
// With "idle" it then goes on as an empty 60 Hz loop (events polled, nothing drawn) until it is
// ended: the idle CPU and memory floor.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  int w = 1280, h = 800;
  if (argc > 1 && std::sscanf(argv[1], "%dx%d", &w, &h) != 2) {
    std::fprintf(stderr, "floor_startup: size WxH, not %s\n", argv[1]);
    return 2;
  }
  const bool idle = argc > 2 && std::strcmp(argv[2], "idle") == 0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "floor_startup: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "floor_startup: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRenderDrawColor(renderer, 140, 204, 242, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::printf("first-frame %.6f\n", static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
  std::fflush(stdout);
  for (bool quit = !idle; !quit;) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) quit = true;
    SDL_Delay(16);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
