// Where things are on screen: the main camera, world and screen points, an object's rectangle in
// pixels, and which objects stand under a point (in drawing order, the topmost first).
#include <cmath>

#include "Engine.h"
#include "Widgets.h"

SceneObject* Engine::MainCamera() const {
  // Every screen rectangle asks for the camera: the one found last is kept while it lasts.
  if (SceneObject* c = mainCamera_.get(); c && !c->PendingDestroy() && c->GetComponent<Camera>()) return c;
  SceneObject* cam = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (!cam && o->GetComponent<Camera>() && !o->PendingDestroy()) cam = o;
  });
  mainCamera_ = cam;
  return cam;
}

float Engine::PixelsPerUnit() const {
  SceneObject* cam = MainCamera();
  Vec2 s = ScreenSize();
  if (!cam) return s.y / 10.0f;
  return cam->GetComponent<Camera>()->PixelsPerUnit(s);
}

Vec3 Engine::ScreenToWorld(Vec2 screen, float depth) const {
  SceneObject* cam = MainCamera();
  Vec3 c = cam ? cam->WorldPosition() : Vec3{0, 0, -10};
  Vec2 s = ScreenSize();
  float ppu = PixelsPerUnit();
  return {c.x + (screen.x - s.x / 2) / ppu, c.y - (screen.y - s.y / 2) / ppu, c.z + depth};
}

Vec2 Engine::WorldToScreen(const Vec3& w) const {
  SceneObject* cam = MainCamera();
  Vec3 c = cam ? cam->WorldPosition() : Vec3{0, 0, -10};
  Vec2 s = ScreenSize();
  float ppu = PixelsPerUnit();
  return {s.x / 2 + (w.x - c.x) * ppu, s.y / 2 - (w.y - c.y) * ppu};
}

float Engine::PixelsPerMm() const {
  if (pixelsPerMm_ > 0) return pixelsPerMm_;
  const float display = backend_->PixelsPerMm();
  return display > 0 ? display : kDefaultPixelsPerMm;
}

float Engine::UiScale() const {
  auto* scaler = uiRoot_->GetComponent<CanvasScaler>();
  return scaler ? scaler->ScaleFor(ScreenSize()) : 1.0f;
}

Rect Engine::ScreenRect(const SceneObject* o) const {
  Vec3 ws = o->WorldScale();
  Vec3 wp = o->WorldPosition();
  float w, h;
  Vec2 centre;
  if (o->space == Space::Ui) {
    float s = UiScale();
    Vec2 screen = ScreenSize();
    // The top UI ancestor's anchor places the whole branch on the screen.
    const SceneObject* top = o;
    while (top->Parent() && top->Parent() != uiRoot_.get() && top->Parent() != keptRoot_.get()) top = top->Parent();
    centre = {screen.x / 2 + top->anchor.x * screen.x + wp.x * s, screen.y / 2 - top->anchor.y * screen.y - wp.y * s};
    w = o->size.x * std::fabs(ws.x) * s;
    h = o->size.y * std::fabs(ws.y) * s;
  } else {
    float ppu = PixelsPerUnit();
    centre = WorldToScreen(wp);
    w = o->size.x * std::fabs(ws.x) * ppu;
    h = o->size.y * std::fabs(ws.y) * ppu;
  }
  return {centre.x - w / 2, centre.y - h / 2, w, h};
}

void Engine::CollectDrawOrder(SceneObject* o, std::vector<SceneObject*>& out, bool includeDragged) const {
  if (!o->ActiveSelf()) return;
  if (!includeDragged && o == dragged_.get()) return;
  out.push_back(o);
  for (size_t i = 0; i < o->ChildCount(); ++i) CollectDrawOrder(o->Child(i), out, false);
}

std::vector<SceneObject*> Engine::ObjectsAt(Vec2 screen) const {
  // Drawing order: the world, the dragged object last of the world, then the interface.
  std::vector<SceneObject*> order;
  for (size_t i = 0; i < worldRoot_->ChildCount(); ++i) CollectDrawOrder(worldRoot_->Child(i), order, false);
  if (SceneObject* d = dragged_.get(); d && d->ActiveInHierarchy() && d->space == Space::World)
    CollectDrawOrder(d, order, true);
  for (size_t i = 0; i < uiRoot_->ChildCount(); ++i) CollectDrawOrder(uiRoot_->Child(i), order, false);
  std::vector<SceneObject*> hits;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    SceneObject* o = *it;
    if (o->size.x <= 0 || o->size.y <= 0) continue;
    if (ScreenRect(o).Contains(screen)) hits.push_back(o);
  }
  return hits;
}
