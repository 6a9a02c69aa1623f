/*
 * Speaks the notice in the current language when the screen starts, then asks the engine to quit
 * once the time has run out or the close button is pressed.
 */
#include "screens/Juego_abierto.h"

#include "platform/Engine.h"
#include "data/GameSettings.h"
#include "data/SoundClips.h"

void Juego_abierto::Start() {
  if (SoundSource* v = voz.get()) {
    v->clip = ClipDeVoz("abierto", GameSettings::Get().idioma);
    v->Play();
  }
}

void Juego_abierto::Update(float dt) {
  segundos += dt;
  if (segundos >= kSegundos) Engine::Get().RequestQuit();
}

void Juego_abierto::BotonCerrar() { Engine::Get().RequestQuit(); }

const FieldTable<Juego_abierto>& Juego_abierto::Table() {
  static const FieldTable<Juego_abierto> table{
      {"voz", &Juego_abierto::voz},
      {"segundos", &Juego_abierto::segundos},
  };
  return table;
}
