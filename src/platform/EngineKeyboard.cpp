// The keyboard's focus: what it can stop on, how Tab and the arrows move it, and how Return and
// Space act through the same pointer path a finger takes (so every sound, motion and record
// follows as it does for a tap or a drag).
#include <algorithm>
#include <cmath>

#include "Engine.h"
#include "Widgets.h"

namespace {
enum Kind { kNone, kClick, kPress, kDrag, kDrop, kPlace };

bool Within(const SceneObject* ancestor, const SceneObject* o) {
  for (; o; o = o->Parent())
    if (o == ancestor) return true;
  return false;
}

template <class H>
H* OwnHandler(const SceneObject* o) {
  for (auto& c : o->Components())
    if (c->enabled)
      if (auto* h = dynamic_cast<H*>(c.get())) return h;
  return nullptr;
}

// The object that receives H where these objects lie under the pointer (top first), as the
// engine's hit test walks them.
template <class H>
std::pair<H*, SceneObject*> Receiver(const std::vector<SceneObject*>& hits) {
  for (SceneObject* hit : hits) {
    for (SceneObject* o = hit; o; o = o->Parent())
      if (H* h = OwnHandler<H>(o)) return {h, o};
    if (hit->pointerBlocker) break;
  }
  return {nullptr, nullptr};
}

Vec2 Centre(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }
Vec2 Minus(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

bool IsNavigation(const std::string& key) {
  return key == "Tab" || key == "Shift+Tab" || key == "Left" || key == "Right" || key == "Up" || key == "Down";
}
bool IsAction(const std::string& key) { return key == "Return" || key == "Space"; }
}  // namespace

SceneObject* Engine::KeyboardFocus() const {
  SceneObject* o = focus_.get();
  return o && !o->PendingDestroy() ? o : nullptr;
}

std::vector<SceneObject*> Engine::KeyboardTargets() const {
  std::vector<SceneObject*> out;
  for (const FocusTarget& t : FocusTargets()) out.push_back(t.obj);
  return out;
}

std::vector<Engine::FocusTarget> Engine::FocusTargets() const {
  // The drawing order and every rectangle once, for all the hit tests below.
  std::vector<SceneObject*> order;
  for (size_t i = 0; i < worldRoot_->ChildCount(); ++i) CollectDrawOrder(worldRoot_->Child(i), order, false);
  if (SceneObject* d = dragged_.get(); d && d->ActiveInHierarchy() && d->space == Space::World)
    CollectDrawOrder(d, order, true);
  for (size_t i = 0; i < uiRoot_->ChildCount(); ++i) CollectDrawOrder(uiRoot_->Child(i), order, false);
  std::vector<Rect> rects;
  rects.reserve(order.size());
  for (SceneObject* o : order) rects.push_back(o->size.x > 0 && o->size.y > 0 ? ScreenRect(o) : Rect{});
  auto at = [&](Vec2 p) {
    std::vector<SceneObject*> hits;
    for (size_t i = order.size(); i-- > 0;)
      if (rects[i].w > 0 && rects[i].h > 0 && rects[i].Contains(p)) hits.push_back(order[i]);
    return hits;
  };
  SceneObject* carried = carrying_ ? dragged_.get() : nullptr;
  // Whether the pointer put at `p` reaches the target as a finger's would.
  auto reaches = [&](SceneObject* o, int kind, Vec2 p) -> bool {
    const std::vector<SceneObject*> hits = at(p);
    switch (kind) {
      case kClick: return Receiver<IClickHandler>(hits).second == o;
      case kPress: return Receiver<IPressHandler>(hits).second == o;
      case kDrag: return Receiver<IDragHandler>(hits).second == o;
      default: break;
    }
    // Put down here: what lies under the carried object takes it, unless a panel is in the way.
    for (SceneObject* hit : hits) {
      if (carried && Within(carried, hit)) continue;
      if (Within(o, hit)) return kind == kPlace || Receiver<IDropHandler>({hit}).second == o;
      if (hit->pointerBlocker || Receiver<IDropHandler>({hit}).first) return false;
    }
    return false;
  };
  // The first point that reaches it: the centre, else on ever finer grids over its part on the
  // screen.
  const Vec2 screen = ScreenSize();
  auto findPoint = [&](SceneObject* o, const Rect& r, int kind, Vec2& point) {
    const float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
    const float x1 = std::min(r.x + r.w, screen.x), y1 = std::min(r.y + r.h, screen.y);
    if (x1 <= x0 || y1 <= y0) return false;
    for (int n : {1, 3, 5})
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const float fx = (2.0f * static_cast<float>(i) + 1) / (2.0f * static_cast<float>(n));
          const float fy = (2.0f * static_cast<float>(j) + 1) / (2.0f * static_cast<float>(n));
          const Vec2 p{x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy};
          if (reaches(o, kind, p)) {
            point = p;
            return true;
          }
        }
    return false;
  };
  std::vector<FocusTarget> out;
  for (size_t index = 0; index < order.size(); ++index) {
    SceneObject* o = order[index];
    if (o->PendingDestroy() || (carried && Within(carried, o))) continue;
    int kind = kNone;
    if (carried) {
      if (o->keyboardPlace && !Within(o, carried)) kind = kPlace;
      else if (auto* drop = OwnHandler<IDropHandler>(o); drop && drop->TakesDrop(*carried)) kind = kDrop;
    } else if (auto* click = OwnHandler<IClickHandler>(o)) {
      if (click->CanClick()) kind = kClick;
    } else if (auto* drag = OwnHandler<IDragHandler>(o)) {
      if (drag->CanDrag()) kind = kDrag;
    } else if (OwnHandler<IPressHandler>(o)) {
      kind = kPress;
    }
    if (kind == kNone) continue;
    Rect r = rects[index];
    if (kind == kPlace && (o->size.x <= 0 || o->size.y <= 0)) {
      for (auto& child : o->Children())
        if (child->ActiveSelf() && child->size.x > 0 && child->size.y > 0) {
          r = ScreenRect(child.get());
          break;
        }
    }
    if (r.w <= 0 || r.h <= 0) continue;
    FocusTarget t{o, r, {}, kind};
    if (findPoint(o, r, kind, t.point)) out.push_back(t);
  }
  // Carrying, the place it was picked up from is a place to put it down as well.
  if (carried) out.push_back({carried, carryHomeRect_, carryHome_, kPlace});
  // Reading order: rows from the top, each from the left. Targets whose middles are within half
  // the smaller height of the row's first one share its row.
  std::stable_sort(out.begin(), out.end(), [](const FocusTarget& a, const FocusTarget& b) {
    return Centre(a.rect).y < Centre(b.rect).y;
  });
  for (size_t start = 0; start < out.size();) {
    size_t end = start + 1;
    const Rect& first = out[start].rect;
    while (end < out.size() && std::fabs(Centre(out[end].rect).y - Centre(first).y) <=
                                   0.5f * std::min(first.h, out[end].rect.h))
      ++end;
    std::stable_sort(out.begin() + static_cast<long>(start), out.begin() + static_cast<long>(end),
                     [](const FocusTarget& a, const FocusTarget& b) { return Centre(a.rect).x < Centre(b.rect).x; });
    start = end;
  }
  return out;
}

void Engine::SetFocus(const FocusTarget& t) {
  focus_ = t.obj;
  focusRect_ = t.rect;
  focusPlaced_ = true;
  // What is carried follows the focus.
  if (carrying_ && dragged_) PointerMove(t.point);
}

// The focus is kept on what it stands on while that can still be reached; otherwise it goes to
// the nearest target (the first in reading order on a new screen).
void Engine::ResolveFocus() {
  if (!dragged_) carrying_ = false;  // what was carried is gone
  if (!focusShown_) return;
  const std::vector<FocusTarget> targets = FocusTargets();
  for (const FocusTarget& t : targets)
    if (t.obj == focus_.get()) {
      focusRect_ = t.rect;
      return;
    }
  if (targets.empty()) {
    focus_ = ObjRef();
    return;
  }
  const FocusTarget* best = &targets.front();
  if (focusPlaced_) {
    const Vec2 c = Centre(focusRect_);
    float bestDistance = 1e30f;
    for (const FocusTarget& t : targets) {
      const Vec2 d = Minus(Centre(t.rect), c);
      if (d.x * d.x + d.y * d.y < bestDistance) bestDistance = d.x * d.x + d.y * d.y, best = &t;
    }
  }
  focus_ = best->obj;
  focusRect_ = best->rect;
}

void Engine::MoveFocus(const std::string& key) {
  ResolveFocus();
  const std::vector<FocusTarget> targets = FocusTargets();
  if (targets.empty()) return;
  const int n = static_cast<int>(targets.size());
  int current = -1;
  for (int i = 0; i < n; ++i)
    if (targets[static_cast<size_t>(i)].obj == focus_.get()) current = i;
  if (current < 0) {
    SetFocus(key == "Shift+Tab" ? targets.back() : targets.front());
    return;
  }
  if (key == "Tab") return SetFocus(targets[static_cast<size_t>((current + 1) % n)]);
  if (key == "Shift+Tab") return SetFocus(targets[static_cast<size_t>((current + n - 1) % n)]);
  // An arrow: the nearest target ahead in its direction, those straight ahead preferred.
  const Vec2 dir = key == "Left" ? Vec2{-1, 0} : key == "Right" ? Vec2{1, 0} : key == "Up" ? Vec2{0, -1} : Vec2{0, 1};
  const Vec2 c = Centre(targets[static_cast<size_t>(current)].rect);
  const FocusTarget* best = nullptr;
  float bestScore = 1e30f;
  for (int i = 0; i < n; ++i) {
    if (i == current) continue;
    const Vec2 d = Minus(Centre(targets[static_cast<size_t>(i)].rect), c);
    const float ahead = d.x * dir.x + d.y * dir.y;
    const float aside = std::fabs(d.x * dir.y - d.y * dir.x);
    if (ahead < 1.0f) continue;
    const float score = ahead + 2.0f * aside;
    if (score < bestScore) bestScore = score, best = &targets[static_cast<size_t>(i)];
  }
  if (best) SetFocus(*best);
}

void Engine::ActOnFocus(const std::string& key) {
  ResolveFocus();
  const std::vector<FocusTarget> targets = FocusTargets();
  const FocusTarget* t = nullptr;
  for (const FocusTarget& c : targets)
    if (c.obj == focus_.get()) t = &c;
  if (!t) return;
  if (carrying_ && dragged_) {
    ObjRef carried = dragged_;
    PutDown(t->point);
    if (carried) focus_ = carried;  // back on what was carried, wherever it went
    return;
  }
  if (t->kind == kDrag) {
    // Picked up: pressed and moved past the drag threshold, as a finger starts a drag, then
    // brought back to where it was.
    PointerDown(t->point);
    PointerMove({t->point.x + 2 * kDragThreshold, t->point.y});
    if (dragged_ && dragHandler_) {
      carrying_ = true;
      carryHome_ = t->point;
      carryHomeRect_ = t->rect;
      PointerMove(t->point);
    }
    return;
  }
  // Pressed now, released with the key: a hold lasts as long as the key is held.
  PointerDown(t->point);
  keyHeld_ = key;
  keyPoint_ = t->point;
}

void Engine::PutDown(Vec2 where) {
  PointerMove(where);
  PointerUp(where);
  carrying_ = false;
}

void Engine::KeyDown(const std::string& key) {
  if (auto* f = focusedField_ ? focusedField_->GetComponent<InputField>() : nullptr) {
    if (key == "Return" || key == "Escape") {
      EndFocusedEdit();
      return;
    }
    if (key == "Backspace") {
      f->Backspace();
      return;
    }
    if (!IsNavigation(key)) return;  // a space is typed text
    EndFocusedEdit();  // moving on ends the editing, as a tap elsewhere does
  }
  if (!keyHeld_.empty()) return;  // a press is held down
  if (key == "Escape") {
    if (carrying_ && dragged_) {
      ObjRef carried = dragged_;
      PutDown(carryHome_);
      focus_ = carried;
    } else {
      PressBackButton();
    }
    return;
  }
  if (!IsNavigation(key) && !IsAction(key)) return;
  if (!focusShown_ || !KeyboardFocus()) {
    focusShown_ = true;
    ResolveFocus();  // the first key shows where the focus is
    return;
  }
  if (IsNavigation(key)) MoveFocus(key);
  else ActOnFocus(key);
}

void Engine::KeyUp(const std::string& key) {
  if (key.empty() || key != keyHeld_) return;
  keyHeld_.clear();
  PointerUp(keyPoint_);
}

void Engine::DrawFocusRing(Backend& target) {
  if (!focusShown_ || !KeyboardFocus()) return;
  const Rect r = focusRect_;
  const Vec2 s = ScreenSize();
  // Bands as wide as the backend's outlines, which grow with the screen: a white edge inside, a
  // broad bright pink band (a colour no block or button wears), a dark edge outside, so the ring
  // shows on light and dark alike.
  const float line = std::max(1.0f, std::round(std::min(s.x, s.y) / 400.0f));
  const float gap = 2 * line;
  const Colour dark{0.13f, 0.11f, 0.32f, 0.95f};
  const Colour bright{1.0f, 0.2f, 0.62f, 1.0f};
  const Colour white{1, 1, 1, 1};
  const Colour bands[] = {white, bright, bright, bright, bright, dark};
  const float radius = std::min(r.w, r.h) * 0.25f;
  // Outlines half a band apart, from the outside in: each covers the seams the software
  // renderer leaves along the one before.
  constexpr int kBands = static_cast<int>(sizeof bands / sizeof bands[0]);
  for (int k = 2 * kBands - 1; k >= 0; --k) {
    const float out = gap + line * static_cast<float>(k) / 2;
    target.DrawRect({r.x - out, r.y - out, r.w + 2 * out, r.h + 2 * out}, bands[k / 2], false, radius + out);
  }
}
