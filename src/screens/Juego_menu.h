#pragma once
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The level menu: both players' names and points, the six levels, the way back to the login
// screen, the shop and the speaker button.
class Juego_menu : public Component {
  ZV_COMPONENT(Juego_menu)
 public:
  Ref<Label> score1;
  Ref<Label> score2;
  int intScore1 = 0;
  int intScore2 = 0;
  Ref<Label> score1name;
  Ref<Label> score2name;
  Ref<SoundSource> sonidoBoton;
  ObjRef sonidoON;
  ObjRef sonidoOFF;
  ObjRef botonFinPartida;
  ObjRef botonAtrasMasivo;
  ObjRef scoreRedAntMasivo;

  void Start() override;
  // 1 to 6: that level; 7: end of play, back to the login screen; 8: the shop.
  void BotonNivel(int nivelacceso);
  void BotonAltavoz();
  void Describe(Fields& f) const override;

 private:
  void QuitarTodosLosDisfraces();
};
