// The engine's record of one frame's drawing calls, shared by its own source files only.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Backend.h"
#include "Engine.h"

// One frame's drawing calls, as they were made, and whether two frames look the same: positions
// and sizes are compared in whole pixels, colours in bytes. It stands for the backend while the
// objects draw: their drawing calls are written down, everything else goes to the real backend.
struct Engine::DrawList : public Backend {
  explicit DrawList(Backend& real) : real_(real) {}
  // Positions and sizes in whole pixels, colours in bytes; anything not finite as 0.
  static int Pixel(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -1e7f, 1e7f))) : 0; }
  static int Byte(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) : 0; }
  struct Call {
    enum class Kind { Image, Text, Rect } kind;
    std::string name;  // the picture or the text
    Rect r;
    Colour colour;
    float number = 0;  // the text's height or the corner radius
    int flags = 0;     // flips, alignment or filling
  };
  std::vector<Call> calls;
  Colour clear;
  Vec2 screen;

  static bool Same(const Rect& a, const Rect& b) {
    return Pixel(a.x) == Pixel(b.x) && Pixel(a.y) == Pixel(b.y) && Pixel(a.x + a.w) == Pixel(b.x + b.w) &&
           Pixel(a.y + a.h) == Pixel(b.y + b.h);
  }
  static bool Same(const Colour& a, const Colour& b) {
    return Byte(a.r) == Byte(b.r) && Byte(a.g) == Byte(b.g) && Byte(a.b) == Byte(b.b) && Byte(a.a) == Byte(b.a);
  }
  static bool SameCall(const Call& a, const Call& b) {
    return a.kind == b.kind && a.flags == b.flags && Pixel(a.number) == Pixel(b.number) && Same(a.r, b.r) &&
           Same(a.colour, b.colour) && a.name == b.name;
  }

  // A rectangle of whole pixels, x0 and y0 in it, x1 and y1 just past it.
  struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    long long Pixels() const { return Empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool Overlaps(const Area& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    Area With(const Area& o) const {
      if (o.Empty()) return *this;
      if (Empty()) return o;
      return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
  };
  // The pixels a call may touch, with a margin for the backend's rounding; false when that cannot
  // be told (a text with no width to fit in may run anywhere).
  static bool Footprint(const Call& c, Area& out) {
    constexpr int kMargin = 2;
    float top = c.r.y, bottom = c.r.y + c.r.h;
    if (c.kind == Call::Kind::Text) {
      if (!(c.r.w > 0)) return false;
      // A text is centred on its box's middle and may be taller than the box.
      const float lines = 1.0f + static_cast<float>(std::count(c.name.begin(), c.name.end(), '\n'));
      const float half = std::max(c.r.h, 1.6f * c.number * lines) / 2;
      const float middle = c.r.y + c.r.h / 2;
      top = middle - half;
      bottom = middle + half;
    }
    const int ax = Pixel(c.r.x), bx = Pixel(c.r.x + c.r.w), ay = Pixel(top), by = Pixel(bottom);
    out = {std::min(ax, bx) - kMargin, std::min(ay, by) - kMargin, std::max(ax, bx) + kMargin,
           std::max(ay, by) + kMargin};
    return true;
  }

  // Separate parts redrawn at most in one frame, and how many calls may change for a partial redraw.
  static constexpr size_t kMaxParts = 6;
  static constexpr size_t kMaxChangedCalls = 64;

  enum class Change { None, Part, Whole };
  // What differs from the frame `o`: nothing on screen, only the pixels in `parts` (the places,
  // old and new, of the calls that changed, joined where they are close), or too much to say.
  // `first` is the first call that differs (or the number of calls when none does).
  Change ChangedSince(const DrawList& o, std::vector<Area>& parts, size_t& first) const {
    first = 0;
    if (!Same(clear, o.clear) || screen.x != o.screen.x || screen.y != o.screen.y) return Change::Whole;
    first = SamePrefix(o);
    const int w = Pixel(screen.x), h = Pixel(screen.y);
    parts.clear();
    size_t changed = 0;
    auto damaged = [&](const Call& c) {
      Area a;
      if (!Footprint(c, a)) return false;
      a = {std::max(a.x0, 0), std::max(a.y0, 0), std::min(a.x1, w), std::min(a.y1, h)};
      if (!a.Empty()) parts.push_back(a);
      return true;
    };
    if (calls.size() == o.calls.size()) {
      for (size_t i = 0; i < calls.size(); ++i) {
        if (SameCall(calls[i], o.calls[i])) continue;
        if (++changed > kMaxChangedCalls) return Change::Whole;
        if (!damaged(calls[i]) || !damaged(o.calls[i])) return Change::Whole;
      }
    } else {
      // Calls came or went (an object shown or hidden): what both frames begin and end with is
      // the same picture; every call between, old and new, is damage.
      const size_t shorter = std::min(calls.size(), o.calls.size());
      size_t head = 0, tail = 0;
      while (head < shorter && SameCall(calls[head], o.calls[head])) ++head;
      while (tail < shorter - head &&
             SameCall(calls[calls.size() - 1 - tail], o.calls[o.calls.size() - 1 - tail]))
        ++tail;
      for (const DrawList* list : {this, &o})
        for (size_t i = head; i + tail < list->calls.size(); ++i) {
          if (++changed > kMaxChangedCalls) return Change::Whole;
          if (!damaged(list->calls[i])) return Change::Whole;
        }
    }
    if (parts.empty()) return Change::None;
    // Two parts whose joint rectangle is no bigger than the two apart become one; then the two
    // that grow least when joined, until few enough remain.
    for (bool joined = true; joined;) {
      joined = false;
      for (size_t i = 0; i < parts.size() && !joined; ++i)
        for (size_t j = i + 1; j < parts.size() && !joined; ++j)
          if (parts[i].With(parts[j]).Pixels() <= parts[i].Pixels() + parts[j].Pixels()) {
            parts[i] = parts[i].With(parts[j]);
            parts.erase(parts.begin() + static_cast<long>(j));
            joined = true;
          }
    }
    while (parts.size() > kMaxParts) {
      size_t bi = 0, bj = 1;
      long long best = -1;
      for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j) {
          const long long growth = parts[i].With(parts[j]).Pixels() - parts[i].Pixels() - parts[j].Pixels();
          if (best < 0 || growth < best) best = growth, bi = i, bj = j;
        }
      parts[bi] = parts[bi].With(parts[bj]);
      parts.erase(parts.begin() + static_cast<long>(bj));
    }
    // Most of the screen: drawn whole, at the same cost and without the seams of many parts.
    long long total = 0;
    for (const Area& a : parts) total += a.Pixels();
    if (2 * total > static_cast<long long>(w) * h) return Change::Whole;
    return Change::Part;
  }

  // How many calls, from the first, are the same in both frames.
  size_t SamePrefix(const DrawList& o) const {
    size_t n = 0;
    while (n < calls.size() && n < o.calls.size() && SameCall(calls[n], o.calls[n])) ++n;
    return n;
  }
  bool StartsWith(const std::vector<Call>& prefix) const {
    if (prefix.size() > calls.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (!SameCall(calls[i], prefix[i])) return false;
    return true;
  }

  void Start(Colour clearColour) {
    calls.clear();
    clear = clearColour;
    screen = real_.ScreenSize();
  }

  std::string Init(const BackendOptions&) override { return ""; }
  Vec2 ScreenSize() const override { return real_.ScreenSize(); }
  std::string DeviceKind() const override { return real_.DeviceKind(); }
  bool PollEvent(InputEvent&) override { return false; }
  void BeginFrame(Colour) override {}
  void DrawImage(const std::string& picture, const Rect& dst, Colour tint, bool flipX, bool flipY) override {
    calls.push_back({Call::Kind::Image, picture, dst, tint, 0, (flipX ? 1 : 0) | (flipY ? 2 : 0)});
  }
  void DrawText(const std::string& text, const Rect& box, float pixelHeight, Colour colour, TextAlign align) override {
    calls.push_back({Call::Kind::Text, text, box, colour, pixelHeight, static_cast<int>(align)});
  }
  void DrawRect(const Rect& r, Colour colour, bool filled, float radius) override {
    calls.push_back({Call::Kind::Rect, {}, r, colour, radius, filled ? 1 : 0});
  }
  void Present() override {}
  bool Screenshot(const std::string& path) override { return real_.Screenshot(path); }
  int PlaySound(const std::string& clip, bool loop, float volume) override { return real_.PlaySound(clip, loop, volume); }
  void StopSound(int voice) override { real_.StopSound(voice); }
  void PauseAllSound(bool paused) override { real_.PauseAllSound(paused); }
  void PrepareSound(const std::string& clip) override { real_.PrepareSound(clip); }
  int SoundStarts(const std::string& clip) const override { return real_.SoundStarts(clip); }
  void StartTextInput() override { real_.StartTextInput(); }
  void StopTextInput() override { real_.StopTextInput(); }

  // With `wholePixels` pictures and rectangles are placed on whole pixels, where they were
  // compared: a part drawn again then meets the rest of the picture without a seam.
  // With `parts` only those parts of the picture are drawn, one after the other.
  // With `from` the parts are filled from the backdrop, which holds the calls before it, and
  // only the calls from it on are drawn. Drawn whole, `keep` calls are drawn first and kept as the
  // backdrop: false when the backend did not keep them.
  bool DrawOn(Backend& b, bool wholePixels, PartialRedraw* partial = nullptr, const std::vector<Area>* parts = nullptr,
              size_t from = 0, size_t keep = 0) const {
    const bool inParts = partial && parts && !parts->empty();
    const size_t passes = inParts ? parts->size() : 1;
    bool kept = false;
    for (size_t pass = 0; pass < passes; ++pass) {
      if (inParts) {
        const Area& a = (*parts)[pass];
        const Rect area{static_cast<float>(a.x0), static_cast<float>(a.y0), static_cast<float>(a.x1 - a.x0),
                        static_cast<float>(a.y1 - a.y0)};
        partial->RedrawOnly(&area);
      }
      if (pass == 0) b.BeginFrame(clear);
      if (!inParts && partial && keep > 0 && keep <= calls.size()) {
        DrawCalls(b, wholePixels, nullptr, 0, keep);
        kept = partial->KeepBackdrop();
        DrawCalls(b, wholePixels, nullptr, keep);
      } else {
        DrawCalls(b, wholePixels, inParts ? &(*parts)[pass] : nullptr, inParts ? from : 0);
      }
    }
    b.Present();
    return kept;
  }

  // The calls from `from` to just before `to`, or only those that may touch `only`.
  void DrawCalls(Backend& b, bool wholePixels, const Area* only, size_t from = 0, size_t to = SIZE_MAX) const {
    for (size_t i = from; i < calls.size() && i < to; ++i) {
      const Call& c = calls[i];
      Area f;
      if (only && Footprint(c, f) && !f.Overlaps(*only)) continue;
      Rect r = c.r;
      // Whole sizes too: a picture rasterised at its shown size is then copied as it is, never
      // stretched by a fraction of a pixel (a far slower copy for a software renderer).
      if (wholePixels && c.kind != Call::Kind::Text) {
        r.x = static_cast<float>(Pixel(r.x));
        r.y = static_cast<float>(Pixel(r.y));
        if (r.w > 0) r.w = static_cast<float>(std::max(1, Pixel(r.w)));
        if (r.h > 0) r.h = static_cast<float>(std::max(1, Pixel(r.h)));
      }
      switch (c.kind) {
        case Call::Kind::Image: b.DrawImage(c.name, r, c.colour, (c.flags & 1) != 0, (c.flags & 2) != 0); break;
        case Call::Kind::Text: b.DrawText(c.name, c.r, c.number, c.colour, static_cast<TextAlign>(c.flags)); break;
        case Call::Kind::Rect: b.DrawRect(r, c.colour, c.flags != 0, c.number); break;
      }
    }
  }

 private:
  Backend& real_;
};
