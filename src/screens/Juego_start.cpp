/*
 * Sets the match up for one player and leads to the login screen, with two buttons that switch
 * state on the way. The player count is held twice, in numeroDeJugadores and in the shared
 * Parametros, so Awake and Boton_players write both. The players button starts hidden and is
 * usable once MostrarBotonPlayers shows it.
 */
#include "screens/Juego_start.h"

#include "platform/Engine.h"
#include "state/Parametros.h"
#include "data/GameSettings.h"
#include "data/SoundClips.h"

void Juego_start::Awake() {
  numeroDeJugadores = 1;
  if (Parametros* p = Parametros::parametros) {
    p->SetNumeroDeJugadores(1);
    p->investigacion.idNum1 = 1;
  }
  if (boton_players) boton_players->SetActive(false);
  if (texto_i) texto_i->SetActive(false);
}

void Juego_start::Boton_play() {
  if (SoundSource* s = sonidoBoton.get()) s->Play();
  Engine::Get().LoadScene("escena_login");
}

void Juego_start::Boton_i() {
  if (texto_i) texto_i->SetActive(!textoiActivo);
  // The flag flips even when no text object is wired, so the voice still alternates: first tap
  // plays, second tap stops.
  textoiActivo = !textoiActivo;
  if (SoundSource* v = voz.get()) {
    if (textoiActivo) {
      v->clip = ClipDeVoz("info", GameSettings::Get().idioma);
      v->Play();
    } else {
      v->Stop();
    }
  }
}

void Juego_start::Boton_players() {
  // A count other than 1 or 2 passes both branches unchanged, and the comparison with this old
  // value then keeps the shared state from being written.
  int antes = numeroDeJugadores;
  if (numeroDeJugadores == 1) {
    if (Label* l = texto_players.get()) l->text = "2";
    numeroDeJugadores = 2;
  } else if (numeroDeJugadores == 2) {
    if (Label* l = texto_players.get()) l->text = "1";
    numeroDeJugadores = 1;
  }
  if (numeroDeJugadores != antes && Parametros::parametros)
    Parametros::parametros->SetNumeroDeJugadores(numeroDeJugadores);
}

void Juego_start::MostrarBotonPlayers() {
  if (boton_players) boton_players->SetActive(true);
}

const FieldTable<Juego_start>& Juego_start::Table() {
  static const FieldTable<Juego_start> table{
      {"voz", &Juego_start::voz},
      {"sonidoBoton", &Juego_start::sonidoBoton},
      {"boton_play", &Juego_start::boton_play},
      {"boton_i", &Juego_start::boton_i},
      {"boton_players", &Juego_start::boton_players},
      {"texto_players", &Juego_start::texto_players},
      {"texto_i", &Juego_start::texto_i},
      {"textoiActivo", &Juego_start::textoiActivo},
      {"numeroDeJugadores", &Juego_start::numeroDeJugadores},
  };
  return table;
}
