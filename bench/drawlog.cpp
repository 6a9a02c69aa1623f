// Preloaded into the game (LD_PRELOAD) to record what it copies to the screen: one line per
// textured copy, "C texW texH dstX dstY dstW dstH", and "P" at every present (a frame redrawn in
// part, shown by SDL_UpdateWindowSurfaceRects, too; its copies are recorded unclipped). The frame cost floor replays
// the record. Copies of render-target textures (the frame canvas itself) are left out.
// The file is named by ZORVIK_BENCH_DRAWLOG.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* Out() {
  static std::FILE* out = [] {
    const char* path = std::getenv("ZORVIK_BENCH_DRAWLOG");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  return out;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Record(SDL_Texture* texture, float x, float y, float w, float h) {
  std::FILE* out = Out();
  if (!out || !texture) return;
  int access = 0, tw = 0, th = 0;
  if (SDL_QueryTexture(texture, nullptr, &access, &tw, &th) != 0 || access == SDL_TEXTUREACCESS_TARGET) return;
  std::fprintf(out, "C %d %d %.0f %.0f %.0f %.0f\n", tw, th, x, y, w, h);
}

template <class R>
void RecordRect(SDL_Texture* texture, SDL_Renderer* renderer, const R* dst) {
  if (dst) {
    Record(texture, static_cast<float>(dst->x), static_cast<float>(dst->y), static_cast<float>(dst->w),
           static_cast<float>(dst->h));
  } else {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    Record(texture, 0, 0, static_cast<float>(w), static_cast<float>(h));
  }
}
}  // namespace

extern "C" {
int SDL_RenderCopy(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst) {
  static auto next = Next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)>("SDL_RenderCopy");
  RecordRect(t, r, dst);
  return next(r, t, src, dst);
}
int SDL_RenderCopyF(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_FRect* dst) {
  static auto next = Next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_FRect*)>("SDL_RenderCopyF");
  RecordRect(t, r, dst);
  return next(r, t, src, dst);
}
int SDL_RenderCopyEx(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst, const double angle,
                     const SDL_Point* center, const SDL_RendererFlip flip) {
  static auto next = Next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*, double,
                                  const SDL_Point*, SDL_RendererFlip)>("SDL_RenderCopyEx");
  RecordRect(t, r, dst);
  return next(r, t, src, dst, angle, center, flip);
}
int SDL_RenderCopyExF(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_FRect* dst, const double angle,
                      const SDL_FPoint* center, const SDL_RendererFlip flip) {
  static auto next = Next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_FRect*, double,
                                  const SDL_FPoint*, SDL_RendererFlip)>("SDL_RenderCopyExF");
  RecordRect(t, r, dst);
  return next(r, t, src, dst, angle, center, flip);
}
// A frame redrawn in part is shown with this instead of a present.
int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
  static auto next = Next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
  if (std::FILE* out = Out()) std::fputs("P\n", out);
  return next(w, rects, n);
}
void SDL_RenderPresent(SDL_Renderer* r) {
  static auto next = Next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  if (std::FILE* out = Out()) std::fputs("P\n", out);
  next(r);
}
}
