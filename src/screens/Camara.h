#pragma once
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
  void Describe(Fields& f) const;
};

// The screen fitter of the level scenes, acting on the match controller's interface panel.
class Camara : public Component {
  ZV_COMPONENT(Camara)
 public:
  AjusteDePantalla ajuste;
  void Awake() override;
  void ScreenResized() override { Awake(); }
  void Describe(Fields& f) const override { ajuste.Describe(f); }
};
