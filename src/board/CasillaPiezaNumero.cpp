#include "board/CasillaPiezaNumero.h"

#include "board/Pieza.h"
#include "board/PiezaNumero.h"
#include "platform/Engine.h"
#include "scenes/LevelTables.h"
#include "research/Eventos.h"

void CasillaPiezaNumero::CrearBloqueDeCodigo() {
  SceneObject* copia = bloques::CopiarEnCasilla(bloque.get(), gameObject());
  if (!copia) return;
  bloqueNuevo = copia;
  if (auto* pieza = copia->GetComponent<PiezaNumero>()) pieza->SetEstaEnCasilla(true);
  bloqueCreado = true;
}

void CasillaPiezaNumero::OnDrop(const PointerEventData&) {
  bloque = PiezaNumero::bloqueArrastrado;
  if (PiezaArrastrable::PanelEnReposo()) return;  // the program that runs stays as it is
  SceneObject* arrastrado = bloque.get();
  PiezaNumero* pieza = arrastrado ? arrastrado->GetComponent<PiezaNumero>() : nullptr;
  const NivelLayout* L = BuscarNivel(bloques::Nivel());
  if (!pieza || !L) return;
  const bool colores = L->tipo == TipoDeNivel::colores;

  if (!pieza->EstaEnCasilla()) {
    // A palette block: a free slot takes a copy (numbers) or the block itself (colours).
    if (!dropable) return;
    SceneObject* colocado = arrastrado;
    if (!colores) {
      CrearBloqueDeCodigo();
      colocado = bloqueNuevo.get();
      if (!colocado || !bloqueCreado) return;
    }
    dropable = false;
    numero = pieza->GetNumero();
    color = pieza->GetColor();
    if (colores) pieza->SetEstaEnCasilla(true);
    colocado->SetParent(gameObject(), true);
    colocado->SetWorldPosition(gameObject()->WorldPosition());
    pieza->MarcarColocado();
    Eventos::Colocado(gameObject());
    bloques::Sonar("pop");
    return;
  }

  // A placed block released anywhere on the panel leaves its own slot: a number copy is removed,
  // a colour block goes back to the palette. When the release reached another slot, that slot is
  // left as it is: one that holds a block stays occupied, so that no slot ever holds two blocks.
  SceneObject* padre = arrastrado->Parent();
  auto* suya = padre ? padre->GetComponent<CasillaPiezaNumero>() : nullptr;
  if (suya) suya->SetDropable(true);
  if (!colores) {
    if (suya) suya->SetNumero(0);
    Eventos::Quitado(padre);
    Engine::Get().Destroy(arrastrado);
    return;
  }
  if (suya) suya->SetColor(TipoDeColor::VACIO);
  Eventos::Quitado(padre);
  pieza->SetEstaEnCasilla(false);
  pieza->VolverAPadreOriginal();
  pieza->VolverAPosOriginal();
}

void CasillaPiezaNumero::Describe(Fields& f) const {
  f.Add("bloque", bloque);
  f.Add("bloqueNuevo", bloqueNuevo);
  f.Add("bloqueCreado", bloqueCreado);
  f.Add("dropable", dropable);
  f.Add("numero", numero);
  f.Add("color", Nombre(color));
  f.Add("idCasillaColor", idCasillaColor);
}
