/*
 * Runs the shop: a tap tries an item on the display ant, and an item not yet owned then leads to a
 * confirmation that either pays for it or takes it off. TocarItem stores the kind and id that
 * ConfirmaCompra later acts on, so the two must come in that order. Ownership lives in the
 * roster's grids, one row per item and one column per player, while a hidden price label marks an
 * owned item on the shelf. Clothes go on through DisfracesAnt, and its flags are written only for
 * owned items, so a mere trial does not outlast the visit.
 */
#include "shop/Juego_tienda.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/Engine.h"
#include "shop/Catalogo.h"
#include "shop/DisfracesAnt.h"
#include "state/Parametros.h"
#include "research/Eventos.h"
#include "data/GameSettings.h"
#include "data/SoundClips.h"

namespace {
// Shown when a colour is taken off and when a colour id is not in the catalogue.
const Colour kBlanco = Colour::White();

void Mostrar(const ObjRef& o, bool shown) {
  if (o) o->SetActive(shown);
}

// Entry [id][slot] of an ownership grid, 0 outside it.
int Celda(const std::vector<std::vector<int32_t>>& grid, int id, int slot) {
  // The row is checked before its slot, because each row has its own length.
  if (id < 0 || id >= static_cast<int>(grid.size())) return 0;
  const auto& fila = grid[static_cast<size_t>(id)];
  if (slot < 0 || slot >= static_cast<int>(fila.size())) return 0;
  return fila[static_cast<size_t>(slot)];
}
}  // namespace

// ------------------------------------------------------------------ opening

void Juego_tienda::Start() {
  if (Parametros* p = Parametros::parametros) {
    intScore1 = p->partida.intScore1;
    intScore2 = p->PuntosJugadorActual();
    if (score1name) score1name->text = p->partida.user1ID;
    if (score2name) score2name->text = p->partida.user2ID;
    // The player's column in the ownership grids; it must be set before the ComprobarComprados
    // calls below, which look up purchases in it.
    usuario = p->roster.jugadorActual;
  }
  MostrarScores();
  ComprobarComprados("accesorio");
  ComprobarComprados("colours");
  ComprobarComprados("size");
  // Taken before MostrarLoPuesto resizes the ant, so it stays the unscaled base for every size
  // tried later.
  if (prefabBA) escalaABdefecto = prefabBA->localScale.x;
  // What the child is wearing stays on: a visit to the shop takes nothing off.
  MostrarLoPuesto();
  Mostrar(faltanPuntos, false);
  Mostrar(panelAccesorios, true);
  Mostrar(panelSize, false);
  Mostrar(panelColour, false);
}

void Juego_tienda::ComprobarComprados(const std::string& tipo) {
  // The opening names the colour kind "colours".
  std::string kind;
  if (tipo == "accesorio" || tipo == "size") kind = tipo;
  else if (tipo == "colours") kind = "colour";
  else return;
  // Each item this player owns gets its tick now, which also hides its price label. Without a
  // chosen roster player nothing counts as owned and all the prices stay.
  const auto* grid = GridDe(kind);
  if (!grid) return;
  for (int i = 0; i < static_cast<int>(grid->size()); ++i)
    if (Comprado(kind, i)) PonerTick(PrecioItem(kind, i));
}

// ------------------------------------------------------------------ taps on items

void Juego_tienda::BotonItemAccesorio(int id) { TocarItem("accesorio", id); }
void Juego_tienda::BotonItemColour(int id) { TocarItem("colour", id); }
void Juego_tienda::BotonItemSize(int id) { TocarItem("size", id); }

void Juego_tienda::TocarItem(const std::string& tipo, int id) {
  if (schipBoton) schipBoton->Play();
  // Remembered for ConfirmaCompra, which receives only the answer and not the item.
  idItem = id;
  tipoItem = tipo;
  Label* precio = PrecioItem(tipo, id);
  if (score2) score2->colour = ColorPuntos();
  if (!precio) return;  // not for sale here
  // An earlier refusal may have left the score and this price in the colour for missing points, so
  // both are reset before the new check.
  precio->colour = ColorPrecio();

  // PonerTick hides the label of an owned item, so a hidden label means there is nothing left to
  // pay.
  bool comprado = !precio->gameObject()->ActiveSelf();
  // Without a roster player nothing can be bought: items are only tried on, and stay on until
  // the next tap changes them.
  if (comprado || !HayJugadorDelRoster()) {
    if (tipo == "accesorio") {
      // An accessory toggles with each tap, going by what the ant shows now. A colour or size is
      // simply put on, replacing the one before it.
      SceneObject* acc = DetectaAccesorio(id);
      ActivarDesactivarItem(tipo, id, !(acc && acc->ActiveSelf()));
    } else {
      ActivarDesactivarItem(tipo, id, true);
    }
    return;
  }

  // The price comes from the label's text, here and again when paying, so the child is charged
  // what the shelf shows. Exactly enough is enough: 20 points buy an item at 20, and 19 are
  // refused.
  int valor = Parametros::ConvertirAInt(precio->text);
  if (Puntos() < valor) {
    if (score2) score2->colour = ColorSinPuntos();
    precio->colour = ColorSinPuntos();
    FaltanPuntos();
    return;
  }
  // The item is tried on while the question is open. It is not owned yet, so no costume flag is
  // written and a "no" only has to undo the look.
  ActivarDesactivarItem(tipo, id, true);
  // With the shelf and tab buttons locked, a tap on them cannot change idItem and tipoItem before
  // the answer comes.
  ActivarDesactivarBotones(false);
  Mostrar(siNoComprar, true);
  if (SoundSource* v = voz.get()) {
    v->clip = ClipDeVoz("precio", GameSettings::Get().idioma);
    v->Play();
  }
}

void Juego_tienda::FaltanPuntos() {
  if (SoundSource* s = sfaltanPuntos.get()) s->Play();
  else if (schipBoton) schipBoton->Play();
  Mostrar(faltanPuntos, true);
  // Starts the display time over, so a second refusal while the bubble is up keeps it for the full
  // time again.
  faltanDesde_ = 0;
}

void Juego_tienda::Update(float dt) {
  SceneObject* burbuja = faltanPuntos.get();
  // A negative time means no bubble is being timed.
  if (!burbuja || faltanDesde_ < 0) return;
  faltanDesde_ += dt;
  if (faltanDesde_ >= kSegundosFaltan) {
    burbuja->SetActive(false);
    faltanDesde_ = -1;
    return;
  }
  // It pops up with a little overshoot and sways gently; with reduced motion it simply shows.
  float s = 1;
  if (!GameSettings::Get().movimientoReducido) {
    // Growth lasts 0.3 s: the scale is 0.5 at the start, about 0.87 after 0.15 s, and 1 from the
    // end of the growth on.
    const float t = std::min(faltanDesde_ / 0.3f, 1.0f);
    s = 0.5f + 0.5f * t + 0.12f * std::sin(t * 3.14159f);
  }
  burbuja->localScale = {s, s, 1};
}

void Juego_tienda::MostrarLoPuesto() {
  // Only shows what the flags already say and writes none. DisfracesAnt leaves the ant undressed
  // in the shop scene, so this is what dresses it on opening.
  DisfracesAnt* d = Disfraces();
  Parametros* p = Parametros::parametros;
  if (!d || !p) return;
  for (int id = 0; id < static_cast<int>(p->vectorDisfracesAccesoriosActivados.size()); ++id)
    if (p->vectorDisfracesAccesoriosActivados[static_cast<size_t>(id)]) d->MostrarAccesorio(id, true);
  for (int id = 0; id < static_cast<int>(p->vectorDisfracesColoresActivados.size()); ++id)
    if (p->vectorDisfracesColoresActivados[static_cast<size_t>(id)]) d->MostrarColor(DetectaColour(id));
  for (int id = 0; id < static_cast<int>(p->vectorDisfracesSizesActivados.size()); ++id)
    if (p->vectorDisfracesSizesActivados[static_cast<size_t>(id)])
      d->MostrarTamano(escalaABdefecto, std::optional<float>(DetectaSize(id)));
}

// ------------------------------------------------------------------ buying

void Juego_tienda::ConfirmaCompra(const std::string& confirma) {
  // A purchase is only made from the confirmation panel, for a chosen roster player.
  bool confirmando = siNoComprar && siNoComprar->ActiveSelf();
  Parametros* p = Parametros::parametros;
  // Looked up again from the remembered kind and id; without a label there is no price, and the
  // answer counts as a refusal.
  Label* precio = PrecioItem(tipoItem, idItem);
  if (confirma == "si" && confirmando && p && HayJugadorDelRoster() && precio) {
    Eventos::Compra(tipoItem, idItem, Parametros::ConvertirAInt(precio->text));
    // Points and ownership change together and reach the file in one save, so a stop between
    // them can never leave the points paid and the item not owned.
    p->SetPuntosJugadorActual(Puntos() - Parametros::ConvertirAInt(precio->text));
    intScore2 = p->PuntosJugadorActual();
    MostrarScores();
    // Hides the label but leaves its text, which is still read below for the class record.
    PonerTick(precio);
    // The grid belongs to the roster, so setting the cell to 1 is what makes Comprado true from
    // here on. An item or player outside the grid leaves it unchanged.
    auto* grid = GridDe(tipoItem);
    if (grid && idItem >= 0 && idItem < static_cast<int>(grid->size())) {
      auto& fila = (*grid)[static_cast<size_t>(idItem)];
      if (usuario >= 0 && usuario < static_cast<int>(fila.size())) fila[static_cast<size_t>(usuario)] = 1;
    }
    // The ant already wears the item from the tap; only the flag is missing, and setting it keeps
    // the item on in later scenes.
    if (DisfracesAnt* d = Disfraces()) {
      if (tipoItem == "accesorio") d->ControlarDisfraces(idItem, true);
      else if (tipoItem == "colour") d->ControlarColores(idItem, true);
      else if (tipoItem == "size") d->ControlarSizes(idItem, true);
    }
    p->CompraEnClase(tipoItem, idItem, Parametros::ConvertirAInt(precio->text));
    p->roster.SaveGamePrefs();
  } else {
    // Any answer other than a valid "si" takes the item off: an accessory is hidden, a colour goes
    // back to white and a size to the scale at opening.
    ActivarDesactivarItem(tipoItem, idItem, false);
  }
  Mostrar(siNoComprar, false);
  ActivarDesactivarBotones(true);
}

void Juego_tienda::PonerTick(Label* precio) {
  if (!precio) return;
  SceneObject* etiqueta = precio->gameObject();
  // Without a tick template the label is still hidden below, so the item counts as bought all the
  // same.
  if (tickComprado) {
    SceneObject* tick = Engine::Get().Instantiate(tickComprado.get(), etiqueta->WorldPosition());
    tick->name = tickComprado->name + "_" + etiqueta->name;
    // The tick joins the label's parent, so it shows and hides together with that shelf. The local
    // scale is copied after this step, when both share the same parent.
    if (etiqueta->Parent()) tick->SetParent(etiqueta->Parent(), true);
    tick->localScale = etiqueta->localScale;
    tick->SetActive(true);
  }
  etiqueta->SetActive(false);
}

// ------------------------------------------------------------------ the display ant

void Juego_tienda::ActivarDesactivarItem(const std::string& tipo, int id, bool onOff) {
  // The look changes for any item, the flag only for an owned one. That is how an owned accessory
  // can be taken off for good, while a trial leaves no trace in the shared state.
  DisfracesAnt* d = Disfraces();
  if (tipo == "accesorio") {
    if (d) d->MostrarAccesorio(id, onOff);
    if (d && Comprado(tipo, id)) d->ControlarDisfraces(id, onOff);
  } else if (tipo == "colour") {
    if (d) d->MostrarColor(onOff ? DetectaColour(id) : kBlanco);
    colorPuesto = onOff;
    if (d && Comprado(tipo, id)) d->ControlarColores(id, onOff);
  } else if (tipo == "size") {
    // Sizes always start from the scale at opening and do not build on each other: with base 1,
    // going from factor 2 to factor 0.5 gives 0.5, not 1.
    if (d) d->MostrarTamano(escalaABdefecto, onOff ? std::optional<float>(DetectaSize(id)) : std::nullopt);
    sizePuesto = onOff;
    if (d && Comprado(tipo, id)) d->ControlarSizes(id, onOff);
  }
}

SceneObject* Juego_tienda::DetectaAccesorio(int id) const {
  DisfracesAnt* d = Disfraces();
  return d ? d->Accesorio(id) : nullptr;
}

Colour Juego_tienda::DetectaColour(int id) {
  const Articulo* a = catalogo::Buscar(TipoArticulo::colour, id);
  return a ? a->color : kBlanco;
}

float Juego_tienda::DetectaSize(int id) {
  // An unknown id gives factor 1, which leaves the size as it was at opening.
  const Articulo* a = catalogo::Buscar(TipoArticulo::size, id);
  return a ? a->factor : 1.0f;
}

const FieldTable<Juego_tienda>& Juego_tienda::CamposAccesorios() {
  // Kept as a table of its own and inserted as one entry in Table().
  static const FieldTable<Juego_tienda> campos{
      {"pijama", &Juego_tienda::pijama},         {"pijamaRayas", &Juego_tienda::pijamaRayas},
      {"calcetines", &Juego_tienda::calcetines}, {"diadema", &Juego_tienda::diadema},
      {"pajarita", &Juego_tienda::pajarita},
  };
  return campos;
}

// ------------------------------------------------------------------ panels and buttons

void Juego_tienda::SeleccionTipoItem(int tipo) {
  // Checked before the panels are hidden, so an unknown number leaves the open shelf in place. 0
  // is colours, 1 sizes and 2 accessories.
  if (tipo < 0 || tipo > 2) return;
  DesactivarPaneles();
  if (tipo == 0) {
    Mostrar(panelColour, true);
    Mostrar(precios3Ultimos, true);
  } else if (tipo == 1) {
    Mostrar(panelSize, true);
    // The size shelf is the one shown without this group, so both other branches have to bring it
    // back.
    Mostrar(precios3Ultimos, false);
  } else {
    Mostrar(panelAccesorios, true);
    Mostrar(precios3Ultimos, true);
  }
}

void Juego_tienda::DesactivarPaneles() {
  Mostrar(panelAccesorios, false);
  Mostrar(panelSize, false);
  Mostrar(panelColour, false);
}

void Juego_tienda::ActivarDesactivarBotones(bool onOff) {
  for (const ObjRef* grupo : {&botonesTipos, &panelAccesorios, &panelColour, &panelSize}) {
    if (!*grupo) continue;
    // Only direct children are reached; a button nested deeper keeps its state.
    for (const auto& hijo : (*grupo)->Children())
      if (auto* boton = hijo->GetComponent<Button>()) boton->interactable = onOff;
  }
}

void Juego_tienda::BotonBackMenu() {
  if (schipBoton) schipBoton->Play();
  Engine::Get().LoadScene("escena_menu");
}

// ------------------------------------------------------------------ helpers

int Juego_tienda::Puntos() {
  // The shared state holds the real total and intScore2 is a copy for display, refreshed on each
  // call. Without the shared state the last copy is used.
  if (Parametros::parametros) intScore2 = Parametros::parametros->PuntosJugadorActual();
  return intScore2;
}

void Juego_tienda::MostrarScores() {
  if (score1) score1->text = std::to_string(intScore1);
  if (score2) score2->text = std::to_string(intScore2);
}

std::vector<Ref<Label>>* Juego_tienda::PreciosDe(const std::string& tipo) {
  if (tipo == "accesorio") return &vectorPreciosAccesories;
  if (tipo == "colour") return &vectorPreciosColours;
  if (tipo == "size") return &vectorPreciosSizes;
  // Unknown kinds give null, including the plural "colours", which ComprobarComprados turns into
  // "colour" first.
  return nullptr;
}

std::vector<std::vector<int32_t>>* Juego_tienda::GridDe(const std::string& tipo) const {
  Parametros* p = Parametros::parametros;
  // Points into the roster itself and not to a copy, so a write through it changes the player's
  // purchases.
  return p ? p->roster.GridDe(tipo) : nullptr;
}

Label* Juego_tienda::PrecioItem(const std::string& tipo, int id) {
  auto* precios = PreciosDe(tipo);
  // The list is indexed by item id, not by place on the shelf. Callers must expect null, for an
  // unknown kind, an id out of range or an entry with no label.
  if (!precios || id < 0 || id >= static_cast<int>(precios->size())) return nullptr;
  return (*precios)[static_cast<size_t>(id)].get();
}

bool Juego_tienda::Comprado(const std::string& tipo, int id) const {
  const auto* grid = GridDe(tipo);
  // The chosen-player test matters because usuario holds a column number even when nobody was
  // picked, and that column could belong to another child.
  return grid && HayJugadorDelRoster() && Celda(*grid, id, usuario) == 1;
}

bool Juego_tienda::HayJugadorDelRoster() const {
  return Parametros::parametros && Parametros::parametros->roster.jugadorElegido;
}

DisfracesAnt* Juego_tienda::Disfraces() const { return prefabBA ? prefabBA->GetComponent<DisfracesAnt>() : nullptr; }

// ------------------------------------------------------------------ the state dump

const FieldTable<Juego_tienda>& Juego_tienda::Table() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const FieldTable<Juego_tienda> table{
      {"voz", &Juego_tienda::voz},
      {"schipBoton", &Juego_tienda::schipBoton},
      {"score1", &Juego_tienda::score1},
      {"score2", &Juego_tienda::score2},
      {"score1name", &Juego_tienda::score1name},
      {"score2name", &Juego_tienda::score2name},
      {"intScore1", &Juego_tienda::intScore1},
      {"intScore2", &Juego_tienda::intScore2},
      {"siNoComprar", &Juego_tienda::siNoComprar},
      {"tickComprado", &Juego_tienda::tickComprado},
      {"vectorPreciosAccesories", &Juego_tienda::vectorPreciosAccesories},
      {"vectorPreciosColours", &Juego_tienda::vectorPreciosColours},
      {"vectorPreciosSizes", &Juego_tienda::vectorPreciosSizes},
      {"idItem", &Juego_tienda::idItem},
      {"tipoItem", &Juego_tienda::tipoItem},
      {"prefabBA", &Juego_tienda::prefabBA},
      {"botonesTipos", &Juego_tienda::botonesTipos},
      {"panelAccesorios", &Juego_tienda::panelAccesorios},
      {"panelSize", &Juego_tienda::panelSize},
      {"panelColour", &Juego_tienda::panelColour},
      {"colorPuesto", &Juego_tienda::colorPuesto},
      {"sizePuesto", &Juego_tienda::sizePuesto},
      {"vectorEscalasDefecto", &Juego_tienda::vectorEscalasDefecto},
      {"escalaABdefecto", &Juego_tienda::escalaABdefecto},
      {"BA", &Juego_tienda::BA},
      CamposAccesorios(),
      {"precios3Ultimos", &Juego_tienda::precios3Ultimos},
      {"usuario", &Juego_tienda::usuario},
      {"defectosObtenidos", &Juego_tienda::defectosObtenidos},
      {"faltanPuntos", &Juego_tienda::faltanPuntos},
      {"sfaltanPuntos", &Juego_tienda::sfaltanPuntos},
      {"faltanDesde", &Juego_tienda::faltanDesde_},
  };
  return table;
}
