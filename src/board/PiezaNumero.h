#pragma once
#include "platform/Math.h"
#include "platform/Scene.h"
#include "state/Tipos.h"

// A number block (levels 3 and 4, copied into a slot) or a colour block (levels 5 and 6, moved
// itself into a slot and back).
class PiezaNumero : public Component, public IDragHandler {
  ZV_COMPONENT(PiezaNumero)
 public:
  static inline ObjRef bloqueArrastrado;
  static inline Vec3 posicionInicial;
  Vec3 posicionOriginal;
  Vec3 distanciaARaton;
  float distanciaACamara = 0;
  ObjRef padreOriginal;
  int numero = 0;
  bool estaEnCasilla = false;
  TipoDeColor color = TipoDeColor::VACIO;

  int GetNumero() const { return numero; }
  TipoDeColor GetColor() const { return color; }
  void SetColor(TipoDeColor c) { color = c; }
  void SetEstaEnCasilla(bool enCasilla) { estaEnCasilla = enCasilla; }
  bool EstaEnCasilla() const { return estaEnCasilla; }
  void VolverAPosInicial();
  void VolverAPosOriginal();
  void VolverAPadreOriginal();
  // A slot took this block (or a copy of it) during the current release.
  void MarcarColocado() { colocado_ = true; }

  void Start() override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  void Describe(Fields& f) const override;

 private:
  bool colocado_ = false;
  bool desdePaleta_ = false;  // the current drag began on the palette
};
