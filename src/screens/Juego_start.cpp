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

void Juego_start::Describe(Fields& f) const {
  f.Add("voz", voz.objRef());
  f.Add("sonidoBoton", sonidoBoton.objRef());
  f.Add("boton_play", boton_play);
  f.Add("boton_i", boton_i);
  f.Add("boton_players", boton_players);
  f.Add("texto_players", texto_players.objRef());
  f.Add("texto_i", texto_i);
  f.Add("textoiActivo", textoiActivo);
  f.Add("numeroDeJugadores", numeroDeJugadores);
}
