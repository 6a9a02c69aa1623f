#include "board/CasillaPieza.h"

#include "board/Pieza.h"
#include "platform/Engine.h"
#include "research/Eventos.h"

void CasillaPieza::CrearBloqueDeCodigo() {
  SceneObject* copia = bloques::CopiarEnCasilla(bloque.get(), gameObject());
  if (!copia) return;
  bloqueNuevo = copia;
  if (auto* pieza = copia->GetComponent<Pieza>()) pieza->SetEstaEnCasilla(true);
  bloqueCreado = true;
}

void CasillaPieza::OnDrop(const PointerEventData&) {
  bloque = Pieza::bloqueArrastrado;
  if (PiezaArrastrable::PanelEnReposo()) return;  // the program that runs stays as it is
  SceneObject* arrastrado = bloque.get();
  Pieza* pieza = arrastrado ? arrastrado->GetComponent<Pieza>() : nullptr;
  if (!pieza) return;

  if (!pieza->EstaEnCasilla()) {
    // A palette block: a free slot takes a copy; an occupied one refuses it.
    if (!dropable) return;
    CrearBloqueDeCodigo();
    SceneObject* copia = bloqueNuevo.get();
    if (!copia || !bloqueCreado) return;
    dropable = false;
    tipo = pieza->GetTipoPieza();
    copia->SetParent(gameObject(), true);
    copia->SetWorldPosition(gameObject()->WorldPosition());
    pieza->MarcarColocado();
    Eventos::Colocado(gameObject());
    bloques::Sonar("pop");
    return;
  }

  // A placed copy released anywhere on the panel is removed and its own slot freed. When the
  // release reached another slot, that slot is left as it is: one that holds a copy stays
  // occupied, so that no slot ever holds two copies.
  SceneObject* padre = arrastrado->Parent();
  if (auto* suya = padre ? padre->GetComponent<CasillaPieza>() : nullptr) {
    suya->SetDropable(true);
    suya->SetTipo(TipoDePieza::empty);
  }
  Eventos::Quitado(padre);
  Engine::Get().Destroy(arrastrado);
}

void CasillaPieza::Describe(Fields& f) const {
  f.Add("bloque", bloque);
  f.Add("bloqueNuevo", bloqueNuevo);
  f.Add("bloqueCreado", bloqueCreado);
  f.Add("dropable", dropable);
  f.Add("tipo", Nombre(tipo));
  f.Add("idCasilla", idCasilla);
}
