#include "board/AnthillObject.h"

#include <cmath>

#include "board/Casilla.h"
#include "board/Pieza.h"
#include "board/PartidaDelTablero.h"
#include "platform/Engine.h"
#include "research/Eventos.h"

namespace {
bool Fase1Terminada() { return PartidaDelTablero::enCurso && PartidaDelTablero::enCurso->Fase1Terminada(); }
}  // namespace

void AnthillObject::Start() { posicionOriginal = gameObject()->WorldPosition(); }

void AnthillObject::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }
void AnthillObject::VolverAPosInicial() { gameObject()->SetWorldPosition(posicionInicial); }
void AnthillObject::SetOrden() { gameObject()->SetAsLastSibling(); }

bool AnthillObject::CanDrag() const { return !Fase1Terminada(); }

void AnthillObject::OnBeginDrag(const PointerEventData&) {
  if (Fase1Terminada()) return;
  SceneObject* self = gameObject();
  if (estaEnCasilla) {
    // Lifted from its tile: it goes under the board, beneath the tiles.
    estaEnCasilla = false;
    padreCasilla = self->Parent();
    SceneObject* tile = padreCasilla.get();
    if (tile && tile->Parent()) {
      self->SetParent(tile->Parent(), true);
      self->SetAsFirstSibling();
    }
    if (auto* casilla = tile ? tile->GetComponent<Casilla>() : nullptr) {
      casilla->SetDropable(true);
      casilla->tipo = TipoDeObjeto::empty;
      Eventos::EscenarioQuitado(casilla->posicionCasilla, tipoObjeto);
    }
    if (PartidaDelTablero::enCurso) PartidaDelTablero::enCurso->DecrementaContador();
  }
  bloqueArrastrado = self;
  posicionInicial = self->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(posicionInicial);
  distanciaARaton = posicionInicial - bloques::PunteroEnMundo(distanciaACamara);
}

void AnthillObject::OnDrag(const PointerEventData&) {
  if (Fase1Terminada() || Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(bloques::PunteroEnMundo(distanciaACamara) + distanciaARaton);
}

void AnthillObject::OnEndDrag(const PointerEventData&) {
  if (Fase1Terminada()) return;
  bloqueArrastrado = ObjRef();
  distanciaARaton = {};
  if (!estaEnCasilla) {
    bloques::Sonar("refuse");  // a soft sound as it goes home, never a scolding one
    VolverAPosOriginal();
  }
}

void AnthillObject::Describe(Fields& f) const {
  f.Add("bloqueArrastrado", bloqueArrastrado);
  f.Add("posicionInicial", posicionInicial);
  f.Add("posicionOriginal", posicionOriginal);
  f.Add("distanciaARaton", distanciaARaton);
  f.Add("distanciaACamara", distanciaACamara);
  f.Add("tipoObjeto", Nombre(tipoObjeto));
  f.Add("estaEnCasilla", estaEnCasilla);
  f.Add("padreCasilla", padreCasilla);
  f.Add("posicionDeCasilla", posicionDeCasilla);
}
