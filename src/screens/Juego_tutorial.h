#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "screens/Camara.h"

// The tutorial: fits its own interface to wide screens, plays a looping demonstration (a hand
// drags two arrows into the code slots, the run button is pressed, the ant walks to the heap of
// leaves) and offers a big play button to the level menu.
class Juego_tutorial : public Component {
  ZV_COMPONENT(Juego_tutorial)
  ZV_FIELDS(Juego_tutorial)
 public:
  ObjRef panelEnteroCanvas;
  AjusteDePantalla ajuste;

  // The demonstration, wired by the scene (interface coordinates).
  struct Demostracion {
    ObjRef mano;        // the pointing hand; its fingertip is what points
    ObjRef flecha1;     // the arrow carried to the first slot
    ObjRef flecha2;     // the arrow carried to the second slot
    ObjRef hormiga;     // the ant that walks the board
    ObjRef botonPlay;   // pulses gently to invite a tap
    Vec3 paleta;        // where the arrows are picked up
    Vec3 ranura1, ranura2;
    Vec3 botonRun;
    Vec3 reposo;        // where the hand waits
    Vec3 casillaInicio, casillaMeta;
    Vec3 punta{45, -50, 0};  // from the fingertip to the hand picture's centre
    static const FieldTable<Demostracion>& Table();
  } demo;
  float tiempoDemo = 0;
  static constexpr float periodoDemo = 10.0f;
  // With reduced motion the demonstration stands still at this moment: both arrows in their
  // slots, the finger on the run button.
  static constexpr float instanteQuieto = 5.4f;

  void Awake() override;
  void ScreenResized() override { Awake(); }
  void Update(float dt) override;
  void Boton_play();
  // Puts every demonstration object where it is at time t of the loop.
  void MostrarDemo(float t);
};
