#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// Prepares the shared state for a scene named on the command line, as the start screen and the
// level menu would have: the player mode, the level, its board record and an empty path.
class EscenaDirecta : public Component {
  ZV_COMPONENT(EscenaDirecta)
  ZV_FIELDS(EscenaDirecta)
 public:
  explicit EscenaDirecta(int n = 0) : nivel(n) {}
  int nivel = 0;  // 0: not a level scene
  void Awake() override;
  void Start() override;
};
