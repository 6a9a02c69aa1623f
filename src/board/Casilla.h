#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// A board tile: holds at most one scenery object; its number, colour and walls come from the
// level layout.
class Casilla : public Component, public IDropHandler {
  ZV_COMPONENT(Casilla)
  ZV_FIELDS(Casilla)
 public:
  ObjRef bloque;
  bool dropable = true;
  TipoDeObjeto tipo = TipoDeObjeto::empty;
  TipoDeColor tipoColor = TipoDeColor::VACIO;
  // Index of this tile's cell in Parametros' vectorPosicionesInts.
  int posicionCasilla = 0;
  bool restIzquierda = false;
  bool restDerecha = false;
  bool restArriba = false;
  bool restAbajo = false;

  // Writes the tile's cell too: 0 when free, otherwise tipo as an integer, so set tipo before
  // passing false. An index outside the vector changes only the flag.
  void SetDropable(bool d);
  bool GetDropable() const { return dropable; }
  TipoDeObjeto GetTipo() const { return tipo; }
  void SetTipo(TipoDeObjeto t) { tipo = t; }
  TipoDeColor GetColor() const { return tipoColor; }
  void SetColor(TipoDeColor c) { tipoColor = c; }
  int GetPosicionCasilla() const { return posicionCasilla; }
  bool esRestIzquierda() const { return restIzquierda; }
  bool esRestDerecha() const { return restDerecha; }
  bool esRestArriba() const { return restArriba; }
  bool esRestAbajo() const { return restAbajo; }

  void OnDrop(const PointerEventData& e) override;
  // A free tile takes scenery until the first phase ends.
  bool TakesDrop(const SceneObject& dragged) const override;
};
