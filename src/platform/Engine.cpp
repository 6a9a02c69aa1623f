#include "Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "Http.h"
#include "Log.h"
#include "Task.h"
#include "Widgets.h"

namespace {
Engine* g_engine = nullptr;

double RealSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Benchmark hook: ZORVIK_BENCH_FRAME_WALL=FILE writes, for every frame, the real time from the
// start of Frame to the end of Render in milliseconds (whatever loop drives the engine), followed
// by the scene's name on the first frame and on each frame that built a scene.
std::FILE* FrameWallFile() {
  static std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::getenv("ZORVIK_BENCH_FRAME_WALL") ? std::fopen(std::getenv("ZORVIK_BENCH_FRAME_WALL"), "w") : nullptr,
      &std::fclose);
  return file.get();
}
double g_frameStarted = -1;

// While no one touches the screen, scenery that keeps moving by itself (floating clouds) is
// redrawn in part at most every other frame (the loop then runs 30 frames a second: 15 times a
// second), after a still moment at once.
constexpr long long kCalmPartFrames = 2;
constexpr long long kCalmAfterFrames = 60;  // frames without input before the screen is calm

// The whole picture is drawn again at least this often, whatever happens; less often while the
// screen is calm (a whole redraw costs as much as a hundred small parts).
constexpr int kMaxFramesKept = 60;
constexpr int kMaxCalmFramesKept = 600;

// Calls that stay the same under those that move are kept drawn as a backdrop, from which the
// parts are filled instead of clearing them and drawing those calls again (a background alone
// saves the clearing), made anew by a whole frame once the calls it holds have changed and
// others stayed put for this many frames.
constexpr size_t kMinBackdropCalls = 1;
constexpr int kBackdropAfterFrames = 30;

int Pixel(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -1e7f, 1e7f))) : 0; }
int Byte(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)) : 0; }
}  // namespace

// One frame's drawing calls, as they were made, and whether two frames look the same: positions
// and sizes are compared in whole pixels, colours in bytes. It stands for the backend while the
// objects draw: their drawing calls are written down, everything else goes to the real backend.
struct Engine::DrawList : public Backend {
  explicit DrawList(Backend& real) : real_(real) {}
  struct Call {
    enum class Kind { Image, Text, Rect } kind;
    std::string name;  // the picture or the text
    Rect r;
    Color color;
    float number = 0;  // the text's height or the corner radius
    int flags = 0;     // flips, alignment or filling
  };
  std::vector<Call> calls;
  Color clear;
  Vec2 screen;

  static bool Same(const Rect& a, const Rect& b) {
    return Pixel(a.x) == Pixel(b.x) && Pixel(a.y) == Pixel(b.y) && Pixel(a.x + a.w) == Pixel(b.x + b.w) &&
           Pixel(a.y + a.h) == Pixel(b.y + b.h);
  }
  static bool Same(const Color& a, const Color& b) {
    return Byte(a.r) == Byte(b.r) && Byte(a.g) == Byte(b.g) && Byte(a.b) == Byte(b.b) && Byte(a.a) == Byte(b.a);
  }
  static bool SameCall(const Call& a, const Call& b) {
    return a.kind == b.kind && a.flags == b.flags && Pixel(a.number) == Pixel(b.number) && Same(a.r, b.r) &&
           Same(a.color, b.color) && a.name == b.name;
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

  void Start(Color clearColor) {
    calls.clear();
    clear = clearColor;
    screen = real_.ScreenSize();
  }

  std::string Init(const BackendOptions&) override { return ""; }
  Vec2 ScreenSize() const override { return real_.ScreenSize(); }
  std::string DeviceKind() const override { return real_.DeviceKind(); }
  bool PollEvent(InputEvent&) override { return false; }
  void BeginFrame(Color) override {}
  void DrawImage(const std::string& picture, const Rect& dst, Color tint, bool flipX, bool flipY) override {
    calls.push_back({Call::Kind::Image, picture, dst, tint, 0, (flipX ? 1 : 0) | (flipY ? 2 : 0)});
  }
  void DrawText(const std::string& text, const Rect& box, float pixelHeight, Color color, TextAlign align) override {
    calls.push_back({Call::Kind::Text, text, box, color, pixelHeight, static_cast<int>(align)});
  }
  void DrawRect(const Rect& r, Color color, bool filled, float radius) override {
    calls.push_back({Call::Kind::Rect, {}, r, color, radius, filled ? 1 : 0});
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
        case Call::Kind::Image: b.DrawImage(c.name, r, c.color, (c.flags & 1) != 0, (c.flags & 2) != 0); break;
        case Call::Kind::Text: b.DrawText(c.name, c.r, c.number, c.color, static_cast<TextAlign>(c.flags)); break;
        case Call::Kind::Rect: b.DrawRect(r, c.color, c.flags != 0, c.number); break;
      }
    }
  }

 private:
  Backend& real_;
};

Engine::Engine(std::unique_ptr<Backend> backend, float fixedStep)
    : backend_(std::move(backend)),
      shown_(std::make_unique<DrawList>(*backend_)),
      drawing_(std::make_unique<DrawList>(*backend_)),
      partial_(dynamic_cast<PartialRedraw*>(backend_.get())),
      maker_(dynamic_cast<PictureMaker*>(backend_.get())),
      fixedStep_(fixedStep) {
  g_engine = this;
  backdrop_ = std::make_unique<DrawList>(*backend_);
  keptRoot_ = std::make_unique<SceneObject>("kept");
  worldRoot_ = std::make_unique<SceneObject>("world");
  uiRoot_ = std::make_unique<SceneObject>("canvas");
  uiRoot_->space = Space::Ui;
  GameClock::Set(0);
}

Engine::~Engine() {
  // Objects go while the engine still exists, since their components may reach it.
  worldRoot_.reset();
  uiRoot_.reset();
  keptRoot_.reset();
  if (g_engine == this) g_engine = nullptr;
}

Engine& Engine::Get() { return *g_engine; }
bool Engine::Exists() { return g_engine != nullptr; }

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(const std::string& name, SceneBuilder builder) { builders_[name] = std::move(builder); }
bool Engine::HasScene(const std::string& name) const { return builders_.count(name) != 0; }
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

void Engine::LoadSceneNow(const std::string& name) {
  pendingScene_.clear();
  BuildScene(name);
}

std::vector<std::string> Engine::SceneNames() const {
  std::vector<std::string> names;
  for (const auto& [name, builder] : builders_) names.push_back(name);
  return names;
}

void Engine::BuildScene(const std::string& name) {
  sceneBuiltFrame_ = frameCount_;
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    Log::Info("Scene not found: " + name);
    return;
  }
  // Every object of the old scene goes, except those kept across loads.
  worldRoot_ = std::make_unique<SceneObject>("world");
  uiRoot_ = std::make_unique<SceneObject>("canvas");
  uiRoot_->space = Space::Ui;
  dragged_ = ObjRef();
  dragHandler_ = nullptr;
  pressed_ = false;
  pressTarget_ = ObjRef();
  if (focusedField_) backend_->StopTextInput();
  focusedField_ = ObjRef();
  focus_ = ObjRef();
  focusPlaced_ = false;
  keyHeld_.clear();
  carrying_ = false;
  activeScene_ = name;
  building_ = true;
  pendingAwake_.clear();
  it->second(*this);
  building_ = false;
  std::vector<Component*> awake = std::move(pendingAwake_);
  pendingAwake_.clear();
  laidOutFor_ = ScreenSize();
  for (SceneObject* root : {worldRoot_.get(), uiRoot_.get()}) root->built_ = LayoutOf(root);
  ForEachObject([this](SceneObject* o) {
    if (!o->builtAs_.empty()) o->built_ = LayoutOf(o);
  });
  for (Component* c : awake) c->Awake();
  // What the new scene will play is made ready now (a clip whose file must be fetched).
  for (SoundSource* s : FindAll<SoundSource>()) backend_->PrepareSound(s->clip);
}

void Engine::ComponentAdded(Component* c) {
  if (building_) pendingAwake_.push_back(c);
  else c->Awake();
}

SceneObject* Engine::CreateObject(const std::string& name, SceneObject* parent, Space space) {
  if (!parent) parent = RootFor(space);
  auto obj = std::make_unique<SceneObject>(name);
  obj->space = parent == keptRoot_.get() ? space : parent->space;
  if (building_) {
    // Its place among the builder's objects: the same in every build of the scene.
    const std::string under = parent == worldRoot_.get() ? "world" : parent == uiRoot_.get() ? "canvas" : parent->builtAs_;
    if (!under.empty()) {
      size_t before = 0;
      for (const auto& c : parent->Children())
        if (c->name == name && !c->builtAs_.empty()) ++before;
      obj->builtAs_ = under + "/" + name + "#" + std::to_string(before);
    }
  }
  return parent->AddChild(std::move(obj));
}

SceneObject::Layout Engine::LayoutOf(const SceneObject* o) const {
  SceneObject::Layout l;
  l.localPosition = o->localPosition;
  l.localScale = o->localScale;
  l.size = o->size;
  l.anchor = o->anchor;
  if (auto* scaler = o->GetComponent<CanvasScaler>()) l.match = scaler->matchWidthOrHeight;
  if (auto* camera = o->GetComponent<Camera>()) l.fit = camera->fitArea;
  return l;
}

void Engine::ApplyLayout(SceneObject* o, const SceneObject::Layout& fresh) {
  SceneObject::Layout& was = o->built_;
  auto same = [](Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  auto same2 = [](Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; };
  if (same(o->localPosition, was.localPosition)) o->localPosition = fresh.localPosition;
  if (same(o->localScale, was.localScale)) o->localScale = fresh.localScale;
  if (same2(o->size, was.size)) o->size = fresh.size;
  if (same2(o->anchor, was.anchor)) o->anchor = fresh.anchor;
  // The scaler's weight is the scene's again; whatever fits it to the screen does so once more.
  if (auto* scaler = o->GetComponent<CanvasScaler>(); scaler && fresh.match >= 0) scaler->matchWidthOrHeight = fresh.match;
  if (auto* camera = o->GetComponent<Camera>(); camera && same2(camera->fitArea, was.fit)) camera->fitArea = fresh.fit;
  was = fresh;
}

void Engine::LayOutAgain() {
  auto it = builders_.find(activeScene_);
  if (it == builders_.end() || building_) return;
  laidOutFor_ = ScreenSize();
  // The builder runs on empty roots; nothing it makes wakes, starts or is drawn.
  std::unique_ptr<SceneObject> world = std::move(worldRoot_), ui = std::move(uiRoot_);
  worldRoot_ = std::make_unique<SceneObject>("world");
  uiRoot_ = std::make_unique<SceneObject>("canvas");
  uiRoot_->space = Space::Ui;
  mainCamera_ = ObjRef();
  building_ = true;
  pendingAwake_.clear();
  it->second(*this);
  building_ = false;
  pendingAwake_.clear();
  std::map<std::string, const SceneObject*> fresh;
  std::function<void(const SceneObject*)> index = [&](const SceneObject* o) {
    if (!o->builtAs_.empty()) fresh.emplace(o->builtAs_, o);
    for (const auto& c : o->Children()) index(c.get());
  };
  index(worldRoot_.get());
  index(uiRoot_.get());
  std::unique_ptr<SceneObject> freshWorld = std::move(worldRoot_), freshUi = std::move(uiRoot_);
  worldRoot_ = std::move(world);
  uiRoot_ = std::move(ui);
  mainCamera_ = ObjRef();
  ApplyLayout(worldRoot_.get(), LayoutOf(freshWorld.get()));
  ApplyLayout(uiRoot_.get(), LayoutOf(freshUi.get()));
  ForEachObject([&](SceneObject* o) {
    if (o->builtAs_.empty()) return;
    if (auto f = fresh.find(o->builtAs_); f != fresh.end()) ApplyLayout(o, LayoutOf(f->second));
  });
  freshWorld.reset();
  freshUi.reset();
  for (Component* c : AllComponents()) c->ScreenResized();
  redraw_ = true;
}

void Engine::KeepAcrossLoads(SceneObject* obj) {
  if (!obj || !obj->Parent() || obj->Parent() == keptRoot_.get()) return;
  std::unique_ptr<SceneObject> owned = obj->Parent()->DetachChild(obj);
  keptRoot_->AddChild(std::move(owned));
}

void Engine::Destroy(SceneObject* obj) {
  if (!obj || obj->pendingDestroy_) return;
  obj->pendingDestroy_ = true;
  pendingDestroy_.push_back(obj);
}

SceneObject* Engine::Instantiate(SceneObject* original, const Vec3& worldPosition) {
  if (!original) return nullptr;
  std::unique_ptr<SceneObject> copy = original->CloneTree();
  // The copy keeps the original's world scale.
  copy->localScale = original->WorldScale();
  SceneObject* raw = RootFor(original->space)->AddChild(std::move(copy));
  raw->SetWorldPosition(worldPosition);
  std::vector<Component*> comps;
  std::function<void(SceneObject*)> collect = [&](SceneObject* o) {
    for (auto& c : o->Components()) comps.push_back(c.get());
    for (auto& ch : o->Children()) collect(ch.get());
  };
  collect(raw);
  for (Component* c : comps) c->Awake();
  return raw;
}

void Engine::ForEachObject(const std::function<void(SceneObject*)>& fn) const {
  std::function<void(SceneObject*)> walk = [&](SceneObject* o) {
    fn(o);
    for (size_t i = 0; i < o->ChildCount(); ++i) walk(o->Child(i));
  };
  for (SceneObject* root : {keptRoot_.get(), worldRoot_.get(), uiRoot_.get()})
    for (size_t i = 0; i < root->ChildCount(); ++i) walk(root->Child(i));
}

SceneObject* Engine::FindWithTag(const std::string& tag) const {
  SceneObject* found = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (!found && o->tag == tag && o->ActiveInHierarchy() && !o->PendingDestroy()) found = o;
  });
  return found;
}

SceneObject* Engine::FindByName(const std::string& name) const {
  SceneObject* found = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (!found && o->name == name && !o->PendingDestroy()) found = o;
  });
  return found;
}

std::vector<Component*> Engine::AllComponents() const {
  std::vector<Component*> out;
  ForEachObject([&](SceneObject* o) {
    for (auto& c : o->Components()) out.push_back(c.get());
  });
  return out;
}

// ---------------------------------------------------------------- the frame

void Engine::Frame() {
  double now = RealSeconds();
  g_frameStarted = now;
  if (fixedStep_ > 0) deltaTime_ = fixedStep_;
  else deltaTime_ = lastRealTime_ < 0 ? 1.0f / 60.0f : static_cast<float>(std::min(0.1, now - lastRealTime_));
  lastRealTime_ = now;
  time_ += deltaTime_;
  GameClock::Set(time_);
  ++frameCount_;
  writer_->Poll();  // how the last frames' file writes went

  // 1. Input.
  InputEvent e;
  while (backend_->PollEvent(e)) events_.push_back(e);
  while (!events_.empty()) {
    InputEvent ev = events_.front();
    events_.pop_front();
    DispatchEvent(ev);
  }
  // 2. Start, 3. Update and tasks, 4. contacts, 5. end of frame.
  StartComponents();
  UpdateComponents();
  Contacts();
  EndOfFrame();
  // 6. The keyboard's focus on what the frame left to reach.
  ResolveFocus();
}

void Engine::StartComponents() {
  for (Component* c : AllComponents()) {
    SceneObject* o = c->gameObject();
    if (!c->started_ && c->enabled && o->ActiveInHierarchy() && !o->PendingDestroy()) {
      c->started_ = true;
      c->Start();
    }
  }
}

void Engine::UpdateComponents() {
  std::vector<ObjRef> owners;
  std::vector<Component*> comps = AllComponents();
  for (Component* c : comps) owners.emplace_back(c->gameObject());
  for (size_t i = 0; i < comps.size(); ++i) {
    SceneObject* o = owners[i].get();
    if (!o || o->PendingDestroy()) continue;
    Component* c = comps[i];
    if (c->started_ && c->enabled && o->ActiveInHierarchy()) c->Update(deltaTime_);
  }
  // Finished requests are recorded first; tasks resume at this one point of the frame, those of
  // hidden objects too.
  Http::Get().Poll();
  comps = AllComponents();
  owners.clear();
  for (Component* c : comps) owners.emplace_back(c->gameObject());
  for (size_t i = 0; i < comps.size(); ++i) {
    SceneObject* o = owners[i].get();
    if (!o || o->PendingDestroy()) continue;
    comps[i]->PollTasks(time_);
  }
}

void Engine::Contacts() {
  struct Box {
    ObjRef obj;
    Rect r;
  };
  std::vector<Box> colliders;
  auto worldRect = [](Vec3 p, float w, float h) { return Rect{p.x - w / 2, p.y - h / 2, w, h}; };
  ForEachObject([&](SceneObject* o) {
    if (!o->ActiveInHierarchy() || o->PendingDestroy()) return;
    if (auto* col = o->GetComponent<Collider>()) {
      Vec3 s = o->WorldScale();
      colliders.push_back({o, worldRect(o->WorldPosition(), col->size.x * std::fabs(s.x), col->size.y * std::fabs(s.y))});
    }
  });
  for (TriggerArea* t : FindAll<TriggerArea>()) {
    SceneObject* o = t->gameObject();
    if (!o->ActiveInHierarchy() || o->PendingDestroy() || !t->enabled) continue;
    Vec3 p = o->WorldPosition();
    Rect tr = worldRect({p.x + t->offset.x, p.y + t->offset.y, 0}, t->size.x, t->size.y);
    std::vector<ObjRef> now;
    for (auto& c : colliders)
      if (c.obj.get() != o && c.obj && tr.Overlaps(c.r)) now.push_back(c.obj);
    std::vector<ObjRef> began;
    for (auto& n : now)
      if (std::find(t->touching.begin(), t->touching.end(), n) == t->touching.end()) began.push_back(n);
    t->touching = now;
    ObjRef self(o);
    for (auto& b : began) {
      if (!self || !b) continue;
      for (auto& comp : self->Components())
        if (auto* h = dynamic_cast<ITriggerHandler*>(comp.get())) h->OnTriggerEnter(b.get());
    }
  }
}

void Engine::EndOfFrame() {
  // Queued destructions first.
  std::vector<ObjRef> doomed = std::move(pendingDestroy_);
  pendingDestroy_.clear();
  for (auto& ref : doomed) {
    SceneObject* o = ref.get();
    if (!o || !o->Parent()) continue;
    o->Parent()->DetachChild(o);  // the returned owner goes out of scope here
  }
  if (!dragged_) dragHandler_ = nullptr;
  // Then a pending scene load.
  if (!pendingScene_.empty()) {
    std::string next = std::move(pendingScene_);
    pendingScene_.clear();
    BuildScene(next);
    // The new scene starts before it is first drawn.
    StartComponents();
    sceneStarted_ = true;
  }
}

// ---------------------------------------------------------------- input

void Engine::DispatchEvent(const InputEvent& e) {
  lastInputFrame_ = frameCount_;
  switch (e.type) {
    case InputEvent::Type::PointerDown:
      // A finger or the mouse takes over from the keyboard: what it carried goes back, the
      // focus ring goes away.
      if (carrying_ && dragged_) PutDown(carryHome_);
      carrying_ = false;
      keyHeld_.clear();
      focusShown_ = false;
      PointerDown(e.position);
      break;
    case InputEvent::Type::PointerMove:
      if (!KeyboardCarrying()) PointerMove(e.position);  // a nudged mouse never moves what the keyboard carries
      break;
    case InputEvent::Type::PointerUp:
      if (!KeyboardCarrying() && keyHeld_.empty()) PointerUp(e.position);
      break;
    case InputEvent::Type::Touches: touches_ = e.touches; break;
    case InputEvent::Type::Text:
      if (auto* f = focusedField_ ? focusedField_->GetComponent<InputField>() : nullptr) f->TypeText(e.text);
      break;
    case InputEvent::Type::Key: KeyDown(e.text); break;
    case InputEvent::Type::KeyUp: KeyUp(e.text); break;
    case InputEvent::Type::Quit: quit_ = true; break;
    case InputEvent::Type::Hidden: backend_->PauseAllSound(true); break;
    case InputEvent::Type::Shown:
      backend_->PauseAllSound(false);
      redraw_ = true;
      break;
    case InputEvent::Type::Resized:
      redraw_ = true;
      if (ScreenSize().x != laidOutFor_.x || ScreenSize().y != laidOutFor_.y) LayOutAgain();
      break;
  }
}

void Engine::PressBackButton() {
  Button* back = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (back || o->tag != kBackButtonTag || !o->ActiveInHierarchy() || o->PendingDestroy()) return;
    if (auto* b = o->GetComponent<Button>(); b && b->interactable && b->onClick) back = b;
  });
  if (back) back->onClick();
}

void Engine::EndFocusedEdit() {
  SceneObject* o = focusedField_.get();
  focusedField_ = ObjRef();
  if (!o) return;
  backend_->StopTextInput();
  if (auto* f = o->GetComponent<InputField>()) f->EndEdit();
}

void Engine::PointerDown(Vec2 p) {
  pointer_ = p;
  pressed_ = true;
  ++presses_;
  pressPos_ = p;
  auto [h, obj] = TopmostHandler<IPressHandler>(p);
  pressTarget_ = obj;
  if (h) h->OnPointerDown({p});
}

void Engine::PointerMove(Vec2 p) {
  pointer_ = p;
  if (!pressed_) return;
  if (!dragged_ && !dragHandler_) {
    float dx = p.x - pressPos_.x, dy = p.y - pressPos_.y;
    if (dx * dx + dy * dy < kDragThreshold * kDragThreshold) return;
    if (auto* ph = pressTarget_ ? FindHandler<IPressHandler>(pressTarget_.get()).first : nullptr) ph->OnPointerUp({p});
    pressTarget_ = ObjRef();
    auto [h, obj] = TopmostHandler<IDragHandler>(pressPos_);
    if (!h) {
      dragHandler_ = nullptr;
      pressed_ = false;  // a press that moved over nothing draggable is no click either
      return;
    }
    dragged_ = obj;
    dragHandler_ = h;
    // The drag begins where the finger pressed, so the item keeps its grip and never lags.
    pointer_ = pressPos_;
    h->OnBeginDrag({pressPos_});
    pointer_ = p;
  }
  if (dragged_ && dragHandler_) dragHandler_->OnDrag({p});
}

void Engine::PointerUp(Vec2 p) {
  pointer_ = p;
  if (!pressed_) return;
  pressed_ = false;
  if (dragged_ && dragHandler_) {
    // The drop is delivered before the drag end.
    auto [drop, dropObj] = TopmostHandler<IDropHandler>(p);
    if (drop) drop->OnDrop({p});
    if (dragged_ && dragHandler_) dragHandler_->OnEndDrag({p});
    dragged_ = ObjRef();
    dragHandler_ = nullptr;
    return;
  }
  if (auto* ph = pressTarget_ ? FindHandler<IPressHandler>(pressTarget_.get()).first : nullptr) ph->OnPointerUp({p});
  pressTarget_ = ObjRef();
  auto [click, clickObj] = TopmostHandler<IClickHandler>(p);
  if (focusedField_ && focusedField_.get() != clickObj) EndFocusedEdit();
  if (click) {
    if (auto* field = clickObj->GetComponent<InputField>(); field && field->interactable) {
      focusedField_ = clickObj;
      backend_->StartTextInput();
    }
    click->OnClick({p});
  }
}

// ---------------------------------------------------------------- camera and screen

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

void Engine::DrawObject(SceneObject* o, Backend& target) {
  Rect r = ScreenRect(o);
  Vec3 ws = o->WorldScale();
  for (auto& c : o->Components())
    if (auto* d = dynamic_cast<IDrawable*>(c.get())) d->Draw(target, r, ws.x < 0, ws.y < 0);
}

void Engine::Render() {
  RenderFrame();
  if (std::FILE* f = FrameWallFile(); f && g_frameStarted >= 0) {
    std::fprintf(f, "%.3f", (RealSeconds() - g_frameStarted) * 1000);
    if (frameCount_ == 1 || sceneBuiltFrame_ == frameCount_) std::fprintf(f, " %s", activeScene_.c_str());
    std::fputc('\n', f);
    g_frameStarted = -1;
  }
}

void Engine::RenderFrame() {
  presented_ = false;
  // On a display, the frame that built and started a new scene keeps the old picture: the new
  // one is asked for and drawn by the next frame, so the two halves of a load never add up to
  // one long frame.
  if (sceneStarted_ && fixedStep_ <= 0) {
    sceneStarted_ = false;
    redraw_ = true;
    return;
  }
  sceneStarted_ = false;
  drawing_->Start(clearColor);
  std::vector<SceneObject*> order;
  for (size_t i = 0; i < worldRoot_->ChildCount(); ++i) CollectDrawOrder(worldRoot_->Child(i), order, false);
  if (SceneObject* d = dragged_.get(); d && d->ActiveInHierarchy() && d->space == Space::World)
    CollectDrawOrder(d, order, true);
  for (size_t i = 0; i < uiRoot_->ChildCount(); ++i) CollectDrawOrder(uiRoot_->Child(i), order, false);
  for (SceneObject* o : order) DrawObject(o, *drawing_);
  DrawFocusRing(*drawing_);
  // Runs with a fixed step (headless: tests, scripts, benchmarks) draw every frame whole, one
  // present each. On a display, a frame that looks like the one shown keeps it (a screenshot
  // still sees it), and one where only some calls moved redraws just their old and new places.
  const bool realTime = fixedStep_ <= 0;
  // The frame's pictures are asked for first, so that they are made together; a frame left
  // without some (they were not ready in time) is drawn whole again until it has them all.
  auto askForPictures = [&] {
    if (!maker_) return;
    maker_->BeginAsking();
    drawing_->DrawCalls(*backend_, realTime, nullptr);
    maker_->EndAsking();
  };
  auto drawn = [&] {
    presented_ = true;
    std::swap(drawing_, shown_);
    if (maker_ && maker_->LeftOut()) redraw_ = true;
  };
  size_t first = 0;  // the first call that changed since the frame shown
  if (realTime && !redraw_ && framesKept_ < (Calm() ? kMaxCalmFramesKept : kMaxFramesKept)) {
    std::vector<DrawList::Area> parts;
    const DrawList::Change change = drawing_->ChangedSince(*shown_, parts, first);
    stablePrefix_ = std::min(stablePrefix_, first);
    // The calls under everything that moves stay put but the backdrop holds others: the next
    // whole frame makes it anew.
    const std::vector<DrawList::Call>& held = backdrop_->calls;
    const bool backdropUsable = !held.empty() && first >= held.size() && drawing_->StartsWith(held);
    const bool backdropStale = !backdropUsable && backdropKept_ && stablePrefix_ >= kMinBackdropCalls &&
                               framesKept_ >= kBackdropAfterFrames;
    if (change == DrawList::Change::None) {
      ++framesKept_;
      return;
    }
    if (change == DrawList::Change::Part && partial_ && partial_->KeepsPicture() && !backdropStale) {
      if (Calm() && frameCount_ - lastPartFrame_ < kCalmPartFrames) {
        ++framesKept_;  // drawn with a later frame
        return;
      }
      lastPartFrame_ = frameCount_;
      askForPictures();
      // What the backdrop holds is copied, not drawn again.
      const size_t from = backdropUsable && partial_->RedrawFromBackdrop() ? held.size() : 0;
      drawing_->DrawOn(*backend_, true, partial_, &parts, from);
      ++framesKept_;
      drawn();
      return;
    }
  } else if (realTime) {
    first = drawing_->SamePrefix(*shown_);
  }
  askForPictures();
  if (partial_) partial_->RedrawOnly(nullptr);
  // The calls that stayed the same since the last whole frame, and in this one, become the
  // backdrop of the parts drawn after it.
  const size_t keep = realTime && partial_ && partial_->KeepsPicture() ? std::min(stablePrefix_, first) : 0;
  backdrop_->calls.clear();
  const bool keeping = keep >= kMinBackdropCalls;
  const bool kept = drawing_->DrawOn(*backend_, realTime, partial_, nullptr, 0, keeping ? keep : 0);
  if (keeping) backdropKept_ = kept;
  if (kept && !(maker_ && maker_->LeftOut()))
    backdrop_->calls.assign(drawing_->calls.begin(), drawing_->calls.begin() + static_cast<long>(keep));
  stablePrefix_ = SIZE_MAX;
  redraw_ = false;
  framesKept_ = 0;
  drawn();
}

bool Engine::PicturesPending() const { return maker_ && maker_->LeftOut(); }

bool Engine::Calm() const {
  return !pressed_ && !dragged_ && !focusedField_ && frameCount_ - lastInputFrame_ > kCalmAfterFrames;
}

bool Engine::Screenshot(const std::string& path) { return backend_->Screenshot(path); }

// ---------------------------------------------------------------- state dump

void Engine::DumpObject(JsonWriter& w, const SceneObject* o) const {
  w.BeginObject();
  w.Key("name"); w.String(o->name);
  w.Key("tag"); w.String(o->tag);
  w.Key("active"); w.Bool(o->ActiveSelf());
  w.Key("shown"); w.Bool(o->ActiveInHierarchy());
  Fields f(w);
  f.Add("position", o->WorldPosition());
  f.Add("scale", o->WorldScale());
  Rect r = ScreenRect(o);
  w.Key("rect");
  w.BeginArray();
  // The whole pixels it is drawn on: its edges rounded, so sizes and gaps read as drawn.
  const long left = std::lround(r.x), top = std::lround(r.y);
  w.Int(left); w.Int(top); w.Int(std::lround(r.x + r.w) - left); w.Int(std::lround(r.y + r.h) - top);
  w.EndArray();
  w.Key("components");
  w.BeginObject();
  for (auto& c : o->Components()) {
    w.Key(c->TypeName());
    w.BeginObject();
    c->Describe(f);
    w.EndObject();
  }
  w.EndObject();
  w.Key("children");
  w.BeginArray();
  for (auto& ch : o->Children()) DumpObject(w, ch.get());
  w.EndArray();
  w.EndObject();
}

void Engine::DumpSharedState(std::string key, std::function<bool(const Component&)> isSharedState) {
  sharedStateKey_ = std::move(key);
  isSharedState_ = std::move(isSharedState);
}

std::string Engine::DumpState() const {
  JsonWriter w;
  w.BeginObject();
  w.Key("frame"); w.Int(frameCount_);
  w.Key("scene"); w.String(activeScene_);
  // Where the keyboard's focus stands (null until a key showed it) and whether it carries.
  w.Key("keyboardFocus");
  if (SceneObject* f = focusShown_ ? KeyboardFocus() : nullptr) w.String(f->name);
  else w.Null();
  w.Key("keyboardCarrying"); w.Bool(KeyboardCarrying());
  // The shared state, by its own field names, once it exists.
  if (isSharedState_) {
    const Component* shared = nullptr;
    ForEachObject([&](SceneObject* o) {
      for (auto& c : o->Components())
        if (!shared && !o->PendingDestroy() && isSharedState_(*c)) shared = c.get();
    });
    w.Key(sharedStateKey_);
    if (shared) {
      w.BeginObject();
      Fields f(w);
      shared->Describe(f);
      w.EndObject();
    } else {
      w.Null();
    }
  }
  w.Key("objects");
  w.BeginArray();
  for (SceneObject* root : {keptRoot_.get(), worldRoot_.get(), uiRoot_.get()})
    for (auto& ch : root->Children()) DumpObject(w, ch.get());
  w.EndArray();
  w.EndObject();
  return w.Text();
}
