/*
 * Plays a looping hand demonstration over the level's own objects. Start decides whether this kind
 * still has to be shown, and Preparar turns it into a list of stops, each with a point and a ghost
 * to take or lay. Update then advances the clock and passes the time within the loop to Mostrar.
 * Mostrar works out the hand and both ghosts from that time and the stops alone, so a new loop
 * needs no reset. Preparar has to run before Mostrar, which does nothing without stops.
 */
#include "screens/Demostracion.h"

#include <algorithm>
#include <cmath>

#include "board/Casilla.h"
#include "board/AnthillObject.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "scenes/Common.h"
#include "scenes/LevelTables.h"
#include "state/Parametros.h"

namespace {
// Eases in and out: the speed is zero at both ends, and 0.25 gives about 0.16 while 0.5 stays 0.5.
// Clamping keeps the hand from running past a stop.
float Suave(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// A name that is not found gives the world origin, so a renamed scene object sends the hand there
// without any error.
Vec3 Posicion(const std::string& nombre) {
  SceneObject* o = Engine::Get().FindByName(nombre);
  return o ? o->WorldPosition() : Vec3{};
}
void Picture(const ObjRef& o, const std::string& picture) {
  if (auto* img = o ? o->GetComponent<Image>() : nullptr) img->picture = picture;
}
// A stop takes 0.5 + 0.9 = 1.4 seconds, so the fourth begins at 4.2. That must stay below both
// instanteQuieto (4.4) and the 6-second period, or the last piece would not be seen laid.
constexpr float kViaje = 0.9f;  // seconds from one stop to the next
constexpr float kPausa = 0.5f;  // seconds the finger rests on each stop
}  // namespace

std::string Demostracion::TipoDelNivel(int nivel) {
  const NivelLayout* L = BuscarNivel(nivel);
  if (!L) return "";
  switch (L->tipo) {
    // An arrow level needs a demonstration only when it asks for a leaf; plain arrow levels get
    // none.
    case TipoDeNivel::flechas: return L->pideHoja ? "hoja" : "";
    case TipoDeNivel::repeticion:
    case TipoDeNivel::pareja: return "repeticion";
    case TipoDeNivel::colores: return "colores";
  }
  return "";
}

void Demostracion::Start() {
  Parametros* p = Parametros::parametros;
  bool vista = p && std::find(p->demostracionesVistas.begin(), p->demostracionesVistas.end(), tipo) !=
                        p->demostracionesVistas.end();
  if (tipo.empty() || vista) {
    gameObject()->SetActive(false);
    return;
  }
  // Recorded before it plays, so a demonstration cut short still counts as seen.
  if (p) p->demostracionesVistas.push_back(tipo);
  Preparar();
  Mostrar(0);
}

void Demostracion::Preparar() {
  paradas_.clear();
  Engine& e = Engine::Get();
  if (tipo == "hoja") {
    // From the ant to each leaf, wherever the scenery stands, then to the heap.
    std::vector<Parada> v(4);
    // Index 0 is the ant, 1 and 2 the leaves, 3 the heap. If several objects share a type, the
    // last one found wins.
    for (AnthillObject* o : e.FindAll<AnthillObject>()) {
      Vec3 at = o->gameObject()->WorldPosition();
      if (o->tipoObjeto == TipoDeObjeto::blueAnt) v[0] = {at};
      if (o->tipoObjeto == TipoDeObjeto::leaf) v[1] = {at, 1};
      if (o->tipoObjeto == TipoDeObjeto::leaf2) v[2] = {at, 2};
      if (o->tipoObjeto == TipoDeObjeto::leaves) v[3] = {at};
    }
    const NivelLayout* L = BuscarNivel(Parametros::parametros ? Parametros::parametros->nivel : 0);
    paradas_.push_back(v[0]);
    if (!L || L->pideHoja) paradas_.push_back(v[1]);
    if (L && L->pideHoja2) paradas_.push_back(v[2]);
    paradas_.push_back(v[3]);
    // No stop on this route lays anything down, so a leaf once taken stays with the hand up to the
    // heap.
    Picture(fantasma1, "leaf");
    Picture(fantasma2, "leaf2");
    return;
  }
  if (tipo == "repeticion") {
    paradas_ = {{Posicion("flecha_derecha"), 1},
                {Posicion("casilla_codigo_0"), 0, 1},
                {Posicion("numero_2"), 2},
                {Posicion("casilla_numero_0"), 0, 2}};
    Picture(fantasma1, "arrow_derecha");
    Picture(fantasma2, "num_2");
    return;
  }
  if (tipo == "colores") {
    // The colour of the tile the ant stands on, so the rule would move it.
    std::string color = "amarillo";
    if (SceneObject* ant = e.FindWithTag("blueAnt"); ant && ant->Parent())
      if (auto* c = ant->Parent()->GetComponent<Casilla>(); c && c->tipoColor != TipoDeColor::VACIO)
        color = Nombre(c->tipoColor);
    paradas_ = {{Posicion("color_" + color), 1},
                {Posicion("casilla_numero_0"), 0, 1},
                {Posicion("flecha_derecha"), 2},
                {Posicion("casilla_codigo_0"), 0, 2}};
    Picture(fantasma1, "colour_" + color);
    Picture(fantasma2, "arrow_derecha");
  }
}

void Demostracion::Update(float dt) {
  if (GameSettings::Get().movimientoReducido) {
    // The clock does not advance here, so the still picture is not timed out while reduced motion
    // is on.
    Mostrar(instanteQuieto);
    return;
  }
  tiempo += dt;
  if (tiempo >= periodo * static_cast<float>(vueltas)) {
    gameObject()->SetActive(false);  // shown enough: the level is the child's
    return;
  }
  Mostrar(std::fmod(tiempo, periodo));
}

void Demostracion::Mostrar(float t) {
  if (paradas_.empty()) return;
  // The stop the hand is at or leaving, and how far it is on its way to the next.
  const float tramo = kViaje + kPausa;
  // Time left after the last stop stays on that stop: at t = 5.8 the division gives 4, which is
  // cut to 3, and the finger waits there until the loop restarts.
  int i = std::min(static_cast<int>(t / tramo), static_cast<int>(paradas_.size()) - 1);
  float dentro = t - static_cast<float>(i) * tramo;
  Vec3 dedo = paradas_[static_cast<size_t>(i)].donde;
  bool pulsando = dentro < kPausa;
  if (!pulsando && i + 1 < static_cast<int>(paradas_.size()))
    dedo = dedo + (paradas_[static_cast<size_t>(i) + 1].donde - dedo) * Suave((dentro - kPausa) / kViaje);
  if (SceneObject* m = mano.get()) {
    m->SetWorldPosition(dedo + punta);
    // The hand shrinks a little while it rests on a stop, which reads as a press.
    float s = pulsando ? 0.88f : 1.0f;
    m->localScale = {s, s, 1};
  }
  // Each ghost: hidden before it is taken, under the finger while carried, left where it is laid.
  for (int g : {1, 2}) {
    SceneObject* o = (g == 1 ? fantasma1 : fantasma2).get();
    if (!o) continue;
    int cogido = -1, dejado = -1;
    for (size_t k = 0; k < paradas_.size(); ++k) {
      if (paradas_[k].coge == g) cogido = static_cast<int>(k);
      if (paradas_[k].deja == g) dejado = static_cast<int>(k);
    }
    bool visto = cogido >= 0 && i >= cogido;
    o->SetActive(visto);
    if (!visto) continue;
    bool puesto = dejado >= 0 && i >= dejado;
    // The offset grows with the ghost's number, 0.12 and 0.24 to the right, so two carried pieces
    // do not cover each other exactly.
    o->SetWorldPosition(puesto ? paradas_[static_cast<size_t>(dejado)].donde : dedo + Vec3{0.12f * g, 0.1f, 0});
  }
}

void Demostracion::Describe(Fields& f) const {
  f.Add("tipo", tipo);
  f.Add("mano", mano);
  f.Add("fantasma1", fantasma1);
  f.Add("fantasma2", fantasma2);
  f.Add("tiempo", tiempo);
  f.Add("periodo", periodo);
  f.Add("vueltas", vueltas);
}
