#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// A number slot (the repeat levels) or a colour slot (the colour levels).
class CasillaPiezaNumero : public Component, public IDropHandler {
  ZV_COMPONENT(CasillaPiezaNumero)
  ZV_FIELDS(CasillaPiezaNumero)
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
  // The palette block being dragged goes in (a copy of a number, the colour block itself),
  // when the slot is free.
  void Colocar();
  // A block placed in another slot moves here, when this slot is free.
  void Mudar(SceneObject* bloque);
  // The block in this slot is taken out: a number copy is removed, a colour block goes back to
  // the palette.
  void Quitar(SceneObject* bloque);
  void OnDrop(const PointerEventData& e) override;
  // A free slot takes a number or colour block while the program can be changed.
  bool TakesDrop(const SceneObject& dragged) const override;
};
