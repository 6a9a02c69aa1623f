#include "board/PiezaArrastrable.h"

#include "board/Pieza.h"
#include "platform/Engine.h"

void PiezaArrastrable::Start() { posicionOriginal = gameObject()->WorldPosition(); }

void PiezaArrastrable::VolverAPosInicial() { gameObject()->SetWorldPosition(Inicial()); }
void PiezaArrastrable::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }

void PiezaArrastrable::OnBeginDrag(const PointerEventData&) {
  Arrastrado() = gameObject();
  colocado_ = false;
  desdePaleta_ = !estaEnCasilla;
  Inicial() = gameObject()->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(Inicial());
  distanciaARaton = Inicial() - bloques::PunteroEnMundo(distanciaACamara);
}

void PiezaArrastrable::OnDrag(const PointerEventData&) {
  if (Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(bloques::PunteroEnMundo(distanciaACamara) + distanciaARaton);
}

void PiezaArrastrable::OnEndDrag(const PointerEventData&) {
  Arrastrado() = ObjRef();
  distanciaARaton = {};
  // A palette block that no slot took is refused; it goes home like every block.
  if (desdePaleta_ && !colocado_) bloques::Sonar("refuse");
  colocado_ = false;
  AlSoltar();
}
