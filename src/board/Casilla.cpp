/*
 * Lets a board tile accept one scenery object and keeps the level's list of cells in step with it.
 * A drop marks the tile as taken, records the object's type, ties the object to the tile and
 * raises the game's count. AnthillObject::OnBeginDrag undoes this through SetDropable when the
 * object is lifted again.
 */
#include "board/Casilla.h"

#include "board/AnthillObject.h"
#include "board/Pieza.h"
#include "board/PartidaDelTablero.h"
#include "research/Eventos.h"
#include "state/Parametros.h"

// When closing a tile, set tipo first, since its number is what goes into the cell; a free tile
// stores 0 whatever tipo holds.
void Casilla::SetDropable(bool d) {
  dropable = d;
  auto& cells = Parametros::parametros->partida.vectorPosicionesInts;
  // A position outside the list changes only the flag and writes no cell.
  if (posicionCasilla >= 0 && posicionCasilla < static_cast<int>(cells.size()))
    cells[posicionCasilla] = d ? 0 : static_cast<int>(tipo);
}

bool Casilla::TakesDrop(const SceneObject& dragged) const {
  const PartidaDelTablero* partida = PartidaDelTablero::enCurso;
  return dropable && dragged.GetComponent<AnthillObject>() && !(partida && partida->Fase1Terminada());
}

void Casilla::OnDrop(const PointerEventData&) {
  SceneObject* dragged = AnthillObject::bloqueArrastrado.get();
  if (!dragged || !dropable) return;
  auto* objeto = dragged->GetComponent<AnthillObject>();
  if (!objeto) return;
  dropable = false;
  bloque = dragged;
  tipo = objeto->tipoObjeto;
  // The object sits on the centre of the tile that took it, a child of the tile drawn above it:
  // it is seen where it is recorded, wherever it was grabbed or let go.
  objeto->estaEnCasilla = true;
  // Parenting comes before SetAsLastSibling, which orders the object among the children of its
  // current parent.
  dragged->SetParent(gameObject(), true);
  dragged->SetWorldPosition(gameObject()->WorldPosition());
  objeto->padreCasilla = gameObject();
  dragged->SetAsLastSibling();
  objeto->posicionDeCasilla = posicionCasilla;
  // Called again, although the flag is already false, to write the new tipo into the level's cell.
  SetDropable(false);
  bloques::Sonar("pop");
  Eventos::EscenarioColocado(posicionCasilla, tipo);
  if (PartidaDelTablero::enCurso) PartidaDelTablero::enCurso->IncrementaContador();
}

const FieldTable<Casilla>& Casilla::Table() {
  static const FieldTable<Casilla> table{
      {"bloque", &Casilla::bloque},
      {"dropable", &Casilla::dropable},
      {"tipo", &Casilla::tipo, Nombre},
      {"tipoColor", &Casilla::tipoColor, Nombre},
      {"posicionCasilla", &Casilla::posicionCasilla},
      {"restIzquierda", &Casilla::restIzquierda},
      {"restDerecha", &Casilla::restDerecha},
      {"restArriba", &Casilla::restArriba},
      {"restAbajo", &Casilla::restAbajo},
  };
  return table;
}
