/*
 * Does for number and colour slots what CasillaPieza does for code slots, with the level's type
 * choosing between two ways of filling them. In a colour level the dragged block itself enters the
 * slot and later returns to the palette; otherwise a copy enters and is destroyed when taken out.
 * PiezaNumero::Decidir calls Colocar, Mudar or Quitar at the end of a drag. An empty slot has
 * numero 0, color VACIO and dropable true, and these change together before programa is told.
 */
#include "board/CasillaPiezaNumero.h"

#include "board/Pieza.h"
#include "board/PiezaNumero.h"
#include "platform/Engine.h"
#include "board/ProgramaEnCasillas.h"
#include "data/LevelTables.h"

void CasillaPiezaNumero::CrearBloqueDeCodigo() {
  SceneObject* copia = bloques::CopiarEnCasilla(bloque.get(), gameObject());
  if (!copia) return;
  bloqueNuevo = copia;
  if (auto* pieza = copia->GetComponent<PiezaNumero>()) pieza->SetEstaEnCasilla(true);
  bloqueCreado = true;
}

bool CasillaPiezaNumero::TakesDrop(const SceneObject& dragged) const {
  return dropable && dragged.GetComponent<PiezaNumero>() && !PiezaArrastrable::PanelEnReposo();
}

void CasillaPiezaNumero::OnDrop(const PointerEventData&) {
  // The block decides where it goes at the end of its drag, by where it lies; the slot only
  // notes that the release reached the panel's slots.
  bloque = PiezaNumero::bloqueArrastrado;
  if (PiezaArrastrable::PanelEnReposo()) return;  // the program that runs stays as it is
  if (auto* pieza = bloque ? bloque->GetComponent<PiezaNumero>() : nullptr) pieza->MarcarSoltadoEnCasilla();
}

namespace {
// False also when the level has no layout, so Mudar and Quitar then treat the block as a number
// copy.
bool Colores() {
  const NivelLayout* L = BuscarNivel(bloques::Nivel());
  return L && L->tipo == TipoDeNivel::colores;
}
}  // namespace

void CasillaPiezaNumero::Colocar() {
  bloque = PiezaNumero::bloqueArrastrado;
  SceneObject* arrastrado = bloque.get();
  PiezaNumero* pieza = arrastrado ? arrastrado->GetComponent<PiezaNumero>() : nullptr;
  // An unknown level is turned away here, because without a layout there is no telling whether to
  // copy the block or move it.
  if (!pieza || !BuscarNivel(bloques::Nivel()) || pieza->EstaEnCasilla() || !dropable) return;
  const bool colores = Colores();
  SceneObject* colocado = arrastrado;
  if (!colores) {
    CrearBloqueDeCodigo();
    colocado = bloqueNuevo.get();
    if (!colocado || !bloqueCreado) return;
  }
  dropable = false;
  numero = pieza->GetNumero();
  color = pieza->GetColor();
  // The colour block is its own occupant, so it carries the mark; for a number,
  // CrearBloqueDeCodigo has marked the copy and the palette block stays unmarked, ready to be
  // copied again.
  if (colores) pieza->SetEstaEnCasilla(true);
  colocado->SetParent(gameObject(), true);
  colocado->SetWorldPosition(gameObject()->WorldPosition());
  pieza->MarcarColocado();
  programa::Colocado(gameObject());
  bloques::Sonar("pop");
}

void CasillaPiezaNumero::Mudar(SceneObject* movido) {
  auto* pieza = movido ? movido->GetComponent<PiezaNumero>() : nullptr;
  if (!pieza || !dropable) return;
  SceneObject* padre = movido->Parent();
  auto* suya = padre ? padre->GetComponent<CasillaPiezaNumero>() : nullptr;
  // Frees the slot left behind: moving a 3 leaves numero 0 there and 3 here. A parent that is no
  // slot has nothing to free, and the edit is told as a placement.
  if (suya) {
    suya->SetDropable(true);
    suya->SetNumero(0);
    suya->SetColor(TipoDeColor::VACIO);
  }
  dropable = false;
  numero = pieza->GetNumero();
  color = pieza->GetColor();
  if (suya) programa::Movido(padre, gameObject());
  else programa::Colocado(gameObject());
  movido->SetParent(gameObject(), true);
  movido->SetWorldPosition(gameObject()->WorldPosition());
  // A number copy's home is its new slot; a colour block keeps its palette place as its home.
  if (!Colores()) pieza->posicionOriginal = gameObject()->WorldPosition();
  bloques::Sonar("pop");
}

void CasillaPiezaNumero::Quitar(SceneObject* quitado) {
  auto* pieza = quitado ? quitado->GetComponent<PiezaNumero>() : nullptr;
  if (!pieza || quitado->Parent() != gameObject()) return;
  // Must be read while numero and color still describe the block being taken out.
  const std::string era = programa::BloqueEn(gameObject());
  dropable = true;
  numero = 0;
  color = TipoDeColor::VACIO;
  programa::Quitado(gameObject(), era);
  if (!Colores()) {
    Engine::Get().Destroy(quitado);
    return;
  }
  // With the mark cleared, the AlSoltar that follows Decidir also sends the block to its palette
  // place instead of back onto its parent.
  pieza->SetEstaEnCasilla(false);
  pieza->VolverAPadreOriginal();
  pieza->VolverAPosOriginal();
}

const FieldTable<CasillaPiezaNumero>& CasillaPiezaNumero::Table() {
  static const FieldTable<CasillaPiezaNumero> table{
      {"bloque", &CasillaPiezaNumero::bloque},
      {"bloqueNuevo", &CasillaPiezaNumero::bloqueNuevo},
      {"bloqueCreado", &CasillaPiezaNumero::bloqueCreado},
      {"dropable", &CasillaPiezaNumero::dropable},
      {"numero", &CasillaPiezaNumero::numero},
      {"color", &CasillaPiezaNumero::color, Nombre},
      {"idCasillaColor", &CasillaPiezaNumero::idCasillaColor},
  };
  return table;
}
