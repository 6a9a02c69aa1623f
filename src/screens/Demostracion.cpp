/*
 * Plays the hand's demonstration as a function of loop time over a list of stops. Start hides the
 * hand and the ghosts, or switches the whole object off when there is nothing to show. The first
 * Update with the scenery in place calls Empezar, which fills the stops through Preparar; from
 * then on Update advances the clock, and Mostrar works out the whole picture from the time and the
 * stops. No position is carried over between frames, so a resize can rebuild the stops midway.
 */
#include "screens/Demostracion.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "board/Casilla.h"
#include "board/AnthillObject.h"
#include "match/Juego.h"
#include "match/Solucionador.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "data/GameSettings.h"
#include "data/LevelTables.h"
#include "state/Parametros.h"

namespace {
// Eases the hand in and out: the slope is 0 at both ends. A quarter of the way in time is 0.0625 *
// 2.5 = 0.16 of the way in distance, and half is half.
float Suave(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// A name that finds no object gives the zero vector, so the stop stays in the list and the order
// of the others holds.
Vec3 Posicion(const std::string& nombre) {
  SceneObject* o = Engine::Get().FindByName(nombre);
  return o ? o->WorldPosition() : Vec3{};
}
void Picture(const ObjRef& o, const std::string& picture) {
  if (auto* img = o ? o->GetComponent<Image>() : nullptr) img->picture = picture;
}
constexpr float kViaje = 0.9f;  // seconds from one stop to the next
constexpr float kPausa = 0.5f;  // seconds the finger rests on each stop
}  // namespace

std::string Demostracion::TipoDelNivel(int nivel) {
  const NivelLayout* L = BuscarNivel(nivel);
  if (!L) return "";
  switch (L->tipo) {
    case TipoDeNivel::flechas: return "hoja";
    case TipoDeNivel::repeticion: return "repeticion";
    case TipoDeNivel::pareja: return "pareja";
    case TipoDeNivel::colores: return "colores";
  }
  return "";
}

void Demostracion::Start() {
  Parametros* p = Parametros::parametros;
  bool vista = p && std::find(p->partida.demostracionesVistas.begin(), p->partida.demostracionesVistas.end(), tipo) !=
                        p->partida.demostracionesVistas.end();
  if (tipo.empty() || vista) {
    gameObject()->SetActive(false);
    return;
  }
  // Nothing shows until the program panel is open: the hand points at the board as it is then.
  for (const ObjRef* o : {&mano, &fantasma1, &fantasma2, &fantasma3})
    if (*o) (*o)->SetActive(false);
}

// The kind is marked as seen at the beginning, so a demonstration cut short by a touch still
// counts. Preparar runs before Mostrar, which draws nothing without stops.
void Demostracion::Empezar() {
  empezada = true;
  if (Parametros* p = Parametros::parametros) p->partida.demostracionesVistas.push_back(tipo);
  // Update compares later counts with this one, so presses made before the hand appeared do not
  // end the demonstration.
  toquesAlEmpezar_ = Engine::Get().PointerPresses();
  Preparar();
  if (mano) mano->SetActive(true);
  Mostrar(GameSettings::Get().movimientoReducido ? InstanteQuieto() : 0);
}

void Demostracion::Terminar() { gameObject()->SetActive(false); }

// With four stops this is 3 * 1.4 + 0.25 = 4.45 seconds: Mostrar then finds stop 3, half way
// through its rest.
float Demostracion::InstanteQuieto() const {
  const float ultima = paradas_.empty() ? 0 : static_cast<float>(paradas_.size() - 1);
  return ultima * (kViaje + kPausa) + kPausa / 2;
}

void Demostracion::Preparar() {
  paradas_.clear();
  Engine& e = Engine::Get();
  const NivelLayout* L = BuscarNivel(nivel);
  if (tipo == "hoja") {
    // From the ant to each leaf, wherever the scenery stands, then to the heap.
    std::vector<Parada> v(4);
    // The objects may be found in any order, as each kind has its fixed place in v. Of two objects
    // of one kind, the one found last counts.
    for (AnthillObject* o : e.FindAll<AnthillObject>()) {
      Vec3 at = o->gameObject()->WorldPosition();
      if (o->tipoObjeto == TipoDeObjeto::blueAnt) v[0] = {at};
      if (o->tipoObjeto == TipoDeObjeto::leaf) v[1] = {at, 1};
      if (o->tipoObjeto == TipoDeObjeto::leaf2) v[2] = {at, 2};
      if (o->tipoObjeto == TipoDeObjeto::leaves) v[3] = {at};
    }
    paradas_.push_back(v[0]);
    if (!L || L->pideHoja) paradas_.push_back(v[1]);
    if (L && L->pideHoja2) paradas_.push_back(v[2]);
    paradas_.push_back(v[3]);
    Picture(fantasma1, "leaf");
    Picture(fantasma2, "leaf2");
  } else {
    // The first blocks of a program that wins the board as it stands.
    std::optional<Programa> programa;
    if (L) {
      TableroLeido t = LeerCasillas(e.FindAll<Casilla>(), L->columnas);
      if (SceneObject* ant = e.FindWithTag("blueAnt"))
        if (auto* a = ant->GetComponent<AnthillObject>()) t.inicio = a->posicionDeCasilla;
      // The search runs only from a cell that was read; otherwise programa stays empty and the
      // fallbacks below choose the blocks.
      if (t.inicio >= 0 && t.inicio < static_cast<int>(t.celdas.size())) programa = BuscarPrograma(t, *L);
    }
    auto flecha = [&](size_t i, TipoDePieza otra) {
      return programa && i < programa->flechas.size() && programa->flechas[i] != TipoDePieza::empty
                 ? programa->flechas[i]
                 : otra;
    };
    // A number the level does not offer gives way to the first one it does. With no program and a
    // palette of 3 and 4, n goes from 0 to 3; with an empty palette it is 2.
    auto numero = [&] {
      int n = programa && !programa->numeros.empty() ? programa->numeros[0] : 0;
      if (L && std::find(L->paletaNumeros.begin(), L->paletaNumeros.end(), n) == L->paletaNumeros.end())
        n = L->paletaNumeros.empty() ? 2 : L->paletaNumeros.front();
      return n < 2 ? 2 : n;
    };
    if (tipo == "repeticion") {
      const std::string a = Nombre(flecha(0, TipoDePieza::derecha)), n = std::to_string(numero());
      // Stops come in pairs: ghost 1 is taken at the arrow and laid in the code slot, then ghost 2
      // goes from the number to its slot.
      paradas_ = {{Posicion("flecha_" + a), 1},
                  {Posicion("casilla_codigo_0"), 0, 1},
                  {Posicion("numero_" + n), 2},
                  {Posicion("casilla_numero_0"), 0, 2}};
      Picture(fantasma1, "arrow_" + a);
      Picture(fantasma2, "num_" + n);
    } else if (tipo == "pareja") {
      // Two arrows, then the number beside the pair repeats both.
      const TipoDePieza primera = flecha(0, TipoDePieza::derecha);
      const std::string a = Nombre(primera), b = Nombre(flecha(1, primera)), n = std::to_string(numero());
      paradas_ = {{Posicion("flecha_" + a), 1},      {Posicion("casilla_codigo_0"), 0, 1},
                  {Posicion("flecha_" + b), 2},      {Posicion("casilla_codigo_1"), 0, 2},
                  {Posicion("numero_" + n), 3},      {Posicion("casilla_numero_0"), 0, 3}};
      Picture(fantasma1, "arrow_" + a);
      Picture(fantasma2, "arrow_" + b);
      Picture(fantasma3, "num_" + n);
    } else if (tipo == "colores") {
      // The colour of the tile the ant stands on, and the arrow a winning rule gives it.
      TipoDeColor color = TipoDeColor::amarillo;
      // The tile is the ant's parent in the scene; without one, or on a tile with no colour,
      // amarillo stands.
      if (SceneObject* ant = e.FindWithTag("blueAnt"); ant && ant->Parent())
        if (auto* c = ant->Parent()->GetComponent<Casilla>(); c && c->tipoColor != TipoDeColor::VACIO)
          color = c->tipoColor;
      TipoDePieza regla = TipoDePieza::derecha;
      if (programa)
        if (auto it = programa->reglas.find(color); it != programa->reglas.end()) regla = it->second;
      const std::string c = Nombre(color), a = Nombre(regla);
      paradas_ = {{Posicion("color_" + c), 1},
                  {Posicion("casilla_numero_0"), 0, 1},
                  {Posicion("flecha_" + a), 2},
                  {Posicion("casilla_codigo_0"), 0, 2}};
      Picture(fantasma1, "colour_" + c);
      Picture(fantasma2, "arrow_" + a);
    }
  }
  // Long enough for every stop, and a breath before the next time round.
  periodo = std::max(periodo, static_cast<float>(paradas_.size()) * (kViaje + kPausa) + 0.4f);
}

void Demostracion::Update(float dt) {
  Juego* juego = Juego::juego;
  if (!empezada) {
    if (juego && !juego->fase1Terminada) return;  // the scenery is still being placed
    Empezar();
    return;
  }
  // The child's first touch or run: the level is theirs.
  if (Engine::Get().PointerPresses() > toquesAlEmpezar_ || (juego && juego->faseEjecucion)) {
    Terminar();
    return;
  }
  tiempo += dt;
  if (GameSettings::Get().movimientoReducido) {
    // A still picture, shown for a moment, then gone.
    if (tiempo >= segundosQuieto) Terminar();
    else Mostrar(InstanteQuieto());
    return;
  }
  // Four stops need 4 * 1.4 + 0.4 = 6.0 seconds, the default period, so two rounds end at 12; six
  // stops raise the period to 8.8 and the end to 17.6.
  if (tiempo >= periodo * static_cast<float>(vueltas)) {
    Terminar();  // shown enough
    return;
  }
  Mostrar(std::fmod(tiempo, periodo));
}

void Demostracion::Mostrar(float t) {
  if (paradas_.empty()) return;
  // The stop the hand is at or leaving, and how far it is on its way to the next.
  const float tramo = kViaje + kPausa;
  // Past the last stop's time i is held at the last index: with four stops, t = 5.8 gives 4, held
  // to 3, and the hand waits there until the loop restarts.
  int i = std::min(static_cast<int>(t / tramo), static_cast<int>(paradas_.size()) - 1);
  float dentro = t - static_cast<float>(i) * tramo;
  Vec3 dedo = paradas_[static_cast<size_t>(i)].donde;
  bool pulsando = dentro < kPausa;
  if (!pulsando && i + 1 < static_cast<int>(paradas_.size()))
    dedo = dedo + (paradas_[static_cast<size_t>(i) + 1].donde - dedo) * Suave((dentro - kPausa) / kViaje);
  if (SceneObject* m = mano.get()) {
    m->SetWorldPosition(dedo + punta);
    float s = pulsando ? 0.88f : 1.0f;
    m->localScale = {s, s, 1};
  }
  // Each ghost: hidden before it is taken, under the finger while carried, left where it is laid.
  for (int g : {1, 2, 3}) {
    SceneObject* o = (g == 1 ? fantasma1 : g == 2 ? fantasma2 : fantasma3).get();
    if (!o) continue;
    // -1 means no such stop. A ghost that is not taken anywhere stays hidden, and one that is
    // taken but not laid, like the leaves, stays with the finger to the end.
    int cogido = -1, dejado = -1;
    for (size_t k = 0; k < paradas_.size(); ++k) {
      if (paradas_[k].coge == g) cogido = static_cast<int>(k);
      if (paradas_[k].deja == g) dejado = static_cast<int>(k);
    }
    bool visto = cogido >= 0 && i >= cogido;
    o->SetActive(visto);
    if (!visto) continue;
    bool puesto = dejado >= 0 && i >= dejado;
    // The sideways offset grows with the ghost's number, 0.12 for the first and 0.24 for the
    // second, so two carried leaves do not share one spot.
    o->SetWorldPosition(puesto ? paradas_[static_cast<size_t>(dejado)].donde : dedo + Vec3{0.12f * g, 0.1f, 0});
  }
}

const FieldTable<Demostracion::Parada>& Demostracion::Parada::Table() {
  static const FieldTable<Parada> table{
      {"donde", &Parada::donde},
      {"coge", &Parada::coge},
      {"deja", &Parada::deja},
  };
  return table;
}

const FieldTable<Demostracion>& Demostracion::Table() {
  static const FieldTable<Demostracion> table{
      {"tipo", &Demostracion::tipo},
      {"nivel", &Demostracion::nivel},
      {"mano", &Demostracion::mano},
      {"fantasma1", &Demostracion::fantasma1},
      {"fantasma2", &Demostracion::fantasma2},
      {"fantasma3", &Demostracion::fantasma3},
      {"tiempo", &Demostracion::tiempo},
      {"periodo", &Demostracion::periodo},
      {"vueltas", &Demostracion::vueltas},
      {"segundosQuieto", &Demostracion::segundosQuieto},
      {"empezada", &Demostracion::empezada},
      {"punta", &Demostracion::punta},
      {"paradas", &Demostracion::paradas_, Parada::Table()},
      {"toquesAlEmpezar", &Demostracion::toquesAlEmpezar_},
  };
  return table;
}
