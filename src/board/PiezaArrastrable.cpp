/*
 * Runs a block's drag from start to end and dims the block while the program runs. OnBeginDrag
 * records the start, depth and pointer offset, OnDrag follows the pointer, and OnEndDrag lets the
 * family's Decidir settle the slots before AlSoltar sets the resting place. The marks colocado_
 * and soltadoEnCasilla_ are set by the slots and last for one drag.
 */
#include "board/PiezaArrastrable.h"

#include "board/Pieza.h"
#include "board/PartidaDelTablero.h"
#include "platform/Engine.h"

namespace {
const Colour kColorEnReposo{0.55f, 0.55f, 0.55f, 0.8f};
}  // namespace

const FieldTable<PiezaArrastrable>& PiezaArrastrable::Table() {
  static const FieldTable<PiezaArrastrable> table{
      {"posicionOriginal", &PiezaArrastrable::posicionOriginal},
      {"distanciaARaton", &PiezaArrastrable::distanciaARaton},
      {"distanciaACamara", &PiezaArrastrable::distanciaACamara},
      {"estaEnCasilla", &PiezaArrastrable::estaEnCasilla},
      {"colocado", &PiezaArrastrable::colocado_},
      {"soltadoEnCasilla", &PiezaArrastrable::soltadoEnCasilla_},
      {"desdePaleta", &PiezaArrastrable::desdePaleta_},
      {"arrastrando", &PiezaArrastrable::arrastrando_},
      {"enReposo", &PiezaArrastrable::enReposo_},
      {"colorPropio", &PiezaArrastrable::colorPropio_},
  };
  return table;
}

// False when no match is open, so blocks can then be dragged.
bool PiezaArrastrable::PanelEnReposo() {
  return PartidaDelTablero::enCurso && PartidaDelTablero::enCurso->FaseEjecucion();
}

void PiezaArrastrable::Start() { posicionOriginal = gameObject()->WorldPosition(); }

void PiezaArrastrable::VolverAPosInicial() { gameObject()->SetWorldPosition(Inicial()); }
void PiezaArrastrable::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }

void PiezaArrastrable::Update(float) {
  bool reposo = PanelEnReposo();
  // Acts only on a change: a second pass while resting would save the dimmed colour as the block's
  // own.
  if (reposo == enReposo_) return;
  enReposo_ = reposo;
  if (auto* img = gameObject()->GetComponent<Image>()) {
    if (reposo) colorPropio_ = img->colour;
    img->colour = reposo ? kColorEnReposo : colorPropio_;
  }
}

void PiezaArrastrable::OnBeginDrag(const PointerEventData&) {
  arrastrando_ = !PanelEnReposo();
  if (!arrastrando_) return;
  Arrastrado() = gameObject();
  colocado_ = false;
  soltadoEnCasilla_ = false;
  // Noted now because placing a colour block sets estaEnCasilla before OnEndDrag asks where the
  // drag began.
  desdePaleta_ = !estaEnCasilla;
  Inicial() = gameObject()->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(Inicial());
  // Keeps the grabbed point under the pointer: block at x 2, pointer at 1.5, offset 0.5; with the
  // pointer at 3 the block lies at 3.5.
  distanciaARaton = Inicial() - bloques::PunteroEnMundo(distanciaACamara);
}

void PiezaArrastrable::OnDrag(const PointerEventData&) {
  if (!arrastrando_ || Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(bloques::PunteroEnMundo(distanciaACamara) + distanciaARaton);
}

void PiezaArrastrable::OnEndDrag(const PointerEventData&) {
  if (!arrastrando_) return;
  arrastrando_ = false;
  const bool soltado = soltadoEnCasilla_;
  soltadoEnCasilla_ = false;
  // Must run before Arrastrado is cleared, since Colocar fetches the block from there.
  Decidir(soltado);
  Arrastrado() = ObjRef();
  distanciaARaton = {};
  // A palette block that no slot took is refused; it goes home like every block.
  if (desdePaleta_ && !colocado_) bloques::Sonar("refuse");
  colocado_ = false;
  AlSoltar();
}
