#include "shop/DisfracesAnt.h"

#include "ant/ControladorAnt.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "state/Parametros.h"

namespace {
// Sets flag `id` of a flag array; an id outside the array changes nothing.
void Poner(std::vector<bool>& flags, int id, bool onOff) {
  if (id >= 0 && id < static_cast<int>(flags.size())) flags[id] = onOff;
}
void Colorear(const ObjRef& look, const Color& c) {
  if (!look) return;
  if (auto* image = look->GetComponent<Image>()) image->color = c;
}
}  // namespace

const std::array<Color, 5>& DisfracesAnt::TablaColores() {
  static const std::array<Color, 5> tabla = {{
      {1, 235.0f / 255.0f, 4.0f / 255.0f, 1},  // yellow
      {0, 1, 1, 1},                            // cyan
      {1, 0, 0, 1},                            // red
      {0, 1, 0, 1},                            // green
      {1, 0, 1, 1},                            // magenta
  }};
  return tabla;
}

const std::array<float, 5>& DisfracesAnt::TablaSizes() {
  static const std::array<float, 5> tabla = {0.5f, 1.5f, 1.2f, 1.5f, 2.0f};
  return tabla;
}

void DisfracesAnt::Start() {
  vectorColores = TablaColores();
  vectorSizes = TablaSizes();
  // In the shop the items are tried on one by one; the shop drives them itself.
  if (Engine::Get().ActiveSceneName() != "escena_tienda") {
    ActivarDisfraces();
    ActivarColores();
    ActivarSizes();
  }
}

void DisfracesAnt::ControlarDisfraces(int id, bool onOff) {
  if (!Parametros::parametros) return;
  Poner(Parametros::parametros->vectorDisfracesAccesoriosActivados, id, onOff);
}

void DisfracesAnt::ControlarColores(int id, bool onOff) {
  if (!Parametros::parametros) return;
  auto& flags = Parametros::parametros->vectorDisfracesColoresActivados;
  flags.assign(flags.size(), false);
  Poner(flags, id, onOff);
}

void DisfracesAnt::ControlarSizes(int id, bool onOff) {
  if (!Parametros::parametros) return;
  auto& flags = Parametros::parametros->vectorDisfracesSizesActivados;
  flags.assign(flags.size(), false);
  Poner(flags, id, onOff);
}

void DisfracesAnt::ActivarDisfraces() {
  if (!Parametros::parametros) return;
  const auto& flags = Parametros::parametros->vectorDisfracesAccesoriosActivados;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i] && i < vectorAccesorios.size() && vectorAccesorios[i]) vectorAccesorios[i]->SetActive(true);
}

void DisfracesAnt::ActivarColores() {
  auto* ant = gameObject()->GetComponent<ControladorAnt>();
  if (!Parametros::parametros || !ant) return;
  const auto& flags = Parametros::parametros->vectorDisfracesColoresActivados;
  for (size_t i = 0; i < flags.size() && i < vectorColores.size(); ++i) {
    if (!flags[i]) continue;
    // All three looks, so the colour stays whichever one is shown.
    Colorear(ant->acc_BA, vectorColores[i]);
    Colorear(ant->acc_sad, vectorColores[i]);
    Colorear(ant->acc_die, vectorColores[i]);
  }
}

void DisfracesAnt::ActivarSizes() {
  SceneObject* self = gameObject();
  escalaBAdefecto = self->localScale.x;
  if (!Parametros::parametros) return;
  const auto& flags = Parametros::parametros->vectorDisfracesSizesActivados;
  for (size_t i = 0; i < flags.size() && i < vectorSizes.size(); ++i) {
    if (!flags[i]) continue;
    float s = escalaBAdefecto * vectorSizes[i];
    self->localScale = {s, s, s};
  }
}

void DisfracesAnt::DesnudarHormiga() {
  for (auto& accesorio : vectorAccesorios)
    if (accesorio) accesorio->SetActive(false);
  if (!Parametros::parametros) return;
  auto& flags = Parametros::parametros->vectorDisfracesAccesoriosActivados;
  flags.assign(flags.size(), false);
}

void DisfracesAnt::Describe(Fields& f) const {
  f.Add("vectorAccesorios", vectorAccesorios);
  JsonWriter& w = f.Writer();
  w.Key("vectorColores");
  w.BeginArray();
  for (const Color& c : vectorColores) {
    w.BeginArray();
    w.Number(c.r);
    w.Number(c.g);
    w.Number(c.b);
    w.Number(c.a);
    w.EndArray();
  }
  w.EndArray();
  w.Key("vectorSizes");
  w.BeginArray();
  for (float s : vectorSizes) w.Number(s);
  w.EndArray();
  f.Add("escalaBAdefecto", escalaBAdefecto);
  f.Add("escalaBA_die_defecto", escalaBA_die_defecto);
  f.Add("escalaBA_sad_defecto", escalaBA_sad_defecto);
}
