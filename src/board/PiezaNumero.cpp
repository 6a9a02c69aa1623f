#include "board/PiezaNumero.h"

#include "board/Pieza.h"
#include "platform/Engine.h"
#include "scenes/LevelTables.h"

void PiezaNumero::Start() {
  PiezaArrastrable::Start();
  padreOriginal = gameObject()->Parent();
}

void PiezaNumero::VolverAPadreOriginal() {
  SceneObject* padre = padreOriginal.get();
  if (!padre) return;
  gameObject()->SetParent(padre, true);
  gameObject()->SetAsFirstSibling();
}

void PiezaNumero::AlSoltar() {
  // In the colour levels a block placed in a slot stays where it is.
  const NivelLayout* L = BuscarNivel(bloques::Nivel());
  if (!L || L->tipo != TipoDeNivel::colores || !estaEnCasilla) VolverAPosOriginal();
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
