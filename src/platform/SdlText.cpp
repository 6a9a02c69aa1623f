// Text: labels rendered with the program's font through SDL_ttf, white, and coloured when
// drawn, so a label that changes colour keeps its texture; centred in its box and shrunk to
// fit its width. Letters the font lacks (Cyrillic, Chinese, emoji...) come from the fallback
// fonts found at build time (ZORVIK_FALLBACK_FONTS), tried in order: such a text is put
// together from runs of one font each, in its colour (colour emoji keep theirs), and emoji of
// fixed sizes are scaled to the line. Limits: 4096 bytes a text (cut at a character boundary),
// letters of at most 512 pixels, 24 font sizes open at once (per font), a cache of 300 textures
// (16 M pixels); a text too big for one texture is rendered smaller. In a browser a fallback font
// is fetched when a text first needs it, and the text is drawn once it has come. On a display a frame
// renders new texts for at most 6 ms, and the rest from the next frame on. Main thread only.
#include "SdlBackend.h"

#include <algorithm>
#include <cmath>

#include "LazyFiles.h"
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

// The next character of a UTF-8 text from `i` on (U+FFFD for a broken sequence); `i` moves past it.
char32_t NextChar(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  return c;
}

// Characters that belong to the one before them: joiners, variation selectors, skin tones,
// keycaps and emoji tags. They stay in that character's run, so a sequence is drawn whole.
bool JoinsPrevious(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x20E3 ||
         (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x0300 && c <= 0x036F);
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == at) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// Copies `src` (32-bit, any size) into `dst` at `at`, scaled to the size of `at`, pixels as they are.
void PutScaled(SDL_Surface* src, SDL_Surface* dst, SDL_Rect at) {
  if (at.w <= 0 || at.h <= 0) return;
  SdlPtr<SDL_Surface> same(SDL_ConvertSurfaceFormat(src, dst->format->format, 0));
  if (!same) return;
  SDL_SetSurfaceBlendMode(same.get(), SDL_BLENDMODE_NONE);
  if (same->w == at.w && same->h == at.h) {
    SDL_BlitSurface(same.get(), nullptr, dst, &at);
    return;
  }
  SdlPtr<SDL_Surface> scaled(SDL_CreateRGBSurfaceWithFormat(0, at.w, at.h, 32, dst->format->format));
  if (!scaled || SDL_SoftStretchLinear(same.get(), nullptr, scaled.get(), nullptr) != 0) return;
  SDL_SetSurfaceBlendMode(scaled.get(), SDL_BLENDMODE_NONE);
  SDL_BlitSurface(scaled.get(), nullptr, dst, &at);
}

}  // namespace

TTF_Font* SdlBackend::FallbackFor(size_t face, int pixels) {
  FallbackFace& f = fallbackFaces_[face];
  if (f.broken) return nullptr;
  if (!f.checked && lazy::Fetches()) {
    // Sent for the first time a text needs it; until it is here the text waits.
    const lazy::State state = lazy::Want(f.file);
    f.coming = state == lazy::State::Coming;
    if (f.coming) return nullptr;
    if (state == lazy::State::Missing) {
      f.broken = true;
      return nullptr;
    }
  }
  if (!f.checked) {
    // A font of fixed sizes (pictures) is as tall at any size asked for.
    f.checked = true;
    SdlPtr<TTF_Font> small(TTF_OpenFontIndex(f.file.c_str(), 16, f.index));
    SdlPtr<TTF_Font> big(TTF_OpenFontIndex(f.file.c_str(), 64, f.index));
    if (!small || !big) {
      Log::Info("cannot open font " + f.file + ": " + TTF_GetError());
      f.broken = true;
      return nullptr;
    }
    f.fixedSizes = TTF_FontHeight(small.get()) == TTF_FontHeight(big.get());
  }
  // Fonts of fixed sizes are opened once, at their first size, and scaled when drawn.
  const int key = f.fixedSizes ? 0 : pixels;
  if (auto it = fallbackFonts_.find({face, key}); it != fallbackFonts_.end()) return it->second.get();
  if (fallbackFonts_.size() >= kFontSizes) fallbackFonts_.clear();
  SdlPtr<TTF_Font> font(TTF_OpenFontIndex(f.file.c_str(), f.fixedSizes ? 0 : pixels, f.index));
  if (!font) {
    Log::Info("cannot open font " + f.file + ": " + TTF_GetError());
    f.broken = true;
    return nullptr;
  }
  return fallbackFonts_.emplace(std::pair{face, key}, std::move(font)).first->second.get();
}

bool SdlBackend::MayHave(size_t face, char32_t c) const {
  const FallbackFace& f = fallbackFaces_[face];
  if (f.checked || f.covers.empty()) return true;
  auto it = std::upper_bound(f.covers.begin(), f.covers.end(), c,
                             [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  return it != f.covers.begin() && c <= std::prev(it)->second;
}

// A text with letters the main font lacks, as one surface: each line is cut into runs of one
// font (the main one wherever it has the letter), each run rendered in the text's colour and
// set on a common baseline; colour emoji keep their own colours.
SdlPtr<SDL_Surface> SdlBackend::RenderMixed(const std::string& text, int pixels, TextAlign align, SDL_Color colour) {
  TTF_Font* main = FontFor(pixels);
  if (!main) return nullptr;
  struct Piece {
    SdlPtr<SDL_Surface> surface;
    int w = 0, h = 0, ascent = 0;
  };
  struct Line {
    std::vector<Piece> pieces;
    int w = 0, ascent = 0, below = 0;
  };
  std::vector<Line> lines;
  const int mainHeight = TTF_FontHeight(main);
  for (const std::string& lineText : Split(text, '\n')) {
    Line line;
    line.ascent = TTF_FontAscent(main);
    line.below = mainHeight - line.ascent;
    // Runs: [start, end) in bytes and their font (-1 the main one).
    std::vector<std::tuple<size_t, size_t, long>> runs;
    for (size_t i = 0; i < lineText.size();) {
      const size_t start = i;
      const char32_t c = NextChar(lineText, i);
      long font = -1;
      if (!JoinsPrevious(c) || runs.empty()) {
        if (c >= 0x20 && !TTF_GlyphIsProvided32(main, c)) {
          for (size_t f = 0; f < fallbackFaces_.size(); ++f)
            if (TTF_Font* fb = MayHave(f, c) ? FallbackFor(f, pixels) : nullptr; fb && TTF_GlyphIsProvided32(fb, c)) {
              font = static_cast<long>(f);
              break;
            }
        }
      } else {
        font = std::get<2>(runs.back());
      }
      if (!runs.empty() && std::get<2>(runs.back()) == font) std::get<1>(runs.back()) = i;
      else runs.emplace_back(start, i, font);
    }
    for (const auto& [start, end, face] : runs) {
      TTF_Font* font = face < 0 ? main : FallbackFor(static_cast<size_t>(face), pixels);
      if (!font) continue;
      const std::string part = lineText.substr(start, end - start);
      Piece p;
      p.surface.reset(TTF_RenderUTF8_Blended(font, part.c_str(), colour));
      if (!p.surface) continue;
      p.w = p.surface->w;
      p.h = p.surface->h;
      p.ascent = TTF_FontAscent(font);
      if (face >= 0 && fallbackFaces_[static_cast<size_t>(face)].fixedSizes && p.h > 0) {
        // Emoji pictures are as tall as the main font's letters.
        const double scale = static_cast<double>(mainHeight) / p.h;
        p.w = std::max(1, static_cast<int>(std::lround(p.w * scale)));
        p.h = mainHeight;
        p.ascent = static_cast<int>(std::lround(p.ascent * scale));
      }
      line.w += p.w;
      line.ascent = std::max(line.ascent, p.ascent);
      line.below = std::max(line.below, p.h - p.ascent);
      line.pieces.push_back(std::move(p));
    }
    lines.push_back(std::move(line));
  }
  int width = 1, height = 0;
  const int skip = TTF_FontLineSkip(main);
  for (size_t i = 0; i < lines.size(); ++i) {
    width = std::max(width, lines[i].w);
    height += i + 1 < lines.size() ? std::max(skip, lines[i].ascent + lines[i].below)
                                   : lines[i].ascent + lines[i].below;
  }
  if (width > maxTextureSide_ || height > maxTextureSide_ || height <= 0) return nullptr;
  SdlPtr<SDL_Surface> out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!out) return nullptr;
  SDL_FillRect(out.get(), nullptr, SDL_MapRGBA(out->format, colour.r, colour.g, colour.b, 0));
  int y = 0;
  for (const Line& line : lines) {
    int x = align == TextAlign::Left ? 0 : align == TextAlign::Centre ? (width - line.w) / 2 : width - line.w;
    for (const Piece& p : line.pieces) {
      PutScaled(p.surface.get(), out.get(), {x, y + line.ascent - p.ascent, p.w, p.h});
      x += p.w;
    }
    y += std::max(skip, line.ascent + line.below);
  }
  return out;
}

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

SDL_Texture* SdlBackend::TextTexture(const std::string& text, int pixels, TextAlign align, SDL_Color colour,
                                      bool& baked, bool& deferred) {
  deferred = false;
  const bool lines = text.find('\n') != std::string::npos;
  // On a display a frame renders new texts for a few milliseconds; the others wait a frame.
  const double now = static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
  if (!waitForPictures_ && textStarted_ >= 0 && now - textStarted_ > kTextBudget) {
    std::string plain = std::to_string(pixels) + '\x1f' + text;
    if (lines) plain += '\x1f' + std::to_string(static_cast<int>(align));
    if (SdlPtr<SDL_Texture>* t = texts_.Find(plain)) return t->get();
    deferred = true;
    leftOut_ = true;
    return nullptr;
  }
  TTF_Font* font = FontFor(pixels);
  // A text with a letter the main font lacks but a fallback has is put together from several
  // fonts, in its own colour.
  baked = false;
  bool fontComing = false;  // a fallback that may have a letter is still being fetched
  if (font && !fallbackFaces_.empty()) {
    for (size_t i = 0; i < text.size() && !fontComing && !(baked && !lazy::Fetches());) {
      const char32_t c = NextChar(text, i);
      if (c < 0x20 || JoinsPrevious(c) || TTF_GlyphIsProvided32(font, c)) continue;
      // Fallbacks are tried in order, so a later one is fetched only for the letters the
      // earlier ones lack.
      for (size_t f = 0; f < fallbackFaces_.size(); ++f) {
        if (!MayHave(f, c)) continue;
        TTF_Font* fb = FallbackFor(f, pixels);
        if (!fb && fallbackFaces_[f].coming) {
          fontComing = true;
          break;
        }
        if (fb && TTF_GlyphIsProvided32(fb, c)) {
          baked = true;
          break;
        }
      }
    }
  }
  // Drawn once its font is here rather than with boxes now.
  if (fontComing) {
    deferred = true;
    leftOut_ = true;
    return nullptr;
  }
  // Texts are rendered white and coloured when drawn, so a label that changes colour reuses its
  // texture. The alignment matters only between the lines of a text of several.
  std::string key = std::to_string(pixels) + '\x1f' + text;
  if (lines || baked) key += '\x1f' + std::to_string(static_cast<int>(align));
  if (baked)
    key += '\x1f' + std::to_string(colour.r) + ',' + std::to_string(colour.g) + ',' + std::to_string(colour.b);
  if (SdlPtr<SDL_Texture>* t = texts_.Find(key)) return t->get();
  if (!waitForPictures_ && textStarted_ < 0) textStarted_ = now;
  SdlPtr<SDL_Texture> texture;
  if (baked) {
    SdlPtr<SDL_Surface> surface = RenderMixed(text, pixels, align, {colour.r, colour.g, colour.b, 255});
    if (surface) texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
    if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    font = nullptr;
  }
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
                                    : align == TextAlign::Centre ? TTF_WRAPPED_ALIGN_CENTER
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

void SdlBackend::DrawText(const std::string& text, const Rect& box, float pixelHeight, Colour colour,
                          TextAlign align) {

  if (asking_ || !renderer_ || text.empty() || !Finite(box) || !std::isfinite(pixelHeight) || pixelHeight < 1) return;
  const int pixels = std::min(kMaxFontPixels, static_cast<int>(std::lround(pixelHeight)));
  const SDL_Color c{ToByte(colour.r), ToByte(colour.g), ToByte(colour.b), ToByte(colour.a)};
  bool baked = false, deferred = false;
  SDL_Texture* texture = TextTexture(Truncated(text, kMaxTextBytes), pixels, align, c, baked, deferred);
  if (!texture) return;
  int tw = 0, th = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
  if (tw <= 0 || th <= 0) return;
  // Too wide for its box: shrunk to fit, keeping its shape.
  float scale = box.w > 0 && tw > box.w ? box.w / static_cast<float>(tw) : 1.0f;
  float w = tw * scale, h = th * scale;
  float x = box.x;
  if (align == TextAlign::Centre) x = box.x + (box.w - w) / 2;
  else if (align == TextAlign::Right) x = box.x + box.w - w;
  float y = box.y + (box.h - h) / 2;
  if (scale == 1.0f) {  // whole pixels keep unscaled letters sharp
    x = std::round(x);
    y = std::round(y);
  }
  // A text of several fonts holds its colours already.
  if (baked) SDL_SetTextureColorMod(texture, 255, 255, 255);
  else SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(texture, c.a);
  SDL_FRect rect{x, y, w, h};
  SDL_RenderCopyF(renderer_.get(), texture, nullptr, &rect);
}

}  // namespace sdl
