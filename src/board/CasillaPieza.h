#pragma once
#include "platform/Scene.h"
#include "state/Tipos.h"

// A code slot: holds one copy of an arrow block.
class CasillaPieza : public Component, public IDropHandler {
  ZV_COMPONENT(CasillaPieza)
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
  void OnDrop(const PointerEventData& e) override;
  void Describe(Fields& f) const override;
};
