#include "screens/Camara.h"

#include <algorithm>

#include "match/Juego.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"

void AjusteDePantalla::Ajustar(SceneObject* panel) {
  Vec2 screen = Engine::Get().ScreenSize();
  resolucion = screen.x / screen.y;
  diferenciaResoluciones = resolucion - resolucionLimite;
  if (diferenciaResoluciones > 0) {
    // Past full height-matching the interface would shrink on ever wider screens: it stops at 1,
    // where everything keeps its share of the screen's height.
    factorWidth = std::min(diferenciaResoluciones * factorEscala, 1.0f);
    if (auto* scaler = panel ? panel->GetComponent<CanvasScaler>() : nullptr) scaler->matchWidthOrHeight = factorWidth;
  }
}

void AjusteDePantalla::Describe(Fields& f) const {
  f.Add("resolucion", resolucion);
  f.Add("resolucionLimite", resolucionLimite);
  f.Add("diferenciaResoluciones", diferenciaResoluciones);
  f.Add("factorEscala", factorEscala);
  f.Add("factorWidth", factorWidth);
}

void Camara::Awake() {
  if (Juego::juego) ajuste.Ajustar(Juego::juego->panelEnteroCanvas.get());
}
