#include "ant/ControladorAnt.h"

#include <cmath>

#include "board/AnthillObject.h"
#include "board/Casilla.h"
#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/ProgramaEnCasillas.h"
#include "match/Juego.h"
#include "platform/Engine.h"
#include "data/GameSettings.h"
#include "data/SoundClips.h"
#include "state/Parametros.h"
#include "research/Eventos.h"

namespace {
void Show(const ObjRef& o, bool shown) {
  if (o) o->SetActive(shown);
}
Casilla* CasillaDe(const ObjRef& o) { return o ? o->GetComponent<Casilla>() : nullptr; }
TipoDePieza FlechaDe(const ObjRef& slot) {
  auto* c = slot ? slot->GetComponent<CasillaPieza>() : nullptr;
  return c ? c->tipo : TipoDePieza::empty;
}
CasillaPiezaNumero* NumeroDe(const std::vector<ObjRef>& lista, int i) {
  if (i < 0 || i >= static_cast<int>(lista.size()) || !lista[i]) return nullptr;
  return lista[i]->GetComponent<CasillaPiezaNumero>();
}
// Number of the slot beside code slot i; 0 when there is none.
int NumeroEn(const std::vector<ObjRef>& lista, int i) {
  auto* n = NumeroDe(lista, i);
  return n ? n->numero : 0;
}
const Vec3 kEscalaFinal{1.5f, 1.5f, 1};
const Vec3 kEscalaNormal{1, 1, 1};
// A walk that meets no tile within this distance goes back to its tile.
constexpr float kRecorridoMaximo = 2.0f;
constexpr float kDistanciaLlegada = 9.9999994e-11f;
constexpr float kPi = 3.14159265f;
Vec3 Direccion(TipoDePieza t) {
  switch (t) {
    case TipoDePieza::derecha: return {1, 0, 0};
    case TipoDePieza::izquierda: return {-1, 0, 0};
    case TipoDePieza::arriba: return {0, 1, 0};
    case TipoDePieza::abajo: return {0, -1, 0};
    case TipoDePieza::empty: break;
  }
  return {};
}
// A step for the research events: the tile it goes to, and the code slot whose arrow it follows.
void AnotarPaso(TipoDePieza flecha, bool valla) {
  ControladorAnt* ant = ControladorAnt::current;
  Casilla* donde = ant && ant->target ? ant->target->GetComponent<Casilla>() : nullptr;
  const int32_t casilla =
      ant && ant->bloqueCodigoEnEjecucion ? programa::Contenido(ant->bloqueCodigoEnEjecucion.get()).first : -1;
  Eventos::Paso(flecha, valla, donde ? donde->posicionCasilla : -1, casilla);
}
}  // namespace

// ------------------------------------------------------------------ creation

void ControladorAnt::Awake() {
  current = this;
  enNivel = this;
  listaBloquesCodigo.clear();
  listaBloquesNumeros.clear();
  dicColoresFlechas.clear();
  ordenEjecucion = 0;
  derecha = izquierda = arriba = abajo = alCentroCasilla = false;
  llevaHoja = llevaHoja2 = fin = false;
  enJuego = true;
  bucle = false;
  ResetReferencias();
  anim = Ref<Animator>(gameObject());
  ResetAnimations();
  if (Parametros::parametros) nivel = Parametros::parametros->partida.nivel;
  sizeactual = gameObject()->localScale;
}

// Null when the table lacks the level; callers have to check the result.
const NivelLayout* ControladorAnt::ElNivel() const { return BuscarNivel(nivel); }

ControladorAnt::~ControladorAnt() {
  if (current == this) current = nullptr;
  if (enNivel == this) enNivel = nullptr;
}

void ControladorAnt::SetBool(const std::string& name, bool value) {
  if (anim) anim->SetBool(name, value);
}

void ControladorAnt::ResetReferencias() {
  Show(refAbajo, false);
  Show(refArriba, false);
  Show(refDcha, false);
  Show(refIzda, false);
}

void ControladorAnt::ResetAnimations() {
  for (const char* p : {"andando", "andandoVertical", "llevaHoja", "llevaHojaVertical", "fin", "lucha", "saltar"})
    SetBool(p, false);
}

// ------------------------------------------------------------------ start of a run

void ControladorAnt::ComenzarEjecucion() {
  Engine& e = Engine::Get();
  SceneObject* self = gameObject();
  if (listaBloquesCodigo.empty()) {
    contenedorCodigo = e.FindWithTag("casillas");
    TraducirALista(contenedorCodigo.get());
    // The run begins on the tile the ant stands on.
    target = self->Parent();
    casillaInicio_ = target;
    escalaInicio_ = self->localScale;
    if (Casilla* inicio = CasillaDe(target)) colorActual = inicio->tipoColor;
    SetBool("andando", true);
    alCentroCasilla = true;
  }
  if (listaBloquesNumeros.empty()) {
    contenedorNumeros = e.FindWithTag("casillasNumero");
    TraducirALista(contenedorNumeros.get());
  }
  const NivelLayout* L = ElNivel();
  if (L && L->tipo == TipoDeNivel::colores && dicColoresFlechas.empty()) {
    for (size_t i = 0; i < listaBloquesNumeros.size(); ++i) {
      auto* slot = NumeroDe(listaBloquesNumeros, static_cast<int>(i));
      if (!slot || slot->color == TipoDeColor::VACIO || i >= listaBloquesCodigo.size()) continue;
      // One arrow per colour: should a colour stand in two slots, the first binding stays.
      dicColoresFlechas.emplace(slot->color, FlechaDe(listaBloquesCodigo[i]));
      alCentroCasilla = true;
    }
  }
  Parametros* p = Parametros::parametros;
  if (auto* objeto = self->GetComponent<AnthillObject>(); objeto && p)
    p->partida.vectorEjecutadoInts.push_back(objeto->posicionDeCasilla);
  ExtraerDatosParaEstadisticas();
  if (p) p->investigacion.vectorPropuesto = vectorPropuesto;
  sizeactual = self->localScale;
  Eventos::Ejecucion();
}

// Looks at direct children only and keeps their order, which becomes the order of execution. A
// child holding both components goes into both lists.
void ControladorAnt::TraducirALista(SceneObject* obj) {
  if (!obj) return;
  for (size_t i = 0; i < obj->ChildCount(); ++i) {
    SceneObject* hijo = obj->Child(i);
    if (!hijo) continue;
    if (hijo->GetComponent<CasillaPieza>()) listaBloquesCodigo.emplace_back(hijo);
    if (hijo->GetComponent<CasillaPiezaNumero>()) listaBloquesNumeros.emplace_back(hijo);
  }
}

void ControladorAnt::ExtraerDatosParaEstadisticas() {
  int pasos = 0;
  const int n = static_cast<int>(listaBloquesCodigo.size());
  const NivelLayout* L = ElNivel();
  const TipoDeNivel k = L ? L->tipo : TipoDeNivel::flechas;
  if (!L) {
    // A level the table does not hold leaves the text as it was.
  } else if (k == TipoDeNivel::flechas) {
    vectorPropuesto = "[";
    for (int i = 0; i < n; ++i) {
      TipoDePieza flecha = FlechaDe(listaBloquesCodigo[i]);
      bool hayFlecha = flecha != TipoDePieza::empty;
      vectorPropuesto += std::string("(") + Nombre(flecha) + (hayFlecha ? ",1)" : ",0)");
      if (hayFlecha) ++pasos;
    }
    vectorPropuesto += "]";
  } else if (k == TipoDeNivel::repeticion) {
    vectorPropuesto = "[";
    for (int i = 0; i < n; ++i) {
      TipoDePieza flecha = FlechaDe(listaBloquesCodigo[i]);
      int veces = NumeroEn(listaBloquesNumeros, i);
      int r = 0;
      if (veces != 0) r = veces;
      else if (flecha != TipoDePieza::empty) r = 1;
      pasos += r;
      vectorPropuesto += std::string("(") + Nombre(flecha) + "," + std::to_string(r) + ")";
    }
    vectorPropuesto += "]";
  } else if (k == TipoDeNivel::pareja) {
    vectorPropuesto = "[";
    for (int i = 0; i < n; ++i) {
      TipoDePieza flecha = FlechaDe(listaBloquesCodigo[i]);
      if (i % 2 == 0) {
        vectorPropuesto += std::string("(") + Nombre(flecha) + ",";
        continue;
      }
      int veces = NumeroEn(listaBloquesNumeros, i / 2);
      bool hayFlecha = flecha != TipoDePieza::empty || FlechaDe(listaBloquesCodigo[i - 1]) != TipoDePieza::empty;
      int r = veces;
      if (hayFlecha) {
        if (veces == 0) r = 1;
        pasos += r;
      }
      vectorPropuesto += std::string(Nombre(flecha)) + "," + std::to_string(r) + ")";
    }
    vectorPropuesto += "]";
  } else if (k == TipoDeNivel::colores) {
    // What the child laid, slot by slot: each colour placed with the arrow beside it; a rule
    // that binds a colour to an arrow is one proposed step.
    vectorPropuesto = "[";
    for (size_t i = 0; i < listaBloquesNumeros.size() && i < listaBloquesCodigo.size(); ++i) {
      auto* slot = NumeroDe(listaBloquesNumeros, static_cast<int>(i));
      if (!slot || slot->color == TipoDeColor::VACIO) continue;
      const TipoDePieza flecha = FlechaDe(listaBloquesCodigo[i]);
      vectorPropuesto += std::string("(") + Nombre(slot->color) + "," + Nombre(flecha) + ")";
      if (flecha != TipoDePieza::empty) ++pasos;
    }
    vectorPropuesto += "]";
  }
  if (Parametros::parametros) Parametros::parametros->partida.AumentarPasosPropuestos(pasos);
}

// ------------------------------------------------------------------ the frame

void ControladorAnt::Update(float dt) {
  SceneObject* self = gameObject();
  if (burbuja && burbuja->ActiveSelf()) {
    // The bubble is placed again on each frame while shown, so it follows the ant.
    burbuja->SetWorldPosition(self->WorldPosition() + posicionBurbuja);
    // Once the run is over the bubble stays, so the child sees what was missing.
    if (!fin && (burbuja_ -= dt) <= 0) MostrarBurbuja(false);
  }
  if (EstaChocando()) {
    // Leaning towards the fence and springing back; the instruction's slot keeps its glow.
    choque_ += dt;
    // The target is still the tile the ant stands on, so the lean starts and ends at its centre.
    Vec3 casa = target ? target->WorldPosition() : self->WorldPosition();
    float t = duracionChoque > 0 ? choque_ / duracionChoque : 1;
    if (t < 1) {
      // Half a sine wave: no offset at t = 0, the full alcanceChoque at t = 0.5, back to none at t
      // = 1.
      self->SetWorldPosition(casa + direccionChoque_ * (alcanceChoque * std::sin(kPi * t)));
    } else {
      // A negative time marks that no bump is going on. As the ant is back at the centre, the
      // approach below finds it arrived in this same frame and asks for the next step.
      choque_ = -1;
      self->SetWorldPosition(casa);
      ResetReferencias();
      alCentroCasilla = true;
      // In the colour levels the ant would ask again on the same tile and bump the same way
      // until the budget is spent: it is spent at once.
      const NivelLayout* L = ElNivel();
      // HayInstruccion compares this count with the budget, so the next request ends the run.
      if (L && L->tipo == TipoDeNivel::colores && L->presupuesto > 0) caminosRecorridos = L->presupuesto;
    }
  }
  // Walk: one world unit a second in the chosen direction.
  Vec3 paso;
  // The walk ignores `speed`, which sets the pace of the approach to the centre.
  if (derecha) paso = paso + Vec3{1, 0, 0} * dt;
  if (izquierda) paso = paso + Vec3{-1, 0, 0} * dt;
  if (arriba) paso = paso + Vec3{0, 1, 0} * dt;
  if (abajo) paso = paso + Vec3{0, -1, 0} * dt;
  if (derecha || izquierda || arriba || abajo) {
    self->SetWorldPosition(self->WorldPosition() + paso);
    recorrido_ += paso.Magnitude();
    // Mover resets the distance, so the limit holds for one walk. The target has not changed, as
    // no tile was entered, and is therefore the tile to return to.
    if (recorrido_ > kRecorridoMaximo) {
      // No tile on that side (a board left open): back to the tile it came from, as at a wall.
      derecha = izquierda = arriba = abajo = false;
      alCentroCasilla = true;
    }
  }
  // Approach the centre of the target tile.
  if (alCentroCasilla) {
    Vec3 destino = target ? target->WorldPosition() : self->WorldPosition();
    // MoveTowards stops at the destination instead of overshooting, so the tiny arrival distance
    // can be met.
    Vec3 ahora = Vec3::MoveTowards(self->WorldPosition(), destino, speed * dt);
    self->SetWorldPosition(ahora);
    if ((ahora - destino).SqrMagnitude() < kDistanciaLlegada) {
      // Cleared before the next step is asked for; left set, it would pull the walking ant back to
      // the centre it has just left.
      alCentroCasilla = false;
      const NivelLayout* L = ElNivel();
      // Buscar stores the number plus one and Avanzar takes one off. For 3 on open tiles: stored
      // 4, first walk leaves 3, the next two leave 2 and 1, and the third arrival moves on to the
      // next slot.
      if (L && L->tipo == TipoDeNivel::repeticion && numeroEnEjecucion >= 2) Avanzar(tipo);
      else TraducirSiguiente();
    }
  }
  // FinDeCarrera clears `enJuego`, so this runs once per finished run. Coming last, it also
  // catches a run that ended earlier in this frame.
  if (fin && enJuego) FinDeCarrera();
}

// ------------------------------------------------------------------ stepping

bool ControladorAnt::HayInstruccion() const {
  const NivelLayout* L = ElNivel();
  if (!L) return false;
  if (L->tipo == TipoDeNivel::colores)
    return !dicColoresFlechas.empty() && (L->presupuesto <= 0 || caminosRecorridos < L->presupuesto);
  return ordenEjecucion >= 0 && ordenEjecucion < static_cast<int>(listaBloquesCodigo.size()) &&
         listaBloquesCodigo[ordenEjecucion];
}

void ControladorAnt::Buscar() {
  const NivelLayout* L = ElNivel();
  const TipoDeNivel k = L ? L->tipo : TipoDeNivel::flechas;
  if (k != TipoDeNivel::colores) {
    // The index is not checked here, so HayInstruccion must have returned true just before.
    bloqueCodigoEnEjecucion = listaBloquesCodigo[ordenEjecucion];
    tipo = FlechaDe(bloqueCodigoEnEjecucion);
  }
  // Counts instructions read, empty ones included, and in colour levels it is what uses up the
  // budget.
  ++caminosRecorridos;
  if (k == TipoDeNivel::repeticion) {
    if (ordenEjecucion < static_cast<int>(listaBloquesNumeros.size()))
      bloqueNumerosEnEjecucion = listaBloquesNumeros[ordenEjecucion];
    if (auto* n = NumeroDe(listaBloquesNumeros, ordenEjecucion)) numeroEnEjecucion = n->numero + 1;
  } else if (k == TipoDeNivel::pareja) {
    // The number is read on the first pass alone: `bucle` stays set while the pair repeats, so
    // coming back to its first arrow does not reload the count.
    if (ordenEjecucion % 2 == 0 && !bucle) {
      int k = ordenEjecucion / 2;
      if (k < static_cast<int>(listaBloquesNumeros.size())) bloqueNumerosEnEjecucion = listaBloquesNumeros[k];
      if (auto* n = NumeroDe(listaBloquesNumeros, k)) {
        numeroEnEjecucionN4 = n->numero + 1;
        // With number 2 the count starts at 3 and loops: the second arrow lowers it to 2 and goes
        // back, then to 1 and moves on, two passes in all. Number 0 or 1 gives one pass.
        if (numeroEnEjecucionN4 >= 3) bucle = true;
      }
    }
    if (ordenEjecucion % 2 != 0 && bucle) {
      --numeroEnEjecucionN4;
      // On slot 1 the index becomes -1 for a moment; TraducirSiguiente adds one after either
      // outcome, so the next read is slot 0.
      if (numeroEnEjecucionN4 > 1) ordenEjecucion -= 2;  // the pair starts again after this arrow
      else bucle = false;
    }
    // Taken from the block picked above, since ordenEjecucion may by now point elsewhere.
    tipo = FlechaDe(bloqueCodigoEnEjecucion);
  } else if (k == TipoDeNivel::colores) {
    auto it = dicColoresFlechas.find(colorActual);
    // A tile whose colour has no arrow counts as an empty instruction.
    tipo = it != dicColoresFlechas.end() ? it->second : TipoDePieza::empty;
  }
}

// The fences belong to the tile in `target`; without a Casilla there every side counts as open.
bool ControladorAnt::LadoCerrado(TipoDePieza direccion) const {
  Casilla* c = CasillaDe(target);
  if (!c) return false;
  switch (direccion) {
    case TipoDePieza::derecha: return c->esRestDerecha();
    case TipoDePieza::izquierda: return c->esRestIzquierda();
    case TipoDePieza::arriba: return c->esRestArriba();
    case TipoDePieza::abajo: return c->esRestAbajo();
    case TipoDePieza::empty: return false;
  }
  return false;
}

void ControladorAnt::TraducirSiguiente() {
  for (;;) {
    if (!HayInstruccion()) {
      ProgramaTerminado();
      return;
    }
    Buscar();
    if (tipo == TipoDePieza::empty) {
      gameObject()->localScale = kEscalaNormal;
      ++ordenEjecucion;
      ResetAnimations();
      continue;
    }
    if (LadoCerrado(tipo)) AnotarPaso(tipo, true);
    if (LadoCerrado(tipo)) Chocar(tipo);  // stays; asks again once it has bumped the fence
    else Avanzar(tipo);
    ++ordenEjecucion;
    return;
  }
}

void ControladorAnt::ProgramaTerminado() {
  gameObject()->localScale = kEscalaNormal;
  alCentroCasilla = derecha = izquierda = arriba = abajo = false;
  enJuego = true;
  ResetReferencias();
  ordenEjecucion = 0;
  Juego* j = Juego::juego;
  if (!j || (!j->player1win && !j->player2win)) {
    Show(acc_BA, false);
    Show(acc_sad, true);
    gameObject()->localScale = kEscalaFinal;
    if (striste) striste->Play();
    if (j) {
      j->IncrementarContadorP1(10);
      j->player1win = true;
    }
    if (Parametros::parametros) Parametros::parametros->partida.Player1Ganador();
  }
  fin = true;
  Show(hormigueroEncima, false);
  ResetAnimations();
  SetBool("fin", true);
}

void ControladorAnt::Avanzar(TipoDePieza tipoActual) {
  AnotarPaso(tipoActual, LadoCerrado(tipoActual));
  if (tipoActual != TipoDePieza::empty) {
    if (LadoCerrado(tipoActual)) {
      Chocar(tipoActual);
    } else {
      switch (tipoActual) {
        case TipoDePieza::derecha: Derecha(); break;
        case TipoDePieza::izquierda: Izquierda(); break;
        case TipoDePieza::arriba: Arriba(); break;
        case TipoDePieza::abajo: Abajo(); break;
        case TipoDePieza::empty: break;
      }
    }
    --numeroEnEjecucion;
  }
  if (Parametros::parametros) Parametros::parametros->partida.AumentarPasosDados();
  if (Juego::juego) Juego::juego->IncrementarContadorP1(1);
}

void ControladorAnt::Chocar(TipoDePieza direccion) {
  // Facing the fence as a walk would, with its marker, without walking off.
  ObjRef* marcador = direccion == TipoDePieza::derecha     ? &refDcha
                     : direccion == TipoDePieza::izquierda ? &refIzda
                     : direccion == TipoDePieza::arriba    ? &refArriba
                                                           : &refAbajo;
  bool vertical = direccion == TipoDePieza::arriba || direccion == TipoDePieza::abajo;
  // A negative factor mirrors the ant: left flips x and down flips y. With sizeactual 0.8 on both
  // axes, left gives (-0.8, 0.8).
  Vec3 escala{direccion == TipoDePieza::izquierda ? -1.0f : 1.0f, direccion == TipoDePieza::abajo ? -1.0f : 1.0f, 1};
  ResetAnimations();
  ResetReferencias();
  // Must come after ResetReferencias, which hides all four markers.
  Show(*marcador, true);
  ActivarHojasAnimaciones(vertical ? "andandoVertical" : "andando");
  gameObject()->localScale = Vec3::Scale(escala, sizeactual);
  alCentroCasilla = false;
  direccionChoque_ = Direccion(direccion);
  // Zero starts the bump, which Update then plays out around the centre of the tile.
  choque_ = 0;
  if (schoque) schoque->Play();
}

void ControladorAnt::MostrarBurbuja(bool shown) {
  Show(burbuja, shown);
  burbuja_ = shown ? duracionBurbuja : 0;
  if (!shown || !burbuja) return;
  const NivelLayout* L = ElNivel();
  bool falta1 = L && L->pideHoja && !llevaHoja, falta2 = L && L->pideHoja2 && !llevaHoja2;
  Show(burbujaHoja, falta1);
  Show(burbujaHoja2, falta2);
  if (svoz) {
    // "I still need the leaf!", or the leaves.
    svoz->clip = falta1 && falta2 ? ClipDeVoz("hojas", GameSettings::Get().idioma)
                                  : ClipDeVoz("hoja", GameSettings::Get().idioma);
    svoz->Play();
  }
  burbuja->SetWorldPosition(gameObject()->WorldPosition() + posicionBurbuja);
}

// `bandera` is one of the four direction flags. The others are not cleared here, so the ant has to
// be standing when this is called, or the steps would add up to a diagonal.
void ControladorAnt::Mover(ObjRef& marcador, const char* animacion, Vec3 escalaBase, bool& bandera) {
  ResetAnimations();
  ResetReferencias();
  Show(marcador, true);
  ActivarHojasAnimaciones(animacion);
  gameObject()->localScale = Vec3::Scale(escalaBase, sizeactual);
  bandera = true;
  recorrido_ = 0;
}

void ControladorAnt::Derecha() { Mover(refDcha, "andando", {1, 1, 1}, derecha); }
void ControladorAnt::Izquierda() { Mover(refIzda, "andando", {-1, 1, 1}, izquierda); }
void ControladorAnt::Arriba() { Mover(refArriba, "andandoVertical", {1, 1, 1}, arriba); }
void ControladorAnt::Abajo() { Mover(refAbajo, "andandoVertical", {1, -1, 1}, abajo); }

// Picking up a leaf only sets its flag in Encuentro; the leaf leaves the board here, at the next
// walk or bump. Both leaves share the one carried picture.
void ControladorAnt::ActivarHojasAnimaciones(const std::string& animacion) {
  SetBool(animacion, true);
  // A leaf the level asks for leaves the board once picked up, and the ant shows it carries one.
  const NivelLayout* L = ElNivel();
  if (!L) return;
  if (L->pideHoja && llevaHoja) {
    Show(hoja, false);
    Show(acc_hoja, true);
  }
  if (L->pideHoja2 && llevaHoja2) {
    Show(hoja2, false);
    Show(acc_hoja, true);
  }
}

void ControladorAnt::ResetBooleanos() {
  alCentroCasilla = derecha = izquierda = arriba = abajo = false;
  enJuego = true;
}

void ControladorAnt::ResetBooleanosMecanica() { fin = llevaHoja = llevaHoja2 = bucle = false; }

// ------------------------------------------------------------------ tiles and encounters

void ControladorAnt::OnTriggerEnter(SceneObject* other) {
  Juego* j = Juego::juego;
  if (!other || !j || !j->faseEjecucion || fin) return;
  auto* casilla = other->GetComponent<Casilla>();
  if (!casilla) return;
  derecha = izquierda = arriba = abajo = alCentroCasilla = false;
  enJuego = true;
  target = other;
  colorActual = casilla->tipoColor;
  if (Parametros::parametros) Parametros::parametros->partida.vectorEjecutadoInts.push_back(casilla->posicionCasilla);
  if (listaBloquesCodigo.empty()) return;
  Encuentro(casilla->tipo);
}

// A leaf the level does not ask for counts as carried, so a level asking for none is satisfied
// from the start.
bool ControladorAnt::LlevaLasHojasDelNivel() const {
  const NivelLayout* L = ElNivel();
  if (!L) return true;
  return (!L->pideHoja || llevaHoja) && (!L->pideHoja2 || llevaHoja2);
}

// Setting `enJuego` with `fin` makes Update finish the run on its next pass, after Encuentro has
// added the final points.
void ControladorAnt::TerminarCarrera() {
  fin = true;
  ResetAnimations();
  alCentroCasilla = derecha = izquierda = arriba = abajo = false;
  enJuego = true;
  Show(hormigueroEncima, false);
}

void ControladorAnt::Encuentro(TipoDeObjeto objeto) {
  Juego* j = Juego::juego;
  Parametros* p = Parametros::parametros;
  switch (objeto) {
    case TipoDeObjeto::leaf:
      if (!llevaHoja && shoja) shoja->Play();
      llevaHoja = true;
      alCentroCasilla = true;
      if (j) j->IncrementarContadorP2(2);
      if (burbuja && burbuja->ActiveSelf()) MostrarBurbuja(!LlevaLasHojasDelNivel());
      break;
    case TipoDeObjeto::leaf2:
      if (!llevaHoja2 && shoja) shoja->Play();
      llevaHoja2 = true;
      alCentroCasilla = true;
      if (j) j->IncrementarContadorP2(2);
      if (burbuja && burbuja->ActiveSelf()) MostrarBurbuja(!LlevaLasHojasDelNivel());
      break;
    case TipoDeObjeto::redAnt:
      if (sroja) sroja->Play();
      TerminarCarrera();
      Show(redAnt, false);
      Show(acc_BA, false);
      Show(acc_die, true);
      Show(acc_red, true);
      SetBool("lucha", true);
      gameObject()->localScale = kEscalaFinal;
      if (j) j->fase2Terminada = j->player1win = true;
      if (p) p->partida.Player1Ganador();
      if (j) j->IncrementarContadorP1(10);
      break;
    case TipoDeObjeto::leaves:
      if (!LlevaLasHojasDelNivel()) {
        // The ant thinks of the leaf it still needs.
        MostrarBurbuja(true);
        alCentroCasilla = true;
        break;
      }
      MostrarBurbuja(false);
      if (shojaMonton) shojaMonton->Play();
      TerminarCarrera();
      SetBool("saltar", true);
      gameObject()->localScale = kEscalaFinal;
      if (j) j->fase2Terminada = j->player2win = true;
      if (p) p->partida.Player2Ganador();
      if (j) j->IncrementarContadorP2(10);
      if (schipBien) schipBien->Play();
      break;
    case TipoDeObjeto::empty:
    case TipoDeObjeto::blueAnt:
      alCentroCasilla = true;
      break;
  }
}

void ControladorAnt::FinDeCarrera() {
  Juego* j = Juego::juego;
  Eventos::FinDeEjecucion(j && j->player2win, j && j->fase2Terminada);
  Parametros* p = Parametros::parametros;
  if (p) {
    // The child's points before this run: what the run earned is measured from them (the slot
    // may have taken another device's points meanwhile).
    const int32_t antes = p->partida.intScore2;
    if (j) {
      p->partida.intScore1 = j->intScore1;
      p->partida.intScore2 = j->intScore2;
    }
    // Player 2's points belong to a roster slot only once a roster player has been chosen;
    // two-player matches never choose one.
    if (p->roster.HayJugadorElegido()) {
      // A child of the class: what this run earned goes to the class's server as a change.
      p->PuntosGanadosEnClase(p->partida.intScore2 - antes);
      p->roster.vectorScoresMasivo[p->roster.jugadorActual] = p->partida.intScore2;
    }
    p->roster.SaveGamePrefs();
    p->SaveSubpartida();
  }
  if (j) j->ActivarBotonReset();
  ResetReferencias();
  enJuego = false;
}

// ------------------------------------------------------------------ another try

void ControladorAnt::VolverAlInicio() {
  SceneObject* self = gameObject();
  // The empty lists and map make the next ComenzarEjecucion read the slots afresh, with whatever
  // arrows they hold then.
  listaBloquesCodigo.clear();
  listaBloquesNumeros.clear();
  dicColoresFlechas.clear();
  bloqueCodigoEnEjecucion = ObjRef();
  bloqueNumerosEnEjecucion = ObjRef();
  numeroEnEjecucion = numeroEnEjecucionN4 = 0;
  tipo = TipoDePieza::empty;
  caminosRecorridos = 0;
  ordenEjecucion = 0;
  ResetBooleanos();
  ResetBooleanosMecanica();
  recorrido_ = 0;
  // Drops a bump still under way, which would otherwise go on moving the ant.
  choque_ = -1;
  MostrarBurbuja(false);
  ResetReferencias();
  ResetAnimations();
  Show(acc_BA, true);
  for (ObjRef* o : {&acc_sad, &acc_die, &acc_red, &acc_hoja}) Show(*o, false);
  // Undoes what the run hid; references the level does not use are null, and Show passes over
  // them.
  for (ObjRef* o : {&hoja, &hoja2, &redAnt}) Show(*o, true);
  // Null until a run has started; the ant then stays where it is.
  if (casillaInicio_) {
    target = casillaInicio_;
    self->SetWorldPosition(casillaInicio_->WorldPosition());
    if (Casilla* inicio = CasillaDe(target)) colorActual = inicio->tipoColor;
  }
  self->localScale = escalaInicio_;
  // Walks and bumps multiply their mirroring by this, so it has to be the unmirrored starting
  // scale.
  sizeactual = escalaInicio_;
}

// ------------------------------------------------------------------ the state dump

const FieldTable<ControladorAnt>& ControladorAnt::Table() {
  static const FieldTable<ControladorAnt> table{
      {"listaBloquesCodigo", &ControladorAnt::listaBloquesCodigo},
      {"listaBloquesNumeros", &ControladorAnt::listaBloquesNumeros},
      {"dicColoresFlechas", [](const ControladorAnt& c) {
         std::map<std::string, std::string> flechas;
         for (auto& [color, flecha] : c.dicColoresFlechas) flechas[Nombre(color)] = Nombre(flecha);
         return flechas;
       }},
      {"contenedorCodigo", &ControladorAnt::contenedorCodigo},
      {"bloqueCodigoEnEjecucion", &ControladorAnt::bloqueCodigoEnEjecucion},
      {"contenedorNumeros", &ControladorAnt::contenedorNumeros},
      {"bloqueNumerosEnEjecucion", &ControladorAnt::bloqueNumerosEnEjecucion},
      {"numeroEnEjecucion", &ControladorAnt::numeroEnEjecucion},
      {"numeroEnEjecucionN4", &ControladorAnt::numeroEnEjecucionN4},
      {"bucle", &ControladorAnt::bucle},
      {"tipo", &ControladorAnt::tipo, Nombre},
      {"colorActual", &ControladorAnt::colorActual, Nombre},
      {"caminosRecorridos", &ControladorAnt::caminosRecorridos},
      {"ordenEjecucion", &ControladorAnt::ordenEjecucion},
      {"derecha", &ControladorAnt::derecha},
      {"izquierda", &ControladorAnt::izquierda},
      {"arriba", &ControladorAnt::arriba},
      {"abajo", &ControladorAnt::abajo},
      {"alCentroCasilla", &ControladorAnt::alCentroCasilla},
      {"llevaHoja", &ControladorAnt::llevaHoja},
      {"llevaHoja2", &ControladorAnt::llevaHoja2},
      {"fin", &ControladorAnt::fin},
      {"enJuego", &ControladorAnt::enJuego},
      {"acc_hoja", &ControladorAnt::acc_hoja},
      {"acc_BA", &ControladorAnt::acc_BA},
      {"acc_sad", &ControladorAnt::acc_sad},
      {"acc_die", &ControladorAnt::acc_die},
      {"acc_red", &ControladorAnt::acc_red},
      {"target", &ControladorAnt::target},
      {"hoja", &ControladorAnt::hoja},
      {"hoja2", &ControladorAnt::hoja2},
      {"redAnt", &ControladorAnt::redAnt},
      {"hormigueroEncima", &ControladorAnt::hormigueroEncima},
      {"speed", &ControladorAnt::speed},
      {"anim", &ControladorAnt::anim},
      {"refAbajo", &ControladorAnt::refAbajo},
      {"refArriba", &ControladorAnt::refArriba},
      {"refDcha", &ControladorAnt::refDcha},
      {"refIzda", &ControladorAnt::refIzda},
      {"nivel", &ControladorAnt::nivel},
      {"vectorPropuesto", &ControladorAnt::vectorPropuesto},
      {"schipBien", &ControladorAnt::schipBien},
      {"shoja", &ControladorAnt::shoja},
      {"shojaMonton", &ControladorAnt::shojaMonton},
      {"sroja", &ControladorAnt::sroja},
      {"sizeactual", &ControladorAnt::sizeactual},
      {"striste", &ControladorAnt::striste},
      {"schoque", &ControladorAnt::schoque},
      {"duracionChoque", &ControladorAnt::duracionChoque},
      {"alcanceChoque", &ControladorAnt::alcanceChoque},
      {"chocando", &ControladorAnt::EstaChocando},
      {"burbuja", &ControladorAnt::burbuja},
      {"svoz", &ControladorAnt::svoz},
      {"burbujaHoja", &ControladorAnt::burbujaHoja},
      {"burbujaHoja2", &ControladorAnt::burbujaHoja2},
      {"duracionBurbuja", &ControladorAnt::duracionBurbuja},
      {"posicionBurbuja", &ControladorAnt::posicionBurbuja},
      {"recorrido", &ControladorAnt::recorrido_},
      {"choque", &ControladorAnt::choque_},
      {"direccionChoque", &ControladorAnt::direccionChoque_},
      {"burbujaRestante", &ControladorAnt::burbuja_},
      {"casillaInicio", &ControladorAnt::casillaInicio_},
      {"escalaInicio", &ControladorAnt::escalaInicio_},
  };
  return table;
}
