#pragma once
#include <concepts>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Json.h"
#include "Math.h"
#include "Task.h"

class SceneObject;
class Component;
struct DateTime;
struct SteadyTime;
template <class T>
class Ref;

// A reference to a scene object that turns to null once the object is gone.
class ObjRef {
 public:
  ObjRef() = default;
  ObjRef(SceneObject* obj);  // NOLINT: a reference is made from an object freely
  SceneObject* get() const;
  SceneObject* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjRef& o) const { return get() == o.get(); }

 private:
  std::weak_ptr<SceneObject*> handle_;
};

// Writes a component's fields, by name, into the state dump.
class Fields {
 public:
  explicit Fields(JsonWriter& w) : w_(w) {}
  void Add(const char* name, int v);
  void Add(const char* name, long long v);
  template <std::integral I>
  void Add(const char* name, I v) { Add(name, static_cast<long long>(v)); }
  void Add(const char* name, float v);
  void Add(const char* name, double v);
  void Add(const char* name, bool v);
  void Add(const char* name, const char* v);
  void Add(const char* name, const std::string& v);
  void Add(const char* name, const DateTime& v);    // as the records write dates
  void Add(const char* name, const SteadyTime& v);  // its microseconds
  void Add(const char* name, const Vec2& v);  // as [x, y, 0]
  void Add(const char* name, const Vec3& v);
  void Add(const char* name, const Colour& v);
  void Add(const char* name, const ObjRef& v);
  void Add(const char* name, const SceneObject* v);
  template <class T>
  void Add(const char* name, const Ref<T>& v);  // the object's name
  template <std::derived_from<Component> T>
  void Add(const char* name, const T* v);  // its object's name
  template <std::derived_from<Component> T>
  void Add(const char* name, const std::vector<T*>& v);
  template <class T>
  void Add(const char* name, const std::vector<Ref<T>>& v);
  void Add(const char* name, const std::vector<int>& v);
  void Add(const char* name, const std::vector<float>& v);
  void Add(const char* name, const std::vector<Vec3>& v);
  void Add(const char* name, const std::vector<Colour>& v);
  void Add(const char* name, const std::vector<bool>& v);
  void Add(const char* name, const std::vector<std::string>& v);
  void Add(const char* name, const std::set<std::string>& v);
  void Add(const char* name, const std::vector<ObjRef>& v);
  void Add(const char* name, const std::vector<std::vector<int>>& grid);
  void Add(const char* name, const std::map<std::string, std::string>& v);  // an object
  void AddNull(const char* name);
  JsonWriter& Writer() { return w_; }

 private:
  JsonWriter& w_;
};

// Pointer data given to the input handlers.
struct PointerEventData {
  Vec2 position;  // screen pixels
};

class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData& e) = 0;
  virtual void OnDrag(const PointerEventData& e) = 0;
  virtual void OnEndDrag(const PointerEventData& e) = 0;
  // Whether a drag begun now would move the object (the keyboard's focus passes over those that
  // would not, such as blocks while the ant runs).
  virtual bool CanDrag() const { return true; }
};
class IDropHandler {
 public:
  virtual ~IDropHandler() = default;
  virtual void OnDrop(const PointerEventData& e) = 0;
  // Whether a drop of `dragged` here would be taken (the places the keyboard offers for it).
  virtual bool TakesDrop(const SceneObject& /*dragged*/) const { return true; }
};
class IClickHandler {
 public:
  virtual ~IClickHandler() = default;
  virtual void OnClick(const PointerEventData& e) = 0;
  // Whether a click now would do something (an unusable button would not).
  virtual bool CanClick() const { return true; }
};
// Press and release on the object under the pointer (for long presses).
class IPressHandler {
 public:
  virtual ~IPressHandler() = default;
  virtual void OnPointerDown(const PointerEventData& e) = 0;
  virtual void OnPointerUp(const PointerEventData& e) = 0;
};
class ITriggerHandler {
 public:
  virtual ~ITriggerHandler() = default;
  virtual void OnTriggerEnter(SceneObject* other) = 0;
};

class Backend;
// A component that draws into its object's screen rectangle.
class IDrawable {
 public:
  virtual ~IDrawable() = default;
  virtual void Draw(Backend& backend, const Rect& screenRect, bool flipX, bool flipY) = 0;
};

// Behaviour attached to one scene object.
class Component {
 public:
  Component() = default;
  // A copy takes the fields over, never the owner, the started flag or the tasks.
  Component(const Component&) {}
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  virtual const char* TypeName() const = 0;
  virtual std::unique_ptr<Component> Clone() const = 0;
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update(float /*dt*/) {}
  virtual void Describe(Fields& /*f*/) const {}
  // The screen changed size and the scene was laid out again (the window resized, a tablet
  // turned): what the component fitted to the screen when it woke is fitted again.
  virtual void ScreenResized() {}

  SceneObject* gameObject() const { return owner_; }
  // Starts a multi-frame task owned by this component; it ends with the component.
  void StartTask(Task task);
  void PollTasks(double now);
  bool HasRunningTasks() const;

  bool enabled = true;

 private:
  friend class SceneObject;
  friend class Engine;
  SceneObject* owner_ = nullptr;
  bool started_ = false;
  std::vector<Task> tasks_;
};

// Declares the name and the copy operation of a component class.
#define ZV_COMPONENT(Name)                                             \
 public:                                                              \
  const char* TypeName() const override { return #Name; }            \
  std::unique_ptr<Component> Clone() const override {                 \
    return std::make_unique<Name>(*this);                             \
  }

enum class Space { World, Ui };

// An object of a scene: name, tag, shown flag, transform, children and components.
class SceneObject {
 public:
  explicit SceneObject(std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  std::string name;
  std::string tag;
  Space space = Space::World;
  Vec3 localPosition;
  Vec3 localScale{1, 1, 1};
  Vec2 size;           // rectangle in local units, centred on the position; zero: none
  Vec2 anchor;         // UI roots: point of the screen they hang from, -0.5..0.5 each way
  bool pointerBlocker = false;
  // A place where the keyboard may put a carried object down although nothing there takes drops
  // (a palette, where a block taken out of its slot goes). Without a rectangle of its own, its
  // first shown child's stands for it.
  bool keyboardPlace = false;

  bool ActiveSelf() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  bool ActiveInHierarchy() const;
  bool PendingDestroy() const { return pendingDestroy_; }

  SceneObject* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<SceneObject>>& Children() const { return children_; }
  SceneObject* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  size_t ChildCount() const { return children_.size(); }
  // Moves the object under a new parent as its last child. keepWorld keeps the world position
  // (and scale); otherwise the old local values are taken over as the new local ones.
  void SetParent(SceneObject* newParent, bool keepWorld);
  void SetAsFirstSibling();
  void SetAsLastSibling();
  int SiblingIndex() const;

  Vec3 WorldPosition() const;
  void SetWorldPosition(const Vec3& p);
  Vec3 WorldScale() const;

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Adds a child object (used by builders and by the engine).
  SceneObject* AddChild(std::unique_ptr<SceneObject> child);
  std::unique_ptr<SceneObject> DetachChild(SceneObject* child);
  // Deep copy with cloned components; the copy has no parent yet.
  std::unique_ptr<SceneObject> CloneTree() const;

  std::shared_ptr<SceneObject*> Handle() const { return handle_; }

 private:
  friend class Engine;
  void AttachComponent(std::unique_ptr<Component> c);
  // What the scene's builder made: its place among the builder's objects (parent's place, name,
  // how many of that name came before it; empty for an object made later) and its layout then,
  // so that a new screen size can lay out again what the game has not moved since.
  struct Layout {
    Vec3 localPosition, localScale;
    Vec2 size, anchor;
    float match = -1;  // the interface scaler's weight, when it carries one
    Vec2 fit;          // the camera's area, when it carries one
  };
  std::string builtAs_;
  Layout built_;
  bool active_ = true;
  bool pendingDestroy_ = false;
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::shared_ptr<SceneObject*> handle_;
};

// A component looked up through an object reference: null when either is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(SceneObject* obj) : obj_(obj) {}  // NOLINT
  T* get() const {
    SceneObject* o = obj_.get();
    return o ? o->GetComponent<T>() : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  SceneObject* object() const { return obj_.get(); }
  const ObjRef& objRef() const { return obj_; }

 private:
  ObjRef obj_;
};

template <class T>
void Fields::Add(const char* name, const Ref<T>& v) {
  Add(name, v.objRef());
}
template <class T>
void Fields::Add(const char* name, const std::vector<Ref<T>>& v) {
  std::vector<ObjRef> objects;
  for (const Ref<T>& r : v) objects.push_back(r.objRef());
  Add(name, objects);
}
template <std::derived_from<Component> T>
void Fields::Add(const char* name, const T* v) {
  Add(name, v ? v->gameObject() : nullptr);
}
template <std::derived_from<Component> T>
void Fields::Add(const char* name, const std::vector<T*>& v) {
  std::vector<ObjRef> objects;
  for (const T* c : v) objects.emplace_back(c ? c->gameObject() : nullptr);
  Add(name, objects);
}
