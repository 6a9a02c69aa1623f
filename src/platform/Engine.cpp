// The engine's life and its frame: input, Start, Update and tasks, contacts, the end of the frame
// (destructions, a scene load), then drawing; and the state dump a test reads from outside.
#include "Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "EngineDrawList.h"
#include "Http.h"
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
}  // namespace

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

void Engine::Render() {
  RenderFrame();
  if (std::FILE* f = FrameWallFile(); f && g_frameStarted >= 0) {
    std::fprintf(f, "%.3f", (RealSeconds() - g_frameStarted) * 1000);
    if (frameCount_ == 1 || sceneBuiltFrame_ == frameCount_) std::fprintf(f, " %s", activeScene_.c_str());
    std::fputc('\n', f);
    g_frameStarted = -1;
  }
}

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
    f.Add("enabled", c->enabled);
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
