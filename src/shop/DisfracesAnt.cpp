/*
 * Turns the costume flags in the shared state into what the ant wears. The Controlar methods only
 * write flags, the Activar methods read them and show the result, and the Mostrar methods change
 * the ant without touching a flag. Start fills the colour and size tables from the catalogue
 * first, because ActivarColores and ActivarSizes look their values up there by id.
 */
#include "shop/DisfracesAnt.h"

#include "ant/AntLook.h"
#include "ant/ControladorAnt.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "shop/Catalogo.h"
#include "state/Parametros.h"

namespace {
// Sets flag `id` of a flag array; an id outside the array changes nothing.
void Poner(std::vector<bool>& flags, int id, bool onOff) {
  if (id >= 0 && id < static_cast<int>(flags.size())) flags[id] = onOff;
}
}  // namespace

void DisfracesAnt::Start() {
  // The tables are indexed by id, while the catalogue lists sizes in shelf order (0, 2, 1, 4, 3),
  // so each value is placed by its id. Ids without a row keep white or 1.
  vectorColores.assign(static_cast<size_t>(catalogo::Cuantos(TipoArticulo::colour)), Colour::White());
  vectorSizes.assign(static_cast<size_t>(catalogo::Cuantos(TipoArticulo::size)), 1.0f);
  for (const Articulo* a : catalogo::DelTipo(TipoArticulo::colour)) vectorColores[static_cast<size_t>(a->id)] = a->color;
  for (const Articulo* a : catalogo::DelTipo(TipoArticulo::size)) vectorSizes[static_cast<size_t>(a->id)] = a->factor;
  // In the shop the items are tried on one by one; the shop drives them itself.
  if (Engine::Get().ActiveSceneName() != "escena_tienda") {
    ActivarDisfraces();
    ActivarColores();
    ActivarSizes();
  }
}

void DisfracesAnt::ControlarDisfraces(int id, bool onOff) {
  if (!Parametros::parametros) return;
  // Accessories can be worn together, so the other flags stay as they are.
  Poner(Parametros::parametros->vectorDisfracesAccesoriosActivados, id, onOff);
}

void DisfracesAnt::ControlarColores(int id, bool onOff) {
  if (!Parametros::parametros) return;
  auto& flags = Parametros::parametros->vectorDisfracesColoresActivados;
  // One colour at a time: all flags are cleared before the chosen one is set. Switching off, or an
  // id outside the array, leaves no colour chosen.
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
  // Only switches accessories on; one already showing whose flag is off is not hidden here.
  const auto& flags = Parametros::parametros->vectorDisfracesAccesoriosActivados;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) MostrarAccesorio(static_cast<int>(i), true);
}

void DisfracesAnt::ActivarColores() {
  // The colour goes on the controller's looks; an ant without them keeps its colours.
  if (!Parametros::parametros || !gameObject()->GetComponent<ControladorAnt>()) return;
  const auto& flags = Parametros::parametros->vectorDisfracesColoresActivados;
  for (size_t i = 0; i < flags.size() && i < vectorColores.size(); ++i)
    if (flags[i]) MostrarColor(vectorColores[i]);
}

void DisfracesAnt::ActivarSizes() {
  // Must be read before a size is shown, since every factor multiplies this base. With base 1 and
  // factor 1.2 the ant stands at 1.2; taking that as the base would give 1.44.
  escalaBAdefecto = gameObject()->localScale.x;
  if (!Parametros::parametros) return;
  const auto& flags = Parametros::parametros->vectorDisfracesSizesActivados;
  for (size_t i = 0; i < flags.size() && i < vectorSizes.size(); ++i)
    if (flags[i]) MostrarTamano(escalaBAdefecto, vectorSizes[i]);
}

// Takes off accessories and clears their flags; colour and size stay. The hiding also works
// without the shared state.
void DisfracesAnt::DesnudarHormiga() {
  for (size_t i = 0; i < vectorAccesorios.size(); ++i) MostrarAccesorio(static_cast<int>(i), false);
  if (!Parametros::parametros) return;
  auto& flags = Parametros::parametros->vectorDisfracesAccesoriosActivados;
  flags.assign(flags.size(), false);
}

SceneObject* DisfracesAnt::Accesorio(int id) const {
  if (id < 0 || id >= static_cast<int>(vectorAccesorios.size())) return nullptr;
  return vectorAccesorios[static_cast<size_t>(id)].get();
}

void DisfracesAnt::MostrarAccesorio(int id, bool onOff) {
  if (SceneObject* a = Accesorio(id)) a->SetActive(onOff);
}

void DisfracesAnt::MostrarColor(const Colour& color) {
  if (auto* look = gameObject()->GetComponent<AntLook>()) look->PaintBody(color);
}

void DisfracesAnt::MostrarTamano(float escala, std::optional<float> factor) {
  // With escala 0.8 and factor 1.5 all three axes become 1.2; without a factor the scale is 0.8,
  // 0.8, 1.
  float s = escala * factor.value_or(1.0f);
  gameObject()->localScale = factor ? Vec3{s, s, s} : Vec3{escala, escala, 1};
}

const FieldTable<DisfracesAnt>& DisfracesAnt::Table() {
  static const FieldTable<DisfracesAnt> table{
      {"vectorAccesorios", &DisfracesAnt::vectorAccesorios},
      {"vectorColores", &DisfracesAnt::vectorColores},
      {"vectorSizes", &DisfracesAnt::vectorSizes},
      {"escalaBAdefecto", &DisfracesAnt::escalaBAdefecto},
      {"escalaBA_die_defecto", &DisfracesAnt::escalaBA_die_defecto},
      {"escalaBA_sad_defecto", &DisfracesAnt::escalaBA_sad_defecto},
  };
  return table;
}
