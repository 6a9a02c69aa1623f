/*
 * Creates the objects that scenes are made of and sizes them for the screen at hand. Larger pieces
 * are put together from smaller ones: buttons, backgrounds and the notice all start from the plain
 * picture object. Order matters within a scene, because the background and the finger sizes in
 * world units depend on the main camera, and the finger sizes of the interface depend on the
 * canvas scale.
 */
#include <algorithm>
#include "scenes/Common.h"

#include "research/BaseDatos.h"
#include "data/SoundClips.h"
#include "screens/AvisoSinDisco.h"
#include "screens/Musica.h"
#include "state/Archivo.h"
#include "state/Parametros.h"

namespace build {

namespace {
constexpr float kDedoMm = 9.0f;
constexpr float kHuecoMm = 2.0f;
}  // namespace

// Pixels per unit divided by pixels per millimetre gives millimetres per unit. With 80 pixels per
// unit and 8 per millimetre a unit is 10 mm, so the finger needs 0.9 units and a gap of 0.2.
Dedo DedoEnMundo(Engine& e) {
  const float mmPorUnidad = e.PixelsPerUnit() / e.PixelsPerMm();
  return {kDedoMm / mmPorUnidad, kHuecoMm / mmPorUnidad};
}

// The same sum with the canvas scale: at scale 1 and 8 pixels per millimetre a unit is 0.125 mm,
// giving 72 units and a gap of 16.
Dedo DedoEnInterfaz(Engine& e) {
  const float mmPorUnidad = e.UiScale() / e.PixelsPerMm();
  return {kDedoMm / mmPorUnidad, kHuecoMm / mmPorUnidad};
}

// If the finger's size is 72, a request for 60 becomes 74.88, while one for 130 is kept.
float Tocable(Engine& e, float tamano) { return std::max(tamano, DedoEnInterfaz(e).tamano * 1.04f); }

void Singletons(Engine& e) {
  e.CreateObject("Parametros")->AddComponent<Parametros>();
  e.CreateObject("BaseDatos")->AddComponent<BaseDatos>();
  e.CreateObject("Archivo")->AddComponent<Archivo>();
  SceneObject* musica = e.CreateObject("Musica");
  musica->AddComponent<Musica>();
  musica->AddComponent<SoundSource>("melody", true, 0.35f, true);
}

SceneObject* MainCamera(Engine& e, Vec2 fitArea) {
  SceneObject* cam = e.CreateObject("Main Camera");
  cam->localPosition = {0, 0, -10};
  cam->AddComponent<Camera>()->fitArea = fitArea;
  return cam;
}

// The scaler goes on the engine's own interface root, not on a new object, so a second call would
// add a second scaler there.
CanvasScaler* Canvas(Engine& e, Vec2 reference, float matchWeight) {
  auto* scaler = e.UiRoot()->AddComponent<CanvasScaler>();
  scaler->referenceResolution = reference;
  scaler->matchWidthOrHeight = matchWeight;
  return scaler;
}

SceneObject* Picture(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos,
                     Vec2 size, Space space) {
  SceneObject* o = e.CreateObject(name, parent, space);
  o->localPosition = pos;
  o->size = size;
  // An empty picture name gives an object with no Image, which callers use as a bare base for a
  // Panel.
  if (!picture.empty()) o->AddComponent<Image>(picture);
  return o;
}

SceneObject* Fondo(Engine& e, const std::string& picture, float minAncho) {
  Vec2 s = e.ScreenSize();
  SceneObject* cam = e.MainCamera();
  // Read from the camera, so MainCamera has to be called first; otherwise an area of 14 by 9 is
  // assumed.
  Vec2 fit = cam ? cam->GetComponent<Camera>()->fitArea : Vec2{14, 9};
  float w = std::max(minAncho, fit.x);
  if (s.x > 0 && s.y > 0) {
    float ppu = std::min(s.x / fit.x, s.y / fit.y);
    // The smaller ratio above keeps the whole fit area visible, so the other axis shows extra
    // world that must be covered too. For a fit of 16 by 10 on 800 by 1280 pixels, a unit is 50
    // pixels and the view is 16 by 25.6, so the width becomes 25.6 * 1.6 = 40.96.
    w = std::max({minAncho, s.x / ppu, s.y / ppu * 1.6f});
  }
  return Picture(e, nullptr, "fondo", picture, {0, 0, 0}, {w, w / 1.6f});
}

float AjusteCanvas(Engine& e) {
  Vec2 s = e.ScreenSize();
  // 1024 by 768 is 1.33, below 1.6, and follows the width; 1920 by 1080 is 1.78 and follows the
  // height. A screen of height 0 gives 1 without dividing.
  return s.y > 0 && s.x / s.y < 1280.0f / 800.0f ? 0.0f : 1.0f;
}

Label* Text(Engine& e, SceneObject* parent, const std::string& name, const std::string& text, Vec3 pos, Vec2 size,
            Colour color) {
  SceneObject* o = e.CreateObject(name, parent, Space::Ui);
  o->localPosition = pos;
  o->size = size;
  return o->AddComponent<Label>(text, color);
}

Button* UiButton(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos, Vec2 size,
                 const std::string& binding, std::function<void()> action, Vec2 anchor) {
  SceneObject* o = Picture(e, parent, name, picture, pos, size, Space::Ui);
  o->anchor = anchor;
  o->pointerBlocker = true;
  // The button drawn as the way back is the one the back key presses.
  if (picture == "btn_back") o->tag = Engine::kBackButtonTag;
  return o->AddComponent<Button>(binding, std::move(action));
}

SceneObject* AvisoSinDisco(Engine& e, Vec2 esquina) {
  SceneObject* o = e.CreateObject("avisoSinDisco", nullptr, Space::Ui);
  o->anchor = esquina;
  // Moves the notice inwards from its corner: half of 460 by 80 is 230 by 40, which leaves margins
  // of 20 and 12. Zero counts as right or top.
  o->localPosition = {esquina.x < 0 ? 250.0f : -250.0f, esquina.y < 0 ? 52.0f : -52.0f, 0};
  o->size = {460, 80};
  // The leading colons are needed because this function has the same name as the component and
  // would hide it.
  auto* aviso = o->AddComponent<::AvisoSinDisco>();
  SceneObject* panel = Picture(e, o, "avisoSinDisco_panel", "", {0, 0, 0}, {460, 80}, Space::Ui);
  panel->AddComponent<Panel>(Colour{1, 1, 1, 0.92f}, 20);
  Picture(e, panel, "avisoSinDisco_dibujo", "records_paused", {-188, 0, 0}, {72, 72}, Space::Ui);
  Text(e, panel, "avisoSinDisco_1", Texto("sin_disco_1"), {38, 15, 0}, {360, 28});
  Text(e, panel, "avisoSinDisco_2", Texto("sin_disco_2"), {38, -15, 0}, {360, 28});
  // Only the panel is hidden. The component sits on the outer object, which stays active, and gets
  // the panel to show when needed.
  panel->SetActive(false);
  aviso->aviso = panel;
  return o;
}

SoundSource* Sound(Engine& e, SceneObject* parent, const std::string& name, const std::string& clip, float volume) {
  return e.CreateObject(name, parent)->AddComponent<SoundSource>(clip, false, volume);
}

}  // namespace build
