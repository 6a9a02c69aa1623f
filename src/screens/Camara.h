#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// Wide screens: lets the interface follow the screen's height more, by the excess aspect ratio.
struct AjusteDePantalla {
  float resolucion = 0;
  float resolucionLimite = 1.6f;
  float diferenciaResoluciones = 0;
  float factorEscala = 1.2f;
  float factorWidth = 0;
  // Works out the weight for a screen; applies it to the scaler of `panel` when the screen is wider
  // than the limit.
  void Ajustar(SceneObject* panel);
  static const FieldTable<AjusteDePantalla>& Table();
};

// The screen fitter of the level scenes, acting on the match controller's interface panel.
class Camara : public Component {
  ZV_COMPONENT(Camara)
  ZV_FIELDS(Camara)
 public:
  AjusteDePantalla ajuste;
  void Awake() override;
  void ScreenResized() override { Awake(); }
};
