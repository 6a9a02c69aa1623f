/*
 * Keeps one code slot in step with the block that lies in it. A release passes through OnDrop,
 * which only leaves a mark on the dragged block; at the end of the drag Pieza::Decidir picks the
 * slot and calls Colocar, Mudar or Quitar. These change dropable and tipo together, then tell
 * programa, which reads the slot's fields, so the fields must be set before that call.
 */
#include "board/CasillaPieza.h"

#include "board/Pieza.h"
#include "platform/Engine.h"
#include "board/ProgramaEnCasillas.h"

void CasillaPieza::CrearBloqueDeCodigo() {
  SceneObject* copia = bloques::CopiarEnCasilla(bloque.get(), gameObject());
  if (!copia) return;
  bloqueNuevo = copia;
  // Marks the copy, not the palette block, so that a later drag of the copy moves or removes it
  // instead of making another copy.
  if (auto* pieza = copia->GetComponent<Pieza>()) pieza->SetEstaEnCasilla(true);
  bloqueCreado = true;
}

bool CasillaPieza::TakesDrop(const SceneObject& dragged) const {
  return dropable && dragged.GetComponent<Pieza>() && !PiezaArrastrable::PanelEnReposo();
}

void CasillaPieza::OnDrop(const PointerEventData&) {
  // The block decides where it goes at the end of its drag, by where it lies; the slot only
  // notes that the release reached the panel's slots.
  bloque = Pieza::bloqueArrastrado;
  if (PiezaArrastrable::PanelEnReposo()) return;  // the program that runs stays as it is
  if (auto* pieza = bloque ? bloque->GetComponent<Pieza>() : nullptr) pieza->MarcarSoltadoEnCasilla();
}

void CasillaPieza::Colocar() {
  bloque = Pieza::bloqueArrastrado;
  SceneObject* arrastrado = bloque.get();
  Pieza* pieza = arrastrado ? arrastrado->GetComponent<Pieza>() : nullptr;
  if (!pieza || pieza->EstaEnCasilla() || !dropable) return;
  CrearBloqueDeCodigo();
  SceneObject* copia = bloqueNuevo.get();
  if (!copia || !bloqueCreado) return;
  dropable = false;
  tipo = pieza->GetTipoPieza();
  copia->SetParent(gameObject(), true);
  copia->SetWorldPosition(gameObject()->WorldPosition());
  // Set on the palette block, whose OnEndDrag is still running and would otherwise play "refuse".
  pieza->MarcarColocado();
  programa::Colocado(gameObject());
  bloques::Sonar("pop");
}

void CasillaPieza::Mudar(SceneObject* copia) {
  auto* pieza = copia ? copia->GetComponent<Pieza>() : nullptr;
  if (!pieza || !dropable) return;
  SceneObject* padre = copia->Parent();
  auto* suya = padre ? padre->GetComponent<CasillaPieza>() : nullptr;
  if (suya) {
    suya->SetDropable(true);
    suya->SetTipo(TipoDePieza::empty);
  }
  // Must come before Movido or Colocado, which write this slot's tipo into the event.
  dropable = false;
  tipo = pieza->GetTipoPieza();
  if (suya) programa::Movido(padre, gameObject());
  else programa::Colocado(gameObject());
  copia->SetParent(gameObject(), true);
  copia->SetWorldPosition(gameObject()->WorldPosition());
  // Without this, AlSoltar would carry the copy back to the old slot when the drag ends.
  pieza->posicionOriginal = gameObject()->WorldPosition();  // its home is its new slot
  bloques::Sonar("pop");
}

void CasillaPieza::Quitar(SceneObject* copia) {
  if (!copia || copia->Parent() != gameObject()) return;
  // Read before tipo is cleared; afterwards the slot would report itself as empty.
  const std::string era = programa::BloqueEn(gameObject());
  dropable = true;
  tipo = TipoDePieza::empty;
  programa::Quitado(gameObject(), era);
  Engine::Get().Destroy(copia);
}

const FieldTable<CasillaPieza>& CasillaPieza::Table() {
  static const FieldTable<CasillaPieza> table{
      {"bloque", &CasillaPieza::bloque},
      {"bloqueNuevo", &CasillaPieza::bloqueNuevo},
      {"bloqueCreado", &CasillaPieza::bloqueCreado},
      {"dropable", &CasillaPieza::dropable},
      {"tipo", &CasillaPieza::tipo, Nombre},
      {"idCasilla", &CasillaPieza::idCasilla},
  };
  return table;
}
