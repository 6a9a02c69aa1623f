/*
 * Turns the screen's aspect ratio into a weight for the canvas scaler of the match's interface
 * panel. Awake passes that panel on when a match controller exists; a resize goes through the same
 * path.
 */
#include "screens/Camara.h"

#include <algorithm>

#include "match/Juego.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"

void AjusteDePantalla::Ajustar(SceneObject* panel) {
  Vec2 screen = Engine::Get().ScreenSize();
  resolucion = screen.x / screen.y;
  diferenciaResoluciones = resolucion - resolucionLimite;
  // With the default values a 1920 by 1080 screen has an excess of 1.78 - 1.6 = 0.18 and a weight
  // of about 0.21; the cap is reached at a ratio near 2.43.
  if (diferenciaResoluciones > 0) {
    // Past full height-matching the interface would shrink on ever wider screens: it stops at 1,
    // where everything keeps its share of the screen's height.
    factorWidth = std::min(diferenciaResoluciones * factorEscala, 1.0f);
    if (auto* scaler = panel ? panel->GetComponent<CanvasScaler>() : nullptr) scaler->matchWidthOrHeight = factorWidth;
  }
}

const FieldTable<AjusteDePantalla>& AjusteDePantalla::Table() {
  static const FieldTable<AjusteDePantalla> table{
      {"resolucion", &AjusteDePantalla::resolucion},
      {"resolucionLimite", &AjusteDePantalla::resolucionLimite},
      {"diferenciaResoluciones", &AjusteDePantalla::diferenciaResoluciones},
      {"factorEscala", &AjusteDePantalla::factorEscala},
      {"factorWidth", &AjusteDePantalla::factorWidth},
  };
  return table;
}

const FieldTable<Camara>& Camara::Table() {
  static const FieldTable<Camara> table{{&Camara::ajuste, AjusteDePantalla::Table()}};
  return table;
}

void Camara::Awake() {
  if (Juego::juego) ajuste.Ajustar(Juego::juego->panelEnteroCanvas.get());
}
