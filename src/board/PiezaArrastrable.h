#pragma once
#include "platform/FieldTable.h"
#include "platform/Math.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// What arrow blocks and number or colour blocks share: following the pointer, going home at the
// end of a drag, and resting while the ant runs. Each family keeps its own dragged block, so a
// slot of one family never takes a block of the other.
class PiezaArrastrable : public Component, public IDragHandler {
 public:
  Vec3 posicionOriginal;
  Vec3 distanciaARaton;
  float distanciaACamara = 0;
  bool estaEnCasilla = false;

  void SetEstaEnCasilla(bool enCasilla) { estaEnCasilla = enCasilla; }
  bool EstaEnCasilla() const { return estaEnCasilla; }
  void VolverAPosInicial();
  void VolverAPosOriginal();
  // A slot took this block (or a copy of it) during the current release.
  void MarcarColocado() { colocado_ = true; }
  // The pointer's release reached a slot of this block's family (its drop handler ran).
  void MarcarSoltadoEnCasilla() { soltadoEnCasilla_ = true; }
  // While the ant runs the program is fixed: no block can be dragged.
  static bool PanelEnReposo();

  void Start() override;
  void Update(float dt) override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  bool CanDrag() const override { return !PanelEnReposo(); }
  // The fields both families show in the state dump.
  static const FieldTable<PiezaArrastrable>& Table();

 protected:
  // The family's block being dragged now, and where the drag began.
  virtual ObjRef& Arrastrado() = 0;
  virtual Vec3& Inicial() = 0;
  // Where the block goes once it is let go.
  virtual void AlSoltar() { VolverAPosOriginal(); }
  // What the release does to the slots, judged by where the block lies: into the slot it covers
  // most, moved from its own slot to another, or taken out. `soltadoEnCasilla`: the pointer's
  // release reached a slot of the family.
  virtual void Decidir(bool soltadoEnCasilla) = 0;

 private:
  bool colocado_ = false;
  bool soltadoEnCasilla_ = false;
  bool desdePaleta_ = false;  // the current drag began on the palette
  bool arrastrando_ = false;  // the current drag was taken up
  bool enReposo_ = false;     // drawn dimmed while the ant runs
  Colour colorPropio_ = Colour::White();
};
