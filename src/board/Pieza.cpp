/*
 * Decides what letting go of an arrow block does, and holds the helpers that both block families
 * share for pointer depth, copies, sounds and finding a slot. The choice rests on screen
 * rectangles: CasillaMasCubierta names a slot, and Decidir turns that into placing, moving or
 * removing. The slot then does the work and may still decline.
 */
#include "board/Pieza.h"

#include "board/CasillaPieza.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Engine.h"
#include "platform/Widgets.h"
#include "data/LevelTables.h"
#include "state/Parametros.h"

namespace bloques {
Vec3 PunteroEnMundo(float distanciaACamara) {
  Engine& e = Engine::Get();
  return e.ScreenToWorld(e.PointerPosition(), distanciaACamara);
}

// Uses -10 as the camera's z when there is no main camera, so a block at z 0 is then 10 away.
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
  // A copy fills its slot, no more, so blocks in neighbouring slots keep their gap.
  float escala = original->size.x > 0 && casilla->size.x > 0 ? std::min(1.0f, casilla->size.x / original->size.x) : 1.0f;
  // The level's scale multiplies the fit to the slot: a block 100 wide in a slot 80 wide gets 0.8,
  // and with an escalaCopias of 0.75 ends at 0.6.
  if (const NivelLayout* L = BuscarNivel(Nivel())) escala *= L->escalaCopias;
  if (escala != 1.0f) copia->localScale = {escala, escala, escala};
  return copia;
}

int Nivel() { return Parametros::parametros ? Parametros::parametros->partida.nivel : 0; }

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

SceneObject* CasillaMasCubierta(const SceneObject* bloque, const std::vector<SceneObject*>& casillas) {
  Engine& e = Engine::Get();
  Rect b = e.ScreenRect(bloque);
  float area = b.w * b.h;
  if (area <= 0) return nullptr;
  SceneObject* mejor = nullptr;
  // Doubles as the threshold and the best overlap so far. A 90 by 100 block starts it at 3000; an
  // overlap of 4000 raises it, and a later slot covered by 3500 is then passed over.
  float cubierto = area / 3.0f;  // at least a third of the block
  for (SceneObject* c : casillas) {
    if (c == bloque) continue;
    Rect r = e.ScreenRect(c);
    float w = std::min(b.x + b.w, r.x + r.w) - std::max(b.x, r.x);
    float h = std::min(b.y + b.h, r.y + r.h) - std::max(b.y, r.y);
    // Slots that do not overlap give a zero or negative side; testing each side keeps two
    // negatives from multiplying into a positive area. On a tie the later slot wins.
    if (w <= 0 || h <= 0 || w * h < cubierto) continue;
    cubierto = w * h;
    mejor = c;
  }
  return mejor;
}

// Joins both names, so "a" copied into "b" becomes "a_en_b"; it is unique as long as slot names
// differ and a slot holds one copy at a time.
std::string NombreDeCopia(const SceneObject* original, const SceneObject* casilla) {
  return original->name + "_en_" + casilla->name;
}
}  // namespace bloques

void Pieza::Decidir(bool soltadoEnCasilla) {
  SceneObject* self = gameObject();
  SceneObject* destino = bloques::CasillaMasCubierta(self, bloques::CasillasDe<CasillaPieza>());
  auto* casilla = destino ? destino->GetComponent<CasillaPieza>() : nullptr;
  if (!estaEnCasilla) {
    if (casilla) casilla->Colocar();
    return;
  }
  SceneObject* padre = self->Parent();
  auto* suya = padre ? padre->GetComponent<CasillaPieza>() : nullptr;
  // When neither branch applies, or Mudar declines, the slots stay as they are and AlSoltar takes
  // the copy home.
  if (casilla && casilla != suya) casilla->Mudar(self);  // a free slot takes it; a full one does not
  else if (!casilla && soltadoEnCasilla && suya) suya->Quitar(self);
}

const FieldTable<Pieza>& Pieza::Table() {
  static const FieldTable<Pieza> table{
      {"bloqueArrastrado", &Pieza::bloqueArrastrado},
      {"posicionInicial", &Pieza::posicionInicial},
      PiezaArrastrable::Table(),
      {"tipoPieza", &Pieza::tipoPieza, Nombre},
  };
  return table;
}
