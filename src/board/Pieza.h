#pragma once
#include <string>
#include <vector>

#include "board/PiezaArrastrable.h"
#include "platform/Engine.h"
#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// An arrow block: on the palette it is the source of copies; a copy sits in one code slot.
class Pieza : public PiezaArrastrable {
  ZV_COMPONENT(Pieza)
  ZV_FIELDS(Pieza)
 public:
  static inline ObjRef bloqueArrastrado;
  Vec3 posicionInicial;
  TipoDePieza tipoPieza = TipoDePieza::empty;

  TipoDePieza GetTipoPieza() const { return tipoPieza; }

 protected:
  ObjRef& Arrastrado() override { return bloqueArrastrado; }
  Vec3& Inicial() override { return posicionInicial; }
  void Decidir(bool soltadoEnCasilla) override;
};

// Shared by the blocks and slots of the program panel.
namespace bloques {
// The pointer's world point at a depth in front of the main camera.
Vec3 PunteroEnMundo(float distanciaACamara);
// Depth of a world point in front of the main camera.
float DistanciaACamara(const Vec3& posicion);
// The current level, 0 without the shared state.
int Nivel();
// Plays the sound "pop" or "refuse" of the scene's "sonidos_bloques" object, when there is one.
void Sonar(const char* nombre);
// Copies a palette block for a slot: at the block's world x and y and z 0, a child of the slot
// taking its position and scale over as local values, at the level's scale for copies.
SceneObject* CopiarEnCasilla(SceneObject* original, SceneObject* casilla);
// The slot among `casillas` that the block covers most, when it covers at least a third of the
// block; nothing otherwise. Judged on the screen, where the child sees them.
SceneObject* CasillaMasCubierta(const SceneObject* bloque, const std::vector<SceneObject*>& casillas);
// The shown slots of a family, those with a component T.
template <class T>
std::vector<SceneObject*> CasillasDe() {
  std::vector<SceneObject*> v;
  for (T* c : Engine::Get().FindAll<T>())
    if (c->gameObject()->ActiveInHierarchy() && !c->gameObject()->PendingDestroy()) v.push_back(c->gameObject());
  return v;
}
// A name for a copy that no other object of the scene carries.
std::string NombreDeCopia(const SceneObject* original, const SceneObject* casilla);
}  // namespace bloques
