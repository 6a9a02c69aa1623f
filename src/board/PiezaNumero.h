#pragma once
#include "board/PiezaArrastrable.h"
#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// A number block (the repeat levels, copied into a slot) or a colour block (the colour levels,
// moved itself into a slot and back).
class PiezaNumero : public PiezaArrastrable {
  ZV_COMPONENT(PiezaNumero)
  ZV_FIELDS(PiezaNumero)
 public:
  static inline ObjRef bloqueArrastrado;
  static inline Vec3 posicionInicial;
  ObjRef padreOriginal;
  int numero = 0;
  TipoDeColor color = TipoDeColor::VACIO;

  int GetNumero() const { return numero; }
  TipoDeColor GetColor() const { return color; }
  void SetColor(TipoDeColor c) { color = c; }
  void VolverAPadreOriginal();

  void Start() override;

 protected:
  ObjRef& Arrastrado() override { return bloqueArrastrado; }
  Vec3& Inicial() override { return posicionInicial; }
  void AlSoltar() override;
  void Decidir(bool soltadoEnCasilla) override;
};
