/*
 * Keeps a tree of scene objects in which a parent owns its children and an object owns its
 * components, and writes named values into a JSON dump. Weak references share one pointer slot
 * with the object they refer to, and the object's destructor nulls that slot. Positions and scales
 * are stored relative to the parent; world values are worked out by climbing to the root whenever
 * they are asked for, so moving a parent moves what hangs below it. Attaching a component reports
 * it to the engine, whereas cloning a tree does not.
 */
#include "Scene.h"

#include <algorithm>

#include "Clock.h"
#include "Engine.h"

ObjRef::ObjRef(SceneObject* obj) {
  if (obj) handle_ = obj->Handle();
}
// Null comes back in two cases: the slot itself is gone, or someone still holds it through
// Handle() but the destructor has already nulled the pointer inside.
SceneObject* ObjRef::get() const {
  auto h = handle_.lock();
  return h ? *h : nullptr;
}

// ---- Fields ----
void Fields::Add(const char* n, int v) { w_.Key(n); w_.Int(v); }
void Fields::Add(const char* n, long long v) { w_.Key(n); w_.Int(v); }
void Fields::Add(const char* n, float v) { w_.Key(n); w_.Number(v); }
void Fields::Add(const char* n, double v) { w_.Key(n); w_.Number(v); }
void Fields::Add(const char* n, const DateTime& v) { Add(n, v.Format()); }
void Fields::Add(const char* n, const SteadyTime& v) { Add(n, static_cast<long long>(v.micros)); }
void Fields::Add(const char* n, bool v) { w_.Key(n); w_.Bool(v); }
void Fields::Add(const char* n, const char* v) { w_.Key(n); w_.String(v); }
void Fields::Add(const char* n, const std::string& v) { w_.Key(n); w_.String(v); }
void Fields::Add(const char* n, const Vec2& v) { Add(n, Vec3{v.x, v.y, 0}); }
void Fields::Add(const char* n, const Vec3& v) {
  w_.Key(n);
  w_.BeginArray();
  w_.Number(v.x);
  w_.Number(v.y);
  w_.Number(v.z);
  w_.EndArray();
}
void Fields::Add(const char* n, const Colour& v) {
  w_.Key(n);
  w_.BeginArray();
  w_.Number(v.r);
  w_.Number(v.g);
  w_.Number(v.b);
  w_.Number(v.a);
  w_.EndArray();
}
void Fields::Add(const char* n, const ObjRef& v) { Add(n, v.get()); }
// Only the name is written, not the object's contents, so references in the dump cannot recurse;
// two objects of the same name look alike there.
void Fields::Add(const char* n, const SceneObject* v) {
  w_.Key(n);
  if (v) w_.String(v->name); else w_.Null();
}
void Fields::Add(const char* n, const std::vector<int>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (int x : v) w_.Int(x);
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<float>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (float x : v) w_.Number(x);
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<Vec3>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (const Vec3& x : v) {
    w_.BeginArray();
    w_.Number(x.x);
    w_.Number(x.y);
    w_.Number(x.z);
    w_.EndArray();
  }
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<Colour>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (const Colour& x : v) {
    w_.BeginArray();
    w_.Number(x.r);
    w_.Number(x.g);
    w_.Number(x.b);
    w_.Number(x.a);
    w_.EndArray();
  }
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<bool>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (bool x : v) w_.Bool(x);
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<std::string>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (auto& x : v) w_.String(x);
  w_.EndArray();
}
void Fields::Add(const char* n, const std::set<std::string>& v) {
  w_.Key(n);
  w_.BeginArray();
  for (auto& x : v) w_.String(x);
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<ObjRef>& v) {
  w_.Key(n);
  w_.BeginArray();
  // A reference whose object is gone still takes its place as null, so the later entries keep
  // their indices.
  for (auto& x : v) {
    if (x) w_.String(x->name); else w_.Null();
  }
  w_.EndArray();
}
void Fields::Add(const char* n, const std::vector<std::vector<int>>& grid) {
  w_.Key(n);
  w_.BeginArray();
  for (auto& row : grid) {
    w_.BeginArray();
    for (int x : row) w_.Int(x);
    w_.EndArray();
  }
  w_.EndArray();
}
void Fields::Add(const char* n, const std::map<std::string, std::string>& v) {
  w_.Key(n);
  w_.BeginObject();
  for (const auto& [k, x] : v) {
    w_.Key(k);
    w_.String(x);
  }
  w_.EndObject();
}
void Fields::AddNull(const char* n) { w_.Key(n); w_.Null(); }

// ---- Component ----
void Component::StartTask(Task task) {
  // A task that is already done is not stored, so it does not make HasRunningTasks() true.
  if (!task.Done()) tasks_.push_back(std::move(task));
}
void Component::PollTasks(double now) {
  // A task may start another task while it runs: poll by index over the tasks present now.
  size_t n = tasks_.size();
  for (size_t i = 0; i < n && i < tasks_.size(); ++i) tasks_[i].Poll(now);
  // Finished tasks are removed only after the loop, because erasing inside it would shift the
  // indices still to be polled.
  std::erase_if(tasks_, [](const Task& t) { return t.Done(); });
}
bool Component::HasRunningTasks() const { return !tasks_.empty(); }

// ---- SceneObject ----
SceneObject::SceneObject(std::string n) : name(std::move(n)), handle_(std::make_shared<SceneObject*>(this)) {}
// The slot is nulled before anything is destroyed, so an ObjRef to this object already reads null
// while its components and children are being torn down.
SceneObject::~SceneObject() {
  *handle_ = nullptr;
  // Components go before children, so a component's tasks never outlive what they watch.
  components_.clear();
  children_.clear();
}

bool SceneObject::ActiveInHierarchy() const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

SceneObject* SceneObject::AddChild(std::unique_ptr<SceneObject> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// Hands ownership to the caller, who must keep the result or the child is destroyed. Only direct
// children are searched; for others the result is null and nothing changes.
std::unique_ptr<SceneObject> SceneObject::DetachChild(SceneObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // The pointer is moved out first, since erasing the entry while it still owned the child would
  // delete it.
  std::unique_ptr<SceneObject> owned = std::move(*it);
  children_.erase(it);
  owned->parent_ = nullptr;
  return owned;
}

// An object without a parent is left where it is, because no child list owns it and there is
// nothing to detach it from. A null newParent means the engine's root for this object's space.
void SceneObject::SetParent(SceneObject* newParent, bool keepWorld) {
  if (!parent_ || newParent == this) return;
  if (!newParent) newParent = Engine::Get().RootFor(space);
  for (SceneObject* p = newParent; p; p = p->parent_)
    if (p == this) return;  // never under its own child
  // Both world values are read before detaching: without a parent they would be just the local
  // ones.
  Vec3 worldPos = WorldPosition();
  Vec3 worldScale = WorldScale();
  std::unique_ptr<SceneObject> self = parent_->DetachChild(this);
  newParent->AddChild(std::move(self));
  if (keepWorld) {
    Vec3 ps = newParent->WorldScale();
    // World scale 2 under a parent of scale 4 gives local 0.5. A parent scale of 0 cannot be
    // divided by, so the world value is kept as the local one.
    auto div = [](float a, float b) { return b == 0.0f ? a : a / b; };
    localScale = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
    SetWorldPosition(worldPos);
  }
}

void SceneObject::SetAsFirstSibling() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  auto it = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; });
  // Rotating keeps the order of the others: [a, b, c] becomes [c, a, b] when c is moved.
  std::rotate(sib.begin(), it, it + 1);
}

void SceneObject::SetAsLastSibling() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  auto it = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; });
  std::rotate(it, it + 1, sib.end());
}

int SceneObject::SiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int>(i);
  return -1;
}

// The parent's scale stretches the offset, while the object's own scale plays no part: a parent at
// x = 10 with scale 2 puts a child with local x = 3 at 16.
Vec3 SceneObject::WorldPosition() const {
  if (!parent_) return localPosition;
  return parent_->WorldPosition() + Vec3::Scale(parent_->WorldScale(), localPosition);
}

// The inverse of WorldPosition(): under a parent at x = 10 with scale 2, world x = 16 is stored as
// local (16 - 10) / 2 = 3. On an axis where the parent's scale is 0 the undivided offset is
// stored.
void SceneObject::SetWorldPosition(const Vec3& p) {
  if (!parent_) {
    localPosition = p;
    return;
  }
  Vec3 pp = parent_->WorldPosition();
  Vec3 ps = parent_->WorldScale();
  auto div = [](float a, float b) { return b == 0.0f ? a : a / b; };
  localPosition = {div(p.x - pp.x, ps.x), div(p.y - pp.y, ps.y), div(p.z - pp.z, ps.z)};
}

Vec3 SceneObject::WorldScale() const {
  if (!parent_) return localScale;
  return Vec3::Scale(parent_->WorldScale(), localScale);
}

void SceneObject::AttachComponent(std::unique_ptr<Component> c) {
  c->owner_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  // The engine is told last, when the component already has its owner and is in the list, so
  // GetComponent() can find it from there.
  Engine::Get().ComponentAdded(raw);
}

// The copy gets a handle of its own, so references to the original do not follow it. The builder's
// layout record and the pending-destroy flag are not taken over.
std::unique_ptr<SceneObject> SceneObject::CloneTree() const {
  auto copy = std::make_unique<SceneObject>(name);
  copy->tag = tag;
  copy->space = space;
  copy->localPosition = localPosition;
  copy->localScale = localScale;
  copy->size = size;
  copy->anchor = anchor;
  copy->pointerBlocker = pointerBlocker;
  copy->keyboardPlace = keyboardPlace;
  copy->active_ = active_;
  for (auto& c : components_) {
    std::unique_ptr<Component> cc = c->Clone();
    // Component's copy constructor leaves the owner empty, so it is set here. The component goes
    // straight into the list, without the engine's ComponentAdded().
    cc->owner_ = copy.get();
    copy->components_.push_back(std::move(cc));
  }
  for (auto& ch : children_) copy->AddChild(ch->CloneTree());
  return copy;
}
