// The tutorial: a small board and two code slots where a hand shows, without words, how arrows
// dragged into the slots make the ant walk to the heap of leaves; a big play button goes on.
#include <algorithm>

#include "scenes/Common.h"
#include "scenes/EscenaDirecta.h"
#include "scenes/Scenes.h"
#include "screens/Juego_tutorial.h"

namespace {
constexpr Vec2 kVista{16, 10};
constexpr Vec2 kReferencia{1280, 800};
constexpr float kPesoEscena = 0.0f;  // follow the width; wide screens are fitted by the controller

SceneObject* Ui(Engine& e, SceneObject* parent, const char* name, const char* picture, Vec3 pos, float lado) {
  return build::Picture(e, parent, name, picture, pos, {lado, lado}, Space::Ui);
}
}  // namespace

void BuildTutorial(Engine& e) {
  build::Singletons(e);
  if (GameSettings::Get().directScene) e.CreateObject("EscenaDirecta")->AddComponent<EscenaDirecta>();
  build::MainCamera(e, kVista);
  build::Canvas(e, kReferencia, kPesoEscena);
  build::Fondo(e, "bg_meadow");

  auto* tut = e.CreateObject("Juego_tutorial")->AddComponent<Juego_tutorial>();
  tut->panelEnteroCanvas = e.UiRoot();
  Juego_tutorial::Demostracion& d = tut->demo;

  // The demonstration stands on a card on the left; the play button on the right.
  SceneObject* card = build::Picture(e, nullptr, "demo", "", {-130, 0, 0}, {860, 620}, Space::Ui);
  card->AddComponent<Panel>(Colour{1, 1, 1, 0.75f}, 40);
  const float lado = 170;
  const float filaTablero = 130, filaCodigo = -160;
  for (int i = 0; i < 3; ++i)
    Ui(e, card, i == 0 ? "casilla_1" : i == 1 ? "casilla_2" : "casilla_3", "tile_plain",
       {-lado + lado * static_cast<float>(i), filaTablero, 0}, lado);
  d.casillaInicio = Vec3{-130 - lado, filaTablero, 0};
  d.casillaMeta = Vec3{-130 + lado, filaTablero, 0};
  Ui(e, card, "heap", "heap", {lado, filaTablero, 0}, lado * 0.85f);

  // The palette arrow on the left, two code slots, the run button on the right.
  Ui(e, card, "ranura_1", "slot_code", {-60, filaCodigo, 0}, 150);
  Ui(e, card, "ranura_2", "slot_code", {100, filaCodigo, 0}, 150);
  Ui(e, card, "paleta", "arrow_derecha", {-300, filaCodigo, 0}, 130);
  Ui(e, card, "boton_run", "btn_run", {300, filaCodigo, 0}, 120);
  d.paleta = Vec3{-130 - 300, filaCodigo, 0};
  d.ranura1 = Vec3{-130 - 60, filaCodigo, 0};
  d.ranura2 = Vec3{-130 + 100, filaCodigo, 0};
  d.botonRun = Vec3{-130 + 300, filaCodigo, 0};
  d.reposo = Vec3{-130 + 200, -20, 0};

  // Moving pieces, under the interface root so the demonstration positions are plain canvas points.
  d.flecha1 = Ui(e, nullptr, "flecha_1", "arrow_derecha", d.paleta, 130);
  d.flecha2 = Ui(e, nullptr, "flecha_2", "arrow_derecha", d.paleta, 130);
  d.hormiga = Ui(e, nullptr, "tutorial_ant", "ant_side_1", d.casillaInicio, lado * 0.8f);

  Button* play = build::UiButton(e, nullptr, "boton_play", "btn_play", {470, 0, 0}, {230, 230}, "Boton_play()",
                                 [tut] { tut->Boton_play(); });
  d.botonPlay = play->gameObject();
  d.mano = Ui(e, nullptr, "tutorial_hand", "tutorial_hand", d.reposo + d.punta, 130);
  tut->MostrarDemo(0);
}
