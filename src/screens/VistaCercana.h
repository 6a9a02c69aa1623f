#pragma once
#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"

#include <vector>

// On a physically small screen the scenery is placed close up: while the first phase lasts the
// main camera shows only the board and the scenery's home, large enough for a finger; once the
// program is built it shows the whole level.
class VistaCercana : public Component {
  ZV_COMPONENT(VistaCercana)
  ZV_FIELDS(VistaCercana)
 public:
  Vec2 areaCerca;   // world area shown during the first phase
  Vec3 centroCerca;  // where the camera looks then
  Vec2 areaLejos;   // the whole level's area
  Vec3 centroLejos;
  // Shown only with the whole level: the program panel and what points at it.
  std::vector<ObjRef> soloLejos;
  void Update(float dt) override;

 private:
  void Mirar(bool cerca);
  int vista_ = -1;  // 1 close up, 0 the whole level, -1 not yet set
};
