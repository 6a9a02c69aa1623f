#include "screens/Juego_tutorial.h"

#include <algorithm>
#include <cmath>

#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "data/GameSettings.h"

namespace {
// Smooth start and stop between 0 and 1.
float Suave(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
Vec3 Entre(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * Suave(t); }
// Where a time falls within [desde, hasta), as 0..1.
float Tramo(float t, float desde, float hasta) { return (t - desde) / (hasta - desde); }
}  // namespace

void Juego_tutorial::Awake() { ajuste.Ajustar(panelEnteroCanvas.get()); }

void Juego_tutorial::Update(float dt) {
  if (GameSettings::Get().movimientoReducido) tiempoDemo = instanteQuieto;
  else tiempoDemo = std::fmod(tiempoDemo + dt, periodoDemo);
  MostrarDemo(tiempoDemo);
}

void Juego_tutorial::Boton_play() { Engine::Get().LoadScene("escena_menu"); }

void Juego_tutorial::MostrarDemo(float t) {
  const Demostracion& d = demo;
  // The hand's fingertip: to the palette, carry an arrow to slot 1, back, carry one to slot 2,
  // press the run button, then rest while the ant walks.
  Vec3 dedo = d.reposo;
  bool pulsando = false;
  if (t < 0.8f) dedo = Entre(d.reposo, d.paleta, Tramo(t, 0, 0.8f));
  else if (t < 1.0f) { dedo = d.paleta; pulsando = true; }
  else if (t < 2.0f) { dedo = Entre(d.paleta, d.ranura1, Tramo(t, 1.0f, 2.0f)); pulsando = true; }
  else if (t < 2.3f) dedo = d.ranura1;
  else if (t < 3.0f) dedo = Entre(d.ranura1, d.paleta, Tramo(t, 2.3f, 3.0f));
  else if (t < 3.2f) { dedo = d.paleta; pulsando = true; }
  else if (t < 4.2f) { dedo = Entre(d.paleta, d.ranura2, Tramo(t, 3.2f, 4.2f)); pulsando = true; }
  else if (t < 4.5f) dedo = d.ranura2;
  else if (t < 5.3f) dedo = Entre(d.ranura2, d.botonRun, Tramo(t, 4.5f, 5.3f));
  else if (t < 5.6f) { dedo = d.botonRun; pulsando = true; }
  else dedo = Entre(d.botonRun, d.reposo, Tramo(t, 5.6f, 6.4f));
  if (SceneObject* m = d.mano.get()) {
    m->localPosition = dedo + d.punta;
    float s = pulsando ? 0.88f : 1.0f;
    m->localScale = {s, s, 1};
  }

  // The arrows: shown from the moment they are picked up, carried under the finger, then left in
  // their slots until the loop starts again.
  if (SceneObject* f = d.flecha1.get()) {
    f->SetActive(t >= 0.8f);
    f->localPosition = t < 2.0f ? Entre(d.paleta, d.ranura1, Tramo(t, 1.0f, 2.0f)) : d.ranura1;
  }
  if (SceneObject* f = d.flecha2.get()) {
    f->SetActive(t >= 3.0f);
    f->localPosition = t < 4.2f ? Entre(d.paleta, d.ranura2, Tramo(t, 3.2f, 4.2f)) : d.ranura2;
  }

  // The ant walks one tile a second once the run button is pressed, then jumps for joy.
  if (SceneObject* h = d.hormiga.get()) {
    float paso = std::clamp((t - 5.6f) / 2.0f, 0.0f, 1.0f);
    Vec3 p = d.casillaInicio + (d.casillaMeta - d.casillaInicio) * paso;
    bool andando = paso > 0 && paso < 1;
    if (paso >= 1 && t < 9.2f) p.y += 40 * std::fabs(std::sin((t - 7.6f) * 6.0f));
    h->localPosition = p;
    if (auto* img = h->GetComponent<Image>())
      img->picture = andando && std::fmod(t, 0.3f) >= 0.15f ? "ant_side_2" : "ant_side_1";
  }

  if (SceneObject* b = d.botonPlay.get()) {
    float s = 1.0f + 0.06f * std::sin(t * 3.0f);
    b->localScale = {s, s, 1};
  }
}

const FieldTable<Juego_tutorial::Demostracion>& Juego_tutorial::Demostracion::Table() {
  static const FieldTable<Demostracion> table{
      {"mano", &Demostracion::mano},
      {"flecha1", &Demostracion::flecha1},
      {"flecha2", &Demostracion::flecha2},
      {"hormiga", &Demostracion::hormiga},
      {"botonPlay", &Demostracion::botonPlay},
      {"paleta", &Demostracion::paleta},
      {"ranura1", &Demostracion::ranura1},
      {"ranura2", &Demostracion::ranura2},
      {"botonRun", &Demostracion::botonRun},
      {"reposo", &Demostracion::reposo},
      {"casillaInicio", &Demostracion::casillaInicio},
      {"casillaMeta", &Demostracion::casillaMeta},
      {"punta", &Demostracion::punta},
  };
  return table;
}

const FieldTable<Juego_tutorial>& Juego_tutorial::Table() {
  static const FieldTable<Juego_tutorial> table{
      {"panelEnteroCanvas", &Juego_tutorial::panelEnteroCanvas},
      {&Juego_tutorial::ajuste, AjusteDePantalla::Table()},
      {&Juego_tutorial::demo, Demostracion::Table()},
      {"tiempoDemo", &Juego_tutorial::tiempoDemo},
  };
  return table;
}
