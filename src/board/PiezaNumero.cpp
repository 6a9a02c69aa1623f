#include "board/PiezaNumero.h"

#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "platform/Engine.h"
#include "data/LevelTables.h"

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
  // A colour block placed in a slot, let go where no colour slot took it, goes back onto its
  // slot: never left under a button or off the panel, where no finger could reach it again.
  const NivelLayout* L = BuscarNivel(bloques::Nivel());
  SceneObject* casilla = gameObject()->Parent();
  if (L && L->tipo == TipoDeNivel::colores && estaEnCasilla && casilla)
    gameObject()->SetWorldPosition(casilla->WorldPosition());
  else
    VolverAPosOriginal();
}

void PiezaNumero::Decidir(bool soltadoEnCasilla) {
  SceneObject* self = gameObject();
  SceneObject* destino = bloques::CasillaMasCubierta(self, bloques::CasillasDe<CasillaPiezaNumero>());
  auto* casilla = destino ? destino->GetComponent<CasillaPiezaNumero>() : nullptr;
  if (!estaEnCasilla) {
    if (casilla) casilla->Colocar();
    return;
  }
  SceneObject* padre = self->Parent();
  auto* suya = padre ? padre->GetComponent<CasillaPiezaNumero>() : nullptr;
  if (casilla && casilla != suya) casilla->Mudar(self);  // a free slot takes it; a full one does not
  else if (!casilla && soltadoEnCasilla && suya) suya->Quitar(self);
}

const FieldTable<PiezaNumero>& PiezaNumero::Table() {
  static const FieldTable<PiezaNumero> table{
      {"bloqueArrastrado", &PiezaNumero::bloqueArrastrado},
      {"posicionInicial", &PiezaNumero::posicionInicial},
      PiezaArrastrable::Table(),
      {"padreOriginal", &PiezaNumero::padreOriginal},
      {"numero", &PiezaNumero::numero},
      {"color", &PiezaNumero::color, Nombre},
  };
  return table;
}
