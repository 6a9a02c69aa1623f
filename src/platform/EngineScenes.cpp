// Scenes and the objects in them: builders registered by name, loading, laying a scene out again
// for a new screen size, creating, copying, keeping and destroying objects, and finding them.
#include <functional>
#include <map>

#include "Engine.h"
#include "Log.h"
#include "Widgets.h"

// Each scene is a builder function stored under a name, and showing a scene means running its
// builder on empty world and UI roots. While a builder runs, new objects get a path that
// identifies them and new components wait in a queue; their Awake calls come only once the whole
// scene stands and its layout is recorded. On a resize the same builder runs again on throwaway
// roots, and its layout is carried over to the live objects by path, so a builder must name and
// order its objects alike in every run. Objects under the kept root outlive a load and are
// searched before the scene's own.
void Engine::RegisterScene(const std::string& name, SceneBuilder builder) { builders_[name] = std::move(builder); }
bool Engine::HasScene(const std::string& name) const { return builders_.count(name) != 0; }
void Engine::LoadScene(const std::string& name) { pendingScene_ = name; }

// The pending name is cleared before the build, so a LoadScene call made by the builder or by an
// Awake stays pending. The argument must not refer to pendingScene_ itself, which is emptied
// before the name is used.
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
  // With no placed focus, ResolveFocus starts at the first target in reading order instead of the
  // one nearest the old scene's rectangle.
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
  // Recorded before any Awake runs, so whatever Awake moves or resizes differs from the record and
  // ApplyLayout leaves it alone.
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
  // A child takes its parent's space; the argument counts only directly under the kept root, or
  // for choosing the root when no parent is given.
  obj->space = parent == keptRoot_.get() ? space : parent->space;
  if (building_) {
    // Its place among the builder's objects: the same in every build of the scene.
    const std::string under = parent == worldRoot_.get() ? "world" : parent == uiRoot_.get() ? "canvas" : parent->builtAs_;
    if (!under.empty()) {
      size_t before = 0;
      for (const auto& c : parent->Children())
        if (c->name == name && !c->builtAs_.empty()) ++before;
      // The second "block" directly under the world becomes "world/block#1", and its first child
      // "dot" becomes "world/block#1/dot#0".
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

// Decides field by field: a value still equal to the last built one takes the fresh one, any other
// was changed since and stays. Built at x = 2 with a fresh x of 3, an untouched object goes to 3,
// while one moved to 5 remains at 5.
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
  // Must come last, as the comparisons above read the old record through this reference. Changed
  // fields get the new baseline too.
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
  // The cached camera still belongs to the live scene set aside above; without this the builder
  // would measure the screen through it.
  mainCamera_ = ObjRef();
  building_ = true;
  pendingAwake_.clear();
  // Anything the builder does beyond these roots is repeated on each new layout.
  it->second(*this);
  building_ = false;
  // These components belong to the throwaway objects, so they are dropped without an Awake.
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
  // Forgets a camera cached from the throwaway tree, so the next lookup finds the live one.
  mainCamera_ = ObjRef();
  ApplyLayout(worldRoot_.get(), LayoutOf(freshWorld.get()));
  ApplyLayout(uiRoot_.get(), LayoutOf(freshUi.get()));
  ForEachObject([&](SceneObject* o) {
    // Objects created after the build have no path and keep their layout.
    if (o->builtAs_.empty()) return;
    if (auto f = fresh.find(o->builtAs_); f != fresh.end()) ApplyLayout(o, LayoutOf(f->second));
  });
  freshWorld.reset();
  freshUi.reset();
  for (Component* c : AllComponents()) c->ScreenResized();
  redraw_ = true;
}

// Ownership passes from the old parent to the kept root, so a nested object leaves its branch.
// Null, a parentless object or one already directly under the kept root is left as it is.
void Engine::KeepAcrossLoads(SceneObject* obj) {
  if (!obj || !obj->Parent() || obj->Parent() == keptRoot_.get()) return;
  std::unique_ptr<SceneObject> owned = obj->Parent()->DetachChild(obj);
  keptRoot_->AddChild(std::move(owned));
}

// Only marks and queues the object: it stays in the tree for now, and ForEachObject still visits
// it. The flag keeps it from being queued twice.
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
  // Components are gathered before the first Awake, since an Awake may add children or components,
  // and those added through ComponentAdded are woken there already.
  std::vector<Component*> comps;
  std::function<void(SceneObject*)> collect = [&](SceneObject* o) {
    for (auto& c : o->Components()) comps.push_back(c.get());
    for (auto& ch : o->Children()) collect(ch.get());
  };
  collect(raw);
  for (Component* c : comps) c->Awake();
  return raw;
}

// Visits parents before their children, and never the three roots themselves. Child counts are
// read again at each step, so children appended by the callback are visited too.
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

// Unlike FindWithTag, this also finds inactive objects.
SceneObject* Engine::FindByName(const std::string& name) const {
  SceneObject* found = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (!found && o->name == name && !o->PendingDestroy()) found = o;
  });
  return found;
}

// The list is a snapshot that includes components of inactive objects and of those awaiting
// destruction; its pointers do not own anything.
std::vector<Component*> Engine::AllComponents() const {
  std::vector<Component*> out;
  ForEachObject([&](SceneObject* o) {
    for (auto& c : o->Components()) out.push_back(c.get());
  });
  return out;
}
