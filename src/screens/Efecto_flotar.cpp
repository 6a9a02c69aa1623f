#include "screens/Efecto_flotar.h"

#include "platform/Engine.h"
#include "platform/Random.h"
#include "data/GameSettings.h"

void Efecto_flotar::Start() {
  cameraTransform = Engine::Get().MainCamera();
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
    p.x += (camX - camaraUltimaX) * velocidadParallaxX;
    origenX += (camX - camaraUltimaX) * velocidadParallaxX;
    o->SetWorldPosition(p);
    camaraUltimaX = camX;
  }
  if (!calculando) StartTask(CalcularNuevaPosicion());
  o->SetWorldPosition(Vec3::MoveTowards(o->WorldPosition(), nuevaPosicion, velocidad * dt));
  Vec3 now = o->WorldPosition();
  posicionY = now.y;
  posicionX = now.x;
}

Task Efecto_flotar::CalcularNuevaPosicion() {
  distanciaY = Random::Range(maxBajadaY, maxSubidaY);
  distanciaX = Random::Range(maxIzdaX, maxDchaX);
  nuevaPosicion = {origenX + distanciaX, origenY + distanciaY, posicionZ};
  calculando = true;
  co_await Seconds{3};
  calculando = false;
}

void Efecto_flotar::Describe(Fields& f) const {
  f.Add("cameraTransform", cameraTransform);
  f.Add("camaraUltimaX", camaraUltimaX);
  f.Add("velocidadParallaxX", velocidadParallaxX);
  f.Add("velocidad", velocidad);
  f.Add("distanciaY", distanciaY);
  f.Add("distanciaX", distanciaX);
  f.Add("posicionY", posicionY);
  f.Add("posicionX", posicionX);
  f.Add("posicionZ", posicionZ);
  f.Add("nuevaPosicion", nuevaPosicion);
  f.Add("maxSubidaY", maxSubidaY);
  f.Add("maxBajadaY", maxBajadaY);
  f.Add("maxIzdaX", maxIzdaX);
  f.Add("maxDchaX", maxDchaX);
  f.Add("calculando", calculando);
  f.Add("origenX", origenX);
  f.Add("origenY", origenY);
}
