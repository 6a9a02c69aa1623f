// Text: labels rendered with the program's font through SDL_ttf, white, and coloured when
// drawn, so a label that changes colour keeps its texture; centred in its box and shrunk to
// fit its width. Limits: 4096 bytes a text (cut at a character boundary), letters of at most
// 512 pixels, 24 font sizes open at once, a cache of 300 textures (16 M pixels); a text too big
// for one texture is rendered smaller. Main thread only.
#include "SdlBackend.h"

#include <algorithm>
#include <cmath>

#include "Log.h"

namespace sdl {

namespace {

// Cuts a text at a character boundary so that it holds at most `limit` bytes.
std::string Truncated(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

TTF_Font* SdlBackend::FontFor(int pixels) {
  if (auto it = fonts_.find(pixels); it != fonts_.end()) return it->second.get();
  if (fonts_.size() >= kFontSizes) fonts_.clear();  // rendered texts do not need their fonts
  SdlPtr<TTF_Font> font(TTF_OpenFont(fontFile_.c_str(), pixels));
  if (!font) {
    if (!fontReported_) Log::Info("cannot open font " + fontFile_ + ": " + TTF_GetError());
    fontReported_ = true;
    return nullptr;
  }
  return fonts_.emplace(pixels, std::move(font)).first->second.get();
}

SDL_Texture* SdlBackend::TextTexture(const std::string& text, int pixels, TextAlign align) {
  const bool lines = text.find('\n') != std::string::npos;
  // Texts are rendered white and coloured when drawn, so a label that changes colour reuses its
  // texture. The alignment matters only between the lines of a text of several.
  std::string key = std::to_string(pixels) + '\x1f' + text;
  if (lines) key += '\x1f' + std::to_string(static_cast<int>(align));
  if (SdlPtr<SDL_Texture>* t = texts_.Find(key)) return t->get();
  SdlPtr<SDL_Texture> texture;
  TTF_Font* font = FontFor(pixels);
  // A text too big for one texture is rendered smaller; it is shrunk to its box anyway.
  int tw = 0, th = 0;
  if (font && TTF_SizeUTF8(font, text.c_str(), &tw, &th) == 0 && std::max(tw, th) > maxTextureSide_) {
    const double fit = 0.9 * maxTextureSide_ / std::max(tw, th);
    font = FontFor(std::max(1, static_cast<int>(pixels * fit)));
  }
  if (font) {
    const SDL_Color white{255, 255, 255, 255};
    SdlPtr<SDL_Surface> surface;
    if (lines) {
      TTF_SetFontWrappedAlign(font, align == TextAlign::Left     ? TTF_WRAPPED_ALIGN_LEFT
                                    : align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                                 : TTF_WRAPPED_ALIGN_RIGHT);
      surface.reset(TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, 0));
    } else {
      surface.reset(TTF_RenderUTF8_Blended(font, text.c_str(), white));
    }
    if (surface) texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
    if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  }
  // A text that cannot be rendered is remembered as such, so it is not tried every frame.
  int w = 0, h = 0;
  if (texture) SDL_QueryTexture(texture.get(), nullptr, nullptr, &w, &h);
  return texts_.Put(key, std::move(texture), static_cast<size_t>(w) * static_cast<size_t>(h)).get();
}

void SdlBackend::DrawText(const std::string& text, const Rect& box, float pixelHeight, Color color,
                          TextAlign align) {

  if (!renderer_ || text.empty() || !Finite(box) || !std::isfinite(pixelHeight) || pixelHeight < 1) return;
  const int pixels = std::min(kMaxFontPixels, static_cast<int>(std::lround(pixelHeight)));
  SDL_Texture* texture = TextTexture(Truncated(text, kMaxTextBytes), pixels, align);
  if (!texture) return;
  int tw = 0, th = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  if (tw <= 0 || th <= 0) return;
  // Too wide for its box: shrunk to fit, keeping its shape.
  float scale = box.w > 0 && tw > box.w ? box.w / static_cast<float>(tw) : 1.0f;
  float w = tw * scale, h = th * scale;
  float x = box.x;
  if (align == TextAlign::Center) x = box.x + (box.w - w) / 2;
  else if (align == TextAlign::Right) x = box.x + box.w - w;
  float y = box.y + (box.h - h) / 2;
  if (scale == 1.0f) {  // whole pixels keep unscaled letters sharp
    x = std::round(x);
    y = std::round(y);
  }
  SDL_SetTextureColorMod(texture, ToByte(color.r), ToByte(color.g), ToByte(color.b));
  SDL_SetTextureAlphaMod(texture, ToByte(color.a));
  SDL_FRect rect{x, y, w, h};
  SDL_RenderCopyF(renderer_.get(), texture, nullptr, &rect);
}

}  // namespace sdl
