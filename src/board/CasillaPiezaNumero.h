#pragma once
#include "platform/Scene.h"
#include "state/Tipos.h"

// A number slot (the repeat levels) or a colour slot (the colour levels).
class CasillaPiezaNumero : public Component, public IDropHandler {
  ZV_COMPONENT(CasillaPiezaNumero)
 public:
  ObjRef bloque;
  ObjRef bloqueNuevo;
  bool bloqueCreado = false;
  bool dropable = true;
  int numero = 0;
  TipoDeColor color = TipoDeColor::VACIO;
  int idCasillaColor = 0;

  void SetDropable(bool d) { dropable = d; }
  bool GetDropable() const { return dropable; }
  void SetNumero(int n) { numero = n; }
  int GetNumero() const { return numero; }
  TipoDeColor GetColor() const { return color; }
  void SetColor(TipoDeColor c) { color = c; }
  int GetIdCasillaColor() const { return idCasillaColor; }
  virtual void CrearBloqueDeCodigo();
  void OnDrop(const PointerEventData& e) override;
  void Describe(Fields& f) const override;
};
