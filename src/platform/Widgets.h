#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Backend.h"
#include "FieldTable.h"
#include "Scene.h"

// The main camera: an orthographic view that fits a world area into the screen.
class Camera : public Component {
  ZV_COMPONENT(Camera)
  ZV_FIELDS(Camera)
 public:
  Vec2 fitArea{16, 10};  // world units that must stay visible
  float PixelsPerUnit(Vec2 screen) const;
};

// Scales the whole interface from a reference resolution, matching the screen's width (0),
// its height (1) or a blend of the two.
class CanvasScaler : public Component {
  ZV_COMPONENT(CanvasScaler)
  ZV_FIELDS(CanvasScaler)
 public:
  Vec2 referenceResolution{1280, 800};
  float matchWidthOrHeight = 0.5f;
  float ScaleFor(Vec2 screen) const;
};

// A picture from assets/ drawn over its object's rectangle, with a sprite colour.
class Image : public Component, public IDrawable {
  ZV_COMPONENT(Image)
  ZV_FIELDS(Image)
 public:
  Image() = default;
  explicit Image(std::string pic, Colour c = Colour::White()) : picture(std::move(pic)), colour(c) {}
  std::string picture;
  Colour colour = Colour::White();
  void Draw(Backend& b, const Rect& r, bool flipX, bool flipY) override;
};

// A filled, rounded rectangle.
class Panel : public Component, public IDrawable {
  ZV_COMPONENT(Panel)
  ZV_FIELDS(Panel)
 public:
  Panel() = default;
  explicit Panel(Colour c, float r = 12) : colour(c), radius(r) {}
  Colour colour{1, 1, 1, 0.8f};
  float radius = 12;
  void Draw(Backend& b, const Rect& r, bool, bool) override;
};

// A line of text centred in its object's rectangle.
class Label : public Component, public IDrawable {
  ZV_COMPONENT(Label)
  ZV_FIELDS(Label)
 public:
  Label() = default;
  explicit Label(std::string t, Colour c = Colour::Black()) : text(std::move(t)), colour(c) {}
  std::string text;
  Colour colour = Colour::Black();
  float heightFraction = 0.8f;  // letter height as part of the rectangle's height
  TextAlign align = TextAlign::Centre;
  void Draw(Backend& b, const Rect& r, bool, bool) override;
};

// A button bound to one operation, with its argument fixed; `binding` names it for the dump.
class Button : public Component, public IClickHandler, public IPressHandler, public IDrawable {
  ZV_COMPONENT(Button)
  ZV_FIELDS(Button)
 public:
  Button() = default;
  Button(std::string bindingName, std::function<void()> action)
      : binding(std::move(bindingName)), onClick(std::move(action)) {}
  bool interactable = true;
  std::string binding;
  std::function<void()> onClick;
  // Optional: a press held this long without moving calls onLongPress instead of onClick.
  float longPressSeconds = 0;
  std::function<void()> onLongPress;
  std::string longPressBinding;
  // Optional: for this long after it appears (shown again after being hidden) the button lets
  // taps go by, so a finger that tapped what stood there before does not press it.
  float calmAfterShown = 0;

  void OnClick(const PointerEventData& e) override;
  bool CanClick() const override { return interactable && (onClick || onLongPress); }
  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;
  void Update(float dt) override;
  void Draw(Backend& b, const Rect& r, bool, bool) override;
  bool Pressed() const { return pressed_; }
  // Usable, and not just appeared.
  bool AcceptsTaps() const;

 private:
  bool pressed_ = false;
  float heldFor_ = 0;
  bool longFired_ = false;
  long long lastUpdateFrame_ = -1000;  // the frame it was last updated in, shown
  float shownFor_ = 0;                 // seconds shown without a break
};

// An on/off switch. Toggles of one group are exclusive: choosing one first switches the others
// off, then itself on, so the one just chosen reports its change last.
class Toggle : public Component, public IClickHandler, public IDrawable {
  ZV_COMPONENT(Toggle)
  ZV_FIELDS(Toggle)
 public:
  Toggle() = default;
  Toggle(std::string bindingName, std::function<void(bool)> action)
      : binding(std::move(bindingName)), onValueChanged(std::move(action)) {}
  bool isOn = false;
  bool interactable = true;
  std::string group;  // toggles with the same non-empty group under one parent are exclusive
  std::string binding;
  std::function<void(bool)> onValueChanged;
  void SetIsOn(bool on);  // fires onValueChanged when the value changes
  void OnClick(const PointerEventData& e) override;
  bool CanClick() const override { return interactable; }
  void Draw(Backend& b, const Rect& r, bool, bool) override;
};

// A text field: a tap focuses it (and opens the on-screen keyboard), typed text goes in, and
// Return or a tap elsewhere ends editing.
class InputField : public Component, public IClickHandler, public IDrawable {
  ZV_COMPONENT(InputField)
  ZV_FIELDS(InputField)
 public:
  InputField() = default;
  InputField(std::string bindingName, std::function<void(const std::string&)> action)
      : binding(std::move(bindingName)), onEndEdit(std::move(action)) {}
  std::string text;
  size_t maxLength = 40;  // in characters
  bool interactable = true;
  bool flagged = false;   // drawn with a soft warm fill: its text wants a second look
  std::string binding;
  std::function<void(const std::string&)> onEndEdit;
  bool Focused() const { return focused_; }
  void OnClick(const PointerEventData& e) override;
  bool CanClick() const override { return interactable; }
  void TypeText(const std::string& utf8);
  void Backspace();
  void EndEdit();
  void Draw(Backend& b, const Rect& r, bool, bool) override;

 private:
  friend class Engine;
  bool focused_ = false;
};

// Plays and stops one clip.
class SoundSource : public Component {
  ZV_COMPONENT(SoundSource)
  ZV_FIELDS(SoundSource)
 public:
  SoundSource() = default;
  explicit SoundSource(std::string c, bool loopClip = false, float vol = 0.8f, bool onStart = false)
      : clip(std::move(c)), loop(loopClip), volume(vol), playOnStart(onStart) {}
  std::string clip;
  bool loop = false;
  float volume = 0.8f;
  bool playOnStart = false;
  int playCount = 0;
  bool playing = false;
  bool heard = false;  // the last Play found its clip and a channel: it sounds
  void Start() override;
  void Update(float dt) override;
  void Play();
  void Stop();

 private:
  int voice_ = -1;
};

// Named boolean parameters that a scene's look component turns into pictures and motion.
class Animator : public Component {
  ZV_COMPONENT(Animator)
  ZV_FIELDS(Animator)
 public:
  void SetBool(const std::string& name, bool value) { params[name] = value; }
  bool GetBool(const std::string& name) const {
    auto it = params.find(name);
    return it != params.end() && it->second;
  }
  std::map<std::string, bool> params;
};

// A rectangle that reports when it begins to overlap a collider.
class TriggerArea : public Component {
  ZV_COMPONENT(TriggerArea)
  ZV_FIELDS(TriggerArea)
 public:
  Vec2 size{0.2f, 0.2f};  // world units, unscaled by the object
  Vec2 offset;
  std::vector<ObjRef> touching;  // colliders overlapping at the last contact step
};

class Collider : public Component {
  ZV_COMPONENT(Collider)
  ZV_FIELDS(Collider)
 public:
  Vec2 size{1, 1};  // local units, scaled by the object
};
