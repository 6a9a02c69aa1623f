#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// A gentle side-to-side shake of the object it is on, dying away: how a screen says "not yet"
// to a child without a word, for example to a nickname field left empty.
class Sacudida : public Component {
  ZV_COMPONENT(Sacudida)
  ZV_FIELDS(Sacudida)
 public:
  static constexpr float kDuracion = 0.5f;
  static constexpr float kAmplitud = 14.0f;  // interface units at the start of the shake

  void Empezar();
  bool Sacudiendo() const { return restante > 0; }
  void Update(float dt) override;

  float restante = 0;
  Vec3 reposo;  // where the object stands when still
};
