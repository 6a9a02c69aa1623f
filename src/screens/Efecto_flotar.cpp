/*
 * Moves a decorative object towards a target that is drawn again after each wait, around a home
 * that Start records. Update shifts the object and its home by the camera's share, asks for a new
 * target when none is pending, then takes one step towards it; under reduced motion it puts the
 * object back at its home and does none of this.
 */
#include "screens/Efecto_flotar.h"

#include "platform/Engine.h"
#include "platform/Random.h"
#include "data/GameSettings.h"

void Efecto_flotar::Start() {
  cameraTransform = Engine::Get().MainCamera();
  // The camera's starting place is the baseline, so the first Update does not take it for a
  // movement.
  if (SceneObject* cam = cameraTransform.get()) camaraUltimaX = cam->WorldPosition().x;
  Vec3 p = gameObject()->WorldPosition();
  posicionX = p.x;
  posicionY = p.y;
  posicionZ = p.z;
  origenX = p.x;
  origenY = p.y;
}

void Efecto_flotar::Update(float dt) {
  SceneObject* o = gameObject();
  if (GameSettings::Get().movimientoReducido) {
    // Reduced motion: the object rests at its home.
    o->SetWorldPosition({origenX, origenY, posicionZ});
    posicionX = origenX;
    posicionY = origenY;
    return;
  }
  // Parallax: follow part of the camera's horizontal movement.
  if (SceneObject* cam = cameraTransform.get()) {
    float camX = cam->WorldPosition().x;
    Vec3 p = o->WorldPosition();
    // With a share of 0.25, a camera move of 2 units shifts object and home by 0.5 alike.
    p.x += (camX - camaraUltimaX) * velocidadParallaxX;
    origenX += (camX - camaraUltimaX) * velocidadParallaxX;
    o->SetWorldPosition(p);
    camaraUltimaX = camX;
  }
  if (!calculando) StartTask(CalcularNuevaPosicion());
  // Scaling the step by dt keeps the speed the same at any frame rate.
  o->SetWorldPosition(Vec3::MoveTowards(o->WorldPosition(), nuevaPosicion, velocidad * dt));
  Vec3 now = o->WorldPosition();
  posicionY = now.y;
  posicionX = now.x;
}

Task Efecto_flotar::CalcularNuevaPosicion() {
  distanciaY = Random::Range(maxBajadaY, maxSubidaY);
  distanciaX = Random::Range(maxIzdaX, maxDchaX);
  nuevaPosicion = {origenX + distanciaX, origenY + distanciaY, posicionZ};
  // The flag is up during the wait, so Update starts no second task until the 3 seconds are over.
  calculando = true;
  co_await Seconds{3};
  calculando = false;
}

const FieldTable<Efecto_flotar>& Efecto_flotar::Table() {
  static const FieldTable<Efecto_flotar> table{
      {"cameraTransform", &Efecto_flotar::cameraTransform},
      {"camaraUltimaX", &Efecto_flotar::camaraUltimaX},
      {"velocidadParallaxX", &Efecto_flotar::velocidadParallaxX},
      {"velocidad", &Efecto_flotar::velocidad},
      {"distanciaY", &Efecto_flotar::distanciaY},
      {"distanciaX", &Efecto_flotar::distanciaX},
      {"posicionY", &Efecto_flotar::posicionY},
      {"posicionX", &Efecto_flotar::posicionX},
      {"posicionZ", &Efecto_flotar::posicionZ},
      {"nuevaPosicion", &Efecto_flotar::nuevaPosicion},
      {"maxSubidaY", &Efecto_flotar::maxSubidaY},
      {"maxBajadaY", &Efecto_flotar::maxBajadaY},
      {"maxIzdaX", &Efecto_flotar::maxIzdaX},
      {"maxDchaX", &Efecto_flotar::maxDchaX},
      {"calculando", &Efecto_flotar::calculando},
      {"origenX", &Efecto_flotar::origenX},
      {"origenY", &Efecto_flotar::origenY},
  };
  return table;
}
