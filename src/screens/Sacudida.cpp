/*
 * Empezar starts a countdown, and Update turns the time left into a shrinking sideways offset from
 * the resting place.
 */
#include "screens/Sacudida.h"

#include <algorithm>
#include <cmath>

void Sacudida::Empezar() {
  // Mid-shake the object is off centre, so a restart keeps the earlier resting place.
  if (restante <= 0) reposo = gameObject()->localPosition;
  restante = kDuracion;
}

void Sacudida::Update(float dt) {
  if (restante <= 0) return;
  restante = std::max(0.0f, restante - dt);
  Vec3 p = reposo;
  p.x += std::sin(restante * 50.0f) * kAmplitud * (restante / kDuracion);
  gameObject()->localPosition = p;
}

const FieldTable<Sacudida>& Sacudida::Table() {
  static const FieldTable<Sacudida> table{
      {"restante", &Sacudida::restante},
      {"reposo", &Sacudida::reposo},
  };
  return table;
}
