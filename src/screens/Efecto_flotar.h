#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// Makes a decorative object drift: every 3 seconds a new target at a random offset from its home
// (where it started, moved with the camera's parallax), glided to at a steady speed, plus a share
// of the camera's horizontal movement. Offsets from home, not from where it is, keep it within its
// range for hours.
class Efecto_flotar : public Component {
  ZV_COMPONENT(Efecto_flotar)
  ZV_FIELDS(Efecto_flotar)
 public:
  ObjRef cameraTransform;
  float camaraUltimaX = 0;
  float velocidadParallaxX = 0;
  float velocidad = 0;  // world units per second
  float distanciaY = 0;
  float distanciaX = 0;
  float posicionY = 0;
  float posicionX = 0;
  float posicionZ = 0;
  Vec3 nuevaPosicion;
  float maxSubidaY = 0;
  float maxBajadaY = 0;  // negative: the largest offset downwards
  float maxIzdaX = 0;    // negative: the largest offset to the left
  float maxDchaX = 0;
  bool calculando = false;
  float origenX = 0;
  float origenY = 0;

  // How an object drifts, each value named where a scene sets it.
  struct Deriva {
    float velocidad = 0;           // world units per second
    float maxIzdaX = 0;            // negative: the largest offset to the left
    float maxDchaX = 0;
    float maxBajadaY = 0;          // negative: the largest offset downwards
    float maxSubidaY = 0;
    float velocidadParallaxX = 0;  // share of the camera's horizontal movement
  };

  Efecto_flotar() = default;
  explicit Efecto_flotar(const Deriva& d)
      : velocidadParallaxX(d.velocidadParallaxX), velocidad(d.velocidad), maxSubidaY(d.maxSubidaY),
        maxBajadaY(d.maxBajadaY), maxIzdaX(d.maxIzdaX), maxDchaX(d.maxDchaX) {}

  void Start() override;
  void Update(float dt) override;
  // Draws the next target, then waits 3 seconds before the next one may be drawn.
  Task CalcularNuevaPosicion();
};
