#include "board/PiezaNumero.h"

#include "board/Pieza.h"
#include "platform/Engine.h"

void PiezaNumero::Start() {
  posicionOriginal = gameObject()->WorldPosition();
  padreOriginal = gameObject()->Parent();
}

void PiezaNumero::VolverAPosInicial() { gameObject()->SetWorldPosition(posicionInicial); }
void PiezaNumero::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }

void PiezaNumero::VolverAPadreOriginal() {
  SceneObject* padre = padreOriginal.get();
  if (!padre) return;
  gameObject()->SetParent(padre, true);
  gameObject()->SetAsFirstSibling();
}

void PiezaNumero::OnBeginDrag(const PointerEventData&) {
  bloqueArrastrado = gameObject();
  colocado_ = false;
  desdePaleta_ = !estaEnCasilla;
  posicionInicial = gameObject()->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(posicionInicial);
  distanciaARaton = posicionInicial - bloques::PunteroEnMundo(distanciaACamara);
}

void PiezaNumero::OnDrag(const PointerEventData&) {
  if (Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(bloques::PunteroEnMundo(distanciaACamara) + distanciaARaton);
}

void PiezaNumero::OnEndDrag(const PointerEventData&) {
  bloqueArrastrado = ObjRef();
  distanciaARaton = {};
  if (desdePaleta_ && !colocado_) bloques::Sonar("refuse");
  colocado_ = false;
  // In the colour levels a block placed in a slot stays where it is.
  if (bloques::Nivel() < 5 || !estaEnCasilla) VolverAPosOriginal();
}

void PiezaNumero::Describe(Fields& f) const {
  f.Add("bloqueArrastrado", bloqueArrastrado);
  f.Add("posicionInicial", posicionInicial);
  f.Add("posicionOriginal", posicionOriginal);
  f.Add("distanciaARaton", distanciaARaton);
  f.Add("distanciaACamara", distanciaACamara);
  f.Add("padreOriginal", padreOriginal);
  f.Add("numero", numero);
  f.Add("estaEnCasilla", estaEnCasilla);
  f.Add("color", Nombre(color));
}
