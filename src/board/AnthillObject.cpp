/*
 * Carries a scenery object through a drag with the pointer. Lifting it from a tile frees that
 * tile, and letting go over no tile sends it home. Casilla::OnDrop has to run before OnEndDrag,
 * because it finds the object through bloqueArrastrado, which OnEndDrag clears, and sets the flag
 * OnEndDrag tests. Once phase 1 is over the drag handlers do nothing.
 */
#include "board/AnthillObject.h"

#include <cmath>

#include "board/Casilla.h"
#include "board/Pieza.h"
#include "board/PartidaDelTablero.h"
#include "platform/Engine.h"
#include "research/Eventos.h"

namespace {
// With no game in progress the answer is false, so objects can still be dragged.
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
      // Freeing the tile also writes 0 into its cell of the level.
      casilla->SetDropable(true);
      casilla->tipo = TipoDeObjeto::empty;
      // The event takes the type from the object, as the tile's own was just emptied.
      Eventos::EscenarioQuitado(casilla->posicionCasilla, tipoObjeto);
    }
    // Balances the increment in Casilla::OnDrop, so moving an object between tiles leaves the
    // count unchanged.
    if (PartidaDelTablero::enCurso) PartidaDelTablero::enCurso->DecrementaContador();
  }
  bloqueArrastrado = self;
  posicionInicial = self->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(posicionInicial);
  // Keeps the grabbed point under the pointer: grabbed at x 90, an object at x 100 has offset 10,
  // and a pointer at 150 puts it at 160.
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
  // Still false unless a tile took the object during this drag; home is the place recorded in
  // Start, not the tile it was lifted from.
  if (!estaEnCasilla) {
    bloques::Sonar("refuse");  // a soft sound as it goes home, never a scolding one
    VolverAPosOriginal();
  }
}

const FieldTable<AnthillObject>& AnthillObject::Table() {
  static const FieldTable<AnthillObject> table{
      {"bloqueArrastrado", &AnthillObject::bloqueArrastrado},
      {"posicionInicial", &AnthillObject::posicionInicial},
      {"posicionOriginal", &AnthillObject::posicionOriginal},
      {"distanciaARaton", &AnthillObject::distanciaARaton},
      {"distanciaACamara", &AnthillObject::distanciaACamara},
      {"tipoObjeto", &AnthillObject::tipoObjeto, Nombre},
      {"estaEnCasilla", &AnthillObject::estaEnCasilla},
      {"padreCasilla", &AnthillObject::padreCasilla},
      {"posicionDeCasilla", &AnthillObject::posicionDeCasilla},
  };
  return table;
}
