#include "board/Pieza.h"

#include <cmath>
#include <string>

#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "scenes/LevelTables.h"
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
  if (const NivelLayout* L = BuscarNivel(Nivel()); L && L->escalaCopias != 1.0f)
    copia->localScale = {L->escalaCopias, L->escalaCopias, L->escalaCopias};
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

void Pieza::Describe(Fields& f) const {
  f.Add("bloqueArrastrado", bloqueArrastrado);
  f.Add("posicionInicial", posicionInicial);
  f.Add("posicionOriginal", posicionOriginal);
  f.Add("distanciaARaton", distanciaARaton);
  f.Add("distanciaACamara", distanciaACamara);
  f.Add("tipoPieza", Nombre(tipoPieza));
  f.Add("estaEnCasilla", estaEnCasilla);
}
