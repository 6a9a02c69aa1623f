// Frames and rectangles: BeginFrame clears the picture (or only the part being redrawn),
// Present shows it, Screenshot reads it back into a PNG; rectangles are SDL fills, a filled
// rounded one three fills and four corner fans on whole pixels, a rounded outline a strip of
// triangles. With a GPU every frame is drawn into a canvas texture,
// so the picture survives Present. Textures not drawn for a few seconds are freed here.
// Main thread only.
#include "SdlBackend.h"

#include <algorithm>
#include <cmath>

#include "Log.h"

namespace sdl {

void SdlBackend::BeginFrame(Colour clear) {
  ++frame_;
  leftOut_ = false;
  textStarted_ = -1;
  if (frame_ > kUnusedFrames) {
    const size_t before = pictures_.Weight() + texts_.Weight();
    pictures_.DropUnusedSince(frame_ - kUnusedFrames);
    texts_.DropUnusedSince(frame_ - kUnusedFrames);
    freedBytes_ += 4 * (before - pictures_.Weight() - texts_.Weight());
  }
  if (freedBytes_ >= kGiveBackBytes) {
    GiveBackFreedMemory();
    freedBytes_ = 0;
  }
  pictures_.SetNow(frame_);
  texts_.SetNow(frame_);
  if (!renderer_) return;
  UpdateOutputSize();
  SDL_Renderer* r = renderer_.get();
  if (canvasUsable_ && outW_ > 0 && outH_ > 0) {
    int cw = 0, ch = 0;
    if (canvas_) SDL_QueryTexture(canvas_.get(), nullptr, nullptr, &cw, &ch);
    if (!canvas_ || cw != outW_ || ch != outH_) {
      canvas_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outW_, outH_));
      if (canvas_) SDL_SetTextureBlendMode(canvas_.get(), SDL_BLENDMODE_NONE);
      else canvasUsable_ = false;  // draw straight to the window from now on
      pictureLost_ = true;
    }
  }
  SDL_SetRenderTarget(r, canvas_.get());
  SDL_SetRenderDrawColor(r, ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a));
  clear_ = {ToByte(clear.r), ToByte(clear.g), ToByte(clear.b), ToByte(clear.a)};
  inFrame_ = true;
  // Only a picture that is still there can be redrawn in part.
  if (pictureLost_) clip_.reset();
  pictureLost_ = false;
  wholeFrame_ = !clip_;
  redrawn_.clear();
  if (clip_) {
    redrawn_.push_back(*clip_);
    ClearClip();
  } else {
    SDL_RenderClear(r);
  }
}

// SDL's clear ignores the clip: the part is filled instead, the colour written as it is, or
// copied from the backdrop.
void SdlBackend::ClearClip() {
  SDL_Renderer* r = renderer_.get();
  SDL_RenderSetClipRect(r, &*clip_);
  if (fromBackdrop_ && backdrop_) {
    SDL_RenderCopy(r, backdrop_.get(), &*clip_, &*clip_);
    return;
  }
  SDL_SetRenderDrawColor(r, clear_.r, clear_.g, clear_.b, clear_.a);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_RenderFillRect(r, &*clip_);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

void SdlBackend::RedrawOnly(const Rect* area) {
  const bool was = clip_.has_value();
  clip_.reset();
  if (area && Finite(*area)) {
    const int x0 = std::clamp(static_cast<int>(std::floor(area->x)), 0, outW_);
    const int y0 = std::clamp(static_cast<int>(std::floor(area->y)), 0, outH_);
    const int x1 = std::clamp(static_cast<int>(std::ceil(area->x + area->w)), 0, outW_);
    const int y1 = std::clamp(static_cast<int>(std::ceil(area->y + area->h)), 0, outH_);
    clip_ = SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }
  // Within a frame: the new part is cleared now (a frame cut short stays cut short).
  if (!inFrame_ || !renderer_) return;
  if (clip_) {
    redrawn_.push_back(*clip_);
    ClearClip();
  } else {
    wholeFrame_ = true;
    if (was) SDL_RenderSetClipRect(renderer_.get(), nullptr);
  }
}

bool SdlBackend::KeepBackdrop() {
  // Only the software renderer's window surface is read cheaply; a frame drawn in parts holds
  // less than the whole picture.
  if (!renderer_ || !window_ || !software_ || canvas_ || !inFrame_ || !wholeFrame_ || outW_ <= 0 || outH_ <= 0)
    return false;
  SDL_Renderer* r = renderer_.get();
  if (SDL_RenderFlush(r) != 0) return false;
  SDL_Surface* shown = SDL_GetWindowSurface(window_.get());
  if (!shown || shown->w != outW_ || shown->h != outH_) return false;
  int w = 0, h = 0;
  Uint32 format = 0;
  if (backdrop_) SDL_QueryTexture(backdrop_.get(), &format, nullptr, &w, &h);
  if (!backdrop_ || w != outW_ || h != outH_ || format != shown->format->format) {
    backdrop_.reset(SDL_CreateTexture(r, shown->format->format, SDL_TEXTUREACCESS_STREAMING, outW_, outH_));
    if (!backdrop_) return false;
    SDL_SetTextureBlendMode(backdrop_.get(), SDL_BLENDMODE_NONE);
  }
  if (SDL_MUSTLOCK(shown)) SDL_LockSurface(shown);
  const bool ok = SDL_UpdateTexture(backdrop_.get(), nullptr, shown->pixels, shown->pitch) == 0;
  if (SDL_MUSTLOCK(shown)) SDL_UnlockSurface(shown);
  if (!ok) backdrop_.reset();
  return ok;
}

bool SdlBackend::RedrawFromBackdrop() {
  int w = 0, h = 0;
  if (!backdrop_ || pictureLost_ || SDL_QueryTexture(backdrop_.get(), nullptr, nullptr, &w, &h) != 0 || w != outW_ ||
      h != outH_)
    return false;
  fromBackdrop_ = true;
  return true;
}

void SdlBackend::Present() {
  if (!renderer_) return;
  SDL_Renderer* r = renderer_.get();
  inFrame_ = false;
  fromBackdrop_ = false;
  if (clip_) {
    SDL_RenderSetClipRect(r, nullptr);
    clip_.reset();
  }
  if (canvas_ && SDL_GetRenderTarget(r) == canvas_.get()) {
    SDL_SetRenderTarget(r, nullptr);
    SDL_RenderCopy(r, canvas_.get(), nullptr, nullptr);
  }
  if (notShownYet_ && window_) {
    // The first picture is ready: the window shows with it.
    SDL_ShowWindow(window_.get());
    notShownYet_ = false;
    SDL_RenderPresent(r);
    redrawn_.clear();
    SoundAfterPresent();
    return;
  }
  // The software renderer draws into the window's surface: only the parts redrawn are shown anew.
  if (!wholeFrame_ && software_ && !canvas_ && window_ && !redrawn_.empty() && SDL_RenderFlush(r) == 0)
    SDL_UpdateWindowSurfaceRects(window_.get(), redrawn_.data(), static_cast<int>(redrawn_.size()));
  else
    SDL_RenderPresent(r);
  redrawn_.clear();
  SoundAfterPresent();  // the clips are made once a whole frame has been shown
}

bool SdlBackend::Screenshot(const std::string& pngPath) {
  if (!renderer_) return false;
  SDL_Renderer* r = renderer_.get();
  SDL_Texture* previous = SDL_GetRenderTarget(r);
  int w = outW_, h = outH_;
  if (canvas_) {
    SDL_QueryTexture(canvas_.get(), nullptr, nullptr, &w, &h);
    SDL_SetRenderTarget(r, canvas_.get());
  }
  bool ok = false;
  if (w > 0 && h > 0) {
    SdlPtr<SDL_Surface> shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    ok = shot && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) == 0 &&
         IMG_SavePNG(shot.get(), pngPath.c_str()) == 0;
    if (!ok) Log::Info("cannot write screenshot " + pngPath + ": " + SDL_GetError());
  }
  if (canvas_) SDL_SetRenderTarget(r, previous);
  return ok;
}

void SdlBackend::FillGeometry(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices) {
  SDL_RenderGeometry(renderer_.get(), nullptr, vertices.data(), static_cast<int>(vertices.size()),
                     indices.data(), static_cast<int>(indices.size()));
}

void SdlBackend::DrawRect(const Rect& rect, Colour colour, bool filled, float radius) {
  if (asking_ || !renderer_ || !Finite(rect) || rect.w <= 0 || rect.h <= 0) return;
  SDL_Renderer* r = renderer_.get();
  const SDL_Color c{ToByte(colour.r), ToByte(colour.g), ToByte(colour.b), ToByte(colour.a)};
  if (c.a == 0) return;
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  const float shortSide = std::min(rect.w, rect.h);
  // Outlines grow with the screen, so they look the same on a phone and on a big monitor.
  const float line = std::min(shortSide / 2, std::max(1.0f, std::round(std::min(outW_, outH_) / 400.0f)));
  const float rad = std::isfinite(radius) ? std::clamp(radius, 0.0f, shortSide / 2) : 0.0f;

  if (rad < 0.5f) {
    if (filled) {
      SDL_FRect f{rect.x, rect.y, rect.w, rect.h};
      SDL_RenderFillRectF(r, &f);
    } else {
      const SDL_FRect sides[4] = {{rect.x, rect.y, rect.w, line},
                                  {rect.x, rect.y + rect.h - line, rect.w, line},
                                  {rect.x, rect.y + line, line, rect.h - 2 * line},
                                  {rect.x + rect.w - line, rect.y + line, line, rect.h - 2 * line}};
      SDL_RenderFillRectsF(r, sides, 4);
    }
    return;
  }

  // The rounded outline, clockwise from the top-left corner; every corner has the same number of
  // points, so an inner outline lines up with the outer one point for point.
  const int segments = std::clamp(static_cast<int>(std::ceil(rad / 3)), 2, 12);
  auto outline = [&](float inset, float cr, std::vector<SDL_Vertex>& out) {
    const float x0 = rect.x + inset, y0 = rect.y + inset;
    const float x1 = rect.x + rect.w - inset, y1 = rect.y + rect.h - inset;
    const float centres[4][2] = {{x0 + cr, y0 + cr}, {x1 - cr, y0 + cr}, {x1 - cr, y1 - cr}, {x0 + cr, y1 - cr}};
    for (int corner = 0; corner < 4; ++corner) {
      for (int i = 0; i <= segments; ++i) {
        const double angle = (180.0 + 90.0 * corner + 90.0 * i / segments) * M_PI / 180.0;
        SDL_Vertex v{};
        v.position = {centres[corner][0] + cr * static_cast<float>(std::cos(angle)),
                      centres[corner][1] + cr * static_cast<float>(std::sin(angle))};
        v.color = c;
        out.push_back(v);
      }
    }
  };
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  if (filled) {
    // Filled: three rectangles (the cheap fill) and a quarter disc in each corner, on whole
    // pixels so that no pixel is drawn twice or missed where they meet. A big panel was a fan
    // of triangles from its middle, many times slower to fill.
    const float x0 = std::round(rect.x), y0 = std::round(rect.y);
    const float x1 = std::round(rect.x + rect.w), y1 = std::round(rect.y + rect.h);
    const float cr = std::min(std::round(rad), std::floor(std::min(x1 - x0, y1 - y0) / 2));
    const SDL_FRect bands[3] = {{x0 + cr, y0, x1 - x0 - 2 * cr, y1 - y0},
                                {x0, y0 + cr, cr, y1 - y0 - 2 * cr},
                                {x1 - cr, y0 + cr, cr, y1 - y0 - 2 * cr}};
    for (const SDL_FRect& b : bands)
      if (b.w > 0 && b.h > 0) SDL_RenderFillRectF(r, &b);
    if (cr < 1) return;
    const float centres[4][2] = {{x0 + cr, y0 + cr}, {x1 - cr, y0 + cr}, {x1 - cr, y1 - cr}, {x0 + cr, y1 - cr}};
    for (int corner = 0; corner < 4; ++corner) {
      const int first = static_cast<int>(vertices.size());
      SDL_Vertex centre{};
      centre.position = {centres[corner][0], centres[corner][1]};
      centre.color = c;
      vertices.push_back(centre);
      for (int i = 0; i <= segments; ++i) {
        const double angle = (180.0 + 90.0 * corner + 90.0 * i / segments) * M_PI / 180.0;
        SDL_Vertex v{};
        v.position = {centres[corner][0] + cr * static_cast<float>(std::cos(angle)),
                      centres[corner][1] + cr * static_cast<float>(std::sin(angle))};
        v.color = c;
        vertices.push_back(v);
        if (i > 0) indices.insert(indices.end(), {first, first + i, first + i + 1});
      }
    }
  } else {
    outline(0, rad, vertices);
    const int n = static_cast<int>(vertices.size());
    outline(line, std::max(0.0f, rad - line), vertices);
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      indices.insert(indices.end(), {i, j, n + i, j, n + j, n + i});
    }
  }
  FillGeometry(vertices, indices);
}

}  // namespace sdl
