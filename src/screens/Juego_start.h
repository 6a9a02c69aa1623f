#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The start screen: sets up a one-player match, shows the information text, switches between one
// and two players, and leads to the login screen.
class Juego_start : public Component {
  ZV_COMPONENT(Juego_start)
  ZV_FIELDS(Juego_start)
 public:
  Ref<SoundSource> sonidoBoton;
  Ref<SoundSource> voz;  // reads the information text aloud, in the child's language
  ObjRef boton_play;
  ObjRef boton_i;
  ObjRef boton_players;
  Ref<Label> texto_players;
  ObjRef texto_i;
  bool textoiActivo = false;
  int numeroDeJugadores = 1;

  void Awake() override;
  void Boton_play();
  void Boton_i();
  void Boton_players();
  // The adult's way to the players button: a long press on the information button.
  void MostrarBotonPlayers();
};
