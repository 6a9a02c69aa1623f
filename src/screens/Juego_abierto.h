#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The screen of a second copy of the game, started while the first one is open on the same
// data folder (a double tap on the icon): the picture and the spoken line say that Zorvik is
// open already, and the copy closes by itself after a few seconds, or at once on the tick. It
// reads and writes nothing, so the open game loses nothing.
class Juego_abierto : public Component {
  ZV_COMPONENT(Juego_abierto)
  ZV_FIELDS(Juego_abierto)
 public:
  static constexpr float kSegundos = 8.0f;

  Ref<SoundSource> voz;
  float segundos = 0;

  void Start() override;
  void Update(float dt) override;
  void BotonCerrar();
};
