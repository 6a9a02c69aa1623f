#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// The background music: one object that lives across every scene load.
class Musica : public Component {
  ZV_COMPONENT(Musica)
  ZV_FIELDS(Musica)
 public:
  static inline Musica* musica = nullptr;
  Ref<SoundSource> ambiente;  // the looping melody; its own object's sound source when not wired
  bool sonidoEncendido = true;

  void Awake() override;
  ~Musica() override;
  // Switches the music on (true) or off (false).
  void sonidoOnOff(bool accion);
};
