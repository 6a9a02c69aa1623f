#include "screens/Musica.h"

#include "platform/Engine.h"

void Musica::Awake() {
  if (musica && musica != this) {
    // A scene entered again brings its own copy: it goes, the playing music stays.
    Engine::Get().Destroy(gameObject());
    return;
  }
  if (!ambiente) ambiente = gameObject();
  if (!musica) {
    Engine::Get().KeepAcrossLoads(gameObject());
    musica = this;
  }
}

Musica::~Musica() {
  if (musica == this) musica = nullptr;
}

void Musica::sonidoOnOff(bool accion) {
  // Off silences every sound of the game, not the music alone.
  if (Engine::Exists()) Engine::Get().SetSoundMuted(!accion);
  if (SoundSource* s = ambiente.get()) {
    if (accion) s->Play();
    else s->Stop();
  }
  sonidoEncendido = accion;
}

const FieldTable<Musica>& Musica::Table() {
  static const FieldTable<Musica> table{
      {"musica", &Musica::musica},
      {"ambiente", &Musica::ambiente},
      {"sonidoEncendido", &Musica::sonidoEncendido},
  };
  return table;
}
