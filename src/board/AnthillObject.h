/*
 * Declares the draggable scenery object and the state it shares with the tiles. The drag handlers
 * lift and move it, while Casilla::OnDrop writes the fields that tie it to a tile.
 */
#pragma once
#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "data/Tipos.h"

// A scenery object (the blue ant, a red ant, a leaf, the heap of leaves) that player 1 drags
// onto a tile in phase 1.
class AnthillObject : public Component, public IDragHandler {
  ZV_COMPONENT(AnthillObject)
  ZV_FIELDS(AnthillObject)
 public:
  // Static, so there is one dragged object at a time; Casilla::OnDrop reads it to learn what was
  // dropped.
  static inline ObjRef bloqueArrastrado;
  // Shared by all objects: it holds where the latest drag began, whichever object that was.
  static inline Vec3 posicionInicial;
  Vec3 posicionOriginal;
  Vec3 distanciaARaton;
  float distanciaACamara = 0;
  TipoDeObjeto tipoObjeto = TipoDeObjeto::empty;
  bool estaEnCasilla = false;
  // Not cleared when the object is lifted, so ask estaEnCasilla whether it is on a tile.
  ObjRef padreCasilla;
  int posicionDeCasilla = 0;

  TipoDeObjeto GetTipoObjeto() const { return tipoObjeto; }
  void SetEstaEnCasilla(bool enCasilla) { estaEnCasilla = enCasilla; }
  bool EstaEnCasilla() const { return estaEnCasilla; }
  void SetPadreCasilla(SceneObject* padre) { padreCasilla = padre; }
  SceneObject* GetPadreCasilla() const { return padreCasilla.get(); }
  void SetPosicionDeCasilla(int pos) { posicionDeCasilla = pos; }
  int GetPosicionDeCasilla() const { return posicionDeCasilla; }
  void VolverAPosOriginal();
  void VolverAPosInicial();
  void SetOrden();

  void Start() override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  bool CanDrag() const override;
};
