/*
 * Gives the scene's components their behaviour: fitting the view, scaling the interface, drawing
 * through a Backend, answering taps, editing text and playing clips. Taps and typing change state
 * held in the component, Update advances timers, and Draw reads that state without changing it.
 * Button spreads one press over several calls: OnPointerDown arms it, Update counts the hold, and
 * OnClick decides whether a tap is left to report. Each Table() builds one static field list on
 * its first call and returns the same list afterwards, private state included.
 */
#include "Widgets.h"

#include <algorithm>
#include <cmath>

#include "Engine.h"

// The smaller ratio wins, so both sides of fitArea stay visible. With a 16 x 10 area, a 1000 x 800
// screen gives 62.5 and 80, hence 62.5, and the spare height shows more world. A side of zero or
// less yields a huge ratio, which leaves the choice to the other side.
float Camera::PixelsPerUnit(Vec2 screen) const {
  float w = fitArea.x > 0 ? screen.x / fitArea.x : 1e9f;
  float h = fitArea.y > 0 ? screen.y / fitArea.y : 1e9f;
  return std::min(w, h);
}
const FieldTable<Camera>& Camera::Table() {
  static const FieldTable<Camera> table{{"fitArea", &Camera::fitArea}};
  return table;
}

// Blends the two ratios as logarithms, so doubling one side and halving the other cancel out.
// Against 1280 x 800 with t = 0.5, a 2560 x 400 screen gives lw = 1, lh = -1 and a scale of 1;
// 2560 x 800 gives about 1.41. Both sizes must be positive for the logarithms to be finite.
float CanvasScaler::ScaleFor(Vec2 screen) const {
  float lw = std::log2(screen.x / referenceResolution.x);
  float lh = std::log2(screen.y / referenceResolution.y);
  float t = matchWidthOrHeight;
  return std::pow(2.0f, lw + (lh - lw) * t);
}
const FieldTable<CanvasScaler>& CanvasScaler::Table() {
  static const FieldTable<CanvasScaler> table{
      {"referenceResolution", &CanvasScaler::referenceResolution},
      {"matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight},
  };
  return table;
}

void Image::Draw(Backend& b, const Rect& r, bool flipX, bool flipY) {
  if (!picture.empty()) b.DrawImage(picture, r, colour, flipX, flipY);
}
const FieldTable<Image>& Image::Table() {
  static const FieldTable<Image> table{{"picture", &Image::picture}, {"color", &Image::colour}};
  return table;
}

void Panel::Draw(Backend& b, const Rect& r, bool, bool) { b.DrawRect(r, colour, true, radius); }
const FieldTable<Panel>& Panel::Table() {
  static const FieldTable<Panel> table{{"color", &Panel::colour}, {"radius", &Panel::radius}};
  return table;
}

void Label::Draw(Backend& b, const Rect& r, bool, bool) {
  if (!text.empty()) b.DrawText(text, r, r.h * heightFraction, colour, align);
}
namespace {
const char* AlignName(TextAlign a) { return a == TextAlign::Left ? "Left" : a == TextAlign::Right ? "Right" : "Center"; }
}  // namespace
const FieldTable<Label>& Label::Table() {
  static const FieldTable<Label> table{
      {"text", &Label::text},
      {"color", &Label::colour},
      {"heightFraction", &Label::heightFraction},
      {"align", &Label::align, AlignName},
  };
  return table;
}

// ---- Button ----
void Button::OnClick(const PointerEventData&) {
  // A long press that has fired uses up the click ending the same press. Clearing the flag here
  // lets the next tap through.
  if (!interactable || longFired_) {
    longFired_ = false;
    return;
  }
  if (!AcceptsTaps()) return;
  if (onClick) onClick();
}
bool Button::AcceptsTaps() const {
  if (!interactable) return false;
  if (calmAfterShown <= 0) return true;
  // Input comes before the updates: a button not updated last frame has only just appeared
  // (unless it came with its scene).
  const Engine& e = Engine::Get();
  // shownFor_ is reset only in Update, so here it may still hold the time of an earlier showing.
  // The frame gap catches that: last updated in frame 100 and tapped in frame 150, the button
  // refuses however large shownFor_ is.
  if (e.FrameCount() - lastUpdateFrame_ > 1 && e.FramesInScene() > 2) return false;
  return shownFor_ >= calmAfterShown;
}
void Button::OnPointerDown(const PointerEventData&) {
  pressed_ = interactable;
  // Each press counts from zero and drops a longFired_ left by a press whose click never arrived.
  heldFor_ = 0;
  longFired_ = false;
}
// longFired_ is left standing, because a click that follows the release must still find it in
// OnClick.
void Button::OnPointerUp(const PointerEventData&) { pressed_ = false; }
void Button::Update(float dt) {
  // A gap of more than one frame means updates were missed, which is how a hidden spell is
  // noticed. The starting value of -1000 makes the first update count as such a gap.
  const long long frame = Engine::Get().FrameCount();
  // Shown with its scene it is no newcomer; shown later it has just appeared.
  if (frame - lastUpdateFrame_ > 1) shownFor_ = Engine::Get().FramesInScene() <= 2 ? calmAfterShown : 0;
  // Stored only after the gap test, which needs the frame of the previous update.
  lastUpdateFrame_ = frame;
  shownFor_ += dt;
  if (!pressed_ || longPressSeconds <= 0 || !onLongPress || longFired_) return;
  heldFor_ += dt;
  if (heldFor_ >= longPressSeconds) {
    // Set before the callback and tested above, so one press fires once. With longPressSeconds 0.5
    // and steps of 0.2, the third update fires at 0.6.
    longFired_ = true;
    onLongPress();
  }
}
void Button::Draw(Backend& b, const Rect& r, bool, bool) {
  // A pressed button darkens a little; an unusable one is greyed over.
  if (!interactable) b.DrawRect(r, {1, 1, 1, 0.55f}, true, r.h * 0.2f);
  else if (pressed_) b.DrawRect(r, {0, 0, 0, 0.15f}, true, r.h * 0.2f);
}
const FieldTable<Button>& Button::Table() {
  static const FieldTable<Button> table{
      {"interactable", &Button::interactable},
      {"onClick", &Button::binding},
      {"onLongPress", &Button::longPressBinding},
      {"longPressSeconds", &Button::longPressSeconds},
      {"calmAfterShown", &Button::calmAfterShown},
      {"pressed", &Button::pressed_},
      {"heldFor", &Button::heldFor_},
      {"longFired", &Button::longFired_},
      {"lastUpdateFrame", &Button::lastUpdateFrame_},
      {"shownFor", &Button::shownFor_},
  };
  return table;
}

// ---- Toggle ----
void Toggle::SetIsOn(bool on) {
  if (isOn == on) return;
  // Stored before the callback runs, so a listener reads the new value, and setting the same value
  // again from inside it returns at once.
  isOn = on;
  if (onValueChanged) onValueChanged(on);
}
void Toggle::OnClick(const PointerEventData&) {
  if (!interactable) return;
  if (group.empty()) {
    SetIsOn(!isOn);
    return;
  }
  if (isOn) return;  // a chosen toggle of a group stays chosen
  // Only direct children of the same parent are searched; a toggle without a parent just switches
  // itself on.
  if (SceneObject* parent = gameObject()->Parent()) {
    for (auto& sib : parent->Children()) {
      auto* t = sib->GetComponent<Toggle>();
      if (t && t != this && t->group == group) t->SetIsOn(false);
    }
  }
  SetIsOn(true);
}
void Toggle::Draw(Backend& b, const Rect& r, bool, bool) {
  if (isOn) {
    Rect ring{r.x - 6, r.y - 6, r.w + 12, r.h + 12};
    b.DrawRect(ring, {1.0f, 0.78f, 0.1f, 1}, false, r.h * 0.25f);
    Rect ring2{r.x - 3, r.y - 3, r.w + 6, r.h + 6};
    b.DrawRect(ring2, {1.0f, 0.78f, 0.1f, 1}, false, r.h * 0.25f);
  }
}
const FieldTable<Toggle>& Toggle::Table() {
  static const FieldTable<Toggle> table{
      {"isOn", &Toggle::isOn},
      {"interactable", &Toggle::interactable},
      {"group", &Toggle::group},
      {"onValueChanged", &Toggle::binding},
  };
  return table;
}

// ---- InputField ----
namespace {
// Counts the bytes that do not continue a character (10xxxxxx), so a two-byte "ñ" counts once.
size_t CountChars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
// Length of the well-formed UTF-8 character at s[i], 0 when there is none: no overlong forms,
// no surrogates, nothing past U+10FFFF (the roster file and the server refuse those).
size_t CharLength(const std::string& s, size_t i, uint32_t* cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length. For C3 B1, C3 >> 5 is 6, so the length is 2; the
  // payloads 3 and 0x31 join to 0xF1. A stray continuation byte gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  *cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (cc & 0x3F);
  }
  // Smallest code point that needs each length, indexed by len. C0 80 decodes to 0, below 0x80,
  // and is refused.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*cp < kMin[len] || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}
}  // namespace

void InputField::OnClick(const PointerEventData&) {
  if (interactable) focused_ = true;
}
void InputField::TypeText(const std::string& utf8) {
  if (!focused_ || !interactable) return;
  // Control characters never enter a field.
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t len = CharLength(utf8, i, &cp);
    if (len == 0) break;  // invalid UTF-8 ends the typed text
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      i += len;
      continue;
    }
    // Checked before each append and counted in characters, not bytes: with 38 of 40 used, a paste
    // of five adds two.
    if (CountChars(text) >= maxLength) break;
    text.append(utf8, i, len);
    i += len;
  }
}
void InputField::Backspace() {
  if (!focused_ || text.empty()) return;
  // Steps back over continuation bytes to the lead byte, so a whole character goes. In 61 C3 B1, i
  // moves from 2 to 1 and two bytes are erased.
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}
void InputField::EndEdit() {
  // Remembered before clearing, so onEndEdit runs once per focus and finds the field already
  // unfocused.
  bool was = focused_;
  focused_ = false;
  if (was && onEndEdit) onEndEdit(text);
}
void InputField::Draw(Backend& b, const Rect& r, bool, bool) {
  b.DrawRect(r, flagged ? Colour{1.0f, 0.93f, 0.75f, 1} : Colour{1, 1, 1, 0.95f}, true, r.h * 0.25f);
  const Colour borde = focused_ ? Colour{1.0f, 0.6f, 0.1f, 1} : flagged ? Colour{0.95f, 0.55f, 0.1f, 1}
                                                                       : Colour{0.35f, 0.3f, 0.45f, 1};
  b.DrawRect(r, borde, false, r.h * 0.25f);
  Rect inner{r.x + r.h * 0.3f, r.y, r.w - r.h * 0.6f, r.h};
  // The cursor bar goes onto a copy; text itself never holds it.
  std::string shown = focused_ ? text + "|" : text;
  b.DrawText(shown, inner, r.h * 0.55f, {0.17f, 0.15f, 0.25f, 1}, TextAlign::Left);
}
const FieldTable<InputField>& InputField::Table() {
  static const FieldTable<InputField> table{
      {"text", &InputField::text},
      {"maxLength", &InputField::maxLength},
      {"interactable", &InputField::interactable},
      {"flagged", &InputField::flagged},
      {"focused", &InputField::focused_},
      {"onEndEdit", &InputField::binding},
  };
  return table;
}

// ---- SoundSource ----
void SoundSource::Start() {
  if (playOnStart) Play();
}
// A clip played before it was made may turn out not to exist: then it was never heard.
void SoundSource::Update(float) {
  if (heard && voice_ >= 0 && Engine::Exists() && Engine::Get().GetBackend().VoiceLost(voice_)) heard = false;
}
void SoundSource::Play() {
  if (Engine::Exists() && Engine::Get().SoundMuted()) return;  // nothing sounds while muted
  // A muted call has returned by now and is not counted; a call without an engine is counted
  // although nothing sounds.
  ++playCount;
  playing = true;
  if (!Engine::Exists()) return;
  Backend& b = Engine::Get().GetBackend();
  // The old loop must stop before voice_ is overwritten, or Stop could no longer reach it. Clips
  // that do not loop are left to finish and may overlap.
  if (loop && voice_ >= 0) b.StopSound(voice_);
  voice_ = b.PlaySound(clip, loop, volume);
  heard = voice_ >= 0;
}
void SoundSource::Stop() {
  playing = false;
  if (voice_ >= 0 && Engine::Exists()) Engine::Get().GetBackend().StopSound(voice_);
  // -1 means no voice, so a second Stop does not act on the old one.
  voice_ = -1;
}
const FieldTable<SoundSource>& SoundSource::Table() {
  static const FieldTable<SoundSource> table{
      {"clip", &SoundSource::clip},
      {"loop", &SoundSource::loop},
      {"volume", &SoundSource::volume},
      {"playOnStart", &SoundSource::playOnStart},
      {"playCount", &SoundSource::playCount},
      {"playing", &SoundSource::playing},
      {"heard", &SoundSource::heard},
      {"voice", &SoundSource::voice_},
  };
  return table;
}

const FieldTable<Animator>& Animator::Table() {
  // Each parameter by its own name.
  static const FieldTable<Animator> table{FieldTable<Animator>::Field::Keys([](const Animator& a, Fields& f) {
    for (auto& [k, v] : a.params) f.Add(k.c_str(), v);
  })};
  return table;
}

const FieldTable<TriggerArea>& TriggerArea::Table() {
  static const FieldTable<TriggerArea> table{
      {"size", &TriggerArea::size},
      {"offset", &TriggerArea::offset},
      {"touching", &TriggerArea::touching},
  };
  return table;
}

const FieldTable<Collider>& Collider::Table() {
  static const FieldTable<Collider> table{{"size", &Collider::size}};
  return table;
}
