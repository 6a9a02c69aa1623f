#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// A code slot: holds one copy of an arrow block.
class CasillaPieza : public Component, public IDropHandler {
  ZV_COMPONENT(CasillaPieza)
  ZV_FIELDS(CasillaPieza)
 public:
  ObjRef bloque;
  ObjRef bloqueNuevo;
  bool bloqueCreado = false;
  bool dropable = true;
  TipoDePieza tipo = TipoDePieza::empty;
  int idCasilla = 0;

  void SetDropable(bool d) { dropable = d; }
  bool GetDropable() const { return dropable; }
  void SetTipo(TipoDePieza t) { tipo = t; }
  TipoDePieza GetTipo() const { return tipo; }
  int GetIdCasilla() const { return idCasilla; }
  virtual void CrearBloqueDeCodigo();
  // The palette block being dragged goes in as a copy, when the slot is free.
  void Colocar();
  // A copy placed in another slot moves here, when this slot is free.
  void Mudar(SceneObject* copia);
  // The copy in this slot is taken out: the slot is free again.
  void Quitar(SceneObject* copia);
  void OnDrop(const PointerEventData& e) override;
  // A free slot takes an arrow block while the program can be changed.
  bool TakesDrop(const SceneObject& dragged) const override;
};
