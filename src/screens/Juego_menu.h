#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The level menu: both players' names and points, the levels of the level table, the way back to the login
// screen, the shop and the speaker button.
class Juego_menu : public Component {
  ZV_COMPONENT(Juego_menu)
  ZV_FIELDS(Juego_menu)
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
  // The motion button's two pictures: the scenery floats, or it stands still.
  ObjRef movimientoON;
  ObjRef movimientoOFF;
  Ref<Label> idioma;  // the language the prompts are spoken in, "EN" or "ES"
  ObjRef botonFinPartida;
  ObjRef botonAtrasMasivo;
  ObjRef scoreRedAntMasivo;

  // The numbers the menu's buttons pass: levels 1 to 6 pass their own number, the end of play
  // and the shop these two; levels after the sixth pass numbers after the shop's.
  static constexpr int kBotonFinDePartida = 7;
  static constexpr int kBotonTienda = 8;
  static int BotonDelNivel(int nivel);
  static int NivelDelBoton(int boton);  // 0 when the number is no level's
  // Makes the records a level fills: the board record for the shared level, an empty path, no steps.
  static void PrepararRegistrosDelNivel();

  void Start() override;
  // A level's number: that level; kBotonFinDePartida: back to the login screen; kBotonTienda: the shop.
  void BotonNivel(int nivelacceso);
  void BotonAltavoz();
  // Reduced motion on or off, for the whole game.
  void BotonMovimiento();
  // The spoken prompts' language: English, then Spanish, then English again.
  void BotonIdioma();

 private:
  void QuitarTodosLosDisfraces();
};
