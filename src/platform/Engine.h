#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "FileWriter.h"
#include "Scene.h"

class Engine;

using SceneBuilder = std::function<void(Engine&)>;

// The engine: scenes, the frame, input, contacts and drawing. One instance, Engine::Get().
class Engine {
 public:
  explicit Engine(std::unique_ptr<Backend> backend, float fixedStep = 0);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  static Engine& Get();
  static bool Exists();

  // ---- scenes ----
  void RegisterScene(const std::string& name, SceneBuilder builder);
  bool HasScene(const std::string& name) const;
  // The names of the registered scenes, sorted.
  std::vector<std::string> SceneNames() const;
  // Takes effect at the end of the current frame.
  void LoadScene(const std::string& name);
  // Builds a scene at once (the first scene, tests).
  void LoadSceneNow(const std::string& name);
  const std::string& ActiveSceneName() const { return activeScene_; }

  // Creates an object under a parent (or the scene's world or UI root).
  SceneObject* CreateObject(const std::string& name, SceneObject* parent = nullptr, Space space = Space::World);
  SceneObject* RootFor(Space space) const { return space == Space::Ui ? uiRoot_.get() : worldRoot_.get(); }
  SceneObject* WorldRoot() const { return worldRoot_.get(); }
  SceneObject* UiRoot() const { return uiRoot_.get(); }
  void KeepAcrossLoads(SceneObject* obj);
  // Takes effect at the end of the frame.
  void Destroy(SceneObject* obj);
  // Copies an object with its children and components at a world position, under the root.
  SceneObject* Instantiate(SceneObject* original, const Vec3& worldPosition);
  SceneObject* FindWithTag(const std::string& tag) const;
  SceneObject* FindByName(const std::string& name) const;
  template <class T>
  std::vector<T*> FindAll() const {
    std::vector<T*> out;
    ForEachObject([&](SceneObject* o) {
      for (auto& c : o->Components())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    });
    return out;
  }
  void ForEachObject(const std::function<void(SceneObject*)>& fn) const;

  // ---- the frame ----
  void Frame();
  // The next frame is drawn whole, as after the window was uncovered.
  void RedrawWhole() { redraw_ = true; }
  void QueueEvent(const InputEvent& e) { events_.push_back(e); }
  float DeltaTime() const { return deltaTime_; }
  double Time() const { return time_; }
  long long FrameCount() const { return frameCount_; }
  // Frames since the active scene was built (1 in its first frame).
  long long FramesInScene() const { return frameCount_ - sceneBuiltFrame_; }
  bool QuitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }

  // ---- sound ----
  // Every sound source stays silent while muted; what plays now is the caller's to stop.
  void SetSoundMuted(bool muted) { soundMuted_ = muted; }
  bool SoundMuted() const { return soundMuted_; }

  // ---- input ----
  // Escape (Android's back key), when no field is being edited, presses the shown, usable
  // button whose object carries this tag: the screen's way back.
  static constexpr const char* kBackButtonTag = "back";
  Vec2 PointerPosition() const { return pointer_; }
  int TouchCount() const { return touches_; }
  // Presses of the primary pointer since the engine began (a touch, a mouse button).
  long long PointerPresses() const { return presses_; }
  SceneObject* Dragged() const { return dragged_.get(); }
  // The object whose input field takes the typing, or null.
  SceneObject* FocusedField() const { return focusedField_.get(); }
  // The topmost objects under a screen point, top first (shown objects with a rectangle).
  std::vector<SceneObject*> ObjectsAt(Vec2 screen) const;

  // ---- keyboard ----
  // The keyboard's focus moves over what a finger can act on: Tab and Shift+Tab in reading
  // order, the arrows to the nearest in their direction. Return or Space acts on it as a finger
  // does (pressed while the key is held, so a hold works too); on something draggable it picks
  // it up, the focus then moves over the places it can be put down and the next Return or Space
  // puts it there; Escape puts it back. The focus is drawn only once a key has moved or used it,
  // and hidden again by a touch.
  SceneObject* KeyboardFocus() const;
  bool KeyboardFocusShown() const { return focusShown_; }
  // Carrying an object picked up by the keyboard.
  bool KeyboardCarrying() const { return carrying_ && dragged_; }
  // What the focus can stop on now, in reading order (the places to put down while carrying).
  std::vector<SceneObject*> KeyboardTargets() const;

  // ---- camera, screen, drawing ----
  Vec2 ScreenSize() const { return backend_->ScreenSize(); }
  std::string DeviceKind() const { return backend_->DeviceKind(); }
  // Screen pixels per millimetre: the one set (--density), else the display's, else a desktop
  // screen's 96 dpi.
  float PixelsPerMm() const;
  static constexpr float kDefaultPixelsPerMm = 96.0f / 25.4f;
  // 0 gives the choice back to the display.
  void SetPixelsPerMm(float pixelsPerMm) { pixelsPerMm_ = pixelsPerMm; }
  SceneObject* MainCamera() const;
  Vec3 ScreenToWorld(Vec2 screen, float depth) const;
  Vec2 WorldToScreen(const Vec3& world) const;
  float PixelsPerUnit() const;
  float UiScale() const;
  Rect ScreenRect(const SceneObject* obj) const;
  Backend& GetBackend() { return *backend_; }
  // Whole files of the data folder replaced off the frame (the roster, the installation id).
  FileWriter& Writer() { return *writer_; }
  void Render();
  // No input for a second, nothing held or dragged, no field being edited: the loop may run
  // slower and floating scenery be redrawn less often.
  bool Calm() const;
  // The frame drawn last left out pictures still being made.
  bool PicturesPending() const;
  // The last Render presented a new picture (one that looks like the picture shown, and on a
  // display the frame that builds a scene, present none).
  bool Presented() const { return presented_; }
  // The last Render presented a picture with every picture and text of the screen in it.
  bool ShowedCompletePicture() const { return presented_ && !PicturesPending(); }
  bool Screenshot(const std::string& path);
  Colour clearColour{0.55f, 0.8f, 0.95f, 1};

  // ---- state dump ----
  // The dump shows, under `key`, the fields of the game's shared state: the first component in
  // scene order, on an object not being destroyed, that `isSharedState` picks (null while there
  // is none). Without this the dump has no such entry.
  void DumpSharedState(std::string key, std::function<bool(const Component&)> isSharedState);
  template <class T>
  void DumpSharedState(std::string key) {
    DumpSharedState(std::move(key), [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; });
  }
  std::string DumpState() const;

  // Called by SceneObject when a component is added.
  void ComponentAdded(Component* c);

 private:
  static constexpr float kDragThreshold = 8.0f;  // pixels a press moves before it is a drag
  // First, so that it goes last: every write queued until then is made before the engine is gone.
  std::unique_ptr<FileWriter> writer_ = std::make_unique<FileWriter>();
  void DispatchEvent(const InputEvent& e);
  void PointerDown(Vec2 p);
  void PointerMove(Vec2 p);
  void PointerUp(Vec2 p);
  template <class H>
  std::pair<H*, SceneObject*> FindHandler(SceneObject* hit) const;
  template <class H>
  std::pair<H*, SceneObject*> TopmostHandler(Vec2 p) const;
  void EndFocusedEdit();
  void PressBackButton();
  // The keyboard's focus (EngineKeyboard.cpp).
  struct FocusTarget {
    SceneObject* obj = nullptr;
    Rect rect;   // what the ring is drawn around
    Vec2 point;  // where the keyboard's pointer acts on it
    int kind = 0;
  };
  std::vector<FocusTarget> FocusTargets() const;
  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  void MoveFocus(const std::string& key);
  void ActOnFocus(const std::string& key);
  void PutDown(Vec2 where);
  void SetFocus(const FocusTarget& t);
  void ResolveFocus();
  void DrawFocusRing(Backend& target);
  void StartComponents();
  void UpdateComponents();
  void Contacts();
  void EndOfFrame();
  void BuildScene(const std::string& name);
  // The active scene built again, out of sight, at the new screen size: each object it makes
  // that the game has not moved, resized or re-anchored since it was built takes the new layout.
  void LayOutAgain();
  SceneObject::Layout LayoutOf(const SceneObject* o) const;
  void ApplyLayout(SceneObject* o, const SceneObject::Layout& fresh);
  void CollectDrawOrder(SceneObject* o, std::vector<SceneObject*>& out, bool includeDragged) const;
  void DrawObject(SceneObject* o, Backend& target);
  void RenderFrame();
  void DumpObject(JsonWriter& w, const SceneObject* o) const;
  std::vector<Component*> AllComponents() const;

  std::unique_ptr<Backend> backend_;
  // The drawing calls of the frame on screen and of the frame being made: a frame that would
  // draw the same picture again is neither drawn nor presented.
  struct DrawList;
  std::unique_ptr<DrawList> shown_;
  std::unique_ptr<DrawList> drawing_;
  PartialRedraw* partial_ = nullptr;  // the backend, when it can redraw part of its picture
  PictureMaker* maker_ = nullptr;     // the backend, when it makes pictures ahead of drawing them
  bool redraw_ = true;   // the window lost or may have lost what it showed
  bool sceneStarted_ = false;  // this frame built and started a new scene
  bool presented_ = false;     // the last Render presented
  int framesKept_ = 0;   // frames since the whole picture was last drawn
  long long lastPartFrame_ = -1000;   // the frame last drawn in part
  long long lastInputFrame_ = -1000;  // the frame that last had an input event
  // The first calls of the last whole frame, drawn and kept by the backend as the backdrop of
  // the parts drawn after it (empty: none), and how many first calls stayed the same in every
  // frame since.
  std::unique_ptr<DrawList> backdrop_;
  size_t stablePrefix_ = SIZE_MAX;
  bool backdropKept_ = true;  // the backend kept the backdrop last asked for
  float fixedStep_;
  std::map<std::string, SceneBuilder> builders_;
  std::string activeScene_;
  std::string pendingScene_;
  std::unique_ptr<SceneObject> keptRoot_;
  std::unique_ptr<SceneObject> worldRoot_;
  std::unique_ptr<SceneObject> uiRoot_;
  std::vector<ObjRef> pendingDestroy_;
  std::vector<Component*> pendingAwake_;
  bool building_ = false;
  Vec2 laidOutFor_;  // the screen size the active scene was laid out for
  std::deque<InputEvent> events_;
  float deltaTime_ = 0;
  double time_ = 0;
  long long frameCount_ = 0;
  long long sceneBuiltFrame_ = 0;
  long long presses_ = 0;
  bool quit_ = false;
  bool soundMuted_ = false;
  float pixelsPerMm_ = 0;
  double lastRealTime_ = -1;

  Vec2 pointer_;
  int touches_ = 0;
  bool pressed_ = false;
  Vec2 pressPos_;
  ObjRef pressTarget_;  // object whose press handler saw the press
  ObjRef dragged_;
  IDragHandler* dragHandler_ = nullptr;
  ObjRef focusedField_;
  ObjRef focus_;           // the keyboard's focus
  Rect focusRect_;         // its ring, as last placed
  bool focusPlaced_ = false;
  bool focusShown_ = false;
  std::string keyHeld_;    // Return or Space while it holds a press down
  Vec2 keyPoint_;          // where that press is
  bool carrying_ = false;  // dragged_ was picked up by the keyboard
  Vec2 carryHome_;         // where it was picked up
  Rect carryHomeRect_;
  mutable ObjRef mainCamera_;
  std::string sharedStateKey_;
  std::function<bool(const Component&)> isSharedState_;
};

template <class H>
inline std::pair<H*, SceneObject*> Engine::FindHandler(SceneObject* hit) const {
  for (SceneObject* o = hit; o && o != worldRoot_.get() && o != uiRoot_.get(); o = o->Parent()) {
    for (auto& c : o->Components())
      if (c->enabled)
        if (auto* h = dynamic_cast<H*>(c.get())) return {h, o};
  }
  return {nullptr, nullptr};
}

// Walks the objects under the point from the top: the first that handles H (itself or its
// nearest ancestor) receives it; an object that handles nothing is passed through, unless it
// blocks the pointer.
template <class H>
inline std::pair<H*, SceneObject*> Engine::TopmostHandler(Vec2 p) const {
  for (SceneObject* hit : ObjectsAt(p)) {
    auto found = FindHandler<H>(hit);
    if (found.first) return found;
    if (hit->pointerBlocker) break;
  }
  return {nullptr, nullptr};
}
