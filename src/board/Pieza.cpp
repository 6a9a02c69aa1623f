#include "board/Pieza.h"

#include <cmath>
#include <string>

#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "state/Parametros.h"

namespace bloques {
Vec3 PunteroEnMundo(float distanciaACamara) {
  Engine& e = Engine::Get();
  return e.ScreenToWorld(e.PointerPosition(), distanciaACamara);
}

float DistanciaACamara(const Vec3& posicion) {
  SceneObject* cam = Engine::Get().MainCamera();
  float camZ = cam ? cam->WorldPosition().z : -10.0f;
  return std::fabs(posicion.z - camZ);
}

SceneObject* CopiarEnCasilla(SceneObject* original, SceneObject* casilla) {
  if (!original) return nullptr;
  Vec3 donde = original->WorldPosition();
  SceneObject* copia = Engine::Get().Instantiate(original, {donde.x, donde.y, 0});
  if (!copia) return nullptr;
  copia->name = NombreDeCopia(original, casilla);
  copia->SetParent(casilla, false);
  if (Nivel() == 2) copia->localScale = {0.75f, 0.75f, 0.75f};
  return copia;
}

int Nivel() { return Parametros::parametros ? Parametros::parametros->nivel : 0; }

void Sonar(const char* nombre) {
  SceneObject* sonidos = Engine::Get().FindByName("sonidos_bloques");
  if (!sonidos) return;
  for (auto& hijo : sonidos->Children())
    if (hijo->name == nombre && !hijo->PendingDestroy())
      if (auto* fuente = hijo->GetComponent<SoundSource>()) {
        fuente->Play();
        return;
      }
}

std::string NombreDeCopia(const SceneObject* original, const SceneObject* casilla) {
  return original->name + "_en_" + casilla->name;
}
}  // namespace bloques

void Pieza::Start() { posicionOriginal = gameObject()->WorldPosition(); }

void Pieza::VolverAPosInicial() { gameObject()->SetWorldPosition(posicionInicial); }
void Pieza::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }

void Pieza::OnBeginDrag(const PointerEventData&) {
  bloqueArrastrado = gameObject();
  colocado_ = false;
  desdePaleta_ = !estaEnCasilla;
  posicionInicial = gameObject()->WorldPosition();
  distanciaACamara = bloques::DistanciaACamara(posicionInicial);
  distanciaARaton = posicionInicial - bloques::PunteroEnMundo(distanciaACamara);
}

void Pieza::OnDrag(const PointerEventData&) {
  if (Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(bloques::PunteroEnMundo(distanciaACamara) + distanciaARaton);
}

void Pieza::OnEndDrag(const PointerEventData&) {
  bloqueArrastrado = ObjRef();
  distanciaARaton = {};
  // A palette block that no slot took is refused; it goes home like every block.
  if (desdePaleta_ && !colocado_) bloques::Sonar("refuse");
  colocado_ = false;
  VolverAPosOriginal();
}

void Pieza::Describe(Fields& f) const {
  f.Add("bloqueArrastrado", bloqueArrastrado);
  f.Add("posicionInicial", posicionInicial);
  f.Add("posicionOriginal", posicionOriginal);
  f.Add("distanciaARaton", distanciaARaton);
  f.Add("distanciaACamara", distanciaACamara);
  f.Add("tipoPieza", Nombre(tipoPieza));
  f.Add("estaEnCasilla", estaEnCasilla);
}
