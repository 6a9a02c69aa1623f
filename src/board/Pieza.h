#pragma once
#include <string>

#include "platform/Math.h"
#include "platform/Scene.h"
#include "state/Tipos.h"

// An arrow block: on the palette it is the source of copies; a copy sits in one code slot.
class Pieza : public Component, public IDragHandler {
  ZV_COMPONENT(Pieza)
 public:
  static inline ObjRef bloqueArrastrado;
  Vec3 posicionInicial;
  Vec3 posicionOriginal;
  Vec3 distanciaARaton;
  float distanciaACamara = 0;
  TipoDePieza tipoPieza = TipoDePieza::empty;
  bool estaEnCasilla = false;

  TipoDePieza GetTipoPieza() const { return tipoPieza; }
  void SetEstaEnCasilla(bool enCasilla) { estaEnCasilla = enCasilla; }
  bool EstaEnCasilla() const { return estaEnCasilla; }
  void VolverAPosInicial();
  void VolverAPosOriginal();
  // A slot took a copy of this block during the current release.
  void MarcarColocado() { colocado_ = true; }

  void Start() override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  void Describe(Fields& f) const override;

 private:
  bool colocado_ = false;
  bool desdePaleta_ = false;  // the current drag began on the palette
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
// taking its position and scale over as local values, at three quarters in level 2.
SceneObject* CopiarEnCasilla(SceneObject* original, SceneObject* casilla);
// A name for a copy that no other object of the scene carries.
std::string NombreDeCopia(const SceneObject* original, const SceneObject* casilla);
}  // namespace bloques
