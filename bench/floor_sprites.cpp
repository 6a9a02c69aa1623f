// The frame cost floor: a plain SDL loop (software renderer) that replays the textured copies the
// game made, frame by frame (a record written by the drawlog preload), with textures of the same
// sizes made up front. Prints the CPU time of each replayed frame in microseconds, one a line,
// drawn offscreen. With "wall" it draws on the video driver the environment names (the game's:
// dummy, or the same X server) and prints each frame's real time instead, in microseconds.
//   bench_floor_sprites DRAWLOG FIRST END WxH [wall]
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
struct Copy {
  int tw, th;
  SDL_FRect dst;
};

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A soft-edged disc with some colour, like a picture with transparent corners.
SDL_Texture* MakeTexture(SDL_Renderer* r, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
      double d = std::sqrt(dx * dx + dy * dy) * 2;
      Uint32 a = d < 0.9 ? 255 : d < 1.0 ? static_cast<Uint32>((1.0 - d) * 2550) : 0;
      px[y * (s->pitch / 4) + x] = (a << 24) | (static_cast<Uint32>(x * 255 / w) << 16) | (120u << 8) |
                                   static_cast<Uint32>(y * 255 / h);
    }
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  SDL_FreeSurface(s);
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}
}  // namespace

int main(int argc, char** argv) {
  const bool wall = argc == 6 && std::string(argv[5]) == "wall";
  if (argc != 5 && !wall) {
    std::fprintf(stderr, "usage: bench_floor_sprites DRAWLOG FIRST END WxH [wall]\n");
    return 2;
  }
  const long first = std::atol(argv[2]), end = std::atol(argv[3]);
  int width = 0, height = 0;
  if (std::sscanf(argv[4], "%dx%d", &width, &height) != 2) return 2;
  std::ifstream in(argv[1]);
  std::vector<std::vector<Copy>> frames(1);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "P") {
      frames.emplace_back();
    } else if (line.size() > 2 && line[0] == 'C') {
      Copy c{};
      std::istringstream ls(line.substr(2));
      if (ls >> c.tw >> c.th >> c.dst.x >> c.dst.y >> c.dst.w >> c.dst.h) frames.back().push_back(c);
    }
  }
  if (end > static_cast<long>(frames.size()) - 1 || first < 0 || first >= end) {
    std::fprintf(stderr, "bench_floor_sprites: the record holds %zu frames\n", frames.size() - 1);
    return 2;
  }
  if (!wall) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, width, height, 0);
  SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!r) {
    std::fprintf(stderr, "bench_floor_sprites: %s\n", SDL_GetError());
    return 1;
  }
  std::map<std::pair<int, int>, SDL_Texture*> textures;
  for (long f = first; f < end; ++f)
    for (const Copy& c : frames[f]) {
      auto& t = textures[{c.tw, c.th}];
      if (!t) t = MakeTexture(r, c.tw, c.th);
    }
  auto now = wall ? WallSeconds : ThreadSeconds;
  for (long f = first; f < end; ++f) {
    const double start = now();
    // On a real driver, the window's events are read each frame, as the game reads them.
    for (SDL_Event e; wall && SDL_PollEvent(&e);) {
    }
    SDL_SetRenderDrawColor(r, 140, 204, 242, 255);
    SDL_RenderClear(r);
    for (const Copy& c : frames[f]) {
      SDL_Texture* t = textures[{c.tw, c.th}];
      SDL_SetTextureColorMod(t, 255, 255, 255);
      SDL_SetTextureAlphaMod(t, 255);
      SDL_RenderCopyExF(r, t, nullptr, &c.dst, 0.0, nullptr, SDL_FLIP_NONE);
    }
    SDL_RenderPresent(r);
    std::printf("%.1f\n", (now() - start) * 1e6);
  }
  for (auto& [size, t] : textures) SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
